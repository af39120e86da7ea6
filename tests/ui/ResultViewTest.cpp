/*
 * Tests ResultView by itself, without the main window: selection by keyboard and mouse, copying,
 * the context menu, scrolling and what it reports to accessibility clients. init() gives each test
 * a new view over the same three lines, and the expected strings, columns and offsets are worked
 * out from them. Text goes into the store first and the view is told afterwards, by
 * linesAppended() or linesReplaced(), while rewrite() takes the change as a function. Positions
 * are pairs of line and column; the accessible interface counts characters through the whole text,
 * with one for each line break.
 */
#include "ui/ResultView.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace talvento;

class ResultViewTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ResultView> m_view;

    // The lines must be in the store before linesAppended(), which lets the view catch up with
    // them. Callers end each line with a break.
    void fill(const char* lines)
    {
        m_view->store().appendLines(lines);
        m_view->linesAppended();
    }
    // A viewport point on the left edge of the character and halfway down its line, so a press
    // there puts the caret before that character.
    QPoint at(std::size_t line, std::size_t column) const
    {
        return m_view->characterRect({line, column}).topLeft() + QPoint(0, m_view->lineHeight() / 2);
    }
    QString copied() const { return QApplication::clipboard()->text(); }

private slots:
    // A fresh view of its own size, shown and focused, over three lines.
    void init()
    {
        m_view = std::make_unique<ResultView>();
        m_view->resize(153, 225);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        m_view->activateWindow();
        m_view->setFocus();
        fill("1.2.3.4:80\n10.0.0.1:8080\n255.255.255.255:65535\n");
        // Empties the clipboard, which outlives the view, so text copied by an earlier test cannot
        // satisfy this one.
        QApplication::clipboard()->clear();
    }
    void cleanup() { m_view.reset(); }

    void keyboardSelectsAndCopiesTheCharacters()
    {
        QTest::keyClick(m_view.get(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(m_view.get(), Qt::Key_C, Qt::ControlModifier);
        // Breaks stand between the lines only; the last one gets none, although the store was
        // filled with one.
        QCOMPARE(copied(), QStringLiteral("1.2.3.4:80\n10.0.0.1:8080\n255.255.255.255:65535"));

        QTest::keyClick(m_view.get(), Qt::Key_Home, Qt::ControlModifier);
        QTest::keyClick(m_view.get(), Qt::Key_Right);
        QTest::keyClick(m_view.get(), Qt::Key_Right);
        QTest::keyClick(m_view.get(), Qt::Key_Down, Qt::ShiftModifier);
        QTest::keyClick(m_view.get(), Qt::Key_Right, Qt::ShiftModifier);
        QCOMPARE(m_view->selectedText(), QStringLiteral("2.3.4:80\n10."));
        // Left without Shift drops the selection at its start.
        QTest::keyClick(m_view.get(), Qt::Key_Left);
        QVERIFY(!m_view->hasSelection());
        QTest::keyClick(m_view.get(), Qt::Key_End, Qt::ShiftModifier);
        QCOMPARE(m_view->selectedText(), QStringLiteral("2.3.4:80"));
        // Across the line break: a selection that ends at a line's start keeps the break.
        QTest::keyClick(m_view.get(), Qt::Key_Right, Qt::ShiftModifier);
        QCOMPARE(m_view->selectedText(), QStringLiteral("2.3.4:80\n"));
        QTest::keyClick(m_view.get(), Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(m_view->selectedText(), QStringLiteral("2.3.4:80\n10.0.0.1:8080\n255.255.255.255:65535"));
        QTest::keyClick(m_view.get(), Qt::Key_PageUp, Qt::ShiftModifier);
        QCOMPARE(m_view->caret(), (ResultView::Position {0, 10}));
        QCOMPARE(m_view->selectedText(), QStringLiteral("2.3.4:80"));
    }

    void mouseSelectsDragsAndDoubleClicksEntries()
    {
        QWidget* viewport = m_view->viewport();
        QTest::mousePress(viewport, Qt::LeftButton, {}, at(0, 8));
        QTest::mouseMove(viewport, at(1, 3));
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, at(1, 3));
        QCOMPARE(m_view->selectedText(), QStringLiteral("80\n10."));
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::ShiftModifier, at(2, 4));
        QCOMPARE(m_view->selectedText(), QStringLiteral("80\n10.0.0.1:8080\n255."));
        // A double click takes the whole entry, port included, without its line break.
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, at(1, 5));
        QCOMPARE(m_view->selectedText(), QStringLiteral("10.0.0.1:8080"));
        // Below the last line is the last line.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, at(0, 0));
        // The height 200 is inside the viewport but below the third line. The line is held to the
        // last one, while x still decides the column, here 4.
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::ShiftModifier, QPoint(at(2, 4).x(), 200));
        QCOMPARE(m_view->selectedText(), QStringLiteral("1.2.3.4:80\n10.0.0.1:8080\n255."));
    }

    void contextMenuSelectsAllAndCopies()
    {
        const auto choose = [this](const QString& label) {
            bool chosen = false;
            // The menu runs its own event loop inside sendEvent(), so the pick is queued
            // beforehand and happens while the menu is up. The references to label and chosen stay
            // valid, as the call returns only after the menu has closed.
            QTimer::singleShot(0, this, [&] {
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                QVERIFY(menu != nullptr);
                for (QAction* action : menu->actions()) {
                    // A disabled entry counts as not chosen; that is how the first call below sees
                    // that Copy is unavailable without a selection.
                    if (action->text() == label && action->isEnabled()) {
                        chosen = true;
                        menu->close();
                        action->trigger();
                    }
                }
                // Closes the menu when nothing matched as well, or its event loop would not end.
                menu->close();
            });
            QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10),
                                    m_view->viewport()->mapToGlobal(QPoint(10, 10)));
            QApplication::sendEvent(m_view->viewport(), &event);
            return chosen;
        };
        QVERIFY(!choose(QStringLiteral("&Copy")));
        QVERIFY(choose(QStringLiteral("Select All")));
        QVERIFY(choose(QStringLiteral("&Copy")));
        QCOMPARE(copied(), QStringLiteral("1.2.3.4:80\n10.0.0.1:8080\n255.255.255.255:65535"));
    }

    void appendingFollowsOnlyAViewAtItsEnd()
    {
        std::string lines;
        for (int i = 0; i < 200; ++i) {
            lines += "1.1.1." + std::to_string(i) + ":80\n";
        }
        QScrollBar* bar = m_view->verticalScrollBar();
        // The view starts at its end, so it has to follow the 200 new lines down.
        fill(lines.c_str());
        QCOMPARE(bar->value(), bar->maximum());
        // Away from the end, the position must survive the next 200 lines unchanged.
        bar->setValue(50);
        fill(lines.c_str());
        QCOMPARE(bar->value(), 50);
        bar->setValue(bar->maximum());
        fill("2.2.2.2:22\n");
        QCOMPARE(bar->value(), bar->maximum());
        // The scroll bar counts in lines, and its range plus one page is the whole list: 3 + 200 +
        // 200 + 1 = 404.
        QCOMPARE(bar->maximum() + bar->pageStep(), 404);
        m_view->store().clear();
        m_view->linesReplaced();
        QCOMPARE(bar->maximum(), 0);
        QVERIFY(!m_view->hasSelection());
    }

    void accessibilityReadsAReadOnlyTextBox()
    {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(m_view.get());
        QVERIFY(accessible != nullptr);
        QCOMPARE(accessible->role(), QAccessible::EditableText);
        QVERIFY(accessible->state().readOnly);
        QVERIFY(accessible->state().multiLine);
        const QString text = QStringLiteral("1.2.3.4:80\n10.0.0.1:8080\n255.255.255.255:65535");
        QCOMPARE(accessible->text(QAccessible::Value), text);
        QAccessibleTextInterface* textInterface = accessible->textInterface();
        QVERIFY(textInterface != nullptr);
        QCOMPARE(textInterface->characterCount(), text.size());
        QCOMPARE(textInterface->text(0, textInterface->characterCount()), text);
        // The end is exclusive: 8 and 9 are "80", 10 is the break, and 11 to 13 are "10.".
        QCOMPARE(textInterface->text(8, 14), QStringLiteral("80\n10."));

        // Its lines, one after another, as a screen reader walks them.
        QStringList lines;
        int start = 0;
        int end = 0;
        // Each round starts where the last line ended, and the check on start makes sure that no
        // character is skipped or read twice. A break belongs to the line it ends.
        for (int offset = 0; offset < textInterface->characterCount(); offset = end) {
            lines << textInterface->textAtOffset(offset, QAccessible::LineBoundary, &start, &end);
            QCOMPARE(start, offset);
        }
        QCOMPARE(lines,
                 QStringList({QStringLiteral("1.2.3.4:80\n"), QStringLiteral("10.0.0.1:8080\n"),
                              QStringLiteral("255.255.255.255:65535")}));

        QCOMPARE(textInterface->selectionCount(), 0);
        m_view->setSelection({0, 8}, {1, 3});
        QCOMPARE(textInterface->selectionCount(), 1);
        textInterface->selection(0, &start, &end);
        QCOMPARE(std::make_pair(start, end), std::make_pair(8, 14));
        QCOMPARE(textInterface->cursorPosition(), 14);
        textInterface->setSelection(0, 11, 24);
        QCOMPARE(m_view->selectedText(), QStringLiteral("10.0.0.1:8080"));
        const QRect first = textInterface->characterRect(11);
        // The point lies near the left edge of the character, so it belongs to offset 11 even if
        // the view rounds to the nearest gap between characters.
        QCOMPARE(textInterface->offsetAtPoint(first.center() - QPoint(first.width() / 2 - 1, 0)), 11);
    }

    // Screen readers hear of new lines and of a rewritten list with the text that changed.
    void accessibilityHearsOfChanges()
    {
        // The update handler is a plain function pointer, so the lambda cannot capture; a static
        // list is how it hands over the events. Being static, the list is emptied before use.
        static std::vector<std::pair<QAccessible::Event, QString>> events;
        events.clear();
        QAccessible::installUpdateHandler([](QAccessibleEvent* event) {
            if (event->type() == QAccessible::TextInserted) {
                events.emplace_back(event->type(), static_cast<QAccessibleTextInsertEvent*>(event)->textInserted());
            } else if (event->type() == QAccessible::TextUpdated) {
                events.emplace_back(event->type(), static_cast<QAccessibleTextUpdateEvent*>(event)->textRemoved());
            }
        });
        QAccessible::setActive(true);
        if (!QAccessible::isActive()) {
            // Takes the handler out before QSKIP leaves the method, so later events do not reach
            // it.
            QAccessible::installUpdateHandler(nullptr);
            QSKIP("no accessibility on this platform");
        }
        fill("9.9.9.9:9\n");
        m_view->rewrite([](ResultStore& store) { store.sortByIp(); });
        // Handler and activation are undone before the comparison, because a failing QCOMPARE
        // returns at once.
        QAccessible::installUpdateHandler(nullptr);
        QAccessible::setActive(false);
        // The inserted text begins with the break, since the list had none after its last line.
        // The update carries the whole old text as removed, and it is due although these four
        // lines already stand in the character order of the sort by IP.
        const std::vector<std::pair<QAccessible::Event, QString>> expected = {
            {QAccessible::TextInserted, QStringLiteral("\n9.9.9.9:9")},
            {QAccessible::TextUpdated, QStringLiteral("1.2.3.4:80\n10.0.0.1:8080\n255.255.255.255:65535\n9.9.9.9:9")},
        };
        QCOMPARE(events, expected);
    }
};

QTEST_MAIN(ResultViewTest)
#include "ResultViewTest.moc"
