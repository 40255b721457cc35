#include "SecurityFixture.h"

#include "app/LoginPageState.h"
#include "data/DataService.h"
#include "data/PreferenceKeys.h"
#include "support/Await.h"
#include "support/Try.h"

#include <QDirIterator>
#include <QFile>
#include <QSignalSpy>

namespace {

class PasswordsAtRest : public SecurityFixture
{
public:
    static QStringList samplePasswords()
    {
        QStringList passwords{kWrongPassword};
        for (const SampleAccount &account : accounts()) {
            passwords.append(account.password);
        }
        return passwords;
    }

    // The raw bytes of the store file, its write-ahead log and shared memory, and anything else
    // the store left in its folder.
    void expectNoneInStoreFiles(const QStringList &secrets)
    {
        QDirIterator files(m_dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        ASSERT_TRUE(files.hasNext());
        while (files.hasNext()) {
            QFile file(files.next());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
            const QByteArray bytes = file.readAll();
            for (const QString &secret : secrets) {
                for (const QByteArray &form : encodings(secret)) {
                    EXPECT_FALSE(bytes.contains(form))
                        << secret.toStdString() << " in " << file.fileName().toStdString();
                }
            }
        }
    }

    void expectNoneInOutput(const QStringList &secrets)
    {
        for (const QString &line : m_output.lines()) {
            for (const QString &secret : secrets) {
                EXPECT_FALSE(line.contains(secret)) << line.toStdString();
            }
        }
    }
};

// The application writes no crash report of its own (a crash leaves only what the operating
// system keeps), so the store's files and the process's output are all there is to search.
TEST_F(PasswordsAtRest, noPasswordReachesTheStoreFilesOrTheOutput)
{
    useServer();
    ASSERT_TRUE(runTask(DataService::syncData()));

    const SampleAccount &huda = accounts().at(1);
    {
        LoginPageState login;
        login.loadRememberedCashiers();
        TRY_VERIFY(!login.isLoading());

        login.setUsername(huda.username);
        login.setPassword(kWrongPassword);
        login.login();
        TRY_VERIFY(login.errorMessage() == LoginPageState::kWrongCredentials);

        QSignalSpy signedIn(&login, &LoginPageState::signedIn);
        login.setPassword(huda.password);
        login.setRememberMe(true);
        login.login();
        TRY_VERIFY(signedIn.count() == 1);
    }
    // The sale screen syncs again after a sign-in; the remembered card is read on the next visit.
    ASSERT_TRUE(runTask(DataService::syncData()));
    {
        LoginPageState login;
        login.loadRememberedCashiers();
        TRY_VERIFY(!login.isLoading());
        ASSERT_EQ(login.rememberedAccounts().size(), 1);
    }

    const QStringList digests = storedDigests();
    // Three accounts and the remembered one: without them the searches below prove nothing.
    ASSERT_EQ(digests.size(), 4);
    QStringList hashes;
    for (const QString &digest : digests) {
        ASSERT_TRUE(digest.startsWith(QLatin1String("$argon2id$"))) << digest.toStdString();
        // The hash alone, the last field of the digest, gives as much away as the whole.
        hashes.append(digest.section(QLatin1Char('$'), -1));
    }

    expectNoneInStoreFiles(samplePasswords());
    expectNoneInOutput(samplePasswords() + hashes);
}

// A users document that is not a list cannot have its passwords replaced; it must not reach
// the store as it was served either.
TEST_F(PasswordsAtRest, aUsersDocumentThatIsNotAListLeavesNoPasswordBehind)
{
    useServer();
    const QByteArray wrapped = "{\"users\":" + usersDocument() + "}";
    m_server->setDataFile("users.json", wrapped.toStdString());
    ASSERT_TRUE(runTask(DataService::syncData()));
    m_server->setDataFile("users.json", "[{\"username\":\"huda\",\"password\":\"" +
                                            accounts().at(1).password.toStdString() + "\"");
    ASSERT_TRUE(runTask(DataService::syncData()));

    expectNoneInStoreFiles(samplePasswords());
    expectNoneInOutput(samplePasswords());
}

} // namespace
