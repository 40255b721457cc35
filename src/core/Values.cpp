/*
 * Turns the loosely typed JSON values the server sends into text, decimal numbers, flags and
 * labels. textForm is the base: textOrEmpty, readDecimal and displayLabel all go through it, so a
 * number and its numeric text read alike. decimalOr builds on readDecimal. Numbers reach text
 * through numberText, which keeps whole values out of exponent notation.
 */
#include "core/Values.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>

#include <cmath>
#include <limits>

namespace {

// Integral values within the exactly representable range print as plain digits, so that
// millisecond ids and whole prices never turn into exponent notation.
constexpr double kMaxExactInteger = 9007199254740992.0; // 2^53

// 1500.0 gives "1500" and 1500.5 gives "1500.5"; -0.0 passes the test and prints as "0".
QString numberText(double number)
{
    // Beyond 2^53 the qint64 cast could print digits the double does not hold, so larger values
    // fall through to 'g'.
    if (std::isfinite(number) && std::trunc(number) == number
        && std::fabs(number) <= kMaxExactInteger) {
        return QString::number(static_cast<qint64>(number));
    }
    // Shortest form that reads back to the same double, which may use an exponent for very large
    // or small values.
    return QString::number(number, 'g', QLocale::FloatingPointShortest);
}

} // namespace

std::optional<QString> textForm(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double:
        return numberText(value.toDouble());
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Array:
        // Arrays and objects become their compact JSON text.
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return std::nullopt;
}

QString textOrEmpty(const QJsonValue &value)
{
    return textForm(value).value_or(QString());
}

std::optional<double> readDecimal(const QJsonValue &value)
{
    if (value.isDouble()) {
        const double number = value.toDouble();
        // A number is taken as it is, without a round trip through its text.
        return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
    }
    const std::optional<QString> text = textForm(value);
    if (!text) {
        return std::nullopt;
    }
    bool ok = false;
    // Spaces around a numeric text are ignored, so " 12.5 " reads as 12.5; a result that is not
    // finite is refused.
    const double number = text->trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(number)) {
        return std::nullopt;
    }
    return number;
}

double decimalOr(const QJsonValue &value, double fallback)
{
    return readDecimal(value).value_or(fallback);
}

bool isFlagSet(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double:
        // Only exactly 1 counts: 2 and 0.5 are not set.
        return value.toDouble() == 1.0;
    case QJsonValue::String:
        // "TRUE" and "True" count; "yes" does not.
        return value.toString().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    default:
        return false;
    }
}

QString displayLabel(const QJsonObject &record, const QString &fallback)
{
    const QJsonValue translations = record.value(QLatin1String("translations"));
    if (translations.isObject()) {
        // Any non-null ar value wins over name, even an empty text or a number.
        if (const auto arabic = textForm(translations.toObject().value(QLatin1String("ar")))) {
            return *arabic;
        }
    }
    if (const auto name = textForm(record.value(QLatin1String("name")))) {
        return *name;
    }
    return fallback;
}
