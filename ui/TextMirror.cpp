#include "ui/TextMirror.h"

#include "harvest/Simd.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <bit>
#include <cstring>

namespace talvento {

using simd::Units;

namespace {

constexpr char16_t Separator = 0x2029;

// Room made at a gap that has to grow, so that typing on does not move the text after it.
constexpr qsizetype GapReserve = 65536;

// A box's text frozen at one moment: a shared copy of the mirror's text, gap closed.
class MirrorText final : public BoxText
{
public:
    MirrorText(QString text, std::size_t lines)
        : m_text(std::move(text))
        , m_lines(lines)
    {
    }

    std::size_t lineCount() const override { return m_lines; }
    std::size_t size() const override { return static_cast<std::size_t>(m_text.size()); }
    std::size_t lineStart(std::size_t line) const override { return lineOffset(units(), size(), line); }

    std::size_t nextLineStart(std::size_t offset) const override
    {
        if (offset == 0 || offset >= size() || units()[offset - 1] == Separator) {
            return std::min(offset, size());
        }
        return offset + lineOffset(units() + offset, size() - offset, 1);
    }

    std::string_view read(std::size_t from, std::size_t to, std::string& buffer,
                          std::vector<std::size_t>& lineEnds) const override
    {
        return std::string_view(buffer.data(), narrowLines(units() + from, to - from, buffer, lineEnds));
    }

private:
    const char16_t* units() const { return reinterpret_cast<const char16_t*>(m_text.utf16()); }

