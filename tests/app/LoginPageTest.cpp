/*
 * Drives the sign-in page of the full application frame against the local reference server. Each
 * test starts with the catalogue downloaded and the login route alone in the frame, and waits
 * until the remembered-account cards have loaded. Helpers type credentials (optionally ticking the
 * remember box), check a refusal, sign out through the sale screen and list the cards that are not
 * hidden. The tests cover exact-match credentials, which roles may sign in, remembered digests,
 * removing cards, and how changes to the server's users document affect the cards.
 */
#include "AppFixture.h"

#include "app/LoginPage.h"
#include "app/LoginPageState.h"
#include "sale/PosScreen.h"
#include "sale/PosScreenState.h"
#include "data/PreferenceKeys.h"
#include "support/Await.h"
#include "ui/ElidedLabel.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

namespace {

// The display name of the "cashier" account in the server's users document; the tests compare both
// the stored and the shown cashier name against it.
const QString kCashierName = QStringLiteral("سارة حسن");

class LoginPageTest : public AppFixture
{
protected:
    void SetUp() override
    {
        // The download comes first, so the users are already in the store when the page opens;
        // without it every sign-in fails, as the test with no accounts shows.
        syncWith(m_server.baseUrl());
        openAt(Route::Login);
        waitForCards();
    }

    void waitForCards()
    {
        // An ASSERT in a void helper ends only the helper, not the calling test.
        auto *page = qobject_cast<LoginPage *>(current());
        ASSERT_NE(page, nullptr);
        TRY_VERIFY(!page->state()->isLoading());
    }

    void signIn(const QString &username, const QString &password, bool remember = false)
    {
        // keyClicks adds to whatever the field already holds, so each helper call expects empty
        // fields.
        QTest::keyClicks(find<QLineEdit>(QStringLiteral("usernameField")), username);
        QTest::keyClicks(find<QLineEdit>(QStringLiteral("passwordField")), password);
        if (remember) {
            // The box sits at the right end of a right-to-left row.
            auto *box = find<QCheckBox>(QStringLiteral("rememberBox"));
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() - 8, box->height() / 2));
            EXPECT_TRUE(box->isChecked());
        }
        // Return in the password field submits the form, the same way the login button does.
        QTest::keyClick(find<QLineEdit>(QStringLiteral("passwordField")), Qt::Key_Return);
    }

    void expectRefused()
    {
        auto *error = find<QLabel>(QStringLiteral("errorText"));
        TRY_VERIFY(error->text() == LoginPageState::kWrongCredentials);
        EXPECT_TRUE(error->isVisible());
        EXPECT_EQ(currentName(), QStringLiteral("loginPage"));
        // A refusal must leave no signed-in cashier behind.
        EXPECT_FALSE(store().get(PreferenceKeys::currentCashier).has_value());
    }

    void signOut()
    {
        // Signing out is only possible from the sale screen, so the helper asserts that screen
        // first.
        ASSERT_EQ(currentName(), QStringLiteral("posScreen"));
        // The header is there once the sale screen has loaded.
        TRY_VERIFY(!qobject_cast<PosScreen *>(current())->state()->isLoading());
        QTest::mouseClick(find<QPushButton>(QStringLiteral("signOutButton")), Qt::LeftButton);
        TRY_VERIFY(currentName() == QStringLiteral("loginPage"));
        waitForCards();
    }

    QStringList cardNames() const
    {
        QStringList names;
        // isHidden reads the explicit hidden flag, so it works even when the window is not shown.
        // A card that was hidden is left out here even though its label is still in the widget
        // tree.
        for (auto *label : current()->findChildren<ElidedLabel *>(QStringLiteral("profileName"))) {
            if (!label->parentWidget()->parentWidget()->isHidden()) {
                names.append(label->text());
            }
        }
        return names;
    }
};

TEST_F(LoginPageTest, TheRightNameAndPasswordSignInAndStoreTheDisplayName)
{
    signIn(QStringLiteral("cashier"), QStringLiteral("1234"));
    TRY_VERIFY(currentName() == QStringLiteral("posScreen"));
    // A successful sign-in stores the account's display name, not its username.
    EXPECT_EQ(store().get(PreferenceKeys::currentCashier), kCashierName);
    PosScreenState *sale = qobject_cast<PosScreen *>(current())->state();
    TRY_VERIFY(!sale->isLoading());
    EXPECT_EQ(sale->cashierName(), kCashierName);
    // A depth of 1 means the sale screen replaced the sign-in page, so there is no page to go back
    // to.
    EXPECT_EQ(nav()->depth(), 1);
    // Nothing remembered without the tick.
    EXPECT_FALSE(store().get(PreferenceKeys::savedPassword(QStringLiteral("cashier"))));
}

