// The order record built from whatever the cart, the payment dialog and the sale screen hold.
// The input is a JSON object:
//   {"items": [...], "discountCode": "...", "discountPercent": 10, "method": "Cash",
//    "amountPaid": 5000, "customer": {...} | null, "cashier": "...", "orderType": "...",
//    "total": 4500, "deliveryAddress": "...", "deliveryPhone": "...", "deliveryName": "...",
//    "micros": <microseconds since the epoch>}
// Amounts go through the decimal reading, so numbers as texts and nulls are read as the
// application reads them.

#include "FuzzSupport.h"

#include "core/Checkout.h"
#include "core/Values.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <chrono>

namespace {

QString textField(const QJsonObject &input, const char *name)
{
    return textOrEmpty(input.value(QLatin1String(name)));
}

double decimalField(const QJsonObject &input, const char *name)
{
    return decimalOr(input.value(QLatin1String(name)));
}

std::chrono::system_clock::time_point timeOf(const QJsonValue &micros)
{
    using namespace std::chrono;
    // The clock's own range, in microseconds, with a margin for its finer tick.
    constexpr double kLimit = 9.0e15;
    const double wanted = std::clamp(micros.toDouble(), -kLimit, kLimit);
    return system_clock::time_point(
        duration_cast<system_clock::duration>(microseconds(static_cast<qint64>(wanted))));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::optional<QJsonValue> value = jsonValueOf(data, size);
    if (!value || !value->isObject()) {
        return 0;
    }
    const QJsonObject input = value->toObject();

    Cart::Lines cart;
    for (const QJsonValue &line : input.value(QLatin1String("items")).toArray()) {
        cart.append(line.toObject());
    }
    const CheckoutSnapshot snapshot = CheckoutSnapshot::take(
        cart, textField(input, "discountCode"), decimalField(input, "discountPercent"));

    const QJsonValue customer = input.value(QLatin1String("customer"));
    const Payment payment{
        .method = textField(input, "method"),
        .amountPaid = decimalField(input, "amountPaid"),
        .customer =
            customer.isObject() ? std::optional<QJsonObject>(customer.toObject()) : std::nullopt,
    };
    const OrderContext context{
        .cashier = textField(input, "cashier"),
        .orderType = textField(input, "orderType"),
        .total = decimalField(input, "total"),
        .deliveryAddress = textField(input, "deliveryAddress"),
        .deliveryPhone = textField(input, "deliveryPhone"),
        .deliveryName = textField(input, "deliveryName"),
    };
    const OrderRecord record =
        buildOrderRecord(snapshot, payment, context, timeOf(input.value(QLatin1String("micros"))));

    // What is uploaded and queued (json()) is a JSON object that says the same as what the
    // application reads from the record (object()).
    const std::optional<OrderRecord> reread = OrderRecord::fromJson(record.json());
    FUZZ_CHECK(reread.has_value());
    // Compared as JSON text: Qt keeps a whole number read from text as an integer and the same
    // number made by the checkout as a double, and QJsonObject's == tells those apart.
    FUZZ_CHECK(QJsonDocument(reread->object()).toJson() == QJsonDocument(record.object()).toJson());
    FUZZ_CHECK(!record.id().isEmpty());
    FUZZ_CHECK(reread->id() == record.id());
    return 0;
}
