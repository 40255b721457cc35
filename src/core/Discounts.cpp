#include "core/Discounts.h"

#include "core/DiagnosticLog.h"
#include "core/Values.h"

#include <algorithm>
#include <cmath>

namespace {
const QLatin1String kCode("code");
const QLatin1String kPercent("percent");
} // namespace

namespace Discounts {

QString normaliseCode(const QString &typed)
{
    return typed.toUpper().trimmed();
}

std::optional<QJsonObject> findByCode(const QList<QJsonObject> &discounts, const QString &key)
{
    for (const QJsonObject &discount : discounts) {
        // A record without a code has no text form and matches nothing.
        const std::optional<QString> code = textForm(discount.value(kCode));
        if (code && code->toUpper() == key) {
            return discount;
        }
    }
    return std::nullopt;
}

double percentOf(const QJsonObject &discount)
{
    const QJsonValue percent = discount.value(kPercent);
    if (const std::optional<double> reading = readDecimal(percent);
        reading && !std::isnan(*reading)) {
        return std::clamp(*reading, 0.0, 100.0);
    }
    // A broken record on the server must not stop the cashier; it simply gives no discount.
    logDiagnostic(QStringLiteral("خطأ في قراءة نسبة الخصم: "),
                  textOrEmpty(discount.value(kCode)) + QStringLiteral(" = ") +
                      textForm(percent).value_or(QStringLiteral("null")));
    return 0.0;
}

double percentFor(const QList<QJsonObject> &discounts, const QString &key)
{
    const std::optional<QJsonObject> match = findByCode(discounts, key);
    return match ? percentOf(*match) : 0.0;
}

} // namespace Discounts
