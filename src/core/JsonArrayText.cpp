#include "core/JsonArrayText.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

QJsonArray parseJsonArray(const QByteArray &arrayText)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(arrayText, &error);
    if (error.error != QJsonParseError::NoError) {
        throw JsonFormatError(QStringLiteral("invalid JSON: ") + error.errorString());
    }
    if (!document.isArray()) {
        throw JsonFormatError(QStringLiteral("JSON value is not an array"));
    }
    return document.array();
}

QList<QByteArray> splitJsonArray(const QByteArray &arrayText)
{
    // Let Qt's parser decide validity; the elements then lie between the outer brackets.
    const QJsonArray array = parseJsonArray(arrayText);
    const qsizetype open = arrayText.indexOf('[');
    const QByteArrayView body =
        QByteArrayView(arrayText).sliced(open + 1, arrayText.lastIndexOf(']') - open - 1);
    QList<QByteArray> elements;
    for (const QByteArrayView element : topLevelElements(body).value_or(QList<QByteArrayView>())) {
        if (!element.isEmpty()) {
            elements.append(element.toByteArray());
        }
    }
    Q_ASSERT(elements.size() == array.size());
    return elements;
}

QByteArray joinJsonArray(const QList<QByteArray> &elements)
{
    QByteArray text = "[";
    for (qsizetype i = 0; i < elements.size(); ++i) {
        if (i > 0) {
            text += ',';
        }
        text += elements.at(i);
    }
    text += ']';
    return text;
}

namespace {

#if defined(__SSE2__)
// Sixty-four bytes of text, asked where a byte value stands in them: bit i for byte i.
class Block
{
public:
    explicit Block(const char *at)
    {
        for (int k = 0; k < 4; ++k) {
            m_parts[k] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at + 16 * k));
        }
    }

    quint64 where(char c) const
    {
        const __m128i wanted = _mm_set1_epi8(c);
        quint64 bits = 0;
        for (int k = 0; k < 4; ++k) {
            bits |= quint64(quint32(_mm_movemask_epi8(_mm_cmpeq_epi8(m_parts[k], wanted))))
                    << (16 * k);
        }
        return bits;
    }

private:
    __m128i m_parts[4];
};

// Bit i set where an odd number of the bits 0 to i are set: between a string's quotes.
constexpr quint64 prefixXor(quint64 bits)
{
    for (int shift = 1; shift < 64; shift *= 2) {
        bits ^= bits << shift;
    }
    return bits;
}

// Bit i set where byte i follows a run of backslashes of odd length, so is escaped: the method
// of simdjson's first stage. A run's parity comes from where it starts, and adding a run's start
// to the run carries past its end. `oddRunEnded` says whether the previous block ended inside a
// run of odd length so far, and is set for the next block.
quint64 escapedBytes(quint64 backslashes, bool &oddRunEnded)
{
    constexpr quint64 kEven = 0x5555555555555555;
    constexpr quint64 kOdd = ~kEven;
    const quint64 carried = oddRunEnded ? 1 : 0;
    const quint64 starts = backslashes & ~(backslashes << 1);
    // A run that goes on from the previous block with odd length so far counts as odd.
    const quint64 evenStartMask = kEven ^ carried;
    const quint64 evenStarts = starts & evenStartMask;
    const quint64 oddStarts = starts & ~evenStartMask;
    const quint64 evenCarries = backslashes + evenStarts;
    quint64 oddCarries = 0;
    oddRunEnded = __builtin_add_overflow(backslashes, oddStarts, &oddCarries);
    oddCarries |= carried;
    const quint64 evenCarryEnds = evenCarries & ~backslashes;
    const quint64 oddCarryEnds = oddCarries & ~backslashes;
    return (evenCarryEnds & kOdd) | (oddCarryEnds & kEven);
}
#endif

bool isMark(char c)
{
    return c == '[' || c == '{' || c == ']' || c == '}' || c == ',';
}

