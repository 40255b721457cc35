/*
 * Drives a SettingsScreenState through loading, editing and save-and-close, then checks what the
 * preference store holds through committed(). Each test first seeds preferences with setString or
 * store().set. It then calls load(), which builds a fresh state and waits for it to finish
 * loading. Edits go through the state's setters, and saveAndWait() waits for the close request
 * that ends a save. The cases cover what a cashier and an administrator may save, how the server
 * address is normalised, how default printers are pruned to installed names, and how delivery apps
 * are read, added, given pictures, deleted and saved while saves overlap.
 */
#include "SettingsFixture.h"

#include "core/Error.h"
#include "data/DeliveryApps.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

class SettingsStateTest : public SettingsFixture
{
protected:
    // Replaces any earlier state, so a second call within one test reads the store afresh, as the
    // last step of aPictureChangeOrCancelAndDeletingEveryApp needs; TRY_VERIFY polls until
    // isLoading turns false.
    void load()
    {
        m_state = std::make_unique<SettingsScreenState>();
        m_state->initState();
        TRY_VERIFY(!m_state->isLoading());
    }

    // Saves and waits, as the save button does.
    void saveAndWait()
    {
        // The spy must exist before saveAndClose is called, since QSignalSpy records only
        // emissions made after it is built.
        QSignalSpy closing(m_state.get(), &SettingsScreenState::closeRequested);
        m_state->saveAndClose();
        TRY_VERIFY(closing.count() == 1);
        // Exactly one close request must arrive, and its first argument must be true.
        EXPECT_EQ(closing.first().first(), QVariant(true));
    }

    // The delivery apps' names in list order; an entry without a name gives an empty text.
    QStringList appNames() const
    {
        QStringList names;
        for (const QJsonObject &app : m_state->values().deliveryApps) {
            names.append(app.value(QLatin1String("name")).toString());
        }
        return names;
    }

    // Null until load() runs; the overlapping-saves test resets it to stand for the screen
    // closing.
    std::unique_ptr<SettingsScreenState> m_state;
};

TEST_F(SettingsStateTest, aCashierSavesOnlyThePrintersAndTheZoom)
{
    setString(PreferenceKeys::currentCashier, QStringLiteral("سارة"));
    setString(PreferenceKeys::users,
              QStringLiteral(R"([{"name": "سارة", "username": "sara", "role": "cashier"}])"));
    load();
    // The signed-in name matches a user whose role is cashier, so the state treats the session as
    // not an administrator.
    EXPECT_FALSE(m_state->isAdministrator());

    m_state->setPrinterTicked(QStringLiteral("Bar"), true);
    m_state->setZoom(1.3);
    // The state takes any change, but a cashier's save leaves the store's settings alone.
    m_state->setStoreName(QStringLiteral("متجر"));
    m_state->setServerAddress(QStringLiteral("10.0.0.1"));
    saveAndWait();

    // Only the printer list and the zoom reach the store. Every key in the loop stays absent,
    // including the store name and server address set above.
    const auto disk = committed();
    EXPECT_EQ(disk->stored(PreferenceKeys::defaultPrinters), names({"Bar"}));
    EXPECT_EQ(disk->stored(PreferenceKeys::uiScale), 1.3);
    for (const QString &key :
         QStringList{PreferenceKeys::apiBaseUrl, PreferenceKeys::restaurantName,
                     PreferenceKeys::restaurantPhone, PreferenceKeys::restaurantLogo,
                     PreferenceKeys::showQr, PreferenceKeys::showLogo, PreferenceKeys::isLogoUrl,
                     PreferenceKeys::deliveryAppsData, PreferenceKeys::deliveryApps}) {
        EXPECT_FALSE(disk->contains(key)) << key.toStdString();
    }
}

