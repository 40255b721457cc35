#include "data/CatalogueText.h"

#include "net/HttpClient.h"

#include <QStringConverter>

#include <simdjson.h>
#include <xxhash.h>

namespace {

// The charset that decodeBody would decode the body with is UTF-8.
bool decodesAsUtf8(const QByteArray &body, const QByteArray &contentType)
{
    // decodeBody is the rule; a body it reads as UTF-8 reads back to the same bytes when it is
    // valid UTF-8. Anything else (another charset, Latin-1, broken sequences that decode to
    // U+FFFD) goes the long way through the decoded text.
    const QString probe = decodeBody(QByteArray("\xc3\xa9", 2), contentType);
    return probe == QStringLiteral("\u00e9") &&
           simdjson::validate_utf8(body.constData(), size_t(body.size()));
}

bool isAsciiSpace(char c)
{
    // QString::trimmed's spaces below 0x80.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

} // namespace

QByteArray documentBytes(const QByteArray &body, const QByteArray &contentType)
{
    if (decodesAsUtf8(body, contentType)) {
        qsizetype begin = 0;
        qsizetype end = body.size();
        while (begin < end && isAsciiSpace(body.at(begin))) {
            ++begin;
        }
        while (end > begin && isAsciiSpace(body.at(end - 1))) {
            --end;
        }
        // A character of 0x80 and above at either end may be a space that trimmed() takes too.
        const bool plainEnds =
            begin == end || (uchar(body.at(begin)) < 0x80 && uchar(body.at(end - 1)) < 0x80);
        if (plainEnds) {
            return begin == 0 && end == body.size() ? body : body.sliced(begin, end - begin);
        }
    }
    return decodeBody(body, contentType).trimmed().toUtf8();
}

QByteArray documentDigest(QByteArrayView bytes)
{
    const XXH128_hash_t hash = XXH3_128bits(bytes.data(), size_t(bytes.size()));
    XXH128_canonical_t canonical;
    XXH128_canonicalFromHash(&canonical, hash);
    return QByteArray(reinterpret_cast<const char *>(canonical.digest), sizeof(canonical.digest))
        .toHex();
}
