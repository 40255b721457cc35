/*
 * Carries out the sale screen's changes to its draft order, passing line pricing to Cart and code
 * lookup to Discounts. The discount is held only as a percent, and its amount is worked out again
 * from the current subtotal on each call.
 */
#include "core/OrderDraft.h"

#include "core/Discounts.h"
#include "core/ProductList.h"

void OrderDraft::clearCartAndDiscount()
{
    cart.clear();
    discountText.clear();
    discountCode.clear();
    discountPercent = 0;
}

// Assigning a default-built draft restores every field's initializer, so the type goes back to
// direct and the app and delivery details are cleared as well.
void OrderDraft::reset()
{
    *this = OrderDraft();
}

void OrderDraft::chooseDirect()
{
    orderType = OrderVocabulary::kDirect;
}

bool OrderDraft::saveDelivery(const QString &address, const QString &phone, const QString &name)
{
    const QString trimmedAddress = address.trimmed();
    const QString trimmedPhone = phone.trimmed();
    if (trimmedAddress.isEmpty() || trimmedPhone.isEmpty()) {
        return false;
    }
    orderType = OrderVocabulary::kDelivery;
    deliveryAddress = trimmedAddress;
    deliveryPhone = trimmedPhone;
    deliveryName = name.trimmed();
    return true;
}

void OrderDraft::pickApp(const QString &name)
{
    orderType = OrderVocabulary::kApps;
    appName = name;
}

void OrderDraft::applyDiscountCode(const QString &typed, const QList<QJsonObject> &discounts)
{
    discountText = typed;
    discountCode = Discounts::normaliseCode(typed);
    discountPercent = Discounts::percentFor(discounts, discountCode);
}

void OrderDraft::reprice(const ProductList &products, const QList<QJsonObject> &discounts)
{
    // With no recorded code, the percent is left as it was.
    if (!discountCode.isEmpty()) {
        discountPercent = Discounts::percentFor(discounts, discountCode);
    }
    for (QJsonObject &line : cart) {
        // Only the line's `price` is rewritten; its other fields stay as they are.
        if (const auto position = products.findById(line.value(QLatin1String("id")))) {
            line.insert(QStringLiteral("price"), Cart::repricedPrice(products.at(*position), line));
        }
    }
}

double OrderDraft::subtotal() const
{
    return Cart::subtotal(cart);
}

double OrderDraft::discountAmount() const
{
    // 10 percent of a 25000 subtotal gives 2500, and total then gives 22500.
    return (discountPercent / 100) * subtotal();
}

double OrderDraft::total() const
{
    return subtotal() - discountAmount();
}

bool OrderDraft::needsDeliveryAddress() const
{
    return orderType == OrderVocabulary::kDelivery && deliveryAddress.isEmpty();
}

QString OrderDraft::recordedOrderType() const
{
    // An app order records kAppOrderPrefix followed by appName, while any other type records the
    // type as it stands.
    return orderType == OrderVocabulary::kApps ? OrderVocabulary::kAppOrderPrefix + appName
                                               : orderType;
}