TEST_F(SettingsStateTest, anAdministratorSavesEveryFieldAsTyped)
{
    signInAsAdministrator();
    setString(PreferenceKeys::apiBaseUrl, QStringLiteral("http://old.example/api/"));
    load();
    ASSERT_TRUE(m_state->isAdministrator());
    // A fresh store: the defaults.
    EXPECT_EQ(m_state->values().serverAddress, QStringLiteral("http://old.example/api/"));
    EXPECT_TRUE(m_state->values().showQr);
    EXPECT_TRUE(m_state->values().logoIsUrl);
    EXPECT_EQ(m_state->values().zoom, 1.0);

    // Padded texts are saved as typed, unlike the server address, which ServerAddressSave shows
    // being trimmed.
    m_state->setStoreName(QStringLiteral("  مطعم النور "));
    m_state->setPhone(QStringLiteral("0770 123 4567"));
    m_state->setLogo(QStringLiteral(" https://cdn.example/logo.png"));
    m_state->setShowQr(false);
    m_state->setLogoIsUrl(false);
    saveAndWait();

    const auto disk = committed();
    EXPECT_EQ(disk->stored(PreferenceKeys::restaurantName), QStringLiteral("  مطعم النور "));
    EXPECT_EQ(disk->stored(PreferenceKeys::restaurantPhone), QStringLiteral("0770 123 4567"));
    EXPECT_EQ(disk->stored(PreferenceKeys::restaurantLogo),
              QStringLiteral(" https://cdn.example/logo.png"));
    EXPECT_EQ(disk->stored(PreferenceKeys::showQr), false);
    // showLogo was never set and is still saved as true, and the untouched app list is saved as
    // the default names.
    EXPECT_EQ(disk->stored(PreferenceKeys::showLogo), true);
    EXPECT_EQ(disk->stored(PreferenceKeys::isLogoUrl), false);
    EXPECT_EQ(disk->stored(PreferenceKeys::deliveryApps), DeliveryApps::defaultNames());
    EXPECT_EQ(disk->get(PreferenceKeys::apiBaseUrl), QStringLiteral("http://old.example/api/"));
}

// name labels the case through caseName, typed goes into the field, and stored is the apiBaseUrl
// expected after the save.
struct AddressCase
{
    std::string name;
    QString typed;
    QString stored;
};

class ServerAddressSave : public SettingsStateTest,
                          public ::testing::WithParamInterface<AddressCase>
{
};

TEST_P(ServerAddressSave, storesTheNormalisedFieldOrKeepsTheOldAddress)
{
    signInAsAdministrator();
    setString(PreferenceKeys::apiBaseUrl, QStringLiteral("http://old.example/api/"));
    load();
    m_state->setServerAddress(GetParam().typed);
    saveAndWait();
    EXPECT_EQ(committed()->get(PreferenceKeys::apiBaseUrl), GetParam().stored);
    // The field keeps what was typed.
    EXPECT_EQ(m_state->values().serverAddress, GetParam().typed);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, ServerAddressSave,
    ::testing::Values(AddressCase{"cleared field", QString(),
                                  QStringLiteral("http://old.example/api/")},
                      AddressCase{"blank field", QStringLiteral("   "),
                                  QStringLiteral("http://old.example/api/")},
                      AddressCase{"bare ip address", QStringLiteral("192.168.1.20"),
                                  QStringLiteral("http://192.168.1.20/")},
                      AddressCase{"https with blanks", QStringLiteral(" https://shop.example/api "),
                                  QStringLiteral("https://shop.example/api/")}),
    caseName<AddressCase>);

// The stored list holds a name in the wrong case, an exact name and a name no printer has. Loading
// keeps only Bar, while the store keeps all three entries until a save.
TEST_F(SettingsStateTest, defaultPrintersArePrunedToExactNamesAtTheNextSave)
{
    runTask(
        store().set(PreferenceKeys::defaultPrinters,
                    {QStringLiteral("kitchen"), QStringLiteral("Bar"), QStringLiteral("Gone")}));
    load();
    EXPECT_EQ(m_state->values().defaultPrinters, names({"Bar"}));
    // Loading alone changes nothing stored.
    EXPECT_EQ(committed()->stored(PreferenceKeys::defaultPrinters)->size(), 3);

    // Ticking appends in the order ticked.
    m_state->setPrinterTicked(QStringLiteral("Kitchen"), true);
    saveAndWait();
    // Bar stays first because it was loaded first, and Kitchen follows in the order it was ticked.
    EXPECT_EQ(committed()->stored(PreferenceKeys::defaultPrinters), (names({"Bar", "Kitchen"})));
    m_state->setPrinterTicked(QStringLiteral("Bar"), false);
    saveAndWait();
    EXPECT_EQ(committed()->stored(PreferenceKeys::defaultPrinters), names({"Kitchen"}));
}

