#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

// The lines of the order being rung up. A line is a shallow copy of the product with the fields
// `cart_key`, `name`, `translations`, `price`, `qty` and `selected_options` set or overwritten.
namespace Cart {

using Lines = QList<QJsonObject>;

// The product's `id` in text form, "_", then the names of the counted options (objects whose
// `name` is present and not null) sorted by UTF-16 code units and joined with "_".
QString cartKey(const QJsonObject &product, const QJsonArray &selectedOptions);

// A new line for the product with this quantity and these options.
QJsonObject makeLine(const QJsonObject &product, int qty, const QJsonArray &selectedOptions);

// Merges into the first line with the same key (its `qty`, 1 when absent, plus `qty`; nothing
// else of it changes) or appends a new line.
void add(Lines &lines, const QJsonObject &product, int qty, const QJsonArray &selectedOptions = {});

// The line's `qty` plus `delta`; a result of 0 or less removes the line. An index outside the
// list changes nothing.
void updateQty(Lines &lines, qsizetype index, int delta);

// Removes the line at `index`, whatever its quantity; an index outside the list changes nothing.
void remove(Lines &lines, qsizetype index);

// The line's `qty` as a number; 1 when absent or not a number.
double quantityOf(const QJsonObject &line);

// The line's `price` read as a decimal number; 0 when it does not read.
double unitPriceOf(const QJsonObject &line);

// The sum over the lines, in order, of price × qty.
double subtotal(const Lines &lines);

// The product's base price plus the prices of the line's `selected_options` (absent counting 0).
double repricedPrice(const QJsonObject &product, const QJsonObject &line);

} // namespace Cart
