#pragma once

#include <QString>

// Every key of the preferences store, in one place.
namespace PreferenceKeys {
inline const QString apiBaseUrl = QStringLiteral("api_base_url");
inline const QString categories = QStringLiteral("pos_cats");
inline const QString products = QStringLiteral("pos_prods");
inline const QString discounts = QStringLiteral("pos_discounts");
inline const QString customers = QStringLiteral("pos_customers");
inline const QString users = QStringLiteral("pos_users");
// The validators (ETag, Last-Modified) of the last catalogue replies, each with the length and
// digest of the stored text it describes, so that a new process can ask "changed since?" too.
inline const QString catalogueValidators = QStringLiteral("catalogue_validators");
inline const QString pendingOrders = QStringLiteral("pending_orders");
inline const QString currentCashier = QStringLiteral("current_cashier");
inline const QString currentCashierUsername = QStringLiteral("current_cashier_username");
inline const QString currentCashierRole = QStringLiteral("current_cashier_role");
inline const QString defaultPrinters = QStringLiteral("default_printers");
// The receipt printers driven without a system driver, as a JSON array (core/DirectPrinter.h).
inline const QString directPrinters = QStringLiteral("direct_printers");
inline const QString uiScale = QStringLiteral("ui_scale");
inline const QString restaurantName = QStringLiteral("restaurant_name");
inline const QString restaurantPhone = QStringLiteral("restaurant_phone");
inline const QString restaurantLogo = QStringLiteral("restaurant_logo");
inline const QString showQr = QStringLiteral("show_qr");
inline const QString showLogo = QStringLiteral("show_logo");
inline const QString isLogoUrl = QStringLiteral("is_logo_url");
inline const QString deliveryAppsData = QStringLiteral("delivery_apps_data");
inline const QString deliveryApps = QStringLiteral("delivery_apps");

// "saved_pass_" followed by the account's user name exactly as served.
QString savedPassword(const QString &username);
} // namespace PreferenceKeys
