#include "store/PreferencesStore.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include "support/Await.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <tuple>

namespace {

class PreferencesStoreTest : public ::testing::Test
{
protected:
    std::unique_ptr<PreferencesStore> open() const
    {
        return std::make_unique<PreferencesStore>(m_dir.file(QStringLiteral("prefs.sqlite")));
    }

    TempDir m_dir;
};

TEST_F(PreferencesStoreTest, eachKindReadsBackAndOtherKindsReadAsAbsent)
{
    auto store = open();
    runTask(store->setString(QStringLiteral("text"), QStringLiteral("نص")));
    runTask(store->setStringList(QStringLiteral("list"), {QStringLiteral("a"), QString()}));
    runTask(store->setBool(QStringLiteral("flag"), false));
    runTask(store->setDouble(QStringLiteral("scale"), 1.1));

    EXPECT_EQ(store->getString(QStringLiteral("text")), QStringLiteral("نص"));
    EXPECT_EQ(store->getStringList(QStringLiteral("list")),
              QStringList({QStringLiteral("a"), QString()}));
    EXPECT_EQ(store->getBool(QStringLiteral("flag")), false);
    EXPECT_EQ(store->getDouble(QStringLiteral("scale")), 1.1);

    EXPECT_FALSE(store->getBool(QStringLiteral("text")).has_value());
    EXPECT_FALSE(store->getString(QStringLiteral("flag")).has_value());
    EXPECT_FALSE(store->getDouble(QStringLiteral("list")).has_value());
    EXPECT_FALSE(store->getStringList(QStringLiteral("scale")).has_value());
    EXPECT_FALSE(store->getString(QStringLiteral("missing")).has_value());

    runTask(store->remove(QStringLiteral("text")));
    runTask(store->remove(QStringLiteral("never-set")));
    EXPECT_FALSE(store->contains(QStringLiteral("text")));
}

TEST_F(PreferencesStoreTest, valuesSurviveReopeningTheFile)
{
    {
        auto store = open();
        runTask(store->setString(QStringLiteral("api_base_url"), QStringLiteral("http://h/api/")));
        runTask(store->setStringList(QStringLiteral("default_printers"),
                                     {QStringLiteral("Kitchen"), QStringLiteral("Front")}));
        runTask(store->setBool(QStringLiteral("show_qr"), true));
        runTask(store->setDouble(QStringLiteral("ui_scale"), 0.8));
        runTask(store->setString(QStringLiteral("gone"), QStringLiteral("x")));
        runTask(store->remove(QStringLiteral("gone")));
    }
    auto reopened = open();
    EXPECT_EQ(reopened->getString(QStringLiteral("api_base_url")), QStringLiteral("http://h/api/"));
    EXPECT_EQ(reopened->getStringList(QStringLiteral("default_printers")),
              QStringList({QStringLiteral("Kitchen"), QStringLiteral("Front")}));
    EXPECT_EQ(reopened->getBool(QStringLiteral("show_qr")), true);
    EXPECT_EQ(reopened->getDouble(QStringLiteral("ui_scale")), 0.8);
    EXPECT_FALSE(reopened->contains(QStringLiteral("gone")));
}

TEST_F(PreferencesStoreTest, installationSecretIsRandomPerFileAndStable)
{
    QByteArray first;
    {
        first = open()->installationSecret();
    }
    EXPECT_EQ(first.size(), 32);
    EXPECT_EQ(open()->installationSecret(), first);
    TempDir other;
    PreferencesStore elsewhere(other.file(QStringLiteral("prefs.sqlite")));
    EXPECT_NE(elsewhere.installationSecret(), first);
}

TEST_F(PreferencesStoreTest, reloadShowsWhatAnotherInstanceCommitted)
{
    auto mine = open();
    auto theirs = open();
    runTask(mine->setString(QStringLiteral("kept"), QStringLiteral("mine")));
    runTask(mine->setString(QStringLiteral("removed"), QStringLiteral("soon gone")));
    runTask(theirs->reload());
    EXPECT_EQ(theirs->getString(QStringLiteral("kept")), QStringLiteral("mine"));

    runTask(theirs->setString(QStringLiteral("api_base_url"), QStringLiteral("http://new/")));
    runTask(theirs->remove(QStringLiteral("removed")));
    // Until it reloads, an instance answers from its own memory.
    EXPECT_FALSE(mine->getString(QStringLiteral("api_base_url")).has_value());
    EXPECT_TRUE(mine->contains(QStringLiteral("removed")));

    runTask(mine->reload());
    EXPECT_EQ(mine->getString(QStringLiteral("api_base_url")), QStringLiteral("http://new/"));
    EXPECT_FALSE(mine->contains(QStringLiteral("removed")));
    EXPECT_EQ(mine->getString(QStringLiteral("kept")), QStringLiteral("mine"));
}

TEST_F(PreferencesStoreTest, aWriteAskedForAfterAReloadIsNotUndoneByIt)
{
    auto mine = open();
    auto theirs = open();
    runTask(theirs->setString(QStringLiteral("current_cashier"), QStringLiteral("old")));

    auto reload = mine->reload();
    auto write = mine->setString(QStringLiteral("current_cashier"), QStringLiteral("new"));
    runTask(std::move(reload));
    runTask(std::move(write));
    EXPECT_EQ(mine->getString(QStringLiteral("current_cashier")), QStringLiteral("new"));

    auto reopened = open();
    EXPECT_EQ(reopened->getString(QStringLiteral("current_cashier")), QStringLiteral("new"));
}

TEST_F(PreferencesStoreTest, concurrentReadModifyWritesOfTwoInstancesLoseNothing)
{
    auto first = open();
    auto second = open();
    const auto append = [](QString item) {
        return [item](const std::optional<QString> &current) {
            QJsonArray list =
                QJsonDocument::fromJson(current.value_or(QStringLiteral("[]")).toUtf8()).array();
            list.append(item);
            return std::optional(
                QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact)));
        };
    };

    // Both instances have their own connection and worker thread, so their transactions really
    // run at the same time.
    std::vector<QCoro::Task<std::optional<QString>>> updates;
    for (int i = 0; i < 40; ++i) {
        updates.push_back(
            first->updateString(QStringLiteral("queue"), append(QStringLiteral("a%1").arg(i))));
        updates.push_back(
            second->updateString(QStringLiteral("queue"), append(QStringLiteral("b%1").arg(i))));
    }
    for (auto &update : updates) {
        runTask(std::move(update));
    }

    auto reader = open();
    const QJsonArray queue =
        QJsonDocument::fromJson(reader->getString(QStringLiteral("queue"))->toUtf8()).array();
    EXPECT_EQ(queue.size(), 80);
    // Each instance's own appends stay in the order it made them.
    int lastA = -1;
    for (const QJsonValue &item : queue) {
        const QString text = item.toString();
        if (text.startsWith(QLatin1Char('a'))) {
            EXPECT_EQ(text.mid(1).toInt(), lastA + 1);
            lastA = text.mid(1).toInt();
        }
    }
    // Memory follows the committed value.
    runTask(first->reload());
    EXPECT_EQ(first->getString(QStringLiteral("queue")),
              reader->getString(QStringLiteral("queue")));
}

