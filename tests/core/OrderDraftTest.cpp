/*
 * Tests OrderDraft, the editable state of an order: its cart, order type, app, delivery details
 * and discount. The table test starts each action from fullDraft and applies it. For each of five
 * field groups it then checks that the group was kept from fullDraft, equals a default draft's, or
 * equals a default draft after the case's set function wrote the expected values. The last tests
 * pin the default order type and how the recorded order type and the need for a delivery address
 * follow from type, app and address.
 */
#include "core/OrderDraft.h"

#include "core/ProductList.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <functional>
#include <tuple>

namespace {

QJsonObject object(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

QList<QJsonObject> objects(const char *json)
{
    QList<QJsonObject> list;
    for (const QJsonValue &value : QJsonDocument::fromJson(json).array()) {
        list.append(value.toObject());
    }
    return list;
}

// Tea with a 250 option at an old price, and a cake that the catalogue no longer lists.
const Cart::Lines kCart{object(R"({"id": 1, "cart_key": "1_big", "price": 1250, "qty": 2,
               "selected_options": [{"name": "big", "price": 250}]})"),
                        object(R"({"id": 2, "cart_key": "2_", "price": 3000, "qty": 1})")};

// Code A is now 20 percent, while fullDraft still holds 5 for it.
const QList<QJsonObject> kDiscounts =
    objects(R"([{"code": "A", "percent": 20}, {"code": "SAVE10", "percent": 10}])");

// A draft with every field away from a fresh draft's: an app order that still carries delivery
// details saved earlier, and an applied code whose percent has since changed on the server.
OrderDraft fullDraft()
{
    // Every group differs from a default draft's, so Kept and Fresh outcomes cannot be mistaken
    // for each other.
    OrderDraft draft;
    draft.cart = kCart;
    draft.orderType = QStringLiteral("تطبيقات");
    draft.appName = QStringLiteral("كريم");
    draft.deliveryName = QStringLiteral("Sara");
    draft.deliveryPhone = QStringLiteral("0780");
    draft.deliveryAddress = QStringLiteral("Old street");
    draft.discountText = QStringLiteral("a");
    draft.discountCode = QStringLiteral("A");
    draft.discountPercent = 5;
    return draft;
}

// What an action does to each group of fields: keeps it as it was, makes it as a fresh draft has
// it, or sets it to the case's values.
enum class Fate { Kept, Fresh, Set };

// Each accessor returns its group by value, so expectGroup can compare groups from different
// drafts.
auto cartOf(const OrderDraft &d)
{
    return d.cart;
}
auto typeOf(const OrderDraft &d)
{
    return d.orderType;
}
auto appOf(const OrderDraft &d)
{
    return d.appName;
}
auto deliveryOf(const OrderDraft &d)
{
    return std::tuple(d.deliveryName, d.deliveryPhone, d.deliveryAddress);
}
auto discountOf(const OrderDraft &d)
{
    return std::tuple(d.discountText, d.discountCode, d.discountPercent);
}

// The fate of each group of fields, in this order.
struct Fates
{
    // Same order as the expectGroup calls in the table test.
    Fate cart, type, app, delivery, discount;
};

struct ActionCase
{
    const char *action;
    Fates fates;
    // Performs the action on a copy of fullDraft.
    std::function<void(OrderDraft &)> apply;
    // Writes the values of the groups marked Set.
    std::function<void(OrderDraft &)> set = [](OrderDraft &) {};
};

template <typename Group>
void expectGroup(const char *action, const char *name, Fate fate, Group group,
                 const OrderDraft &after, const OrderDraft &set)
{
    // Set compares with a default draft after set, so fields that set leaves alone must hold a
    // default draft's values. For example, a delivery saved without a name must leave the name
    // empty, not "Sara".
    const auto expected = fate == Fate::Kept    ? group(fullDraft())
                          : fate == Fate::Fresh ? group(OrderDraft())
                                                : group(set);
    // Compared with == inside EXPECT_TRUE, so the groups need no printer.
    EXPECT_TRUE(group(after) == expected) << action << ": " << name;
}

} // namespace

