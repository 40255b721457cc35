#pragma once

#include <QJsonValue>
#include <QString>

inline const QString kCurrencySuffix = QStringLiteral(" د.ع");

// Receipt form of an amount: the value's decimal reading (0 when unreadable), rounded to a whole
// number with exact halves away from zero, with commas between groups of three digits.
// 1234567.5 gives "1,234,568"; -250.5 gives "-251". No currency suffix.
QString formatPrice(const QJsonValue &value);
QString formatPrice(double value);

// On-screen form of an amount: the whole part truncated toward zero, plain digits, then " د.ع".
// 12500.75 gives "12500 د.ع".
QString amountText(double value);

// An amount as the order record carries it: rounded to 3 decimals with halves away from zero, so
// that 0.1 × 3 is written 0.3 and not 0.30000000000000004. Values beyond 10^15 (no longer exact
// to the thousandth) and values that are not finite are returned as they are.
double roundAmount(double value);
