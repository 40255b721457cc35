/*
 * Turns a paid sale into a finished order record. CheckoutSnapshot::take fixes the cart lines and
 * the discount when payment starts. buildOrderRecord then merges that snapshot with the Payment
 * and the OrderContext into 20 fields, with the amounts rounded and the date formatted by
 * orderDateText. nextOrderId keeps one process-wide atomic counter, so the ids it gives keep
 * rising across calls and threads.
 */
#include "core/Checkout.h"

#include "core/Money.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonValue>

#include <algorithm>
#include <atomic>
#include <limits>

CheckoutSnapshot CheckoutSnapshot::take(const Cart::Lines &cart, const QString &discountCode,
                                        double discountPercent)
{
    CheckoutSnapshot snapshot;
    snapshot.items = cart;
    snapshot.discountCode = discountCode;
    snapshot.discountPercent = discountPercent;
    snapshot.subTotal = Cart::subtotal(cart);
    // Kept unrounded here and rounded only in the record; a subtotal of 200 at 15 percent gives
    // 30.
    snapshot.discountAmount = snapshot.subTotal * (discountPercent / 100.0);
    return snapshot;
}

QString orderDateText(std::chrono::system_clock::time_point when)
{
    using namespace std::chrono;
    const auto sinceEpoch = duration_cast<microseconds>(when.time_since_epoch());
    // Floor division keeps the sub-second part positive before 1970 too.
    const qint64 micros = sinceEpoch.count();
    // C++ division truncates toward zero, so a negative remainder is moved into the milliseconds:
    // -1500 µs gives millis -1 and microPart -500, which becomes -2 ms and 500 µs.
    qint64 millis = micros / 1000;
    qint64 microPart = micros % 1000;
    if (microPart < 0) {
        microPart += 1000;
        millis -= 1;
    }
    // fromMSecsSinceEpoch gives local time, which is why the text carries no zone.
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(millis);
    QString text = local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    if (microPart != 0) {
        // Zero-padded to three digits, so 45 µs reads ".123045" rather than ".12345".
        text += QStringLiteral("%1").arg(microPart, 3, 10, QLatin1Char('0'));
    }
    return text;
}

namespace {

// Both a missing customer and a missing key give null, so the record holds an explicit null rather
// than an undefined value.
QJsonValue customerField(const std::optional<QJsonObject> &customer, const QString &key)
{
    if (!customer) {
        return QJsonValue::Null;
    }
    const QJsonValue value = customer->value(key);
    return value.isUndefined() ? QJsonValue(QJsonValue::Null) : value;
}

} // namespace

qint64 nextOrderId(std::chrono::system_clock::time_point now)
{
    using namespace std::chrono;
    // Starting at the smallest qint64 means the first call simply takes `wanted`.
    static std::atomic<qint64> last{std::numeric_limits<qint64>::min()};
    const qint64 wanted = duration_cast<milliseconds>(now.time_since_epoch()).count();
    qint64 previous = last.load();
    qint64 id = 0;
    // On a failed exchange `previous` is reloaded and the id recomputed; with last 1000 and wanted
    // 1000 the id is 1001.
    do {
        id = std::max(wanted, previous + 1);
    } while (!last.compare_exchange_weak(previous, id));
    return id;
}

OrderRecord buildOrderRecord(const CheckoutSnapshot &snapshot, const Payment &payment,
                             const OrderContext &context, std::chrono::system_clock::time_point now)
{
    using namespace std::chrono;
    // Uses the raw milliseconds and leaves nextOrderId's counter untouched.
    return buildOrderRecord(snapshot, payment, context, now,
                            duration_cast<milliseconds>(now.time_since_epoch()).count());
}

OrderRecord buildOrderRecord(const CheckoutSnapshot &snapshot, const Payment &payment,
                             const OrderContext &context, std::chrono::system_clock::time_point now,
                             qint64 id)
{
    // The same values fill both the camelCase and the snake_case customer keys.
    const QJsonValue customerId = customerField(payment.customer, QStringLiteral("id"));
    const QJsonValue customerName = customerField(payment.customer, QStringLiteral("name"));
    QJsonArray items;
    for (const QJsonObject &line : snapshot.items) {
        items.append(line);
    }
    return OrderRecord::fromFields({
        {QStringLiteral("id"), id},
        {QStringLiteral("date"), orderDateText(now)},
        {QStringLiteral("cashier"), context.cashier},
        {QStringLiteral("orderType"), context.orderType},
        {QStringLiteral("method"), payment.method},
        {QStringLiteral("customerId"), customerId},
        {QStringLiteral("customerName"), customerName},
        {QStringLiteral("customer_id"), customerId},
        {QStringLiteral("customer_name"), customerName},
        {QStringLiteral("discount_code"), snapshot.discountCode},
        {QStringLiteral("discount_percent"), snapshot.discountPercent},
        {QStringLiteral("discountAmount"), roundAmount(snapshot.discountAmount)},
        {QStringLiteral("subTotal"), roundAmount(snapshot.subTotal)},
        {QStringLiteral("total"), roundAmount(context.total)},
        {QStringLiteral("amountPaid"), roundAmount(payment.amountPaid)},
        {QStringLiteral("change"), roundAmount(payment.amountPaid - context.total)},
        {QStringLiteral("items"), items},
        {QStringLiteral("deliveryAddress"), context.deliveryAddress},
        {QStringLiteral("deliveryPhone"), context.deliveryPhone},
        {QStringLiteral("deliveryName"), context.deliveryName},
    });
}

QJsonObject newCustomer(const QString &typedName)
{
    const QString name = typedName.trimmed();
    QString id = name;
    // Every blank, not only the plain space, becomes "-".
    for (QChar &c : id) {
        if (c.isSpace()) {
            c = QLatin1Char('-');
        }
    }
    return {{QStringLiteral("id"), id}, {QStringLiteral("name"), name}};
}
