/*
 * Checks the checkout path: CheckoutSnapshot::take copies the cart lines and works out the
 * subtotal and discount. buildOrderRecord then combines a snapshot, a Payment, an OrderContext and
 * a time into an OrderRecord, whose json() text and object() form are inspected. Separate tests
 * cover orderDateText formatting, newCustomer id building and nextOrderId. nextOrderId keeps state
 * across calls in the process, so its test uses a far-future clock to start from a known value.
 */
#include "core/Checkout.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <chrono>

namespace {

using std::chrono::microseconds;
using std::chrono::system_clock;

// A local wall-clock time with microseconds (the tests run with TZ=Asia/Baghdad).
system_clock::time_point localTime(int year, int month, int day, int h, int m, int s, int ms,
                                   int us)
{
    // A QDateTime built without a zone is local time, which is why the tests depend on the time
    // zone they run in.
    const QDateTime local(QDate(year, month, day), QTime(h, m, s, ms));
    // QTime holds only milliseconds, so the time is converted to microseconds and the
    // sub-millisecond part is added separately.
    return system_clock::time_point(microseconds(local.toMSecsSinceEpoch() * 1000 + us));
}

QJsonObject line(int id, const QString &name, double price, int qty)
{
    // A minimal cart line whose cart_key is just the id text, not a key built by Cart.
    return {{QStringLiteral("cart_key"), QString::number(id)},
            {QStringLiteral("id"), id},
            {QStringLiteral("name"), name},
            {QStringLiteral("price"), price},
            {QStringLiteral("qty"), qty}};
}

// Shared by several tests and never changed. The snapshot copy test works on its own copy and
// compares against this one.
const Cart::Lines kTwoLines{line(1, QStringLiteral("Tea"), 1500, 3),
                            line(2, QStringLiteral("Cake"), 13000, 1)}; // 17500

OrderContext direct(double total)
{
    // The fields in order are cashier, order type, total, and empty delivery address, phone and
    // name, matching the context built further down.
    return {QStringLiteral("سارة حسن"), QStringLiteral("مباشر"), total, {}, {}, {}};
}

} // namespace

