#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// How the application reads the loosely typed values that the store server sends: a field may
// hold a number or a numeric text, a boolean or a text flag.

// The plain text rendering of a value: texts unchanged, numbers as their digits (5, 1500.5,
// 1734567890123), booleans as "true"/"false". Null and absent values have no text form.
std::optional<QString> textForm(const QJsonValue &value);

// textForm, with the empty text for null and absent values.
QString textOrEmpty(const QJsonValue &value);

// The text form read as a decimal number. Empty when the value is absent, null, or does not
// read as a finite number.
std::optional<double> readDecimal(const QJsonValue &value);

// readDecimal with absent or unreadable values counting as `fallback` (0 unless said otherwise).
double decimalOr(const QJsonValue &value, double fallback = 0.0);

// A field is set when it is the boolean true, the number 1, or a text equal to "true" in any
// letter case. The text "1" does not count.
bool isFlagSet(const QJsonValue &value);

// The label of a product or category: translations.ar, else name, else the fallback word.
QString displayLabel(const QJsonObject &record, const QString &fallback);

inline const QString kProductFallbackLabel = QStringLiteral("منتج");
inline const QString kCategoryFallbackLabel = QStringLiteral("بدون اسم");
