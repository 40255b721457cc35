// A store file that cannot be opened: the window still comes up, says which file and why, and a
// retry opens it once the cause is gone. The process never ends over it.

#include "AppFixture.h"

#include "app/StoreProblemScreen.h"
#include "app/StoreProblemScreenState.h"
#include "data/PreferenceKeys.h"
#include "support/Await.h"

#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <unistd.h>

#include <functional>

namespace {

// How a shop's till can leave its store file unusable, and how it is mended.
struct Obstacle
{
    std::string name;
    // Makes the file at `path` unusable; false when this machine cannot (the case is skipped).
    std::function<bool(const QString &path)> put;
    std::function<void(const QString &path)> remove;
    QString reasonWord;  // a word of the reason shown
    QString screenAfter; // once mended
};

void PrintTo(const Obstacle &obstacle, std::ostream *os)
{
    *os << obstacle.name;
}

// A store with an address in it, closed again.
void makeStore(const QString &path)
{
    PreferencesStore store(path);
    runTask(store.set(PreferenceKeys::apiBaseUrl, QStringLiteral("http://127.0.0.1:9/api/")));
}

bool runs(const QString &program, const QStringList &arguments)
{
    return QProcess::execute(program, arguments) == 0;
}

// The lock another program (another instance, a backup tool) keeps on the file.
QString &lockHolder()
{
    static QString name = QStringLiteral("store-lock-holder");
    return name;
}

class StoreProblemTest : public AppFixture, public ::testing::WithParamInterface<Obstacle>
{
protected:
    QString text(const QString &name) const
    {
        auto *label = current() ? current()->findChild<QLabel *>(name) : nullptr;
        return label ? label->text() : QString();
    }

    // Runs the loop until `condition` holds or `seconds` have passed.
    static bool waitFor(const std::function<bool()> &condition, int seconds)
    {
        QDeadlineTimer deadline(seconds * 1000);
        while (!condition() && !deadline.hasExpired()) {
            QTest::qWait(10);
        }
        return condition();
    }
};

TEST_P(StoreProblemTest, showsTheFileAndTheReasonAndOpensItOnRetry)
{
    const Obstacle &obstacle = GetParam();
    const QString path = m_dir.file(QStringLiteral("till/prefs.sqlite"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    if (!obstacle.put(path)) {
        GTEST_SKIP() << "this machine cannot make the file unusable that way";
    }
    PreferencesStore::setInstanceFilePath(path);
    startApp();

    // The lock is waited for (10 s) on a worker: the loop turns all the while.
    ASSERT_TRUE(waitFor([&] { return currentName() == QStringLiteral("storeProblemScreen"); }, 30))
        << currentName().toStdString();
    obstacle.remove(path); // mended only after the screen is up, in every case
    EXPECT_FALSE(PreferencesStore::isInstanceOpen());
    EXPECT_EQ(text(QStringLiteral("storeProblemTitle")), StoreProblemScreenState::kTitle);
    EXPECT_TRUE(text(QStringLiteral("storeProblemFile")).contains(path));
    EXPECT_TRUE(text(QStringLiteral("storeProblemReason")).contains(obstacle.reasonWord))
        << text(QStringLiteral("storeProblemReason")).toStdString();
    EXPECT_FALSE(text(QStringLiteral("storeProblemDetail")).isEmpty());
    auto *retry = find<QPushButton>(QStringLiteral("retryButton"));
    ASSERT_NE(retry, nullptr);
    EXPECT_EQ(retry->text(), StoreProblemScreenState::kRetry);
    EXPECT_FALSE(m_log.lines().isEmpty());

    QTest::mouseClick(retry, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return currentName() == obstacle.screenAfter; }, 30))
        << currentName().toStdString();
    EXPECT_TRUE(PreferencesStore::isInstanceOpen());
    EXPECT_EQ(store().filePath(), path);
}

INSTANTIATE_TEST_SUITE_P(
    Obstacles, StoreProblemTest,
    ::testing::Values(
        Obstacle{"aFolderInItsPlace", [](const QString &path) { return QDir().mkpath(path); },
                 [](const QString &path) { QDir(path).removeRecursively(); },
                 QStringLiteral("مجلد"), QStringLiteral("setupScreen")},
        Obstacle{"aReadOnlyFile",
                 [](const QString &path) {
                     makeStore(path);
                     QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup);
                     // The owner's rights do not hold back the superuser; the immutable flag
                     // does, where the file system has it.
                     if (::geteuid() == 0 &&
                         !runs(QStringLiteral("chattr"), {QStringLiteral("+i"), path})) {
                         return false;
                     }
                     return !QFileInfo(path).isWritable();
                 },
                 [](const QString &path) {
                     if (::geteuid() == 0) {
                         runs(QStringLiteral("chattr"), {QStringLiteral("-i"), path});
                     }
                     QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
                 },
                 QStringLiteral("للقراءة فقط"), QStringLiteral("loginPage")},
        Obstacle{"aLockHeldByAnotherProgram",
                 [](const QString &path) {
                     makeStore(path);
                     QSqlDatabase holder =
                         QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), lockHolder());
                     holder.setDatabaseName(path);
                     return holder.open() &&
                            QSqlQuery(holder).exec(QStringLiteral("BEGIN EXCLUSIVE")) &&
                            QSqlQuery(holder).exec(
                                QStringLiteral("UPDATE installation SET revision = revision"));
                 },
                 [](const QString &) {
                     {
                         QSqlDatabase holder = QSqlDatabase::database(lockHolder(), false);
                         QSqlQuery(holder).exec(QStringLiteral("ROLLBACK"));
                         holder.close();
                     }
                     QSqlDatabase::removeDatabase(lockHolder());
                 },
                 QStringLiteral("مقفل"), QStringLiteral("loginPage")}),
    [](const ::testing::TestParamInfo<Obstacle> &info) { return info.param.name; });

} // namespace