TEST(OrderDate, millisecondsAlwaysAndMicrosecondsOnlyWhenNotZero)
{
    struct Case
    {
        int ms;
        int us;
        const char *expected;
    };
    // Milliseconds always appear as three digits, keeping the trailing zero of 120. Microseconds
    // extend the fraction to six digits only when their part is not zero.
    const Case cases[] = {
        {123, 456, "2025-03-14T09:05:07.123456"},
        {120, 0, "2025-03-14T09:05:07.120"},
        {0, 5, "2025-03-14T09:05:07.000005"},
        {0, 0, "2025-03-14T09:05:07.000"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(orderDateText(localTime(2025, 3, 14, 9, 5, 7, c.ms, c.us)),
                  QLatin1String(c.expected));
    }
}

TEST(OrderRecordBuild, writesTheTwentyFieldsInTheirOrderWithNumbersAsNumbers)
{
    const auto now = localTime(2025, 3, 14, 9, 5, 7, 123, 456);
    // A 10% code on 17500 gives a discount of 1750. The context passes the total of 15750, and
    // paying 20000 leaves 4250 change.
    const auto snapshot = CheckoutSnapshot::take(kTwoLines, QStringLiteral("SAVE10"), 10);
    const OrderRecord order = buildOrderRecord(
        snapshot, Payment{QStringLiteral("Cash"), 20000, std::nullopt}, direct(15750), now);

    // The id is the time in whole milliseconds since the epoch, so the 456 µs are dropped.
    const qint64 id =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const QString expected =
        QStringLiteral("{\"id\":%1,\"date\":\"2025-03-14T09:05:07.123456\","
                       "\"cashier\":\"سارة حسن\",\"orderType\":\"مباشر\",\"method\":\"Cash\","
                       "\"customerId\":null,\"customerName\":null,\"customer_id\":null,"
                       "\"customer_name\":null,\"discount_code\":\"SAVE10\","
                       "\"discount_percent\":10,\"discountAmount\":1750,\"subTotal\":17500,"
                       "\"total\":15750,\"amountPaid\":20000,\"change\":4250,"
                       "\"items\":[{\"cart_key\":\"1\",\"id\":1,\"name\":\"Tea\",\"price\":1500,"
                       "\"qty\":3},{\"cart_key\":\"2\",\"id\":2,\"name\":\"Cake\","
                       "\"price\":13000,\"qty\":1}],"
                       "\"deliveryAddress\":\"\",\"deliveryPhone\":\"\",\"deliveryName\":\"\"}")
            .arg(id);
    // Comparing the whole text also checks the key order, that amounts are numbers and not
    // strings, and that delivery fields are "" while customer fields are null.
    EXPECT_EQ(QString::fromUtf8(order.json()), expected);
    // The last four digits of the id are the receipt's invoice number.
    EXPECT_EQ(order.id(), QString::number(id));
}

struct PaymentCase
{
    const char *name;
    Payment payment;
    double total;
    QJsonValue customerId;
    QJsonValue customerName;
    double amountPaid;
    double change;
};

void PrintTo(const PaymentCase &c, std::ostream *os)
{
    *os << c.name;
}

class OrderRecordPayment : public ::testing::TestWithParam<PaymentCase>
{
};

TEST_P(OrderRecordPayment, fillsTheAmountsAndTheCustomerUnderBothNames)
{
    const PaymentCase &c = GetParam();
    // No discount is applied, so each case's total is the full 17500.
    const auto snapshot = CheckoutSnapshot::take(kTwoLines, {}, 0);
    const OrderRecord order =
        buildOrderRecord(snapshot, c.payment, direct(c.total), system_clock::now());
    const QJsonObject o = order.object();
    EXPECT_EQ(o.value(QLatin1String("method")).toString(), c.payment.method);
    EXPECT_EQ(o.value(QLatin1String("customerId")), c.customerId);
    // The same customer value is expected under both the camelCase and the snake_case key.
    EXPECT_EQ(o.value(QLatin1String("customer_id")), c.customerId);
    EXPECT_EQ(o.value(QLatin1String("customerName")), c.customerName);
    EXPECT_EQ(o.value(QLatin1String("customer_name")), c.customerName);
    EXPECT_EQ(o.value(QLatin1String("amountPaid")), QJsonValue(c.amountPaid));
    EXPECT_EQ(o.value(QLatin1String("change")), QJsonValue(c.change));
    EXPECT_EQ(o.value(QLatin1String("total")), QJsonValue(c.total));
}

// The listed customer has a numeric id and a debt held as a string.
const QJsonObject kListed{{QStringLiteral("id"), 7},
                          {QStringLiteral("name"), QStringLiteral("Ali")},
                          {QStringLiteral("totalDebt"), QStringLiteral("15000")}};

// Change is the amount paid minus the total: 20000 − 17500 = 2500. A deferred payment of 0 gives
// −17500. The new customer's name comes back trimmed, with its id built from the words joined by a
// dash. The last argument names each instance after its case.
INSTANTIATE_TEST_SUITE_P(
    Methods, OrderRecordPayment,
    ::testing::Values(
        PaymentCase{"cashTyped",
                    {QStringLiteral("Cash"), 20000, std::nullopt},
                    17500,
                    QJsonValue::Null,
                    QJsonValue::Null,
                    20000,
                    2500},
        // The dialog reports the total when nothing was typed.
        PaymentCase{"cashExact",
                    {QStringLiteral("Cash"), 17500, std::nullopt},
                    17500,
                    QJsonValue::Null,
                    QJsonValue::Null,
                    17500,
                    0},
        PaymentCase{"card",
                    {QStringLiteral("Card"), 17500, std::nullopt},
                    17500,
                    QJsonValue::Null,
                    QJsonValue::Null,
                    17500,
                    0},
        // A listed customer's id goes on exactly as served (here a number).
        PaymentCase{"deferredListed",
                    {QStringLiteral("Deferred"), 0, kListed},
                    17500,
                    7,
                    QStringLiteral("Ali"),
                    0,
                    -17500},
        PaymentCase{"deferredNew",
                    {QStringLiteral("Deferred"), 0, newCustomer(QStringLiteral("  Ali Hassan "))},
                    17500,
                    QStringLiteral("Ali-Hassan"),
                    QStringLiteral("Ali Hassan"),
                    0,
                    -17500},
        // A customer without a name still gives both name fields, as null.
        PaymentCase{"deferredNameless",
                    {QStringLiteral("Deferred"), 0, QJsonObject{{QStringLiteral("id"), 3}}},
                    17500,
                    3,
                    QJsonValue::Null,
                    0,
                    -17500}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(OrderRecordBuild, anAppOrderCarriesItsTypeAndTheHeldDeliveryDetails)
{
    const auto snapshot = CheckoutSnapshot::take(kTwoLines, {}, 0);
    // Unlike direct(), this context fills the three delivery fields, which must appear unchanged
    // in the record.
    const OrderContext context{
        QStringLiteral("سارة"),    QStringLiteral("تطبيق طلبات"), 17500,
        QStringLiteral("الكرادة"), QStringLiteral("07701234567"), QStringLiteral("أحمد")};
    const QJsonObject o = buildOrderRecord(snapshot, {QStringLiteral("Card"), 17500, std::nullopt},
                                           context, system_clock::now())
                              .object();
    EXPECT_EQ(o.value(QLatin1String("orderType")).toString(), QStringLiteral("تطبيق طلبات"));
    EXPECT_EQ(o.value(QLatin1String("deliveryAddress")).toString(), QStringLiteral("الكرادة"));
    EXPECT_EQ(o.value(QLatin1String("deliveryPhone")).toString(), QStringLiteral("07701234567"));
    EXPECT_EQ(o.value(QLatin1String("deliveryName")).toString(), QStringLiteral("أحمد"));
}

TEST(CheckoutSnapshotTake, keepsAnUnmatchedCodeWithNoDiscount)
{
    // A code given with 0 percent is still written as entered, but the discount amount is 0.
    const auto snapshot = CheckoutSnapshot::take(kTwoLines, QStringLiteral("NOPE"), 0);
    const QJsonObject o = buildOrderRecord(snapshot, {QStringLiteral("Card"), 17500, std::nullopt},
                                           direct(17500), system_clock::now())
                              .object();
    EXPECT_EQ(o.value(QLatin1String("discount_code")).toString(), QStringLiteral("NOPE"));
    EXPECT_EQ(o.value(QLatin1String("discount_percent")), QJsonValue(0));
    EXPECT_EQ(o.value(QLatin1String("discountAmount")), QJsonValue(0));
    EXPECT_EQ(o.value(QLatin1String("subTotal")), QJsonValue(17500));
}

TEST(CheckoutSnapshotTake, isACopyThatLaterCartChangesDoNotReach)
{
    Cart::Lines cart = kTwoLines;
    const auto snapshot = CheckoutSnapshot::take(cart, QStringLiteral("SAVE10"), 10);
    // Changing and extending the cart after take() must not reach the snapshot's items, subtotal
    // or discount.
    cart[0].insert(QStringLiteral("price"), 9999);
    cart.append(line(3, QStringLiteral("Juice"), 2000, 1));
    EXPECT_EQ(snapshot.items, kTwoLines);
    EXPECT_DOUBLE_EQ(snapshot.subTotal, 17500);
    EXPECT_DOUBLE_EQ(snapshot.discountAmount, 1750);
}

TEST(NewCustomer, trimsTheNameAndJoinsItsWordsWithDashesInTheId)
{
    // Only the ends are trimmed, so the tab goes but the two inner spaces stay. Each space becomes
    // a dash, giving two dashes in the id.
    const QJsonObject customer = newCustomer(QStringLiteral("  Ali  Hassan\t"));
    EXPECT_EQ(customer.value(QLatin1String("id")).toString(), QStringLiteral("Ali--Hassan"));
    EXPECT_EQ(customer.value(QLatin1String("name")).toString(), QStringLiteral("Ali  Hassan"));
}

TEST(OrderIds, aTillNeverGivesOneIdTwiceNorGoesBack)
{
    using namespace std::chrono;
    // Builds a time point at an exact millisecond count since the epoch.
    const auto at = [](qint64 ms) { return system_clock::time_point(milliseconds(ms)); };
    // Far beyond any earlier test's clock, so this sequence starts fresh.
    const qint64 base = 4'000'000'000'000;
    EXPECT_EQ(nextOrderId(at(base)), base);
    // Two payments in one millisecond, and a clock set back: always one more than the last.
    EXPECT_EQ(nextOrderId(at(base)), base + 1);
    EXPECT_EQ(nextOrderId(at(base)), base + 2);
    EXPECT_EQ(nextOrderId(at(base - 60'000)), base + 3);
    // A clock that has moved on is followed again.
    EXPECT_EQ(nextOrderId(at(base + 10)), base + 10);
}

TEST(OrderRecordBuild, amountsAreRoundedToThreeDecimalsHalvesAwayFromZero)
{
    struct Case
    {
        double price;
        int qty;
        double total;
        double paid;
        double subTotal;
        double roundedTotal;
        double change;
    };
    const Case cases[] = {
        // 0.1 × 3 in binary is 0.30000000000000004.
        {0.1, 3, 0.1 * 3, 1, 0.3, 0.3, 0.7},
        {2.0005, 1, 2.0005, 2.0005, 2.001, 2.001, 0},
        {-2.0005, 1, -2.0005, 0, -2.001, -2.001, 2.001},
        {1500, 2, 3000, 5000, 3000, 3000, 2000},
        {0.3333333, 3, 0.9999999, 1, 1, 1, 0},
    };
    // Each product goes through Cart::add so the subtotal comes from a real cart line. Half of the
    // third decimal rounds away from zero: 2.0005 gives 2.001 and −2.0005 gives −2.001. Paying 0
    // against −2.001 leaves 2.001 change, and 0.9999999 rounds to 1.
    for (const Case &c : cases) {
        const QJsonObject product{{QStringLiteral("id"), 1}, {QStringLiteral("price"), c.price}};
        Cart::Lines cart;
        Cart::add(cart, product, c.qty);
        const auto snapshot = CheckoutSnapshot::take(cart, {}, 0);
        const QJsonObject o =
            buildOrderRecord(snapshot, {QStringLiteral("Cash"), c.paid, std::nullopt},
                             direct(c.total), system_clock::now())
                .object();
        // Placed before the expectations so any failure in this loop pass reports which price it
        // came from.
        SCOPED_TRACE(c.price);
        EXPECT_EQ(o.value(QLatin1String("subTotal")).toDouble(), c.subTotal);
        EXPECT_EQ(o.value(QLatin1String("total")).toDouble(), c.roundedTotal);
        EXPECT_EQ(o.value(QLatin1String("change")).toDouble(), c.change);
    }
    // The text the server receives.
    Cart::Lines cart;
    Cart::add(cart, {{QStringLiteral("id"), 1}, {QStringLiteral("price"), 0.1}}, 3);
    const OrderRecord order = buildOrderRecord(CheckoutSnapshot::take(cart, {}, 0),
                                               {QStringLiteral("Card"), 0.1 * 3, std::nullopt},
                                               direct(0.1 * 3), system_clock::now());
    // Streaming the JSON on failure shows the exact text that was produced.
    EXPECT_TRUE(order.json().contains("\"subTotal\":0.3,")) << order.json().toStdString();
    EXPECT_FALSE(order.json().contains("0.30000000000000004"));
}