// The label names each instantiated test through the lambda in the suite; PrintTo prints the same
// label in failure messages instead of the raw fields.
struct RefusedCase
{
    const char *label;
    QString username;
    QString password;
};

void PrintTo(const RefusedCase &c, std::ostream *os)
{
    *os << c.label;
}

class LoginRefusedTest : public LoginPageTest, public ::testing::WithParamInterface<RefusedCase>
{
};

TEST_P(LoginRefusedTest, AnythingButAnExactMatchIsRefusedAndTheFieldsKeepTheirText)
{
    signIn(GetParam().username, GetParam().password);
    expectRefused();
    // A refusal keeps both fields as typed, including the trailing space and the capital letter.
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("usernameField"))->text(), GetParam().username);
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("passwordField"))->text(), GetParam().password);
}

// The four cases show that names and passwords are compared exactly: no trimming, no case folding,
// and a known password with an unknown user fails.
INSTANTIATE_TEST_SUITE_P(
    Attempts, LoginRefusedTest,
    ::testing::Values(RefusedCase{"trailingSpace", QStringLiteral("cashier "), QStringLiteral("1234")},
                      RefusedCase{"otherCase", QStringLiteral("Cashier"), QStringLiteral("1234")},
                      RefusedCase{"wrongPassword", QStringLiteral("cashier"), QStringLiteral("4321")},
                      RefusedCase{"unknownUser", QStringLiteral("nobody"), QStringLiteral("1234")}),
    [](const auto &info) { return std::string(info.param.label); });

TEST_F(LoginPageTest, OnlyCashiersAndAdministratorsSignIn)
{
    // Two accounts share the name "sam", and the manager one comes first. The driver account has a
    // valid password but a role that may not sign in.
    serveUsers(R"([
        {"username": "sam", "password": "pw", "role": "manager", "name": "Manager Sam"},
        {"username": "sam", "password": "pw", "role": "cashier", "name": "Cashier Sam"},
        {"username": "kim", "password": "pw", "role": "driver", "name": "Kim"}
    ])");
    syncWith(m_server.baseUrl());

    // Refused despite the matching password, because of its role.
    signIn(QStringLiteral("kim"), QStringLiteral("pw"));
    expectRefused();

    // The page is reopened so that the second attempt starts from empty fields.
    openAt(Route::Login);
    waitForCards();
    signIn(QStringLiteral("sam"), QStringLiteral("pw"));
    TRY_VERIFY(currentName() == QStringLiteral("posScreen"));
    // The manager entry is passed over; the cashier entry with the same credentials signs in under
    // its own name.
    EXPECT_EQ(store().get(PreferenceKeys::currentCashier), QStringLiteral("Cashier Sam"));
}

// Without syncWith the store holds no users, so the card list is empty and hidden. Even the
// administrator credentials that work in a later test are refused here.
TEST_F(AppFixture, WithNoAccountsDownloadedEverySignInFailsAndNoCardsShow)
{
    openAt(Route::Login);
    auto *page = qobject_cast<LoginPage *>(current());
    TRY_VERIFY(!page->state()->isLoading());
    EXPECT_TRUE(page->state()->rememberedAccounts().isEmpty());
    EXPECT_FALSE(find<QWidget>(QStringLiteral("profiles"))->isVisible());

    QTest::keyClicks(find<QLineEdit>(QStringLiteral("usernameField")), QStringLiteral("admin"));
    QTest::keyClicks(find<QLineEdit>(QStringLiteral("passwordField")), QStringLiteral("admin123"));
    QTest::mouseClick(find<QPushButton>(QStringLiteral("loginButton")), Qt::LeftButton);
    TRY_VERIFY(find<QLabel>(QStringLiteral("errorText"))->text() == LoginPageState::kWrongCredentials);
}

