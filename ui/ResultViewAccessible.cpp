/*
 * Translates between ResultView's line-and-column places and the int character offsets in which
 * Qt's accessibility layer asks about text. Qt hands an object to the registered factory, which
 * answers a matching widget with an adapter. The adapter keeps no text, selection or caret of its
 * own but asks the view at each call, so it cannot fall behind the list. Offsets coming in pass
 * through at(), and those going out through toInt().
 */
#include "ui/ResultViewAccessible.h"

#include "ui/ResultView.h"

#include <QAccessible>
#include <QAccessibleWidget>

#include <algorithm>
#include <climits>

namespace talvento {

namespace {

// A value past INT_MAX is held there: 3000000000 gives 2147483647, where a bare cast would give a
// negative offset.
int toInt(std::size_t value)
{
    return static_cast<int>(std::min<std::size_t>(value, INT_MAX));
}

// Read by screen readers as the read-only text box the list used to be: its text is the lines
// joined by line breaks, with its selection and the caret.
class ResultViewAccessible final : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    explicit ResultViewAccessible(ResultView* view)
        : QAccessibleWidget(view, QAccessible::EditableText)
    {
    }

    // The cast holds because accessibleResultView() checks the class name before it builds this
    // adapter.
    ResultView* view() const { return static_cast<ResultView*>(widget()); }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.readOnly = true;
        state.multiLine = true;
        state.selectableText = true;
        state.focusable = true;
        return state;
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Value) {
            return view()->toPlainText();
        }
        return QAccessibleWidget::text(kind);
    }

    // The cast to the second base must come before the conversion to void*: it moves the pointer
    // to that base's part of the object, and the caller casts the result straight back to
    // QAccessibleTextInterface.
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface) {
            return static_cast<QAccessibleTextInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    // With another index, or nothing selected, both offsets stay 0.
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override
    {
        *startOffset = 0;
        *endOffset = 0;
        if (selectionIndex == 0 && view()->hasSelection()) {
            // Named copies, because std::minmax returns references to its arguments. The caret may
            // stand before the anchor: anchor 12 and caret 5 are reported as 5 to 12.
            const ResultView::Position anchor = view()->anchor();
            const ResultView::Position caret = view()->caret();
            const auto [from, to] = std::minmax(anchor, caret);
            *startOffset = toInt(view()->offsetOf(from));
            *endOffset = toInt(view()->offsetOf(to));
        }
    }
    int selectionCount() const override { return view()->hasSelection() ? 1 : 0; }
    // The view has one selection, so adding one replaces it.
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int selectionIndex) override
    {
        if (selectionIndex == 0) {
            // Anchor and caret meet at the caret, which ends the selection without moving the
            // caret.
            view()->setSelection(view()->caret(), view()->caret());
        }
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override
    {
        if (selectionIndex == 0) {
            view()->setSelection(at(startOffset), at(endOffset));
        }
    }
    int cursorPosition() const override { return toInt(view()->offsetOf(view()->caret())); }
    void setCursorPosition(int position) override { view()->setSelection(at(position), at(position)); }

    QString text(int startOffset, int endOffset) const override
    {
        // An empty or reversed range ends here, so textBetween() gets a start offset below the end
        // offset.
        if (endOffset <= startOffset) {
            return {};
        }
        return view()->textBetween(at(startOffset), at(endOffset));
    }

    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                         int* endOffset) const override
    {
        if (boundaryType != QAccessible::LineBoundary) {
            return QAccessibleTextInterface::textAtOffset(offset, boundaryType, startOffset, endOffset);
        }
        // A line with its line break, as Qt's text boxes report it.
        const ResultView::Position position = at(offset);
        const std::size_t start = view()->offsetOf({position.line, 0});
        const std::size_t length = view()->lineLength(position.line);
        // For the lines "ab" and "cde", offset 1 gives 0 to 3 with the line break, and offset 4
        // gives 3 to 6 without one. The comparison is also true for an empty store.
        const bool last = position.line + 1 >= view()->store().size();
        *startOffset = toInt(start);
        *endOffset = toInt(start + length + (last ? 0 : 1));
        return text(*startOffset, *endOffset);
    }

    int characterCount() const override { return toInt(view()->characterCount()); }

    QRect characterRect(int offset) const override
    {
        const QRect rect = view()->characterRect(at(offset));
        // Only the corner needs mapping from the viewport to the screen; the size stays.
        return QRect(view()->viewport()->mapToGlobal(rect.topLeft()), rect.size());
    }
    int offsetAtPoint(const QPoint& point) const override
    {
        const QPoint local = view()->viewport()->mapFromGlobal(point);
        if (!view()->viewport()->rect().contains(local)) {
            return -1;
        }
        return toInt(view()->offsetOf(view()->positionAtPoint(local)));
    }
    void scrollToSubstring(int startIndex, int endIndex) override
    {
        // The start is scrolled to last, so it is what stays in sight when the range is taller
        // than the view.
        view()->ensureVisible(at(endIndex).line);
        view()->ensureVisible(at(startIndex).line);
    }
    QString attributes(int offset, int* startOffset, int* endOffset) const override
    {
        *startOffset = offset;
        *endOffset = offset;
        return {};
    }

private:
    ResultView::Position at(int offset) const
    {
        // Raised to 0 before the cast, which would turn -1 into the largest std::size_t.
        return view()->positionAt(static_cast<std::size_t>(std::max(offset, 0)));
    }
};

QAccessibleInterface* accessibleResultView(const QString& className, QObject* object)
{
    if (className == QLatin1String(ResultView::staticMetaObject.className()) && object->isWidgetType()) {
        return new ResultViewAccessible(static_cast<ResultView*>(object));
    }
    // Null tells Qt that this factory does not serve the object.
    return nullptr;
}

} // namespace

void installResultViewAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(accessibleResultView);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace talvento
