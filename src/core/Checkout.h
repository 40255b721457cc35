#pragma once

#include "core/Cart.h"
#include "core/OrderRecord.h"

#include <QJsonObject>
#include <QString>

#include <chrono>
#include <optional>

// What the payment dialog reports: one of OrderVocabulary's payment methods, the amount paid
// and, for a deferred order, the customer (at least `id` and `name`).
struct Payment
{
    QString method;
    double amountPaid = 0;
    std::optional<QJsonObject> customer;
};

// The order as it stood when the payment dialog opened; the record is built from this so that
// its lines and amounts agree with the total the cashier was asked to pay.
struct CheckoutSnapshot
{
    Cart::Lines items;
    QString discountCode;
    double discountPercent = 0;
    double subTotal = 0;
    double discountAmount = 0;

    static CheckoutSnapshot take(const Cart::Lines &cart, const QString &discountCode,
                                 double discountPercent);
};

// What the sale screen holds when the record is made.
struct OrderContext
{
    QString cashier;
    QString orderType; // already the app prefix and the app's name for an app order
    double total = 0;
    QString deliveryAddress;
    QString deliveryPhone;
    QString deliveryName;
};

// The record's `date`: local time, milliseconds, and three more digits when the microsecond part
// is not 0 (2025-03-14T09:05:07.123456, 2025-03-14T09:05:07.120).
QString orderDateText(std::chrono::system_clock::time_point when);

// The 20 fields of a finished order, in their order; `id` and `date` from `now`. The amounts
// (discount, subtotal, total, amount paid, change) are rounded to 3 decimals.
OrderRecord buildOrderRecord(const CheckoutSnapshot &snapshot, const Payment &payment,
                             const OrderContext &context,
                             std::chrono::system_clock::time_point now);
// The same with the given `id`.
OrderRecord buildOrderRecord(const CheckoutSnapshot &snapshot, const Payment &payment,
                             const OrderContext &context, std::chrono::system_clock::time_point now,
                             qint64 id);

// The id of the next order this process makes: `now` in whole milliseconds since the epoch, but
// at least one more than the last id it gave, so that two orders of one till never share an id
// (two payments within one millisecond, a clock set back).
qint64 nextOrderId(std::chrono::system_clock::time_point now);

// The customer that a deferred order names when none was picked from the list: the trimmed name,
// with every blank replaced by "-" as its id.
QJsonObject newCustomer(const QString &typedName);
