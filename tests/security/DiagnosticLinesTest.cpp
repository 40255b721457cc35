/*
 * Checks that the log lines written on failure paths leak no secret. Each case first makes a
 * successful sync and a remembered sign-in, so that stored password digests exist. It then drives
 * one failure: an upload refused, dropped or timed out; a sync that cannot flush its queue or
 * reach the server; a refused sign-in; a stored users list cut short; or a served users list that
 * is not a list. The captured lines must then contain none of the account passwords, the last
 * field of any stored digest, the address password, the order marker or the order's JSON. A case's
 * expected prefix proves that its path really wrote its line.
 */
#include "SecurityFixture.h"

#include "app/LoginPageState.h"
#include "data/DataService.h"
#include "data/PreferenceKeys.h"
#include "support/Await.h"
#include "support/Try.h"

#include <QUrl>

#include <algorithm>
#include <functional>

namespace {

// Openings of the lines that the code under test writes on each kind of failure; a test matches
// them with startsWith.
const QString kUploadQueued = QStringLiteral("لا يوجد اتصال، سيتم حفظ الطلب محلياً كطلب معلق: ");
const QString kSyncOffline = QStringLiteral("لا يوجد اتصال بالإنترنت، سيتم العمل بوضع الأوفلاين: ");
const QString kSyncDone = QStringLiteral("تمت المزامنة بنجاح");
const QString kUsersUnreadable = QStringLiteral("خطأ في قراءة الحسابات المحفوظة: ");
// Typed into the server address by an operator whose server sits behind a password.
const QString kAddressPassword = QStringLiteral("Addr-Sirr-Pw-7391");
// The id given to markedOrder each time, so every case builds the same order and its JSON can be
// searched for.
constexpr qint64 kOrderId = 1765792800123;

class DiagnosticLines;

struct FailurePath
{
    const char *name;
    // Some line must start with this, or the path did not run as meant; empty: logs nothing.
    QString expectedPrefix;
    std::function<void(DiagnosticLines &)> drive;
};

void PrintTo(const FailurePath &path, std::ostream *os)
{
    *os << path.name;
}

// The upload's reply repeats the order, as a server's error page may: nothing of it is logged.
storeserver::CannedReply echoOf(const OrderRecord &order)
{
    // A 500 reply whose body embeds the order's full JSON, so a line that logged the reply body
    // would contain the order.
    return {500, R"({"success":false,"received":)" + order.json().toStdString() + "}",
            "application/json"};
}

class DiagnosticLines : public SecurityFixture, public ::testing::WithParamInterface<FailurePath>
{
public:
    void signInAs(const QString &username, const QString &password)
    {
        // Loads the remembered cashiers first and waits for them, so the sign-in runs against the
        // stored accounts.
        LoginPageState login;
        login.loadRememberedCashiers();
        TRY_VERIFY(!login.isLoading());
        login.setUsername(username);
        login.setPassword(password);
        login.login();
        // Waits until an error message appears, so this helper serves only sign-ins that are meant
        // to fail.
        TRY_VERIFY(!login.errorMessage().isEmpty());
    }

    void saveOrder() { runTask(DataService::saveOrder(markedOrder(kOrderId))); }

