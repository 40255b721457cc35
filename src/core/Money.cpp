#include "core/Money.h"

#include "core/Values.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace {

QString digitsOf(double whole)
{
    // Whole amounts beyond 2^63 are not money this system handles; print them without a
    // fixed-width cast so they are at least not garbage.
    if (std::fabs(whole) < 9.2e18) {
        return QString::number(static_cast<qint64>(whole));
    }
    return QString::number(whole, 'f', 0);
}

} // namespace

QString formatPrice(const QJsonValue &value)
{
    return formatPrice(decimalOr(value));
}

QString formatPrice(double value)
{
    if (!std::isfinite(value)) {
        value = 0;
    }
    // std::round rounds exact halves away from zero.
    QString text = digitsOf(std::round(value));
    static const QRegularExpression groups(QStringLiteral("(\\d{1,3})(?=(\\d{3})+(?!\\d))"));
    text.replace(groups, QStringLiteral("\\1,"));
    return text;
}

QString amountText(double value)
{
    if (!std::isfinite(value)) {
        value = 0;
    }
    return digitsOf(std::trunc(value)) + kCurrencySuffix;
}

double roundAmount(double value)
{
    if (!std::isfinite(value) || std::fabs(value) >= 1e15) {
        return value;
    }
    // 2.0005 is stored as 2.000499999...; the nudge of a few units in the last place lets a
    // decimal half that the binary form missed by a hair round away from zero, as it reads.
    constexpr double kNudge = 1 + 8 * std::numeric_limits<double>::epsilon();
    return std::round(value * 1000 * kNudge) / 1000;
}