// Calls `atMark(i)` for each bracket and comma of `text` outside strings, in order. False as soon
// as `atMark` answers false, or when a string does not close.
template <typename AtMark> bool forEachMark(QByteArrayView text, AtMark &&atMark)
{
    bool inString = false;
    bool escaped = false;
    const auto walk = [&](qsizetype from, qsizetype to) {
        for (qsizetype i = from; i < to; ++i) {
            const char c = text[i];
            if (inString) {
                if (escaped) {
                    escaped = false;
                } else if (c == '\\') {
                    escaped = true;
                } else if (c == '"') {
                    inString = false;
                }
            } else if (c == '"') {
                inString = true;
            } else if (isMark(c) && !atMark(i)) {
                return false;
            }
        }
        return true;
    };
    qsizetype i = 0;
#if defined(__SSE2__)
    // Sixty-four bytes at a time: the escaped bytes found from the runs of backslashes, the
    // strings from the quotes that are not escaped, and only the brackets and commas outside them
    // looked at one by one. (A server that escapes every slash and every Arabic letter, as PHP
    // does by default, puts a backslash in nearly every block.) Outside strings a backslash is no
    // JSON at all; the parsers refuse such a text whatever its cut.
    bool oddRunEnded = false;
    for (; i + 64 <= text.size(); i += 64) {
        const Block block(text.data() + i);
        const quint64 quotes = block.where('"') & ~escapedBytes(block.where('\\'), oddRunEnded);
        const quint64 strings = prefixXor(quotes) ^ (inString ? ~quint64(0) : quint64(0));
        inString = (strings >> 63) != 0;
        quint64 marks = (block.where('[') | block.where('{') | block.where(']') | block.where('}') |
                         block.where(',')) &
                        ~strings;
        for (; marks != 0; marks &= marks - 1) {
            if (!atMark(i + std::countr_zero(marks))) {
                return false;
            }
        }
    }
    escaped = inString && oddRunEnded;
#endif
    return walk(i, text.size()) && !inString;
}

// The depth of brackets at each mark; false for a bracket that closes what never opened.
struct Depth
{
    qsizetype depth = 0;

    bool follow(char mark)
    {
        if (mark == '[' || mark == '{') {
            ++depth;
        } else if (mark == ']' || mark == '}') {
            return --depth >= 0;
        }
        return true;
    }
};

} // namespace

std::optional<QList<QByteArrayView>> cutJsonArray(QByteArrayView arrayText, qsizetype count)
{
    const char *all = arrayText.data();
    qsizetype begin = 0;
    while (begin < arrayText.size() && isJsonSpace(all[begin])) {
        ++begin;
    }
    qsizetype end = arrayText.size();
    while (end > begin && isJsonSpace(all[end - 1])) {
        --end;
    }
    if (end - begin < 2 || all[begin] != '[' || all[end - 1] != ']') {
        return std::nullopt;
    }
    const QByteArrayView body = arrayText.sliced(begin + 1, end - begin - 2);
    const qsizetype target = body.size() / std::max<qsizetype>(count, 1);
    QList<QByteArrayView> pieces;
    qsizetype start = 0;
    Depth depth;
    const bool closed = forEachMark(body, [&](qsizetype i) {
        if (!depth.follow(body[i])) {
            return false;
        }
        if (body[i] == ',' && depth.depth == 0 && pieces.size() + 1 < count &&
            i - start >= target) {
            pieces.append(body.sliced(start, i - start));
            start = i + 1;
        }
        return true;
    });
    if (!closed || depth.depth != 0) {
        return std::nullopt;
    }
    pieces.append(body.sliced(start));
    return pieces;
}

std::optional<QList<QByteArrayView>> topLevelElements(QByteArrayView piece)
{
    QList<QByteArrayView> elements;
    qsizetype start = 0;
    // An element is what lies between two commas, less the blanks around it.
    const auto add = [&](qsizetype end) {
        qsizetype begin = start;
        while (begin < end && isJsonSpace(piece[begin])) {
            ++begin;
        }
        while (end > begin && isJsonSpace(piece[end - 1])) {
            --end;
        }
        elements.append(piece.sliced(begin, end - begin));
    };
    Depth depth;
    const bool closed = forEachMark(piece, [&](qsizetype i) {
        if (!depth.follow(piece[i])) {
            return false;
        }
        if (piece[i] == ',' && depth.depth == 0) {
            add(i);
            start = i + 1;
        }
        return true;
    });
    if (!closed || depth.depth != 0) {
        return std::nullopt;
    }
    add(piece.size());
    return elements;
}

std::optional<qsizetype> nestedValueLength(QByteArrayView text)
{
    if (text.isEmpty() || (text.front() != '{' && text.front() != '[')) {
        return std::nullopt;
    }
    std::optional<qsizetype> length;
    Depth depth;
    forEachMark(text, [&](qsizetype i) {
        if (!depth.follow(text[i])) {
            return false;
        }
        if (depth.depth == 0) {
            length = i + 1;
            return false; // closed: the rest is not this value's
        }
        return true;
    });
    return length;
}

std::optional<QJsonArray> parseJsonArrayPiece(QByteArrayView piece)
{
    QByteArray text;
    text.reserve(piece.size() + 2);
    text.append('[');
    text.append(piece);
    text.append(']');
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray() ||
        document.array().isEmpty()) {
        return std::nullopt;
    }
    return document.array();
}
