#include "ui/PlainTextBox.h"

#include <QMimeData>
#include <QTextCursor>

namespace talvento {

namespace {

// What QTextCursor::insertText takes for the end of a block.
bool breaksBlock(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator || c == QChar(0xFDD0) || c == QChar(0xFDD1);
}

} // namespace

void PlainTextBox::insertFromMimeData(const QMimeData* source)
{
    if (isReadOnly() || source == nullptr || !source->hasText()) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    QString text = source->text();
    if (text.isEmpty()) {
        return;
    }
    // The undo steps must come out as Qt's own paste makes them. That paste is one edit block, so
    // a one-line paste never joins the typing before it. Its last line's text ends up last in the
    // document's buffer, so typing right after joins the paste's step: inserting the last line on
    // its own puts it there as well.
    qsizetype lastLine = text.size();
    while (lastLine > 0 && !breaksBlock(text[lastLine - 1])) {
        --lastLine;
    }
    const QString tail = text.sliced(lastLine);
    text.truncate(lastLine);

    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    cursor.insertText(text);
    cursor.insertText(tail);
    // The document has its own copy now; the edit's end tells the box's change to those who
    // follow it, who may read the text anew, so a big paste is not held twice meanwhile.
    text = QString();
    cursor.endEditBlock();
    setTextCursor(cursor);
    ensureCursorVisible();
}

} // namespace talvento
