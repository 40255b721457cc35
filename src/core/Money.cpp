#include "core/Money.h"

#include "core/Values.h"

#include <QRegularExpression>

#include <cmath>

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
