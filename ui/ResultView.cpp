/*
 * Draws the lines of m_store in a scrolling, read-only view and lets the user select and copy them
 * by keyboard and mouse. The vertical scroll bar counts lines, so its value is the index of the
 * top line, and painting, hit testing and caret rectangles all start from it. The selection runs
 * between m_anchor and m_caret; input handlers turn keys or points into positions and pass them to
 * setSelection. linesAppended and linesReplaced read the store's new size, so they must be called
 * after it has changed. Where accessibility is active, changes of text and selection are announced
 * as well.
 */
#include "ui/ResultView.h"

#include "ui/ResultViewAccessible.h"
#include "ui/TextBytes.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <climits>
#include <utility>

namespace talvento {

namespace {

// Where a text box puts its first line: the document margin of Qt's text boxes.
constexpr int Margin = 4;

// Scroll bars and accessibility events take int, so a larger count stops at INT_MAX instead of
// wrapping to a negative number.
int toInt(std::size_t value)
{
    return static_cast<int>(std::min<std::size_t>(value, INT_MAX));
}

} // namespace

ResultView::ResultView(QWidget* parent)
    : QAbstractScrollArea(parent)
    , m_text(m_store)
{
    installResultViewAccessibility();
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    updateScrollRange();
}

int ResultView::lineHeight() const
{
    return std::max(1, fontMetrics().height());
}

// Counts whole lines only, and at least one, so that a page step always moves. A viewport 100
// pixels high with lines of 15 gives (100 - 4) / 15 = 6.
std::size_t ResultView::visibleLines() const
{
    return static_cast<std::size_t>(std::max(1, (viewport()->height() - Margin) / lineHeight()));
}

void ResultView::updateScrollRange()
{
    QScrollBar* bar = verticalScrollBar();
    const std::size_t lines = m_store.size();
    const std::size_t page = visibleLines();
    // The highest value is the top line that leaves the last page full: 100 lines with a page of 6
    // give 94. Lines that fit on one page give 0.
    bar->setRange(0, toInt(lines > page ? lines - page : 0));
    bar->setPageStep(toInt(page));
    bar->setSingleStep(1);
}

void ResultView::changed()
{
    viewport()->update();
}

bool ResultView::accessibilityActive()
{
    return QAccessible::isActive();
}

void ResultView::linesAppended()
{
    QScrollBar* bar = verticalScrollBar();
    // Read before the range grows; afterwards the old value would lie below the new maximum and
    // the view would stop following the end.
    const bool atEnd = bar->value() >= bar->maximum();
    updateScrollRange();
    if (atEnd) {
        bar->setValue(bar->maximum());
    }
    changed();
    // m_shownLines is how many lines have been announced so far. It is brought up to date even
    // while accessibility is off, so that lines added meanwhile are not announced later as new.
    // The minimum covers a store that now holds fewer lines.
    const std::size_t shown = std::min(std::exchange(m_shownLines, m_store.size()), m_store.size());
    if (accessibilityActive() && shown < m_store.size()) {
        // Breaks stand only between lines, so the new text goes in at the end of the last
        // announced line and begins with the break. After "ab" and "cd", appending "ef" announces
        // "\nef" at the end of "cd"; the very first lines go in at 0 without a break.
        const std::size_t end = shown == 0 ? 0 : m_text.offsetOf({shown - 1, lineLength(shown - 1)});
        std::string added(shown == 0 ? 0 : 1, '\n');
        added += m_store.joined(shown, m_store.size(), "\n");
        QAccessibleTextInsertEvent event(this, toInt(end), fromEntryBytes(added));
        QAccessible::updateAccessibility(&event);
    }
}

// The caller passes the old text because the store already holds the new lines by now. Anchor and
// caret go back to the start directly, not through setSelection, so no separate selection event is
// sent.
void ResultView::linesReplaced(const QString& oldText)
{
    m_text.reset();
    m_shownLines = m_store.size();
    m_anchor = {};
    m_caret = {};
    updateScrollRange();
    verticalScrollBar()->setValue(0);
    changed();
    if (accessibilityActive()) {
        QAccessibleTextUpdateEvent event(this, 0, oldText, toPlainText());
        QAccessible::updateAccessibility(&event);
    }
}

QString ResultView::toPlainText() const
{
    return fromEntryBytes(m_store.joined(0, m_store.size(), "\n"));
}

QString ResultView::textBetween(Position from, Position to) const
{
    return fromEntryBytes(m_text.textBetween(from, to));
}

// Both ends are clamped before they are compared, so a move that ends where it began neither
// repaints nor announces anything. The anchor may lie after the caret; whoever needs the ends in
// text order sorts them with std::minmax.
void ResultView::setSelection(Position anchor, Position caret)
{
    anchor = clamped(anchor);
    caret = clamped(caret);
    if (anchor == m_anchor && caret == m_caret) {
        return;
    }
    m_anchor = anchor;
    m_caret = caret;
    changed();
    if (QAccessible::isActive()) {
        const auto [from, to] = std::minmax(m_anchor, m_caret);
        QAccessibleTextSelectionEvent event(this, toInt(offsetOf(from)), toInt(offsetOf(to)));
        event.setCursorPosition(toInt(offsetOf(m_caret)));
        QAccessible::updateAccessibility(&event);
    }
}

QString ResultView::selectedText() const
{
    const auto [from, to] = std::minmax(m_anchor, m_caret);
    return textBetween(from, to);
}

void ResultView::selectAll()
{
    setSelection({}, endPosition());
}

void ResultView::copy() const
{
    // Without a selection the clipboard keeps what it has.
    if (hasSelection()) {
        QApplication::clipboard()->setText(selectedText());
    }
}

QRect ResultView::characterRect(Position position) const
{
    position = clamped(position);
    char buffer[ProxyEntry::MaxLength] = {};
    // An empty store has no line to index, so the rectangle is worked out for an empty line.
    const std::size_t length = m_store.empty() ? 0 : m_store[position.line].write(buffer);
    const QString line = fromEntryBytes(std::string_view(buffer, length));
    const QFontMetrics metrics = fontMetrics();
    // The column is used as an index into the decoded text and compared with the byte length,
    // which relies on one character per byte.
    const int x = Margin + metrics.horizontalAdvance(line.left(static_cast<qsizetype>(position.column)));
    // Past the last character there is nothing to measure, so an average width stands in.
    const int width = position.column < length
        ? metrics.horizontalAdvance(line.at(static_cast<qsizetype>(position.column)))
        : metrics.averageCharWidth();
    const long long row = static_cast<long long>(position.line) - verticalScrollBar()->value();
    const int y = Margin + static_cast<int>(std::clamp<long long>(row, -1, INT_MAX / 4 / lineHeight())) * lineHeight();
    return QRect(x, y, width, lineHeight());
}

ResultView::Position ResultView::positionAtPoint(QPoint point) const
{
    if (m_store.empty()) {
        return {};
    }
    // Points above the margin are set to row -1 explicitly, since integer division rounds toward
    // zero and would put those just above it in row 0. A drag past the top thus reaches the line
    // before the top one.
    const long long row = point.y() < Margin ? -1 : (point.y() - Margin) / lineHeight();
    const long long line
        = std::clamp<long long>(verticalScrollBar()->value() + row, 0, static_cast<long long>(m_store.size()) - 1);
    char buffer[ProxyEntry::MaxLength];
    const std::size_t length = m_store[static_cast<std::size_t>(line)].write(buffer);
    const QFontMetrics metrics = fontMetrics();
    // The nearest place between two characters.
    std::size_t column = 0;
    int left = Margin;
    for (; column < length; ++column) {
        const int advance = metrics.horizontalAdvance(QLatin1Char(buffer[column]));
        // The middle of a character decides. With left at 4 and an advance of 8, x = 7 gives
        // column 0 and x = 8 gives column 1. Right of the whole text the loop runs out, and the
        // column is the line's length.
        if (point.x() < left + advance / 2) {
            break;
        }
        left += advance;
    }
    return {static_cast<std::size_t>(line), column};
}

void ResultView::ensureVisible(std::size_t line)
{
    QScrollBar* bar = verticalScrollBar();
    const auto top = static_cast<std::size_t>(bar->value());
    if (line < top) {
        bar->setValue(toInt(line));
    } else if (line >= top + visibleLines()) {
        bar->setValue(toInt(line - visibleLines() + 1));
    }
}

bool ResultView::event(QEvent* event)
{
    // Copying and selecting are the box's own keys, not the window's shortcuts.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::SelectAll)) {
            // Once accepted, the key arrives as an ordinary key press, and keyPressEvent acts on
            // it.
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void ResultView::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
    const QFontMetrics metrics = fontMetrics();
    const auto [from, to] = std::minmax(m_anchor, m_caret);
    const std::size_t top = static_cast<std::size_t>(verticalScrollBar()->value());
    // One line more than fits whole, for the part of a line left at the bottom.
    const std::size_t end = std::min(m_store.size(), top + visibleLines() + 1);
    char buffer[ProxyEntry::MaxLength];
    for (std::size_t line = top; line < end; ++line) {
        const std::size_t length = m_store[line].write(buffer);
        const QString text = fromEntryBytes(std::string_view(buffer, length));
        const int y = Margin + toInt(line - top) * lineHeight();
        painter.setPen(palette().color(group, QPalette::Text));
        painter.drawText(Margin, y + metrics.ascent(), text);
        // Equal ends mean no selection; lines outside it are finished here.
        if (!(from < to) || line < from.line || line > to.line) {
            continue;
        }
        // Only the first and last selected lines can be covered in part; those between are covered
        // from column 0 to their end.
        const std::size_t first = line == from.line ? from.column : 0;
        const std::size_t last = line == to.line ? to.column : length;
        const int left = Margin + metrics.horizontalAdvance(text.left(static_cast<qsizetype>(first)));
        int width
            = metrics.horizontalAdvance(text.mid(static_cast<qsizetype>(first), static_cast<qsizetype>(last - first)));
        // A selected line break shows as a little room after the line.
        if (line < to.line) {
            width += metrics.horizontalAdvance(QLatin1Char(' '));
        }
        const QRect band(left, y, width, lineHeight());
        // The band hides the normal text drawn above, so the selected part is drawn again over it
        // in the highlight's text colour.
        painter.fillRect(band, palette().color(group, QPalette::Highlight));
        painter.setPen(palette().color(group, QPalette::HighlightedText));
        painter.drawText(left, y + metrics.ascent(),
                         text.mid(static_cast<qsizetype>(first), static_cast<qsizetype>(last - first)));
    }
}

void ResultView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The height decides how many lines make a page, and so how far the bar may go.
    updateScrollRange();
}

