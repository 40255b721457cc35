#include "core/JsonArrayText.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>
#include <cstring>

namespace {

// The only whitespace JSON allows; anything else around the brackets is left to the parser.
bool isJsonSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

constexpr quint64 kOnes = 0x0101010101010101ULL;
constexpr quint64 kHighs = 0x8080808080808080ULL;

// Whether any of the eight bytes of `word` is `c`.
constexpr quint64 hasByte(quint64 word, unsigned char c)
{
    const quint64 x = word ^ (kOnes * c);
    return (x - kOnes) & ~x & kHighs;
}

// The position of the quote that closes the string whose content starts at `from`, or -1 when
// the text ends first. Most of a catalogue's bytes are inside strings (names, paths, keys), so
// they are passed over eight at a time while no quote or backslash is among them.
qsizetype closingQuote(const char *text, qsizetype from, qsizetype size)
{
    qsizetype i = from;
    while (true) {
        while (i + 8 <= size) {
            quint64 word = 0;
            std::memcpy(&word, text + i, sizeof word);
            if ((hasByte(word, '"') | hasByte(word, '\\')) != 0) {
                break;
            }
            i += 8;
        }
        if (i >= size) {
            return -1;
        }
        if (text[i] == '\\') {
            i += 2; // the escaped character, a quote among them
        } else if (text[i] == '"') {
            return i;
        } else {
            ++i;
        }
    }
}

} // namespace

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
    // Let Qt's parser decide validity; the scan below then only has to find element borders.
    const QJsonArray array = parseJsonArray(arrayText);

    QList<QByteArray> elements;
    qsizetype i = arrayText.indexOf('[') + 1;
    qsizetype start = i;
    int depth = 0;
    for (; i < arrayText.size(); ++i) {
        const char c = arrayText.at(i);
        if (c == '"') {
            // Qt's parser took the text, so every string closes.
            i = closingQuote(arrayText.constData(), i + 1, arrayText.size());
            if (i < 0) {
                break;
            }
        } else if (c == '[' || c == '{') {
            ++depth;
        } else if (c == '}' || (c == ']' && depth > 0)) {
            --depth;
        } else if (depth == 0 && (c == ',' || c == ']')) {
            const QByteArray element = arrayText.mid(start, i - start).trimmed();
            if (!element.isEmpty()) {
                elements.append(element);
            }
            start = i + 1;
            if (c == ']') {
                break;
            }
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
    qsizetype depth = 0;
    const char *text = body.data();
    for (qsizetype i = 0; i < body.size(); ++i) {
        switch (text[i]) {
        case '"':
            i = closingQuote(text, i + 1, body.size());
            if (i < 0) {
                return std::nullopt;
            }
            break;
        case '[':
        case '{':
            ++depth;
            break;
        case ']':
        case '}':
            if (--depth < 0) {
                return std::nullopt;
            }
            break;
        case ',':
            if (depth == 0 && pieces.size() + 1 < count && i - start >= target) {
                pieces.append(body.sliced(start, i - start));
                start = i + 1;
            }
            break;
        default:
            break;
        }
    }
    if (depth != 0) {
        return std::nullopt;
    }
    pieces.append(body.sliced(start));
    return pieces;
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
