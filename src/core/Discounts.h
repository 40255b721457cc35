#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// Discount codes as the cashier types them and as the server lists them.
namespace Discounts {

// The typed text upper-cased, then trimmed: the form in which a code is recorded.
QString normaliseCode(const QString &typed);

// The first discount whose `code`, as text and upper-cased (not trimmed), equals `key`.
std::optional<QJsonObject> findByCode(const QList<QJsonObject> &discounts, const QString &key);

// The discount's `percent` read as a decimal number and held within 0 to 100, so that no code can
// make a total negative or larger than the goods. A value that does not read applies no discount
// (0) and writes one diagnostic line.
double percentOf(const QJsonObject &discount);

// The percentage that the recorded code gives against these discounts: the first match's
// percent, or 0 when none matches.
double percentFor(const QList<QJsonObject> &discounts, const QString &key);

} // namespace Discounts