// A printing service that cannot list its printers.
class BrokenPrintingService : public RecordingPrintingService
{
public:
    // Passes a new Record to the base class, so that listing printers is the only behaviour that
    // differs.
    BrokenPrintingService()
        : RecordingPrintingService(std::make_shared<RecordingPrintingService::Record>())
    {
    }
    // The co_return makes this a coroutine, so the exception reaches whoever awaits the task, not
    // the caller of listPrinters.
    QCoro::Task<QList<PrinterInfo>> listPrinters() override
    {
        throw PosError(QStringLiteral("scheduler not answering"));
        co_return {};
    }
};

// With no printers listed, the stored default Bar is dropped on load and the error text is logged
// once. The following save writes an empty list.
TEST_F(SettingsStateTest, aFailedPrinterListLeavesNoPrintersAndNoDefaults)
{
    PrintingService::setInstance(std::make_unique<BrokenPrintingService>());
    runTask(store().set(PreferenceKeys::defaultPrinters, {QStringLiteral("Bar")}));
    load();
    EXPECT_TRUE(m_state->installedPrinters().isEmpty());
    EXPECT_TRUE(m_state->values().defaultPrinters.isEmpty());
    EXPECT_EQ(m_log.lines(),
              QStringList{QStringLiteral("Error listing printers: scheduler not answering")});
    saveAndWait();
    EXPECT_EQ(committed()->stored(PreferenceKeys::defaultPrinters), QStringList());
}

// data is the raw deliveryAppsData text and names is the deliveryApps list; each is left out of
// the store when unset. expected holds the app names after loading.
struct AppsCase
{
    std::string name;
    std::optional<QString> data;
    std::optional<QStringList> names;
    QStringList expected;
};

class DeliveryAppsLoading : public SettingsStateTest, public ::testing::WithParamInterface<AppsCase>
{
};

TEST_P(DeliveryAppsLoading, followsTheDataThenTheNames)
{
    signInAsAdministrator();
    if (GetParam().data) {
        setString(PreferenceKeys::deliveryAppsData, *GetParam().data);
    }
    if (GetParam().names) {
        runTask(store().set(PreferenceKeys::deliveryApps, *GetParam().names));
    }
    load();
    EXPECT_EQ(appNames(), GetParam().expected);
    // Except in the stored data case, every loaded app carries an empty image text, whether it
    // came from the defaults or from names alone.
    if (GetParam().name != "stored data") {
        for (const QJsonObject &app : m_state->values().deliveryApps) {
            EXPECT_EQ(app.value(QLatin1String("image")), QJsonValue(QString()));
        }
    }
}

// With no keys, the defaults load. An empty array with an empty name list loads nothing rather
// than the defaults. Unparsable data falls back to the stored names. Parsable data wins over the
// names, so "other" is ignored.
INSTANTIATE_TEST_SUITE_P(
    Settings, DeliveryAppsLoading,
    ::testing::Values(
        AppsCase{"no keys", {}, {}, DeliveryApps::defaultNames()},
        AppsCase{"emptied by an administrator", QStringLiteral("[]"), QStringList(), {}},
        AppsCase{"broken json with two names", QStringLiteral("[{\"name\":"),
                 names({"Careem", "بلي"}), names({"Careem", "بلي"})},
        AppsCase{"stored data", QStringLiteral(R"([{"name": "توترز", "image": "/pics/t.png"}])"),
                 names({"other"}), names({"توترز"})}),
    caseName<AppsCase>);

TEST_F(SettingsStateTest, appsAreAddedWithTrimmedTextsAndSavedUnderBothKeys)
{
    signInAsAdministrator();
    load();
    // Nothing to add while the name is blank.
    m_state->setNewAppName(QStringLiteral("   "));
    m_state->addDeliveryApp();
    EXPECT_EQ(appNames(), DeliveryApps::defaultNames());

    // A picture chosen for the new app is kept until the app is added.
    const QString picture = pictureFile(QStringLiteral("talabat.png"));
    // The dialog's answer has leading blanks, and newAppImage is expected to end up as the bare
    // path.
    m_dialog.answer(QStringLiteral("  ") + picture);
    m_state->chooseNewAppImage();
    TRY_VERIFY(m_state->newAppImage() == picture);
    // Choosing a picture for an app not yet added writes nothing to the store.
    EXPECT_FALSE(committed()->contains(PreferenceKeys::deliveryAppsData));

    // A name already in the list is allowed.
    m_state->setNewAppName(QStringLiteral("  طلبات "));
    m_state->addDeliveryApp();
    // Adding clears both new-app fields and appends the trimmed name with the chosen picture, even
    // though the name duplicates an existing app.
    EXPECT_TRUE(m_state->newAppName().isEmpty());
    EXPECT_TRUE(m_state->newAppImage().isEmpty());
    const QJsonObject added = m_state->values().deliveryApps.last();
    EXPECT_EQ(added.value(QLatin1String("name")), QJsonValue(QStringLiteral("طلبات")));
    EXPECT_EQ(added.value(QLatin1String("image")), QJsonValue(picture));

    saveAndWait();
    const auto disk = committed();
    QStringList expected = DeliveryApps::defaultNames();
    expected.append(QStringLiteral("طلبات"));
    EXPECT_EQ(disk->stored(PreferenceKeys::deliveryApps), expected);
    // Reading the committed store with DeliveryApps::read gives back exactly the in-memory list,
    // images included, while deliveryApps holds only the names.
    EXPECT_EQ(DeliveryApps::read(*disk), m_state->values().deliveryApps);
}

