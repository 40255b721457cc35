#pragma once

#include "core/Cart.h"
#include "core/OrderVocabulary.h"

#include <QJsonObject>
#include <QList>
#include <QString>

class ProductList;

// The order being rung up on the sale screen: the cart, the order type with the chosen delivery
// app, the delivery details and the discount. The sale screen holds one and changes it only
// through these operations, each of which names what it keeps.
struct OrderDraft
{
    Cart::Lines cart;
    QString orderType = OrderVocabulary::kDirect;
    QString appName; // the app of an app order
    // As the delivery dialog saved them, trimmed. They stay when the type changes: the next
    // order's record carries them whatever its type.
    QString deliveryName;
    QString deliveryPhone;
    QString deliveryAddress;
    QString discountText; // the code field as the cashier typed it
    QString discountCode; // the code recorded from it
    double discountPercent = 0;

    bool operator==(const OrderDraft &) const = default;

    // The clear button: the cart and the discount go; the order type, the app and the delivery
    // details stay.
    void clearCartAndDiscount();
    // After a paid order: a fresh draft, direct and empty.
    void reset();

    // The direct button: the type only.
    void chooseDirect();
    // The delivery dialog's save: the type and the three texts, trimmed. False, and nothing
    // changes, when the address or the phone is empty; the name may be.
    bool saveDelivery(const QString &address, const QString &phone, const QString &name);
    // An app tile: the type and the app; the delivery details stay.
    void pickApp(const QString &name);
    // The typed code: kept as typed, recorded in its normal form, with the percent that
    // `discounts` give it (0 when none matches).
    void applyDiscountCode(const QString &typed, const QList<QJsonObject> &discounts);
    // New lists: a recorded code gets its percent from `discounts` again (the code and the typed
    // text stay), and each line the price of its product in `products` with its options; a line
    // whose product is gone keeps its price. Quantities stay.
    void reprice(const ProductList &products, const QList<QJsonObject> &discounts);

    double subtotal() const;
    double discountAmount() const;
    double total() const;
    // A delivery without an address: the checkout asks for the details before the payment.
    bool needsDeliveryAddress() const;
    // The order record's `orderType`: the type, or for an app order the app prefix and the app.
    QString recordedOrderType() const;
};