TEST_F(PreferencesStoreTest, aFailingChangeCommitsNothing)
{
    auto store = open();
    runTask(store->setString(QStringLiteral("queue"), QStringLiteral("[1]")));
    EXPECT_THROW(
        runTask(store->updateString(QStringLiteral("queue"),
                                    [](const std::optional<QString> &) -> std::optional<QString> {
                                        throw StoreError(QStringLiteral("broken queue"));
                                    })),
        StoreError);
    EXPECT_EQ(store->getString(QStringLiteral("queue")), QStringLiteral("[1]"));
    EXPECT_EQ(open()->getString(QStringLiteral("queue")), QStringLiteral("[1]"));

    // Answering nothing leaves the key as it is.
    const auto unchanged =
        runTask(store->updateString(QStringLiteral("queue"), [](const std::optional<QString> &) {
            return std::optional<QString>();
        }));
    EXPECT_EQ(unchanged, QStringLiteral("[1]"));
}

// The rights of a file or folder as chmod writes them (0700, 0644...).
int modeOf(const QString &path)
{
    struct stat status
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
        return -1;
    }
    return int(status.st_mode & 07777);
}

TEST_F(PreferencesStoreTest, aNewStoreIsTheUsersAloneFolderJournalAndAll)
{
    // The folder does not exist yet, as on a new till.
    const QString folder = m_dir.file(QStringLiteral("data/general-pos"));
    const QString path = folder + QStringLiteral("/prefs.sqlite");
    const mode_t before = ::umask(022);
    {
        PreferencesStore store(path);
        runTask(store.setString(QStringLiteral("pending_orders"), QStringLiteral("[{\"id\":1}]")));
        // While it is open the write-ahead log and the shared memory are there too.
        const QStringList files{path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm")};
        for (const QString &file : files) {
            ASSERT_TRUE(QFileInfo::exists(file)) << file.toStdString();
            EXPECT_EQ(modeOf(file), 0600) << file.toStdString();
        }
    }
    ::umask(before);
    EXPECT_EQ(modeOf(folder), 0700);
    EXPECT_EQ(modeOf(path), 0600);
}

TEST_F(PreferencesStoreTest, aStoreLeftReadableByOthersIsTightenedWhenOpened)
{
    const QString folder = m_dir.file(QStringLiteral("old"));
    const QString path = folder + QStringLiteral("/prefs.sqlite");
    ASSERT_TRUE(QDir().mkpath(folder));
    {
        PreferencesStore store(path);
        runTask(store.setString(QStringLiteral("k"), QStringLiteral("v")));
    }
    // As an earlier version left it: a world-readable file in a world-readable folder, and a
    // journal of a crashed run beside it.
    QFile journal(path + QStringLiteral("-journal"));
    ASSERT_TRUE(journal.open(QIODevice::WriteOnly));
    journal.close();
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(journal.fileName()).constData(), 0666), 0);

    PreferencesStore store(path);
    EXPECT_EQ(store.getString(QStringLiteral("k")), QStringLiteral("v"));
    EXPECT_EQ(modeOf(folder), 0700);
    EXPECT_EQ(modeOf(path), 0600);
    EXPECT_EQ(modeOf(journal.fileName()), 0600);
    EXPECT_EQ(modeOf(path + QStringLiteral("-wal")), 0600);
}

