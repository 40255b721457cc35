/*
 * Checks that a text is JSON in the strictest common sense, and uses that check to read an order's
 * id and to append an order to a listing. StrictReader walks the text once with an explicit stack
 * of open containers, so nesting depth is limited by maxDepth rather than the call stack. It
 * rejects a byte-order mark, invalid or overlong UTF-8, lone surrogate escapes, raw control
 * characters, malformed numbers and trailing text. parseOrder runs this check first, then reads
 * the top-level "id" with Qt and turns it into one canonical text. appendListedOrder copies a
 * checked object as it arrived and adds a datetime_baghdad member to it.
 */
#include "OrderJson.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QLocale>
#include <QString>
#include <QVariant>

#include <cmath>
#include <cstdint>
#include <vector>

namespace storeserver {

namespace {

// A reader over the text with an explicit stack, so that no input can exhaust the call stack.
class StrictReader
{
public:
    // maxDepth counts the objects and arrays open at the same time.
    StrictReader(std::string_view text, int maxDepth) : m_text(text), m_maxDepth(maxDepth) {}

    // nullopt when the whole text is one JSON value with only blanks around it; otherwise an error
    // text, most of them ending with the byte offset reached.
    std::optional<std::string> run()
    {
        skipBlanks();
        // Checked after leading blanks, since a byte-order mark is not a blank and would otherwise
        // fail later as an unexpected character.
        if (m_text.substr(m_at, 3) == "\xEF\xBB\xBF")
            return std::string("a byte-order mark is not JSON");
        // Containers open: true for an object, false for an array.
        std::vector<bool> open;
        for (;;) {
            // A value is expected here.
            skipBlanks();
            if (atEnd())
                return fail("the text ends where a value should be");
            const char c = m_text[m_at];
            if (c == '{' || c == '[') {
                // For example, with maxDepth 2 the text "[[[" fails at the third bracket.
                if (static_cast<int>(open.size()) >= m_maxDepth)
                    return std::string("nested deeper than ") + std::to_string(m_maxDepth) +
                           " levels";
                ++m_at;
                open.push_back(c == '{');
                skipBlanks();
                const char close = c == '{' ? '}' : ']';
                // An empty container closes at once and is then treated as a finished value by the
                // loop below.
                if (!atEnd() && m_text[m_at] == close) {
                    ++m_at;
                    open.pop_back();
                } else {
                    // An object's first member name and colon are read here; continuing reads its
                    // value.
                    if (open.back()) {
                        if (auto error = key())
                            return error;
                    }
                    continue;
                }
            } else if (c == '"') {
                if (auto error = string())
                    return error;
            } else if (c == '-' || (c >= '0' && c <= '9')) {
                if (auto error = number())
                    return error;
            } else if (!literal("true") && !literal("false") && !literal("null")) {
                return fail("unexpected character");
            }
            // After a value: the end, a comma or the close of its container.
            for (;;) {
                skipBlanks();
                if (open.empty()) {
                    if (!atEnd())
                        return fail("more after the value");
                    return std::nullopt;
                }
                if (atEnd())
                    return fail("the text ends inside an object or array");
                const char next = m_text[m_at];
                if (next == ',') {
                    ++m_at;
                    // After a comma an object needs a member name and an array its next value. So
                    // "[1,]" fails when the value loop meets ']' as an unexpected character.
                    if (open.back()) {
                        if (auto error = key())
                            return error;
                    }
                    break;
                }
                // Only the close of the innermost container is accepted, so "[1}" fails.
                if (next == (open.back() ? '}' : ']')) {
                    ++m_at;
                    open.pop_back();
                    continue;
                }
                return fail("expected a comma or the end of an object or array");
            }
        }
    }

private:
    bool atEnd() const { return m_at >= m_text.size(); }

    // The offset is of the byte where reading stopped.
    std::optional<std::string> fail(const char *what) const
    {
        return std::string(what) + " at byte " + std::to_string(m_at);
    }

    // Only the four blanks JSON allows; other whitespace is an error.
    void skipBlanks()
    {
        while (!atEnd() && (m_text[m_at] == ' ' || m_text[m_at] == '\t' || m_text[m_at] == '\n' ||
                            m_text[m_at] == '\r'))
            ++m_at;
    }