TEST(OrderDraft, eachActionKeepsSomeFieldsAndClearsOrSetsTheOthers)
{
    using enum Fate;
    Cart::Lines repriced = kCart;
    // The first line's new price is the listed 1200 plus the 250 option.
    repriced[0].insert(QStringLiteral("price"), 1450); // 1200 now, plus the option

    // Fates: cart, order type, app, delivery details, discount.
    const ActionCase cases[] = {
        {"clear cart and discount",
         {Fresh, Kept, Kept, Kept, Fresh},
         [](OrderDraft &d) { d.clearCartAndDiscount(); }},
        {"reset after a paid order",
         {Fresh, Fresh, Fresh, Fresh, Fresh},
         [](OrderDraft &d) { d.reset(); }},
        {"direct",
         {Kept, Set, Kept, Kept, Kept},
         [](OrderDraft &d) { d.chooseDirect(); },
         [](OrderDraft &d) { d.orderType = QStringLiteral("مباشر"); }},
        {"app picked",
         {Kept, Set, Set, Kept, Kept},
         [](OrderDraft &d) { d.pickApp(QStringLiteral("طلبات")); },
         [](OrderDraft &d) {
             d.orderType = QStringLiteral("تطبيقات");
             d.appName = QStringLiteral("طلبات");
         }},
        {"delivery saved, trimmed",
         {Kept, Set, Kept, Set, Kept},
         [](OrderDraft &d) {
             EXPECT_TRUE(d.saveDelivery(QStringLiteral(" Karrada 5 "), QStringLiteral(" 0770 "),
                                        QStringLiteral(" Ali ")));
         },
         [](OrderDraft &d) {
             d.orderType = QStringLiteral("توصيل");
             d.deliveryName = QStringLiteral("Ali");
             d.deliveryPhone = QStringLiteral("0770");
             d.deliveryAddress = QStringLiteral("Karrada 5");
         }},
        {"delivery without a name",
         {Kept, Set, Kept, Set, Kept},
         [](OrderDraft &d) {
             // An empty name is accepted and replaces the earlier name, so the saved name ends up
             // empty.
             EXPECT_TRUE(d.saveDelivery(QStringLiteral("Karrada 5"), QStringLiteral("0770"), {}));
         },
         [](OrderDraft &d) {
             d.orderType = QStringLiteral("توصيل");
             d.deliveryPhone = QStringLiteral("0770");
             d.deliveryAddress = QStringLiteral("Karrada 5");
         }},
        {"delivery with a blank address",
         {Kept, Kept, Kept, Kept, Kept},
         [](OrderDraft &d) {
             // A blank address is refused: the call returns false and nothing changes, not even
             // the order type.
             EXPECT_FALSE(d.saveDelivery(QStringLiteral("  "), QStringLiteral("0770"),
                                         QStringLiteral("Ali")));
         }},
        {"delivery with a blank phone",
         {Kept, Kept, Kept, Kept, Kept},
         [](OrderDraft &d) {
             EXPECT_FALSE(d.saveDelivery(QStringLiteral("Karrada 5"), QStringLiteral(" "),
                                         QStringLiteral("Ali")));
         }},
        {"discount code typed",
         {Kept, Kept, Kept, Kept, Set},
         [](OrderDraft &d) { d.applyDiscountCode(QStringLiteral(" save10 "), kDiscounts); },
         [](OrderDraft &d) {
             // The typed text is kept as typed, and the code is kept upper-cased and trimmed.
             d.discountText = QStringLiteral(" save10 ");
             d.discountCode = QStringLiteral("SAVE10");
             d.discountPercent = 10;
         }},
        {"unknown discount code",
         {Kept, Kept, Kept, Kept, Set},
         [](OrderDraft &d) { d.applyDiscountCode(QStringLiteral("nope"), kDiscounts); },
         [](OrderDraft &d) {
             // An unknown code keeps its text and upper-cased code, with the default percent.
             d.discountText = QStringLiteral("nope");
             d.discountCode = QStringLiteral("NOPE");
         }},
        // The recorded code stays and takes its new percent; the vanished product's line keeps
        // its price.
        {"new lists",
         {Set, Kept, Kept, Kept, Set},
         [](OrderDraft &d) {
             // The catalogue lists product 1 at the string price "1200" and leaves out product 2.
             d.reprice(ProductList::fromObjects({object(R"({"id": 1, "price": "1200"})")}),
                       kDiscounts);
         },
         [repriced](OrderDraft &d) {
             d.cart = repriced;
             d.discountText = QStringLiteral("a");
             d.discountCode = QStringLiteral("A");
             d.discountPercent = 20;
         }},
    };
    for (const ActionCase &c : cases) {
        // Each case starts from its own fullDraft, so no action leaks into the next.
        OrderDraft after = fullDraft();
        c.apply(after);
        OrderDraft set;
        c.set(set);
        expectGroup(c.action, "cart", c.fates.cart, cartOf, after, set);
        expectGroup(c.action, "order type", c.fates.type, typeOf, after, set);
        expectGroup(c.action, "app", c.fates.app, appOf, after, set);
        expectGroup(c.action, "delivery details", c.fates.delivery, deliveryOf, after, set);
        expectGroup(c.action, "discount", c.fates.discount, discountOf, after, set);
    }
}

// The table's "fresh" is a default draft; this pins what that is.
TEST(OrderDraft, aFreshDraftIsADirectOrder)
{
    EXPECT_EQ(OrderDraft().orderType, QStringLiteral("مباشر"));
}

TEST(OrderDraft, theRecordNamesTheAppAndOnlyADeliveryNeedsAnAddress)
{
    struct Case
    {
        QString type;
        QString app;
        QString address;
        QString recorded;
        bool needsAddress;
    };
    const QString app = QStringLiteral("طلبات");
    // Traces: an app order records "تطبيق" and the app's name. Another type records the type
    // alone, even with an app in the draft. A delivery needs an address only while the address is
    // empty, and a direct order never needs one.
    const Case cases[] = {
        {QStringLiteral("تطبيقات"), app, {}, QStringLiteral("تطبيق طلبات"), false},
        // An app picked earlier stays in the draft but not in another type's record.
        {QStringLiteral("مباشر"), app, {}, QStringLiteral("مباشر"), false},
        {QStringLiteral("توصيل"), app, {}, QStringLiteral("توصيل"), true},
        {QStringLiteral("توصيل"), {}, QStringLiteral("Karrada 5"), QStringLiteral("توصيل"), false},
    };
    for (const Case &c : cases) {
        OrderDraft draft;
        draft.orderType = c.type;
        draft.appName = c.app;
        draft.deliveryAddress = c.address;
        EXPECT_EQ(draft.recordedOrderType(), c.recorded) << c.type.toStdString();
        EXPECT_EQ(draft.needsDeliveryAddress(), c.needsAddress) << c.type.toStdString();
    }
}