TEST_F(PreferencesStoreTest, aFileThatCannotBeOpenedIsAnError)
{
    // A folder where the file should be.
    QDir(m_dir.path()).mkpath(QStringLiteral("taken.sqlite"));
    try {
        PreferencesStore store(m_dir.file(QStringLiteral("taken.sqlite")));
        ADD_FAILURE() << "a folder opened as a store";
    } catch (const StoreError &error) {
        EXPECT_EQ(error.reason(), StoreError::Reason::NotAFile);
    }

    QFile garbage(m_dir.file(QStringLiteral("garbage.sqlite")));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(4096, 'x'));
    garbage.close();
    EXPECT_THROW(PreferencesStore(m_dir.file(QStringLiteral("garbage.sqlite"))), StoreError);
}

// A store file spoilt in the ways a power cut, a full disk or a stray copy leave it.
struct Damage
{
    const char *label;
    // Turns the bytes of a healthy store file into the damaged ones.
    std::function<QByteArray(const QByteArray &)> spoil;
};

void PrintTo(const Damage &damage, std::ostream *os)
{
    *os << damage.label;
}

class DamagedStoreTest : public PreferencesStoreTest, public ::testing::WithParamInterface<Damage>
{
protected:
    QString path() const { return m_dir.file(QStringLiteral("prefs.sqlite")); }

    // A healthy store with a catalogue large enough to span many pages, closed so that
    // everything is in the main file.
    QByteArray healthyBytes()
    {
        {
            auto store = open();
            runTask(store->setString(QStringLiteral("pos_products"),
                                     QStringLiteral("[") + QString(200000, QLatin1Char('x')) +
                                         QStringLiteral("]")));
            runTask(
                store->setString(QStringLiteral("pending_orders"), QStringLiteral("[{\"id\":1}]")));
        }
        QFile file(path());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }
};