    bool literal(std::string_view word)
    {
        // substr stops at the end of the text, so a word cut short simply does not match.
        if (m_text.substr(m_at, word.size()) != word)
            return false;
        m_at += word.size();
        return true;
    }

    // A member's name and its colon.
    std::optional<std::string> key()
    {
        skipBlanks();
        if (atEnd() || m_text[m_at] != '"')
            return fail("expected a member name");
        if (auto error = string())
            return error;
        skipBlanks();
        if (atEnd() || m_text[m_at] != ':')
            return fail("expected a colon");
        ++m_at;
        return std::nullopt;
    }

    // m_at moves past every byte read even on failure; each caller then fails the whole text.
    bool hex4(uint32_t &value)
    {
        if (m_at + 4 > m_text.size())
            return false;
        value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = m_text[m_at++];
            value <<= 4;
            if (c >= '0' && c <= '9')
                value |= static_cast<uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                value |= static_cast<uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                value |= static_cast<uint32_t>(c - 'A' + 10);
            else
                return false;
        }
        return true;
    }

    std::optional<std::string> string()
    {
        // Called with m_at on the opening quote.
        ++m_at; // the opening quote
        for (;;) {
            if (atEnd())
                return fail("a text is not closed");
            const auto byte = static_cast<unsigned char>(m_text[m_at]);
            if (byte == '"') {
                ++m_at;
                return std::nullopt;
            }
            // Every byte below 0x20 must be escaped inside a text.
            if (byte < 0x20)
                return fail("raw control character in a text");
            if (byte == '\\') {
                ++m_at;
                if (atEnd())
                    return fail("a text is not closed");
                const char escaped = m_text[m_at++];
                if (escaped == 'u') {
                    uint32_t unit = 0;
                    if (!hex4(unit))
                        return fail("bad \\u escape");
                    if (unit >= 0xDC00 && unit <= 0xDFFF)
                        return fail("escaped lone surrogate");
                    if (unit >= 0xD800 && unit <= 0xDBFF) {
                        uint32_t low = 0;
                        if (m_text.substr(m_at, 2) != "\\u")
                            return fail("escaped lone surrogate");
                        m_at += 2;
                        if (!hex4(low) || low < 0xDC00 || low > 0xDFFF)
                            return fail("escaped lone surrogate");
                    }
                } else if (std::string_view("\"\\/bfnrt").find(escaped) == std::string_view::npos) {
                    return fail("bad escape");
                }
                continue;
            }
            if (byte < 0x80) {
                ++m_at;
                continue;
            }
            if (auto error = utf8Sequence())
                return error;
        }
    }

    // One multi-byte UTF-8 sequence, shortest form, no surrogate, at most U+10FFFF.
    std::optional<std::string> utf8Sequence()
    {
        const auto lead = static_cast<unsigned char>(m_text[m_at]);
        int length = 0;
        uint32_t value = 0;
        // Lead bytes 0xC0 and 0xC1 are left out, since they only start overlong two-byte forms.
        // Leads above 0xF4 are left out, since they only start values past U+10FFFF.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            value = lead & 0x1Fu;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            value = lead & 0x0Fu;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            value = lead & 0x07u;
        } else {
            return fail("not UTF-8");
        }
        // The whole sequence must lie within the text before its continuation bytes are read.
        if (m_at + static_cast<size_t>(length) > m_text.size())
            return fail("not UTF-8");
        for (int i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(m_text[m_at + static_cast<size_t>(i)]);
            if ((next & 0xC0u) != 0x80u)
                return fail("not UTF-8");
            value = (value << 6) | (next & 0x3Fu);
        }
        // Rejects overlong three- and four-byte forms, encoded surrogates and values past
        // U+10FFFF. For example, E0 80 80 decodes to 0, below 0x800, and ED A0 80 decodes to
        // 0xD800.
        if ((length == 3 && value < 0x800) || (length == 4 && value < 0x10000) ||
            value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return fail("not UTF-8");
        m_at += static_cast<size_t>(length);
        return std::nullopt;
    }