TEST_F(SettingsStateTest, aPictureChangeOrCancelAndDeletingEveryApp)
{
    signInAsAdministrator();
    load();
    const QString picture = pictureFile(QStringLiteral("bly.png"));

    // A cancelled dialog leaves the first app's image empty. Since no change can be polled for,
    // the test waits a fixed 200 ms instead.
    m_dialog.answer(std::nullopt);
    m_state->changeAppImage(0);
    QTest::qWait(200);
    EXPECT_EQ(m_state->values().deliveryApps.first().value(QLatin1String("image")),
              QJsonValue(QString()));

    m_dialog.answer(picture);
    m_state->changeAppImage(0);
    TRY_VERIFY(m_state->values().deliveryApps.first().value(QLatin1String("image")) ==
               QJsonValue(picture));
    // A new picture for an existing app reaches the store without any save, unlike a picture
    // chosen for an app not yet added.
    TRY_VERIFY(DeliveryApps::read(*committed()).first().value(QLatin1String("image")) ==
               QJsonValue(picture));

    while (!m_state->values().deliveryApps.isEmpty()) {
        m_state->deleteApp(0);
    }
    saveAndWait();
    // Deleting every app saves an empty JSON array and an empty name list, which the next load
    // must keep empty.
    EXPECT_EQ(committed()->get(PreferenceKeys::deliveryAppsData), QStringLiteral("[]"));
    EXPECT_EQ(committed()->stored(PreferenceKeys::deliveryApps), QStringList());
    // The next visit finds none, not the defaults.
    load();
    EXPECT_TRUE(m_state->values().deliveryApps.isEmpty());
}

TEST_F(SettingsStateTest, aPictureChosenWhileTheListChangedGoesToItsOwnApp)
{
    signInAsAdministrator();
    load();
    const QString picture = pictureFile(QStringLiteral("zain.png"));
    m_dialog.answer(picture);
    // The dialog for the last app is open while the first app is deleted.
    m_state->changeAppImage(4);
    m_state->deleteApp(0);
    TRY_VERIFY(
        !m_state->values().deliveryApps.last().value(QLatin1String("image")).toString().isEmpty());
    EXPECT_EQ(appNames(), DeliveryApps::defaultNames().mid(1));
    EXPECT_EQ(m_state->values().deliveryApps.last().value(QLatin1String("image")),
              QJsonValue(picture));
}

TEST_F(SettingsStateTest, overlappingSavesLeaveTheLatestStateEvenAfterTheScreenCloses)
{
    signInAsAdministrator();
    load();
    // One save per keystroke, none awaited; the screen closes at once.
    const QString typed = QStringLiteral("مطعم النور");
    // Sets each prefix of the name in turn, for example the first letter, then the first two.
    for (int i = 1; i <= typed.size(); ++i) {
        m_state->setStoreName(typed.left(i));
    }
    m_state->setNewAppName(QStringLiteral("كريم"));
    m_state->addDeliveryApp();
    // Destroying the state stands for the screen closing while those saves are still under way.
    m_state.reset();

    // The last key of a save is the app list.
    TRY_VERIFY(committed()
                   ->stored(PreferenceKeys::deliveryApps)
                   .value_or(QStringList())
                   .contains(QStringLiteral("كريم")));
    // A short extra wait lets any late save land, so a stale prefix overwriting the full name
    // would be caught.
    QTest::qWait(100);
    EXPECT_EQ(committed()->stored(PreferenceKeys::restaurantName), typed);
}

} // namespace
