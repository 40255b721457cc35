/*
 * Checks the password digest helpers. compute turns a password, an account name and an
 * installation secret into an argon2id text, and matches tests a password against such a text. The
 * plain tests use a fixed secret. The fixture tests first open the shared store instance at a
 * temporary file, then await the coroutine helpers digestUsers, verify and digest through runTask.
 */
#include "support/Await.h"
#include "store/PasswordDigest.h"
#include "store/PreferencesStore.h"
#include "support/TempDir.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// A fixed 32-byte secret keeps every digest in these tests reproducible from run to run.
const QByteArray kSecret(32, '\x5a');

TEST(PasswordDigest, isStableSelfDescribingAndChecksOnlyTheRightPassword)
{
    // Computed twice with the same inputs and compared below, so compute must not add a random
    // salt of its own.
    const QString digest = PasswordDigest::compute(QStringLiteral("1234"), QStringLiteral("cashier"), kSecret);
    EXPECT_TRUE(digest.startsWith(QLatin1String("$argon2id$v=19$m=65536,t=2,p=1$"))) << digest.toStdString();
    // The password in clear never appears in the digest text.
    EXPECT_FALSE(digest.contains(QLatin1String("1234")));
    EXPECT_EQ(PasswordDigest::compute(QStringLiteral("1234"), QStringLiteral("cashier"), kSecret), digest);

    EXPECT_TRUE(PasswordDigest::matches(QStringLiteral("1234"), digest));
    EXPECT_FALSE(PasswordDigest::matches(QStringLiteral("12345"), digest));
    EXPECT_FALSE(PasswordDigest::matches(QString(), digest));
}

TEST(PasswordDigest, saltDependsOnAccountAndInstallation)
{
    const QString base = PasswordDigest::compute(QStringLiteral("pw"), QStringLiteral("ali"), kSecret);
    // A trailing space or a capital letter each changes the digest, so account names are used
    // exactly as given, not trimmed or case-folded.
    EXPECT_NE(PasswordDigest::compute(QStringLiteral("pw"), QStringLiteral("ali "), kSecret), base);
    EXPECT_NE(PasswordDigest::compute(QStringLiteral("pw"), QStringLiteral("Ali"), kSecret), base);
    EXPECT_NE(PasswordDigest::compute(QStringLiteral("pw"), QStringLiteral("ali"), QByteArray(32, '\x01')), base);
}

TEST(PasswordDigest, malformedOrTamperedDigestsNeverMatch)
{
    const QString digest = PasswordDigest::compute(QStringLiteral("pw"), QStringLiteral("ali"), kSecret);
    QString tampered = digest;
    // Puts 'A' in the second-to-last place, or 'B' when 'A' is already there, so the encoded hash
    // always differs by exactly one character.
    tampered[tampered.size() - 2] = tampered.at(tampered.size() - 2) == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    // The inputs are a tampered hash, empty text, a bare password, the right prefix with empty
    // fields after it, another algorithm name and an out-of-range memory cost. matches must answer
    // false for each, not throw.
    for (const QString &bad :
         {tampered, QString(), QStringLiteral("pw"), QStringLiteral("$argon2id$v=19$m=65536,t=2,p=1$$"),
          QString(digest).replace(QLatin1String("argon2id"), QLatin1String("argon2i")),
          QString(digest).replace(QLatin1String("m=65536"), QLatin1String("m=99999999999"))}) {
        EXPECT_FALSE(PasswordDigest::matches(QStringLiteral("pw"), bad)) << bad.toStdString();
    }
}

class DigestUsers : public ::testing::Test
{
protected:
    // Each test gets its own store file for the shared instance.
    void SetUp() override { PreferencesStore::openInstanceAt(m_dir.file(QStringLiteral("prefs.sqlite"))); }
    TempDir m_dir;
};

TEST_F(DigestUsers, replacesEveryPasswordAndKeepsEverythingElse)
{
    // Four entries: a full account with a nested extra field, a numeric password, an account with
    // no password, and a bare string.
    const QJsonArray users = QJsonDocument::fromJson(R"([
        {"username":"admin","password":"admin123","role":"admin","name":"مدير","extra":{"a":1}},
        {"username":"cashier","password":1234,"role":"cashier","name":"كاشير"},
        {"username":"nopass","role":"cashier"},
        "not an account"
    ])").array();
    const QJsonArray digested = runTask(PasswordDigest::digestUsers(users));
    ASSERT_EQ(digested.size(), 4);

    const QJsonObject admin = digested.at(0).toObject();
    const QString adminDigest = admin.value(QLatin1String("password")).toString();
    EXPECT_TRUE(runTask(PasswordDigest::verify(QStringLiteral("admin123"), adminDigest)));
    QJsonObject withoutPassword = admin;
    withoutPassword.remove(QLatin1String("password"));
    QJsonObject expected = users.at(0).toObject();
    expected.remove(QLatin1String("password"));
    // Apart from the password, the admin object comes back exactly as it went in.
    EXPECT_EQ(withoutPassword, expected);

    // A numeric password is digested by its text form.
    EXPECT_TRUE(runTask(PasswordDigest::verify(
        QStringLiteral("1234"), digested.at(1).toObject().value(QLatin1String("password")).toString())));
    // Entries with nothing to digest come back unchanged.
    EXPECT_EQ(digested.at(2), users.at(2));
    EXPECT_EQ(digested.at(3), users.at(3));

    // The same download digested again gives the same texts: remembered cashiers compare them.
    EXPECT_EQ(runTask(PasswordDigest::digestUsers(users)), digested);
    // digest of one account gives the same text that digestUsers wrote for it.
    EXPECT_EQ(runTask(PasswordDigest::digest(QStringLiteral("admin123"), QStringLiteral("admin"))),
              adminDigest);
}

} // namespace
