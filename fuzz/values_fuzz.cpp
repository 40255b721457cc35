// Record readings on any JSON value: text form, decimal reading, the flag rule and labels.

#include "FuzzSupport.h"

#include "core/Values.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>

namespace {

constexpr double kMaxExactInteger = 9007199254740992.0; // 2^53

void checkValue(const QJsonValue &value)
{
    const std::optional<QString> text = textForm(value);
    FUZZ_CHECK(text.has_value() == !(value.isNull() || value.isUndefined()));
    FUZZ_CHECK(textOrEmpty(value) == text.value_or(QString()));
    if (value.isString()) {
        FUZZ_CHECK(*text == value.toString());
    }

    const std::optional<double> decimal = readDecimal(value);
    if (decimal) {
        FUZZ_CHECK(std::isfinite(*decimal));
        // What a reading gives, written as a text form, reads back as the same number: ids and
        // prices survive a trip through the store as texts.
        const std::optional<QString> written = textForm(QJsonValue(*decimal));
        FUZZ_CHECK(written.has_value());
        const std::optional<double> reread = readDecimal(QJsonValue(*written));
        FUZZ_CHECK(reread.has_value() && *reread == *decimal);
    }
    if (value.isDouble()) {
        const double number = value.toDouble();
        // Whole numbers in the exact range print as plain digits, never in exponent notation.
        if (std::trunc(number) == number && std::fabs(number) <= kMaxExactInteger) {
            static const QRegularExpression digits(QStringLiteral("^-?[0-9]+$"));
            FUZZ_CHECK(digits.match(*text).hasMatch());
        }
    }

    const bool flag = isFlagSet(value);
    if (flag && value.isString()) {
        FUZZ_CHECK(value.toString().size() == 4);
    }
    if (flag) {
        FUZZ_CHECK(value.isBool() || value.isString() || value.toDouble() == 1.0);
    }

    if (value.isObject()) {
        const QJsonObject record = value.toObject();
        const QString fallback = QStringLiteral("منتج");
        const QString label = displayLabel(record, fallback);
        const QJsonValue arabic = record.value(QLatin1String("translations"))[QLatin1String("ar")];
        const QJsonValue name = record.value(QLatin1String("name"));
        if ((arabic.isNull() || arabic.isUndefined()) && (name.isNull() || name.isUndefined())) {
            FUZZ_CHECK(label == fallback);
        }
        for (const QJsonValue &member : record) {
            checkValue(member);
        }
    } else if (value.isArray()) {
        for (const QJsonValue &element : value.toArray()) {
            checkValue(element);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (const std::optional<QJsonValue> value = jsonValueOf(data, size)) {
        checkValue(*value);
    }
    // The raw bytes as a text value too: a scanner or a server can send any text.
    checkValue(QJsonValue(
        QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size))));
    return 0;
}
