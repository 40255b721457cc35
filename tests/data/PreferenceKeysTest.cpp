#include "data/PreferenceKeys.h"
#include "store/PreferencesStore.h"
#include "support/Await.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace {

struct KeyText
{
    const QString &key;
    const char *text;
};

// The texts are the store file's format: a key whose text changed would read an existing file as
// if the till were new (no server, no printers, the setup asked for again).
TEST(PreferenceKeyTexts, stayAsTheStoreFileHasThem)
{
    const QString saved = PreferenceKeys::savedPassword(QStringLiteral("سارة.1"));
    const KeyText texts[] = {
        {PreferenceKeys::apiBaseUrl, "api_base_url"},
        {PreferenceKeys::categories, "pos_cats"},
        {PreferenceKeys::products, "pos_prods"},
        {PreferenceKeys::discounts, "pos_discounts"},
        {PreferenceKeys::customers, "pos_customers"},
        {PreferenceKeys::users, "pos_users"},
        {PreferenceKeys::catalogueValidators, "catalogue_validators"},
        {PreferenceKeys::pendingOrders, "pending_orders"},
        {PreferenceKeys::currentCashier, "current_cashier"},
        {PreferenceKeys::currentCashierUsername, "current_cashier_username"},
        {PreferenceKeys::currentCashierRole, "current_cashier_role"},
        {PreferenceKeys::defaultPrinters, "default_printers"},
        {PreferenceKeys::directPrinters, "direct_printers"},
        {PreferenceKeys::uiScale, "ui_scale"},
        {PreferenceKeys::restaurantName, "restaurant_name"},
        {PreferenceKeys::restaurantPhone, "restaurant_phone"},
        {PreferenceKeys::restaurantLogo, "restaurant_logo"},
        {PreferenceKeys::showQr, "show_qr"},
        {PreferenceKeys::showLogo, "show_logo"},
        {PreferenceKeys::isLogoUrl, "is_logo_url"},
        {PreferenceKeys::deliveryAppsData, "delivery_apps_data"},
        {PreferenceKeys::deliveryApps, "delivery_apps"},
        {saved, "saved_pass_سارة.1"},
    };
    for (const KeyText &row : texts) {
        EXPECT_EQ(row.key, QString::fromUtf8(row.text));
    }
}

class PreferenceKeysReading : public ::testing::Test
{
protected:
    QString file() const { return m_dir.file(QStringLiteral("prefs.sqlite")); }

    // Absent, the key reads as its default; written, it reads as written, also from the file by
    // another store, even when the written value is the empty or false one.
    template <typename T>
    void expectDefaultThenStored(const PreferenceKeys::Key<T> &key, const T &defaultValue,
                                 const T &written)
    {
        SCOPED_TRACE(key.text().toStdString());
        static_assert(std::is_same_v<decltype(m_store.get(key)), T>);
        EXPECT_EQ(m_store.get(key), defaultValue);
        EXPECT_EQ(m_store.stored(key), std::nullopt);
        runTask(m_store.set(key, written));
        EXPECT_EQ(m_store.get(key), written);
        EXPECT_EQ(PreferencesStore(file()).get(key), written);
    }

    TempDir m_dir;
    PreferencesStore m_store{file()};
};

TEST_F(PreferenceKeysReading, aKeyWithADefaultReadsItUntilWritten)
{
    expectDefaultThenStored(PreferenceKeys::showQr, true, false);
    expectDefaultThenStored(PreferenceKeys::showLogo, true, false);
    expectDefaultThenStored(PreferenceKeys::isLogoUrl, true, false);
    expectDefaultThenStored(PreferenceKeys::uiScale, 1.0, 1.25);
    expectDefaultThenStored(PreferenceKeys::restaurantName, QString(),
                            QStringLiteral("مطعم النور"));
    expectDefaultThenStored(PreferenceKeys::restaurantPhone, QString(),
                            QStringLiteral("0770 123 4567"));
    expectDefaultThenStored(PreferenceKeys::restaurantLogo, QString(),
                            QStringLiteral("http://shop.example/logo.png"));
    expectDefaultThenStored(PreferenceKeys::directPrinters, QString(), QStringLiteral("[]"));
    expectDefaultThenStored(PreferenceKeys::defaultPrinters, QStringList(),
                            QStringList{QStringLiteral("Bar"), QStringLiteral("Kitchen")});
    // Every app deleted stays deleted: the defaults are offered only to a till that never saved.
    expectDefaultThenStored(PreferenceKeys::deliveryApps,
                            QStringList{QStringLiteral("بلي"), QStringLiteral("توترز"),
                                        QStringLiteral("طلباتي"), QStringLiteral("طلبات"),
                                        QStringLiteral("زيني")},
                            QStringList());
}

// Absence means something of its own for these (no setup, nothing downloaded, nobody signed in):
// they read as absent, and a stored empty text is not absence.
TEST_F(PreferenceKeysReading, aKeyWithoutADefaultReadsAsAbsentUntilWritten)
{
    const PreferenceKeys::OptionalKey<QString> keys[] = {
        PreferenceKeys::apiBaseUrl,
        PreferenceKeys::categories,
        PreferenceKeys::products,
        PreferenceKeys::discounts,
        PreferenceKeys::customers,
        PreferenceKeys::users,
        PreferenceKeys::catalogueValidators,
        PreferenceKeys::pendingOrders,
        PreferenceKeys::currentCashier,
        PreferenceKeys::currentCashierUsername,
        PreferenceKeys::currentCashierRole,
        PreferenceKeys::deliveryAppsData,
        PreferenceKeys::savedPassword(QStringLiteral("cashier")),
    };
    for (const auto &key : keys) {
        SCOPED_TRACE(key.text().toStdString());
        static_assert(std::is_same_v<decltype(m_store.get(key)), std::optional<QString>>);
        EXPECT_EQ(m_store.get(key), std::nullopt);
        runTask(m_store.set(key, QString()));
        EXPECT_EQ(PreferencesStore(file()).get(key), QString());
    }
}

} // namespace
