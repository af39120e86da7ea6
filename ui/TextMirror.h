#pragma once

#include "harvest/BoxText.h"

#include <QMetaObject>
#include <QString>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class QTextDocument;

namespace talvento {

// Lines of a text document: its blocks, without a last one that is empty.
std::size_t documentLineCount(const QTextDocument& document);

// Narrows whole lines of a document's raw text, text[0, size), into buffer (which grows as needed):
// each unit to one byte, ASCII as itself, a paragraph separator (the end of a block) as a line
// feed, any other unit as 0x80. lineEnds gets where each line ends, its separator included.
// Returns size.
std::size_t narrowLines(const char16_t* text, std::size_t size, std::string& buffer,
                        std::vector<std::size_t>& lineEnds);
// Where line `line` of a raw text starts: after its line-th paragraph separator (size when there
// are fewer).
std::size_t lineOffset(const char16_t* text, std::size_t size, std::size_t line);

// The raw text of a document (what QTextDocument::toRawText() gives), kept up to date as the
// document changes, so that a run can have it at once: the document's own read of a million lines
// costs more than the whole harvest.
//
// The text is held with a gap at the place of the last change, so that typing into a big text
// moves only what lies between two places of typing, not the text after them. A run's snapshot
// closes the gap and then shares the text without copying it; a change while a run holds it
// copies it once.
class TextMirror
{
public:
    explicit TextMirror(QTextDocument& document);
    ~TextMirror();
    TextMirror(const TextMirror&) = delete;
    TextMirror& operator=(const TextMirror&) = delete;

    // The text as the mirror holds it, which is the document's raw text.
    QString text() const;
    // The text and line count as they are now, to be read on any thread; the same object for as
    // long as the document does not change.
    std::shared_ptr<const BoxText> snapshot();

private:
    void changed(int position, int removed, int added);
    void rebuild();
    void moveGap(qsizetype to);
    qsizetype size() const { return m_buffer.size() - m_gapSize; }

    QTextDocument& m_document;
    QMetaObject::Connection m_connection;
    // The text is m_buffer without [m_gapAt, m_gapAt + m_gapSize).
    QString m_buffer;
    qsizetype m_gapAt = 0;
    qsizetype m_gapSize = 0;
    std::shared_ptr<const BoxText> m_snapshot;
};

} // namespace talvento