    const QString m_text;
    const std::size_t m_lines;
};

} // namespace

std::size_t documentLineCount(const QTextDocument& document)
{
    const auto blocks = static_cast<std::size_t>(document.blockCount());
    // A block's length counts its separator, so an empty last block has length 1.
    return document.lastBlock().length() <= 1 ? blocks - 1 : blocks;
}

std::size_t narrowLines(const char16_t* text, std::size_t size, std::string& buffer, std::vector<std::size_t>& lineEnds)
{
    if (buffer.size() < size) {
        buffer.resize(std::max(size, buffer.size() * 2));
    }
    char* const out = buffer.data();
    std::size_t i = 0;
    const Units separator = Units::splat(Separator);
    const Units high = Units::splat(0x80);
    // A separator narrows to 0x80 first; this turns it into a line feed.
    const Units toLineFeed = Units::splat(0x80 ^ '\n');
    for (; i + 16 <= size; i += 16) {
        const Units a = Units::load(text + i);
        const Units b = Units::load(text + i + 8);
        const Units sa = a == separator;
        const Units sb = b == separator;
        // Each unit at most 0x80, and a separator a line feed.
        Units::narrow(Units::min(a, high) ^ (sa & toLineFeed), Units::min(b, high) ^ (sb & toLineFeed)).store(out + i);
        for (unsigned mask = Units::mask(sa, sb); mask != 0; mask &= mask - 1) {
            lineEnds.push_back(i + static_cast<std::size_t>(std::countr_zero(mask)) + 1);
        }
    }
    for (; i < size; ++i) {
        const char16_t unit = text[i];
        if (unit == Separator) {
            out[i] = '\n';
            lineEnds.push_back(i + 1);
        } else {
            out[i] = static_cast<char>(unit < 0x80 ? unit : 0x80);
        }
    }
    // A last line without a separator after it.
    if (size > 0 && text[size - 1] != Separator) {
        lineEnds.push_back(size);
    }
    return size;
}

std::size_t lineOffset(const char16_t* text, std::size_t size, std::size_t line)
{
    std::size_t i = 0;
    std::size_t seen = 0;
    if (line == 0) {
        return 0;
    }
    const Units separator = Units::splat(Separator);
    for (; i + 16 <= size; i += 16) {
        unsigned mask = Units::mask(Units::load(text + i) == separator, Units::load(text + i + 8) == separator);
        const auto here = static_cast<std::size_t>(std::popcount(mask));
        if (seen + here < line) {
            seen += here;
            continue;
        }
        for (; seen + 1 < line; ++seen) {
            mask &= mask - 1;
        }
        return i + static_cast<std::size_t>(std::countr_zero(mask)) + 1;
    }
    for (; i < size; ++i) {
        if (text[i] == Separator && ++seen == line) {
            return i + 1;
        }
    }
    return size;
}

TextMirror::TextMirror(QTextDocument& document)
    : m_document(document)
    , m_buffer(document.toRawText())
{
    // A document tells its changes only once it has a layout (a text box's always has one).
    document.documentLayout();
    m_connection
        = QObject::connect(&document, &QTextDocument::contentsChange, &document,
                           [this](int position, int removed, int added) { changed(position, removed, added); });
}

TextMirror::~TextMirror()
{
    QObject::disconnect(m_connection);
}

QString TextMirror::text() const
{
    return m_buffer.left(m_gapAt) + m_buffer.sliced(m_gapAt + m_gapSize);
}

std::shared_ptr<const BoxText> TextMirror::snapshot()
{
    if (m_snapshot == nullptr) {
        if (m_gapSize > 0) {
            m_buffer.remove(m_gapAt, m_gapSize);
            m_gapSize = 0;
        }
        m_snapshot = std::make_shared<MirrorText>(m_buffer, documentLineCount(m_document));
    }
    return m_snapshot;
}

void TextMirror::rebuild()
{
    m_buffer = QString();
    m_buffer = m_document.toRawText();
    m_gapAt = 0;
    m_gapSize = 0;
}

void TextMirror::moveGap(qsizetype to)
{
    if (to == m_gapAt) {
        return;
    }
    if (m_gapSize > 0) {
        QChar* const data = m_buffer.data();
        if (to < m_gapAt) {
            std::memmove(data + to + m_gapSize, data + to, static_cast<std::size_t>(m_gapAt - to) * sizeof(QChar));
        } else {
            std::memmove(data + m_gapAt, data + m_gapAt + m_gapSize,
                         static_cast<std::size_t>(to - m_gapAt) * sizeof(QChar));
        }
    }
    m_gapAt = to;
}

void TextMirror::changed(int position, int removed, int added)
{
    // First, so that the text is shared no more unless a run holds it.
    m_snapshot.reset();
    const qsizetype oldSize = size();
    const qsizetype newSize = m_document.characterCount() - 1;
    // Qt counts the document's last paragraph separator, which the raw text leaves out, in a
    // change that reaches the end (as a clear or the first insertion does); what the text's
    // length says is what was added.
    const qsizetype at = std::clamp<qsizetype>(position, 0, oldSize);
    const qsizetype gone = std::clamp<qsizetype>(removed, 0, oldSize - at);
    const qsizetype come = newSize - (oldSize - gone);
    if (at == 0 && gone == oldSize && come == 0) {
        m_buffer = QString();
        m_gapAt = 0;
        m_gapSize = 0;
        return;
    }
    // A change the report does not account for, or one that brings most of the text: the
    // document's own read of its whole text is then the cheaper.
    if (come < 0 || come > std::max(added, 0) || come * 2 > newSize) {
        rebuild();
        return;
    }
    QString inserted;
    if (come > 0) {
        QTextCursor cursor(&m_document);
        cursor.setPosition(static_cast<int>(at));
        cursor.setPosition(static_cast<int>(at + come), QTextCursor::KeepAnchor);
        inserted = cursor.selectedText();
        if (inserted.size() != come) {
            rebuild();
            return;
        }
    }
    moveGap(at);
    m_gapSize += gone;
    if (come > m_gapSize) {
        const qsizetype grow = come - m_gapSize + GapReserve;
        const qsizetype tailAt = m_gapAt + m_gapSize;
        const qsizetype tail = m_buffer.size() - tailAt;
        m_buffer.resize(m_buffer.size() + grow);
        QChar* const data = m_buffer.data();
        std::memmove(data + tailAt + grow, data + tailAt, static_cast<std::size_t>(tail) * sizeof(QChar));
        m_gapSize += grow;
    }
    if (come > 0) {
        std::memcpy(m_buffer.data() + m_gapAt, inserted.constData(), static_cast<std::size_t>(come) * sizeof(QChar));
        m_gapAt += come;
        m_gapSize -= come;
    }
}

} // namespace talvento