    // The JSON number grammar, with no limit on magnitude. A leading zero ends the integer part,
    // so "012" reads "0" and then fails on the "12" after it. "1." and "1e" fail here.
    std::optional<std::string> number()
    {
        auto digit = [this] { return !atEnd() && m_text[m_at] >= '0' && m_text[m_at] <= '9'; };
        // The caller has already seen a '-' or a digit here, so this byte exists.
        if (m_text[m_at] == '-')
            ++m_at;
        if (!digit())
            return fail("bad number");
        if (m_text[m_at] == '0') {
            ++m_at;
        } else {
            while (digit())
                ++m_at;
        }
        if (!atEnd() && m_text[m_at] == '.') {
            ++m_at;
            if (!digit())
                return fail("bad number");
            while (digit())
                ++m_at;
        }
        if (!atEnd() && (m_text[m_at] == 'e' || m_text[m_at] == 'E')) {
            ++m_at;
            if (!atEnd() && (m_text[m_at] == '+' || m_text[m_at] == '-'))
                ++m_at;
            if (!digit())
                return fail("bad number");
            while (digit())
                ++m_at;
        }
        return std::nullopt;
    }

    std::string_view m_text;
    int m_maxDepth;
    size_t m_at = 0;
};

} // namespace

std::optional<std::string> strictJsonError(std::string_view text, int maxDepth)
{
    return StrictReader(text, maxDepth).run();
}

// Returns the id as text with no error, or no id with an error text.
ParsedOrder parseOrder(const std::string &body)
{
    // What is stored is listed again as it arrived: only text every JSON reader takes.
    if (const auto error = strictJsonError(body))
        return {{}, "body is not JSON that every reader takes: " + *error};
    QJsonParseError parseError{};
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromStdString(body), &parseError);
    // The Qt parse must succeed too, and the top level must be an object; an array or a bare value
    // fails here.
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return {{}, "body is not a JSON object"};
    // Only the top-level "id" member is read.
    const QJsonValue id = document.object().value(QStringLiteral("id"));
    if (id.isString()) {
        if (id.toString().isEmpty())
            return {{}, "order has no id"};
        return {id.toString().toStdString(), {}};
    }
    if (id.isDouble()) {
        // Integers that fit 64 bits keep every digit; integral doubles are written without
        // exponent so that 1734567890123 and 1734567890123.0 are the same order.
        const QVariant number = id.toVariant();
        // A number held as a 64-bit integer keeps every digit.
        if (number.typeId() == QMetaType::LongLong)
            return {std::to_string(number.toLongLong()), {}};
        const double value = id.toDouble();
        // 9.0e18 is below 2^63, so the cast cannot overflow. For example, 1734567890123.0 gives
        // "1734567890123".
        if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 9.0e18)
            return {std::to_string(static_cast<long long>(value)), {}};
        // Fractions and numbers too large for that take the shortest form that reads back as the
        // same double; 12.5 gives "12.5".
        return {QString::number(value, 'g', QLocale::FloatingPointShortest).toStdString(), {}};
    }
    // A missing or null id gets the same error as an empty text id.
    if (id.isUndefined() || id.isNull())
        return {{}, "order has no id"};
    // A boolean, array or object id.
    return {{}, "order id must be a number or a text"};
}

// The listing is changed only when the body is a strictly valid JSON object. The stamp goes
// between quotes as it is, so it must hold no quote or backslash.
bool appendListedOrder(std::string &listing, std::string_view body, std::string_view stamp)
{
    const auto open = body.find_first_not_of(" \t\r\n");
    if (open == std::string_view::npos || body[open] != '{' || strictJsonError(body))
        return false;
    // The strict check allows only blanks after the object, so the last '}' is its closing brace.
    const auto close = body.rfind('}');
    listing.append(body.substr(open, close - open));
    // "{}" takes the stamp without a comma before it.
    if (body.find_first_not_of(" \t\r\n", open + 1) != close)
        listing += ',';
    listing += R"("datetime_baghdad":")";
    listing.append(stamp);
    listing += R"("})";
    return true;
}

} // namespace storeserver
