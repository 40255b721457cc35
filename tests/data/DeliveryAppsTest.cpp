/*
 * Tests that DeliveryApps::read takes its list from the stored data text when that text parses as
 * a JSON array of objects, otherwise from the stored name list, and otherwise from
 * DeliveryApps::defaultNames(). It also tests that DeliveryApps::write fills both keys. The
 * reading suite seeds a fresh PreferencesStore for each case with whichever keys the case sets,
 * then compares only the names that come back.
 */
#include "data/DeliveryApps.h"
#include "data/PreferenceKeys.h"
#include "store/PreferencesStore.h"
#include "support/TempDir.h"

#include "support/Await.h"

#include <gtest/gtest.h>

namespace {

// Keeps the names in read order; an object without a name gives an empty string. Every object must
// also carry an "image" key, even when read fell back to names or defaults.
QStringList namesOf(const QList<QJsonObject> &apps)
{
    QStringList names;
    for (const QJsonObject &app : apps) {
        names.append(app.value(QLatin1String("name")).toString());
        EXPECT_TRUE(app.contains(QLatin1String("image")));
    }
    return names;
}

struct AppsCase
{
    const char *label;
    // std::nullopt leaves the key unwritten, which differs from writing an empty string as the
    // "empty data text" case does.
    std::optional<const char *> data;
    // Likewise, std::nullopt means no name key at all, while an empty list is written as the "all
    // deleted" case does.
    std::optional<QStringList> names;
    QStringList expected;
};

// Lets gtest print a case by its label instead of dumping its bytes.
void PrintTo(const AppsCase &c, std::ostream *os)
{
    *os << c.label;
}


class DeliveryAppsReading : public ::testing::TestWithParam<AppsCase>
{
protected:
    TempDir m_dir;
};

// Each case gets a new TempDir through the fixture member, so no case sees another case's keys.
TEST_P(DeliveryAppsReading, followsTheDataThenTheNamesThenTheDefaults)
{
    PreferencesStore store(m_dir.file(QStringLiteral("prefs.sqlite")));
    if (GetParam().data) {
        runTask(store.set(PreferenceKeys::deliveryAppsData, QString::fromUtf8(*GetParam().data)));
    }
    if (GetParam().names) {
        runTask(store.set(PreferenceKeys::deliveryApps, *GetParam().names));
    }
    EXPECT_EQ(namesOf(DeliveryApps::read(store)), GetParam().expected) << GetParam().label;
}

const QStringList kTwo{QStringLiteral("كريم"), QStringLiteral("وصل")};

// "all deleted" shows that a valid empty array wins over the defaults. Broken text, an object, or
// an array with a non-object element falls back to the names. Empty text with no names gives the
// defaults.
INSTANTIATE_TEST_SUITE_P(
    DeliveryApps, DeliveryAppsReading,
    ::testing::Values(
        AppsCase{"fresh store", std::nullopt, std::nullopt, DeliveryApps::defaultNames()},
        AppsCase{"all deleted", "[]", QStringList(), QStringList()},
        AppsCase{"broken data", "[{\"name\":", kTwo, kTwo},
        AppsCase{"not an array", "{\"name\":\"x\"}", kTwo, kTwo},
        AppsCase{"non-object element", "[{\"name\":\"x\"},5]", kTwo, kTwo},
        AppsCase{"empty data text", "", std::nullopt, DeliveryApps::defaultNames()},
        AppsCase{"data wins", R"([{"name":"طلبات","image":"http://x/t.png"}])", kTwo,
                 QStringList{QStringLiteral("طلبات")}}));

TEST(DeliveryAppsWriting, storesBothKeysAndReadsBackCopies)
{
    TempDir dir;
    PreferencesStore store(dir.file(QStringLiteral("prefs.sqlite")));
    const QList<QJsonObject> apps{
        {{QStringLiteral("name"), QStringLiteral("بلي")}, {QStringLiteral("image"), QStringLiteral("/pics/b.png")}},
        {{QStringLiteral("name"), QStringLiteral("زيني")}, {QStringLiteral("image"), QString()}}};
    runTask(DeliveryApps::write(store, apps));
    EXPECT_EQ(store.stored(PreferenceKeys::deliveryApps),
              QStringList({QStringLiteral("بلي"), QStringLiteral("زيني")}));
    QList<QJsonObject> read = DeliveryApps::read(store);
    EXPECT_EQ(read, apps);
    // Editing the returned list must not change what a later read returns.
    read[0].insert(QStringLiteral("image"), QStringLiteral("changed"));
    EXPECT_EQ(DeliveryApps::read(store), apps);
}

} // namespace