void ResultView::scrollContentsBy(int, int)
{
    // The bar moves by lines, not pixels, so the viewport is painted anew instead of being shifted
    // by the given distance.
    viewport()->update();
}

void ResultView::moveCaret(Position to, bool select)
{
    // Callers may pass a line or column past the end, as page down does; ensureVisible needs the
    // line that is really reached. Without select the anchor joins the caret, which drops the
    // selection.
    to = clamped(to);
    setSelection(select ? m_anchor : to, to);
    ensureVisible(to.line);
}

void ResultView::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy)) {
        copy();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    // The moves below need a line to stand on. Copy and select all come before this check and cope
    // with an empty store themselves.
    if (m_store.empty()) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    const Position caret = m_caret;
    const std::size_t page = visibleLines();
    // from and to refer to m_anchor and m_caret themselves, not to copies. moveCaret takes its
    // target by value, so changing those members does not disturb it.
    const auto [from, to] = std::minmax(m_anchor, m_caret);
    // At column 0 the step goes to the end of the line before; at the very start the caret stays.
    // next mirrors this at a line's end and at the end of the text.
    const auto previous = [&] {
        if (caret.column > 0) {
            return Position {caret.line, caret.column - 1};
        }
        return caret.line > 0 ? Position {caret.line - 1, lineLength(caret.line - 1)} : caret;
    };
    const auto next = [&] {
        if (caret.column < lineLength(caret.line)) {
            return Position {caret.line, caret.column + 1};
        }
        return caret.line + 1 < m_store.size() ? Position {caret.line + 1, 0} : caret;
    };
    struct Move
    {
        QKeySequence::StandardKey move;
        QKeySequence::StandardKey select;
    };
    const auto matches = [event](Move keys, bool& select) {
        if (event->matches(keys.select)) {
            select = true;
            return true;
        }
        select = false;
        return event->matches(keys.move);
    };
    bool select = false;
    if (matches({QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar}, select)) {
        // A plain move with a selection goes to the selection's near edge instead of one character
        // on from the caret.
        moveCaret(!select && hasSelection() ? from : previous(), select);
    } else if (matches({QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar}, select)) {
        moveCaret(!select && hasSelection() ? to : next(), select);
    } else if (matches({QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine}, select)) {
        // On the first line, up goes to the start of the text; on the last line, down goes to its
        // end. Otherwise the column is kept as far as clamping in moveCaret allows.
        moveCaret(caret.line > 0 ? Position {caret.line - 1, caret.column} : Position {0, 0}, select);
    } else if (matches({QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine}, select)) {
        moveCaret(caret.line + 1 < m_store.size() ? Position {caret.line + 1, caret.column} : endPosition(), select);
    } else if (matches({QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage}, select)) {
        moveCaret({caret.line > page ? caret.line - page : 0, caret.column}, select);
    } else if (matches({QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage}, select)) {
        moveCaret({caret.line + page, caret.column}, select);
    } else if (matches({QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine}, select)) {
        moveCaret({caret.line, 0}, select);
    } else if (matches({QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine}, select)) {
        moveCaret({caret.line, lineLength(caret.line)}, select);
    } else if (matches({QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument}, select)) {
        moveCaret({}, select);
    } else if (matches({QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument}, select)) {
        moveCaret(endPosition(), select);
    } else {
        QAbstractScrollArea::keyPressEvent(event);
    }
}

