#pragma once

#include <QAbstractButton>
#include <QLatin1String>
#include <QTest>
#include <QWidget>

namespace talvento::test {

// A control of the window by its name in the form; a missing one ends the test program.
template <class T>
T* findControl(const QWidget& window, const char* name)
{
    T* found = window.findChild<T*>(QLatin1String(name));
    if (found == nullptr) {
        qFatal("no control %s", name);
    }
    return found;
}

// A click on a button of the window, as the user's mouse gives it.
inline void clickControl(const QWidget& window, const char* name)
{
    QTest::mouseClick(findControl<QAbstractButton>(window, name), Qt::LeftButton);
}

} // namespace talvento::test
