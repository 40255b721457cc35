// formatPrice on any double (NaN, infinities, huge and tiny values) and on any JSON value.

#include "FuzzSupport.h"

#include "core/Money.h"
#include "core/Values.h"

#include <QRegularExpression>

#include <cmath>
#include <cstring>

namespace {

constexpr double kMaxExactInteger = 9007199254740992.0; // 2^53

void checkPrice(double value, const QString &text)
{
    FUZZ_CHECK(!text.isEmpty());
    // An optional minus, then groups of three digits separated by commas after the first one.
    static const QRegularExpression shape(QStringLiteral("^-?[0-9]{1,3}(,[0-9]{3})*$"));
    FUZZ_CHECK(shape.match(text).hasMatch());
    QString digits = text;
    digits.remove(QLatin1Char(','));
    if (!std::isfinite(value)) {
        FUZZ_CHECK(digits == QLatin1String("0"));
        return;
    }
    const double rounded = std::round(value);
    if (std::fabs(rounded) <= kMaxExactInteger) {
        bool ok = false;
        FUZZ_CHECK(digits.toLongLong(&ok) == static_cast<qint64>(rounded) && ok);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Every 8 bytes are one double as stored in memory, so NaN payloads, infinities, denormals
    // and the extremes are all reachable.
    for (size_t offset = 0; offset + sizeof(double) <= size; offset += sizeof(double)) {
        double value = 0;
        std::memcpy(&value, data + offset, sizeof(double));
        checkPrice(value, formatPrice(value));
        FUZZ_CHECK(amountText(value).endsWith(kCurrencySuffix));
    }
    // The same bytes as a JSON value, the way an order's amounts arrive.
    if (const std::optional<QJsonValue> value = jsonValueOf(data, size)) {
        checkPrice(decimalOr(*value), formatPrice(*value));
    }
    return 0;
}