TEST_P(DamagedStoreTest, isKeptBesideUnderANewNameAndAFreshStoreTakesItsPlace)
{
    const QByteArray damaged = GetParam().spoil(healthyBytes());
    {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(damaged);
    }
    LogCapture log;

    std::unique_ptr<PreferencesStore> store = PreferencesStore::openRecovering(path());

    // The fresh store works.
    EXPECT_FALSE(store->contains(QStringLiteral("pending_orders")));
    runTask(store->setString(QStringLiteral("api_base_url"), QStringLiteral("http://h/api/")));
    EXPECT_EQ(PreferencesStore(path()).getString(QStringLiteral("api_base_url")),
              QStringLiteral("http://h/api/"));

    // The damaged bytes are untouched under the new name, next to the store.
    const QString kept = PreferencesStore::keptDamagedFile();
    ASSERT_FALSE(kept.isEmpty());
    EXPECT_EQ(QFileInfo(kept).absolutePath(), QFileInfo(path()).absolutePath());
    EXPECT_TRUE(QFileInfo(kept).fileName().startsWith(QStringLiteral("prefs.sqlite.damaged-")));
    QFile keptFile(kept);
    ASSERT_TRUE(keptFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(keptFile.readAll(), damaged);

    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines().at(0).contains(kept)) << log.lines().at(0).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Damages, DamagedStoreTest,
    ::testing::Values(
        Damage{"garbage",
               [](const QByteArray &healthy) { return QByteArray(healthy.size(), '\x5a'); }},
        Damage{"truncatedToHalf",
               [](const QByteArray &healthy) { return healthy.left(healthy.size() / 2); }},
        Damage{"truncatedInsideTheHeader",
               [](const QByteArray &healthy) { return healthy.left(60); }},
        Damage{"pagesOverwritten",
               [](const QByteArray &healthy) {
                   // The header survives; the pages after the first two are scribbled over.
                   QByteArray bytes = healthy;
                   for (qsizetype i = 8192; i < bytes.size(); i += 7) {
                       bytes[i] = char(i * 31);
                   }
                   return bytes;
               }}),
    [](const auto &info) { return std::string(info.param.label); });

TEST_F(PreferencesStoreTest, aHealthyOrUnopenableFileIsNeverMovedAside)
{
    LogCapture log;
    {
        auto store = PreferencesStore::openRecovering(m_dir.file(QStringLiteral("prefs.sqlite")));
        runTask(store->setString(QStringLiteral("k"), QStringLiteral("v")));
    }
    EXPECT_EQ(PreferencesStore::openRecovering(m_dir.file(QStringLiteral("prefs.sqlite")))
                  ->getString(QStringLiteral("k")),
              QStringLiteral("v"));
    EXPECT_TRUE(PreferencesStore::keptDamagedFile().isEmpty());

    // A folder in the file's place is not damage: nothing to keep, the failure is reported.
    QDir(m_dir.path()).mkpath(QStringLiteral("taken.sqlite"));
    EXPECT_THROW(PreferencesStore::openRecovering(m_dir.file(QStringLiteral("taken.sqlite"))),
                 StoreError);
    EXPECT_TRUE(QFileInfo(m_dir.file(QStringLiteral("taken.sqlite"))).isDir());
    EXPECT_EQ(QDir(m_dir.path())
                  .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                  .filter(QStringLiteral("damaged")),
              QStringList());
    EXPECT_TRUE(log.lines().isEmpty());
}

} // namespace

