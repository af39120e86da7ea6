#pragma once

#include <QLatin1String>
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

} // namespace talvento::test
