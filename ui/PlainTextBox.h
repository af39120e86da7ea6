#pragma once

#include <QPlainTextEdit>

namespace talvento {

// The Text box: Qt's plain text box, with pasted and dropped text inserted straight at the cursor.
//
// Qt's own insertion first builds the text as a document fragment of its own and then copies
// that into the box, block by block; for a million pasted lines that doubles the cost of the
// paste. Inserting the text itself gives the same blocks and the same undo steps. What is left
// of a million-line paste is the document's own piece table, a few microseconds a line, which
// no public way of filling a QTextDocument avoids.
class PlainTextBox : public QPlainTextEdit
{
    Q_OBJECT

public:
    using QPlainTextEdit::QPlainTextEdit;

protected:
    void insertFromMimeData(const QMimeData* source) override;
};

} // namespace talvento