// Earlier versions kept every value as SQL text, written through Qt as UTF-16. Such a file must
// open and read the same, take new writes, and still read the way those versions read it.
TEST_F(PreferencesStoreTest, aStoreOfTextRowsFromEarlierVersionsReadsAndTakesWrites)
{
    const QString file = m_dir.file(QStringLiteral("prefs.sqlite"));
    const QString catalogue = QStringLiteral(R"([{"id":1,"name":"شاي","price":"1500"}])");
    const auto sql = [&](const std::function<void(QSqlQuery &)> &work) {
        const QString name = QStringLiteral("earlier-version");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(file);
            ASSERT_TRUE(db.open());
            QSqlQuery query(db);
            work(query);
        }
        QSqlDatabase::removeDatabase(name);
    };
    sql([&](QSqlQuery &query) {
        ASSERT_TRUE(query.exec(
            QStringLiteral("CREATE TABLE preferences (key TEXT PRIMARY KEY, kind TEXT NOT NULL, "
                           "value TEXT NOT NULL, revision INTEGER NOT NULL)")));
        ASSERT_TRUE(query.exec(
            QStringLiteral("CREATE TABLE installation (id INTEGER PRIMARY KEY CHECK (id = 1), "
                           "secret BLOB NOT NULL, revision INTEGER NOT NULL)")));
        ASSERT_TRUE(query.exec(QStringLiteral(
            "INSERT INTO installation (id, secret, revision) VALUES (1, x'0102', 5)")));
        ASSERT_TRUE(query.prepare(QStringLiteral(
            "INSERT INTO preferences (key, kind, value, revision) VALUES (?, ?, ?, 1)")));
        for (const auto &[key, kind, value] :
             {std::tuple(QStringLiteral("products"), QStringLiteral("text"), catalogue),
              std::tuple(QStringLiteral("empty"), QStringLiteral("text"), QStringLiteral("")),
              std::tuple(QStringLiteral("users"), QStringLiteral("list"),
                         QStringLiteral(R"(["أحمد","b"])")),
              std::tuple(QStringLiteral("flag"), QStringLiteral("bool"), QStringLiteral("true")),
              std::tuple(QStringLiteral("scale"), QStringLiteral("double"),
                         QStringLiteral("1.25"))}) {
            query.addBindValue(key);
            query.addBindValue(kind);
            query.addBindValue(value);
            ASSERT_TRUE(query.exec());
        }
    });

    {
        auto store = open();
        EXPECT_EQ(store->getString(QStringLiteral("products")), catalogue);
        EXPECT_EQ(store->getText(QStringLiteral("products")), catalogue.toUtf8());
        EXPECT_EQ(store->getString(QStringLiteral("empty")), QString());
        EXPECT_TRUE(store->contains(QStringLiteral("empty")));
        EXPECT_EQ(store->getStringList(QStringLiteral("users")),
                  QStringList({QStringLiteral("أحمد"), QStringLiteral("b")}));
        EXPECT_EQ(store->getBool(QStringLiteral("flag")), true);
        EXPECT_EQ(store->getDouble(QStringLiteral("scale")), 1.25);
        EXPECT_EQ(store->installationSecret(), QByteArray("\x01\x02"));

        // A read-modify-write of a row in the earlier form, and a new text stored as bytes.
        const auto appended = runTask(store->updateString(
            QStringLiteral("products"),
            [](const std::optional<QString> &current) -> std::optional<QString> {
                return current->chopped(1) + u",{}]";
            }));
        EXPECT_EQ(appended, catalogue.chopped(1) + u",{}]");
        runTask(store->setText(QStringLiteral("customers"), QStringLiteral("[\"زبون\"]").toUtf8()));
    }

    // Reopened, and read as earlier versions read a value: as text.
    auto store = open();
    EXPECT_EQ(store->getString(QStringLiteral("products")), catalogue.chopped(1) + u",{}]");
    EXPECT_EQ(store->getString(QStringLiteral("customers")), QStringLiteral("[\"زبون\"]"));
    sql([&](QSqlQuery &query) {
        ASSERT_TRUE(
            query.exec(QStringLiteral("SELECT value FROM preferences WHERE key = 'customers'")));
        ASSERT_TRUE(query.next());
        EXPECT_EQ(query.value(0).toString(), QStringLiteral("[\"زبون\"]"));
        // The file keeps the pages it was made with; only a new file gets larger ones.
        ASSERT_TRUE(query.exec(QStringLiteral("PRAGMA page_size")));
        ASSERT_TRUE(query.next());
        EXPECT_EQ(query.value(0).toInt(), 4096);
    });
    const QString fresh = m_dir.file(QStringLiteral("fresh.sqlite"));
    {
        PreferencesStore made(fresh);
        runTask(made.setText(QStringLiteral("products"), catalogue.toUtf8()));
    }
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fresh"));
        db.setDatabaseName(fresh);
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        ASSERT_TRUE(query.exec(QStringLiteral("PRAGMA page_size")));
        ASSERT_TRUE(query.next());
        EXPECT_EQ(query.value(0).toInt(), 32768);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fresh"));
}
