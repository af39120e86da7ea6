#pragma once

// moc cannot read the standard library's concepts, which the store's headers bring in.
#ifndef Q_MOC_RUN
#include "results/ResultStore.h"
#include "results/ResultText.h"
#endif

#include <QAbstractScrollArea>
#include <QString>

#include <cstddef>
#include <vector>

namespace talvento {

// The result list on screen: a read-only text box over a ResultStore that paints only the lines
// in sight, so a million lines cost the store's words and nothing per line in the widget.
//
// It behaves as a read-only text box: text is selected by mouse and keyboard and copied as the
// selected characters with the lines joined by line breaks; appending keeps the view where the
// user scrolled it unless it stood at the end.
class ResultView : public QAbstractScrollArea
{
    Q_OBJECT

public:
    // A place between characters: a line and the characters before it in that line.
    using Position = ResultText::Position;

    explicit ResultView(QWidget* parent = nullptr);

    ResultStore& store() { return m_store; }
    const ResultStore& store() const { return m_store; }
    // Tell the view after the store changed: lines added at its end, or the whole list rewritten
    // (oldText, if known, is what the list held before, for accessibility tools).
    void linesAppended();
    void linesReplaced(const QString& oldText = {});
    // Rewrites the list through change(ResultStore&) and tells the view.
    template <class Change>
    void rewrite(Change change)
    {
        const QString oldText = accessibilityActive() ? toPlainText() : QString();
        change(m_store);
        linesReplaced(oldText);
    }

    std::size_t lineLength(std::size_t line) const { return m_text.lineLength(line); }
    int lineHeight() const;
    // The lines joined by line feeds, as a text box gives its text.
    QString toPlainText() const;

    Position anchor() const { return m_anchor; }
    Position caret() const { return m_caret; }
    bool hasSelection() const { return m_anchor != m_caret; }
    void setSelection(Position anchor, Position caret);
    QString selectedText() const;
    // The text between two places, lines joined by line feeds.
    QString textBetween(Position from, Position to) const;
    void selectAll();
    void copy() const;

    // Character offsets into toPlainText(), for accessibility.
    std::size_t characterCount() const { return m_text.characterCount(); }
    std::size_t offsetOf(Position position) const { return m_text.offsetOf(position); }
    Position positionAt(std::size_t offset) const { return m_text.positionAt(offset); }
    // Where the character at a place is drawn, in the viewport's coordinates.
    QRect characterRect(Position position) const;
    Position positionAtPoint(QPoint point) const;
    void ensureVisible(std::size_t line);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    static bool accessibilityActive();
    std::size_t visibleLines() const;
    void updateScrollRange();
    Position clamped(Position position) const { return m_text.clamped(position); }
    Position endPosition() const { return m_text.endPosition(); }
    void moveCaret(Position to, bool select);
    void changed();

    ResultStore m_store;
    ResultText m_text;
    Position m_anchor;
    Position m_caret;
    bool m_selecting = false;
    // The lines that the view was last told of.
    std::size_t m_shownLines = 0;
};

} // namespace talvento