TEST_F(LoginPageTest, ARememberedCashierSignsInAgainWithOneTap)
{
    signIn(QStringLiteral("cashier"), QStringLiteral("1234"), true);
    TRY_VERIFY(currentName() == QStringLiteral("posScreen"));
    // The users document as stored after the download; the saved proof must appear in it.
    const QString users = *store().get(PreferenceKeys::users);
    const auto saved = store().get(PreferenceKeys::savedPassword(QStringLiteral("cashier")));
    ASSERT_TRUE(saved.has_value());
    // The remembered proof is the stored digest, never the password.
    EXPECT_NE(*saved, QStringLiteral("1234"));
    // The saved value is a text found inside the stored users document, which means it was taken
    // from there.
    EXPECT_TRUE(users.contains(*saved));

    signOut();
    // Signing out clears the current cashier; what stays is one card for the remembered account,
    // with the remember box unticked again.
    EXPECT_FALSE(store().get(PreferenceKeys::currentCashier).has_value());
    EXPECT_EQ(cardNames(), QStringList{kCashierName});
    EXPECT_FALSE(find<QCheckBox>(QStringLiteral("rememberBox"))->isChecked());
    auto *role = current()->findChild<QLabel *>(QStringLiteral("profileRole"));
    EXPECT_EQ(role->text(), QStringLiteral("كاشير"));

    // Tapping the card signs in with the saved proof, without typing anything.
    QTest::mouseClick(find<QWidget>(QStringLiteral("profileTap")), Qt::LeftButton);
    TRY_VERIFY(currentName() == QStringLiteral("posScreen"));
    EXPECT_EQ(store().get(PreferenceKeys::currentCashier), kCashierName);
}

TEST_F(LoginPageTest, RemovingACardForgetsTheAccountAtOnce)
{
    signIn(QStringLiteral("admin"), QStringLiteral("admin123"), true);
    TRY_VERIFY(currentName() == QStringLiteral("posScreen"));
    signOut();
    ASSERT_EQ(cardNames(), QStringList{QStringLiteral("أحمد علي")});
    EXPECT_EQ(current()->findChild<QLabel *>(QStringLiteral("profileRole"))->text(),
              QStringLiteral("مدير نظام"));

    // Removing the card deletes the saved proof at once, and hides the card area once no card is
    // left.
    QTest::mouseClick(find<QToolButton>(QStringLiteral("removeProfile")), Qt::LeftButton);
    TRY_VERIFY(cardNames().isEmpty());
    TRY_VERIFY(!store().get(PreferenceKeys::savedPassword(QStringLiteral("admin"))));
    EXPECT_FALSE(current()->findChild<QWidget *>(QStringLiteral("profiles"))->isVisible());

    // Reopening the page confirms that the removal was stored and was not only a change to the
    // shown list.
    openAt(Route::Login);
    waitForCards();
    EXPECT_TRUE(cardNames().isEmpty());
}

TEST_F(LoginPageTest, APasswordChangedOnTheServerDropsTheCardUntilItIsRestored)
{
    signIn(QStringLiteral("cashier"), QStringLiteral("1234"), true);
    TRY_VERIFY(currentName() == QStringLiteral("posScreen"));

    const QByteArray original = R"([{"username": "cashier", "password": "1234", "role": "cashier", "name": "سارة حسن"}])";
    QByteArray changed = original;
    // "1234" occurs only in the password field of this document, so only the password changes.
    changed.replace("1234", "9999");
    serveUsers(changed);
    syncWith(m_server.baseUrl());
    signOut();
    // The saved proof no longer matches the downloaded account, so no card is shown for it.
    EXPECT_TRUE(cardNames().isEmpty());
    // The proof stays in the store.
    EXPECT_TRUE(store().get(PreferenceKeys::savedPassword(QStringLiteral("cashier"))));

    // Serving the original document again makes the kept proof match, and the card returns on the
    // next load.
    serveUsers(original);
    syncWith(m_server.baseUrl());
    openAt(Route::Login);
    waitForCards();
    EXPECT_EQ(cardNames(), QStringList{kCashierName});
}

TEST_F(LoginPageTest, AnAccountThatBreaksTheScanEndsTheRememberedList)
{
    // Remember both cashiers first, then serve a list with an unreadable account between them.
    signIn(QStringLiteral("cashier"), QStringLiteral("1234"), true);
    TRY_VERIFY(currentName() == QStringLiteral("posScreen"));
    signOut();
    signIn(QStringLiteral("cashier2"), QStringLiteral("5678"), true);
    TRY_VERIFY(currentName() == QStringLiteral("posScreen"));
    signOut();
    ASSERT_EQ(cardNames().size(), 2);

    // The middle entry has a number where a username text is expected. The accounts are scanned in
    // order and the scan stops there, so the second cashier, though remembered, gets no card.
    serveUsers(R"([
        {"username": "cashier", "password": "1234", "role": "cashier", "name": "سارة حسن"},
        {"username": 7, "password": "x", "role": "cashier", "name": "broken"},
        {"username": "cashier2", "password": "5678", "role": "cashier", "name": "علي كريم"}
    ])");
    syncWith(m_server.baseUrl());
    openAt(Route::Login);
    waitForCards();
    EXPECT_EQ(cardNames(), QStringList{kCashierName});
}

} // namespace
