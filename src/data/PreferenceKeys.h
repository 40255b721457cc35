#pragma once

#include <QString>
#include <QStringList>

#include <utility>

// Every key of the preferences store, in one place, with the kind of value it holds. A key's text
// is part of the store file's format: it never changes. Reads and writes go through
// PreferencesStore::get and set, which take the kind from the key.
namespace PreferenceKeys {

// The text of a key, which is also what the store's untyped calls (contains, remove, the text
// reads of the catalogue) and the valueChanged signal speak.
class KeyText
{
public:
    const QString &text() const { return m_text; }
    operator const QString &() const { return m_text; }

protected:
    explicit KeyText(QString text) : m_text(std::move(text)) {}

private:
    QString m_text;
};

// A key whose absence means something of its own (the setup is not done, nothing was downloaded,
// nobody is signed in): it reads as an optional.
template <typename T> class OptionalKey : public KeyText
{
public:
    using Value = T;
    explicit OptionalKey(QString text) : KeyText(std::move(text)) {}
};

// A key that reads as its default until it is first written.
template <typename T> class Key : public KeyText
{
public:
    using Value = T;
    Key(QString text, T defaultValue) : KeyText(std::move(text)), m_default(std::move(defaultValue))
    {
    }
    const T &defaultValue() const { return m_default; }

private:
    T m_default;
};

inline const OptionalKey<QString> apiBaseUrl{QStringLiteral("api_base_url")};
// The downloaded catalogue documents, each the JSON text as served.
inline const OptionalKey<QString> categories{QStringLiteral("pos_cats")};
inline const OptionalKey<QString> products{QStringLiteral("pos_prods")};
inline const OptionalKey<QString> discounts{QStringLiteral("pos_discounts")};
inline const OptionalKey<QString> customers{QStringLiteral("pos_customers")};
inline const OptionalKey<QString> users{QStringLiteral("pos_users")};
// The validators (ETag, Last-Modified) of the last catalogue replies, each with the length and
// digest of the stored text it describes, so that a new process can ask "changed since?" too.
inline const OptionalKey<QString> catalogueValidators{QStringLiteral("catalogue_validators")};
inline const OptionalKey<QString> pendingOrders{QStringLiteral("pending_orders")};
inline const OptionalKey<QString> currentCashier{QStringLiteral("current_cashier")};
inline const OptionalKey<QString> currentCashierUsername{
    QStringLiteral("current_cashier_username")};
inline const OptionalKey<QString> currentCashierRole{QStringLiteral("current_cashier_role")};
inline const Key<QStringList> defaultPrinters{QStringLiteral("default_printers"), {}};
// The receipt printers driven without a system driver, as a JSON array (core/DirectPrinter.h).
inline const Key<QString> directPrinters{QStringLiteral("direct_printers"), {}};
inline const Key<double> uiScale{QStringLiteral("ui_scale"), 1.0};
inline const Key<QString> restaurantName{QStringLiteral("restaurant_name"), {}};
inline const Key<QString> restaurantPhone{QStringLiteral("restaurant_phone"), {}};
inline const Key<QString> restaurantLogo{QStringLiteral("restaurant_logo"), {}};
inline const Key<bool> showQr{QStringLiteral("show_qr"), true};
inline const Key<bool> showLogo{QStringLiteral("show_logo"), true};
inline const Key<bool> isLogoUrl{QStringLiteral("is_logo_url"), true};
// Read before the names (data/DeliveryApps.h); absent, the names alone decide.
inline const OptionalKey<QString> deliveryAppsData{QStringLiteral("delivery_apps_data")};
// Offered while the key has never been written; a stored empty list offers none.
inline const Key<QStringList> deliveryApps{QStringLiteral("delivery_apps"),
                                           {QStringLiteral("بلي"), QStringLiteral("توترز"),
                                            QStringLiteral("طلباتي"), QStringLiteral("طلبات"),
                                            QStringLiteral("زيني")}};

// "saved_pass_" followed by the account's user name exactly as served.
OptionalKey<QString> savedPassword(const QString &username);
} // namespace PreferenceKeys
