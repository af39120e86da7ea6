#pragma once

#include "tests/ui/Controls.h"
#include "ui/ResultView.h"
#include "ui/TFMain.h"

#include <QAbstractButton>
#include <QLabel>
#include <QObject>
#include <QPlainTextEdit>
#include <QStandardPaths>
#include <QTest>

#include <memory>
#include <optional>

namespace talvento::test {

// The base of the window tests: a fresh window per test, as at start-up, found by control name.
class WindowTest : public QObject
{
    Q_OBJECT

protected:
    template <class T>
    T* control(const char* name) const
    {
        return findControl<T>(*m_window, name);
    }
    void click(const char* name) { clickControl(*m_window, name); }
    // The result list as one text, a line break between entries.
    QString results() const { return control<ResultView>("MemoHTTP")->toPlainText(); }
    // Status bar panel index, counted from 0.
    QString panelText(int index) const
    {
        return control<QLabel>(QStringLiteral("SB_Panel%1").arg(index).toLatin1().constData())->text();
    }

    // The folder picker's next answer (nothing: cancelled), given at once instead of asking.
    void answerPicker(std::optional<QString> folder) { m_pickerAnswer = std::move(folder); }

    std::unique_ptr<TFMain> m_window;

private slots:
    // Qt's dialogs keep state in the user's settings; tests must neither read nor write them.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void init()
    {
        m_window = std::make_unique<TFMain>(nullptr, [this](QWidget*) {
            if (!m_pickerAnswer) {
                QTest::qFail("the folder picker asked with no answer given", __FILE__, __LINE__);
                return std::optional<QString>();
            }
            std::optional<QString> answer = std::move(*m_pickerAnswer);
            m_pickerAnswer.reset();
            return answer;
        });
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }
    void cleanup() { m_window.reset(); }

private:
    std::optional<std::optional<QString>> m_pickerAnswer;
};

} // namespace talvento::test