    // The same server behind an address that carries a user name and a password.
    void useAddressWithCredentials()
    {
        // Builds the address from the test server's own address, so requests still reach it, and
        // stores it as the API base address.
        QUrl address(m_server.baseUrl());
        address.setUserName(QStringLiteral("shop"));
        address.setPassword(kAddressPassword);
        runTask(store().set(PreferenceKeys::apiBaseUrl, address.toString()));
    }
};

TEST_P(DiagnosticLines, carryNoPasswordDigestOrOrderBody)
{
    useServer();
    // The first sync must succeed, so that the accounts are stored before any failure is driven.
    ASSERT_TRUE(runTask(DataService::syncData()));
    // A remembered account, so that both kinds of stored digest are there to leak.
    {
        LoginPageState login;
        login.setUsername(accounts().at(1).username);
        login.setPassword(accounts().at(1).password);
        login.setRememberMe(true);
        login.login();
        // Polls until the remembered password for the account is in the store.
        TRY_VERIFY(store().contains(PreferenceKeys::savedPassword(accounts().at(1).username)));
    }
    const QStringList digests = storedDigests();
    // The case runs only once four stored digests are present to look for.
    ASSERT_EQ(digests.size(), 4);

    GetParam().drive(*this);

    const QStringList lines = m_output.lines();
    // An empty prefix means the path need not write any line, as with the refused sign-ins; only
    // the leak check applies.
    if (!GetParam().expectedPrefix.isEmpty()) {
        EXPECT_TRUE(std::any_of(lines.cbegin(), lines.cend(), [](const QString &line) {
            return line.startsWith(GetParam().expectedPrefix);
        })) << lines.join(u'\n').toStdString();
    }

    QStringList forbidden{kWrongPassword, kAddressPassword, kOrderMarker,
                          QString::fromUtf8(markedOrder(kOrderId).json())};
    for (const SampleAccount &account : accounts()) {
        forbidden.append(account.password);
    }
    for (const QString &digest : digests) {
        // Keeps only the text after each digest's last '$', so a line that shows only that part
        // still fails the check.
        forbidden.append(digest.section(QLatin1Char('$'), -1));
    }
    for (const QString &line : lines) {
        for (const QString &secret : forbidden) {
            EXPECT_FALSE(line.contains(secret)) << line.toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Security, DiagnosticLines,
    ::testing::Values(
        FailurePath{"uploadRefused", kUploadQueued,
                    [](DiagnosticLines &t) {
                        t.m_server->setCannedReply("save_pos_order.php",
                                                   echoOf(DiagnosticLines::markedOrder(kOrderId)));
                        t.saveOrder();
                    }},
        FailurePath{"uploadDropped", kUploadQueued,
                    [](DiagnosticLines &t) {
                        t.m_server->setFault("save_pos_order.php", {0, 0, true, ""});
                        t.saveOrder();
                    }},
        FailurePath{"uploadTimedOutAtAnAddressWithAPassword", kUploadQueued,
                    [](DiagnosticLines &t) {
                        t.useAddressWithCredentials();
                        t.m_server->setFault("save_pos_order.php", {0, 3000, false, ""});
                        t.saveOrder();
                    }},
        FailurePath{"syncWithAFailingQueueFlush", kSyncOffline,
                    [](DiagnosticLines &t) {
                        // The refused upload queues the order. The failing users.json then makes
                        // the sync fail, and the queued order must still be pending.
                        const OrderRecord order = DiagnosticLines::markedOrder(kOrderId);
                        t.m_server->setCannedReply("save_pos_order.php", echoOf(order));
                        t.saveOrder();
                        t.m_server->setFault("users.json", {0, 0, true, ""});
                        EXPECT_FALSE(runTask(DataService::syncData()));
                        EXPECT_EQ(DataService::pendingOrders().size(), 1);
                    }},
        FailurePath{"syncUnreachableAtAnAddressWithAPassword", kSyncOffline,
                    [](DiagnosticLines &t) {
                        t.useAddressWithCredentials();
                        // Stops the server, so the sync cannot reach the address that carries the
                        // password.
                        t.m_server->stop();
                        EXPECT_FALSE(runTask(DataService::syncData()));
                    }},
        FailurePath{"signInRefused", QString(),
                    [](DiagnosticLines &t) {
                        // Two refusals: one with a wrong password, and one with another account's
                        // password.
                        t.signInAs(DiagnosticLines::accounts().at(1).username,
                                   DiagnosticLines::kWrongPassword);
                        t.signInAs(DiagnosticLines::accounts().at(0).username,
                                   DiagnosticLines::accounts().at(1).password);
                    }},
        FailurePath{"storedUsersCutShort", kUsersUnreadable,
                    [](DiagnosticLines &t) {
                        // A users list broken off in the middle of an account's digest.
                        const QString users = t.store().get(PreferenceKeys::users).value();
                        // Keeps the users list up to 60 characters past the first "$argon2id", so
                        // it ends in the middle of a digest.
                        const QString cut =
                            users.left(users.indexOf(QLatin1String("$argon2id")) + 60);
                        runTask(t.store().set(PreferenceKeys::users, cut));
                        t.signInAs(DiagnosticLines::accounts().at(1).username,
                                   DiagnosticLines::accounts().at(1).password);
                    }},
        FailurePath{"servedUsersNotAList", kSyncDone,
                    [](DiagnosticLines &t) {
                        // The accounts wrapped in an object, passwords and all.
                        const QByteArray wrapped =
                            "{\"users\":" + DiagnosticLines::usersDocument() + "}";
                        // The sync is still expected to succeed with this document, and the
                        // sign-in afterwards is expected to be refused.
                        t.m_server->setDataFile("users.json", wrapped.toStdString());
                        ASSERT_TRUE(runTask(DataService::syncData()));
                        t.signInAs(DiagnosticLines::accounts().at(1).username,
                                   DiagnosticLines::kWrongPassword);
                    }}),
    [](const ::testing::TestParamInfo<FailurePath> &info) { return info.param.name; });

} // namespace