void ResultView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const Position at = positionAtPoint(event->position().toPoint());
    const bool extend = event->modifiers().testFlag(Qt::ShiftModifier);
    // With Shift the old anchor stays, so the click extends the selection; otherwise both ends
    // meet at the click. The drag that may follow moves only the caret.
    setSelection(extend ? m_anchor : at, at);
    m_selecting = true;
}

void ResultView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_selecting) {
        return;
    }
    const QPoint point = event->position().toPoint();
    const Position at = positionAtPoint(point);
    setSelection(m_anchor, at);
    // Dragging past the top or the bottom scrolls on.
    if (point.y() < 0 || point.y() > viewport()->height()) {
        // The line under the pointer may lie several rows outside. With a height of 100, lines of
        // 15 and y = 130, the row is 126 / 15 = 8, so with 6 visible lines the top moves on by 3.
        ensureVisible(at.line);
    }
}

void ResultView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_selecting) {
        m_selecting = false;
        QClipboard* clipboard = QApplication::clipboard();
        // Platforms with a separate mouse selection, such as X11, get the text there for a
        // middle-click paste; the ordinary clipboard is left to copy().
        if (hasSelection() && clipboard->supportsSelection()) {
            clipboard->setText(selectedText(), QClipboard::Selection);
        }
    }
}

void ResultView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || m_store.empty()) {
        return;
    }
    // A word of a result line is its whole entry.
    const Position at = positionAtPoint(event->position().toPoint());
    // m_selecting stays false after the first click's release, so moving the mouse before the
    // second release leaves the whole entry selected.
    setSelection({at.line, 0}, {at.line, lineLength(at.line)});
}

void ResultView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    QAction* copyAction = menu.addAction(tr("&Copy"), this, [this] { copy(); });
    // The menu and its actions live only while it is open, so this serves to show the key; at
    // other times keyPressEvent handles it.
    copyAction->setShortcut(QKeySequence::Copy);
    copyAction->setEnabled(hasSelection());
    menu.addSeparator();
    QAction* selectAllAction = menu.addAction(tr("Select All"), this, [this] { selectAll(); });
    selectAllAction->setShortcut(QKeySequence::SelectAll);
    selectAllAction->setEnabled(!m_store.empty());
    menu.exec(event->globalPos());
}

void ResultView::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    // paintEvent picks its colour group by focus, so gaining or losing it needs a repaint.
    viewport()->update();
}

void ResultView::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

} // namespace talvento
