/*
 * Tests the server-address screen that a new till opens on: how the typed address is normalised,
 * the error for a blank field, the routes taken with an unreachable and a reachable server, the
 * busy state during a save, offering a stored address, and when the power button appears. Each
 * test starts with the setup route alone in the frame. Helpers replace the field's text, press
 * save, and read the error label and the stored address.
 */
#include "AppFixture.h"

#include "app/SetupScreen.h"
#include "app/SetupScreenState.h"
#include "data/PreferenceKeys.h"
#include "platform/WindowMode.h"
#include "support/Await.h"
#include "ui/NoticeArea.h"
#include "ui/Spinner.h"
#include "ui/Theme.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

using namespace std::chrono_literals;

namespace {

// Nothing listens on this port, so a sync against it fails at once.
const QString kDeadHost = QStringLiteral("127.0.0.1:1");

class SetupScreenTest : public AppFixture
{
protected:
    void SetUp() override { openAt(Route::Setup); }

    void type(const QString &text)
    {
        auto *field = find<QLineEdit>(QStringLiteral("urlField"));
        // The field is cleared first because keyClicks adds to existing text.
        field->clear();
        QTest::keyClicks(field, text);
    }
    void clickSave() { QTest::mouseClick(find<QPushButton>(QStringLiteral("saveButton")), Qt::LeftButton); }
    QString errorText() { return find<QLabel>(QStringLiteral("errorText"))->text(); }
    std::optional<QString> storedAddress() { return store().get(PreferenceKeys::apiBaseUrl); }
};

struct NormaliseCase
{
    const char *label;
    QString typed;
    QString stored;
};

void PrintTo(const NormaliseCase &c, std::ostream *os)
{
    *os << c.label;
}

class SetupNormaliseTest : public SetupScreenTest, public ::testing::WithParamInterface<NormaliseCase>
{
};

TEST_P(SetupNormaliseTest, StoresTheNormalisedAddressAndGoesOnToSignIn)
{
    type(GetParam().typed);
    clickSave();
    // Every case ends on the sign-in page, even though nothing answers at the typed host.
    TRY_VERIFY(currentName() == QStringLiteral("loginPage"));
    EXPECT_EQ(storedAddress(), GetParam().stored);
}

INSTANTIATE_TEST_SUITE_P(
    TypedAddresses, SetupNormaliseTest,
    ::testing::Values(
        NormaliseCase{"hostWithPath", kDeadHost + QStringLiteral("/pos/api"),
                      QStringLiteral("http://") + kDeadHost + QStringLiteral("/pos/api/")},
        NormaliseCase{"httpsWithSpaces", QStringLiteral("  https://") + kDeadHost + QStringLiteral("/api/  "),
                      QStringLiteral("https://") + kDeadHost + QStringLiteral("/api/")},
        // The prefix test is case-sensitive, so a capitalised scheme gets another in front.
        NormaliseCase{"capitalScheme", QStringLiteral("HTTP://") + kDeadHost + QStringLiteral("/api"),
                      QStringLiteral("http://HTTP://") + kDeadHost + QStringLiteral("/api/")}),
    [](const auto &info) { return std::string(info.param.label); });

TEST_F(SetupScreenTest, AnEmptyOrBlankFieldAsksForTheAddressAndStoresNothing)
{
    // A default QString and three spaces give the same error, so the input is trimmed before the
    // empty check.
    for (const QString &typed : {QString(), QStringLiteral("   ")}) {
        type(typed);
        clickSave();
        EXPECT_EQ(errorText(), QStringLiteral("يرجى إدخال رابط السيرفر"));
        EXPECT_TRUE(find<QLabel>(QStringLiteral("errorText"))->isVisible());
    }
    // The short wait lets any queued store write or request take place before the test checks that
    // none happened.
    QTest::qWait(50);
    EXPECT_FALSE(storedAddress().has_value());
    EXPECT_EQ(currentName(), QStringLiteral("setupScreen"));
    // No request reached the server, so the check for a blank address comes before any network
    // access.
    EXPECT_TRUE(m_server->requestLog().empty());
}

TEST_F(SetupScreenTest, AnUnreachableServerShowsTheOrangeNoticeThenSignIn)
{
    type(QStringLiteral("http://") + kDeadHost + QStringLiteral("/api"));
    // Return in the address field saves just as the button does.
    QTest::keyClick(find<QLineEdit>(QStringLiteral("urlField")), Qt::Key_Return);
    TRY_VERIFY(currentName() == QStringLiteral("loginPage"));
    NoticeArea *notices = m_frame->notices();
    ASSERT_TRUE(notices->isShowing());
    EXPECT_EQ(notices->current().text, SetupScreen::kOfflineNotice);
    // An unreachable server is not an error that stops setup: the address is kept, and the notice
    // uses the theme's warning colour.
    EXPECT_EQ(notices->current().background, Theme::warning);
    EXPECT_EQ(notices->current().duration, 3s); // the fixture's notice length
}

TEST_F(SetupScreenTest, AReachableServerGoesStraightToSignInWithTheCatalogueStored)
{
    QSignalSpy shown(m_frame->notices(), &NoticeArea::shown);
    type(m_server.baseUrl());
    clickSave();
    TRY_VERIFY(currentName() == QStringLiteral("loginPage"));
    // A successful sync shows no notice at all, and stores both users and products.
    EXPECT_EQ(shown.count(), 0);
    EXPECT_TRUE(store().get(PreferenceKeys::users).has_value());
    EXPECT_TRUE(store().get(PreferenceKeys::products).has_value());
}

TEST_F(SetupScreenTest, BusyWhileSavingAndEnterStillStartsASecondSave)
{
    // A fault is set on the categories document before saving; the test then sees the busy state:
    // button disabled, text removed and spinner shown.
    m_server->setFault("categories.json", storeserver::Fault{0, 400, false, ""});
    type(m_server.baseUrl());
    clickSave();
    auto *button = find<QPushButton>(QStringLiteral("saveButton"));
    TRY_VERIFY(!button->isEnabled());
    EXPECT_TRUE(button->text().isEmpty());
    EXPECT_TRUE(current()->findChild<Spinner *>()->isVisible());

    // The spy starts after the first save, and Enter still starts a second one although the button
    // is disabled.
    QSignalSpy changes(nav(), &Navigator::currentChanged);
    QTest::keyClick(find<QLineEdit>(QStringLiteral("urlField")), Qt::Key_Return);
    TRY_VERIFY(currentName() == QStringLiteral("loginPage"));
    // 700 ms gives both saves time to end before the count of screen changes is read.
    QTest::qWait(700);
    // Whichever save ends second finds the screen gone and changes nothing.
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(currentName(), QStringLiteral("loginPage"));
}

TEST_F(SetupScreenTest, AStoredAddressIsOfferedTrimmed)
{
    // The address is stored with spaces around it, as a store edited by hand might hold it.
    runTask(store().set(PreferenceKeys::apiBaseUrl, QStringLiteral("  http://shop.local/api/ ")));
    openAt(Route::Setup);
    TRY_VERIFY(find<QLineEdit>(QStringLiteral("urlField"))->text()
               == QStringLiteral("http://shop.local/api/"));
    // The address field reads left to right, whatever the direction of the rest of the screen.
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("urlField"))->layoutDirection(), Qt::LeftToRight);
}

TEST_F(SetupScreenTest, ThePowerButtonShowsOnlyWithoutATitleBar)
{
    EXPECT_NE(current()->findChild<QPushButton *>(QStringLiteral("powerButton")), nullptr);
    // WindowMode::decide takes a function that reports the system name. It is global state, so the
    // test sets it back to "Linux" at the end; EXPECT does not return early, so the reset always
    // runs.
    WindowMode::decide([] { return QStringLiteral("Windows 7"); });
    openAt(Route::Setup);
    EXPECT_EQ(current()->findChild<QPushButton *>(QStringLiteral("powerButton")), nullptr);
    WindowMode::decide([] { return QStringLiteral("Linux"); });
}

} // namespace
