/*
 * Tests PreferencesStore, a store of typed values (string, string list, bool, double, text) kept
 * in an SQLite file. Asking for a value as another kind reads as absent. Each instance answers
 * from its own memory until reload. Writes and updateString read-modify-writes are checked while
 * two instances run them at once. Other tests cover the rights on the folder and files, and how
 * openRecovering sets a damaged file aside. The later tests cover the pieces from TextPieces that
 * texts of kPiecedTextBytes or more are cut into: a manifest row in preferences plus digest rows
 * in pieces. The last tests build files in the older schema by hand and check that they read and
 * take writes.
 */
#include "store/PreferencesStore.h"
#include "store/TextPieces.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include "support/Await.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <tuple>
#include <vector>

namespace {

// Every test has a fresh temporary folder. Each call to open makes a new instance on the same
// file, so instances share the file but not their memory.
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
    // Each setter returns a task; runTask drives it to the end before the next step.
    runTask(store->setString(QStringLiteral("text"), QStringLiteral("نص")));
    // The empty string inside the list must come back as an element, not be dropped.
    runTask(store->setStringList(QStringLiteral("list"), {QStringLiteral("a"), QString()}));
    runTask(store->setBool(QStringLiteral("flag"), false));
    // 1.1 has no exact binary form, so the exact equality below shows the double is stored without
    // loss.
    runTask(store->setDouble(QStringLiteral("scale"), 1.1));

    EXPECT_EQ(store->getString(QStringLiteral("text")), QStringLiteral("نص"));
    EXPECT_EQ(store->getStringList(QStringLiteral("list")),
              QStringList({QStringLiteral("a"), QString()}));
    EXPECT_EQ(store->getBool(QStringLiteral("flag")), false);
    EXPECT_EQ(store->getDouble(QStringLiteral("scale")), 1.1);

    // A getter of the wrong kind gives nullopt rather than converting the value, in every pairing
    // tried here.
    EXPECT_FALSE(store->getBool(QStringLiteral("text")).has_value());
    EXPECT_FALSE(store->getString(QStringLiteral("flag")).has_value());
    EXPECT_FALSE(store->getDouble(QStringLiteral("list")).has_value());
    EXPECT_FALSE(store->getStringList(QStringLiteral("scale")).has_value());
    EXPECT_FALSE(store->getString(QStringLiteral("missing")).has_value());

    runTask(store->remove(QStringLiteral("text")));
    // Removing a key that was never set is not an error.
    runTask(store->remove(QStringLiteral("never-set")));
    // The removal also shows in contains, not only in the getters.
    EXPECT_FALSE(store->contains(QStringLiteral("text")));
}

TEST_F(PreferencesStoreTest, valuesSurviveReopeningTheFile)
{
    {
        // The store is destroyed at the end of this block, so everything below is read back from
        // the file by a new instance.
        auto store = open();
        runTask(store->setString(QStringLiteral("api_base_url"), QStringLiteral("http://h/api/")));
        runTask(store->setStringList(QStringLiteral("default_printers"),
                                     {QStringLiteral("Kitchen"), QStringLiteral("Front")}));
        runTask(store->setBool(QStringLiteral("show_qr"), true));
        runTask(store->setDouble(QStringLiteral("ui_scale"), 0.8));
        // Set and then removed: the removal has to reach the file too, or reopening would bring
        // the key back.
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
        // The first instance is gone before the second opens, so the secret equal below can only
        // come from the file.
        first = open()->installationSecret();
    }
    // 32 bytes, the same length as the fixed secret in the digest tests.
    EXPECT_EQ(first.size(), 32);
    EXPECT_EQ(open()->installationSecret(), first);
    TempDir other;
    PreferencesStore elsewhere(other.file(QStringLiteral("prefs.sqlite")));
    // A store at another path gets its own secret.
    EXPECT_NE(elsewhere.installationSecret(), first);
}

TEST_F(PreferencesStoreTest, reloadShowsWhatAnotherInstanceCommitted)
{
    auto mine = open();
    auto theirs = open();
    runTask(mine->setString(QStringLiteral("kept"), QStringLiteral("mine")));
    runTask(mine->setString(QStringLiteral("removed"), QStringLiteral("soon gone")));
    // theirs was opened before mine wrote, so it sees those writes only after reload.
    runTask(theirs->reload());
    EXPECT_EQ(theirs->getString(QStringLiteral("kept")), QStringLiteral("mine"));

    runTask(theirs->setString(QStringLiteral("api_base_url"), QStringLiteral("http://new/")));
    runTask(theirs->remove(QStringLiteral("removed")));
    // Until it reloads, an instance answers from its own memory.
    EXPECT_FALSE(mine->getString(QStringLiteral("api_base_url")).has_value());
    // Still true here, because mine has not reloaded since theirs removed the key.
    EXPECT_TRUE(mine->contains(QStringLiteral("removed")));

    runTask(mine->reload());
    EXPECT_EQ(mine->getString(QStringLiteral("api_base_url")), QStringLiteral("http://new/"));
    // reload also drops keys that another instance removed, not only adds new ones.
    EXPECT_FALSE(mine->contains(QStringLiteral("removed")));
    // A key that nobody else touched keeps its value through the reload.
    EXPECT_EQ(mine->getString(QStringLiteral("kept")), QStringLiteral("mine"));
}

TEST_F(PreferencesStoreTest, aWriteAskedForAfterAReloadIsNotUndoneByIt)
{
    auto mine = open();
    auto theirs = open();
    // Puts "old" in the file, so mine's reload would fetch it.
    runTask(theirs->setString(QStringLiteral("current_cashier"), QStringLiteral("old")));

    // Both tasks exist before either is awaited, and the write is asked for second. The value in
    // memory and in the file must be "new", not the "old" that the reload reads.
    auto reload = mine->reload();
    auto write = mine->setString(QStringLiteral("current_cashier"), QStringLiteral("new"));
    runTask(std::move(reload));
    runTask(std::move(write));
    EXPECT_EQ(mine->getString(QStringLiteral("current_cashier")), QStringLiteral("new"));

    auto reopened = open();
    // A new instance confirms that the write reached the file, not only mine's memory.
    EXPECT_EQ(reopened->getString(QStringLiteral("current_cashier")), QStringLiteral("new"));
}

TEST_F(PreferencesStoreTest, concurrentReadModifyWritesOfTwoInstancesLoseNothing)
{
    auto first = open();
    auto second = open();
    // Builds an updater that parses the current value as a JSON array ("[]" when absent), appends
    // the item and returns the compact JSON.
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
    // 40 updates from each instance, 80 tasks in all, every one created before any is awaited.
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
    // 80 items means no update was lost: each transaction built on what the other had committed.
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
    // After reload, first's memory equals what a fresh instance reads from the file.
    EXPECT_EQ(first->getString(QStringLiteral("queue")),
              reader->getString(QStringLiteral("queue")));
}

TEST_F(PreferencesStoreTest, aFailingChangeCommitsNothing)
{
    auto store = open();
    // Seeds the key so the failed update has something to leave alone.
    runTask(store->setString(QStringLiteral("queue"), QStringLiteral("[1]")));
    EXPECT_THROW(
        runTask(store->updateString(QStringLiteral("queue"),
                                    [](const std::optional<QString> &) -> std::optional<QString> {
                                        // An updater that throws aborts the transaction, and the
                                        // StoreError reaches the caller through runTask.
                                        throw StoreError(QStringLiteral("broken queue"));
                                    })),
        StoreError);
    // Neither memory nor the file holds a partial write: a fresh instance still reads "[1]".
    EXPECT_EQ(store->getString(QStringLiteral("queue")), QStringLiteral("[1]"));
    EXPECT_EQ(open()->getString(QStringLiteral("queue")), QStringLiteral("[1]"));

    // Answering nothing leaves the key as it is.
    const auto unchanged =
        runTask(store->updateString(QStringLiteral("queue"), [](const std::optional<QString> &) {
            // A nullopt from the updater means no write; the task then returns the current value,
            // as the check below shows.
            return std::optional<QString>();
        }));
    EXPECT_EQ(unchanged, QStringLiteral("[1]"));
}

// The rights of a file or folder as chmod writes them (0700, 0644...).
int modeOf(const QString &path)
{
    // Zero-initialised stat record filled by the call below.
    struct stat status
    {
    };
    // -1 marks a path that stat cannot reach, so it never equals an expected mode.
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
        return -1;
    }
    // The 07777 mask keeps the permission, setuid, setgid and sticky bits and drops the file-type
    // bits. For example, a regular file with mode 0100600 gives 0600.
    return int(status.st_mode & 07777);
}

TEST_F(PreferencesStoreTest, aNewStoreIsTheUsersAloneFolderJournalAndAll)
{
    // The folder does not exist yet, as on a new till.
    const QString folder = m_dir.file(QStringLiteral("data/general-pos"));
    const QString path = folder + QStringLiteral("/prefs.sqlite");
    // With umask 022 a plain create would give 0755 folders and 0644 files, so 0700 and 0600 can
    // only come from the store itself. The previous umask is put back afterwards.
    const mode_t before = ::umask(022);
    {
        // The parent folders do not exist yet; the store has to create them.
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
    // Checked after the store is closed: the folder and the main file keep the tight rights.
    EXPECT_EQ(modeOf(folder), 0700);
    EXPECT_EQ(modeOf(path), 0600);
}

TEST_F(PreferencesStoreTest, aStoreLeftReadableByOthersIsTightenedWhenOpened)
{
    const QString folder = m_dir.file(QStringLiteral("old"));
    const QString path = folder + QStringLiteral("/prefs.sqlite");
    // The folder is made here, with ordinary rights, before the store ever opens.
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
    // Loosens the folder, the store and the leftover journal by hand, after the first store has
    // closed.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(journal.fileName()).constData(), 0666), 0);

    // Opening alone must tighten all of them; the only other call is a read.
    PreferencesStore store(path);
    EXPECT_EQ(store.getString(QStringLiteral("k")), QStringLiteral("v"));
    EXPECT_EQ(modeOf(folder), 0700);
    EXPECT_EQ(modeOf(path), 0600);
    EXPECT_EQ(modeOf(journal.fileName()), 0600);
    // The WAL is checked while this store is still open, so it exists and must have been created
    // with 0600.
    EXPECT_EQ(modeOf(path + QStringLiteral("-wal")), 0600);
}

TEST_F(PreferencesStoreTest, aFileThatCannotBeOpenedIsAnError)
{
    // A folder where the file should be.
    QDir(m_dir.path()).mkpath(QStringLiteral("taken.sqlite"));
    try {
        PreferencesStore store(m_dir.file(QStringLiteral("taken.sqlite")));
        // Reached only if the constructor did not throw.
        ADD_FAILURE() << "a folder opened as a store";
    } catch (const StoreError &error) {
        // The reason tells a folder in the file's place apart from other failures.
        EXPECT_EQ(error.reason(), StoreError::Reason::NotAFile);
    }

    QFile garbage(m_dir.file(QStringLiteral("garbage.sqlite")));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    // 4096 bytes of 'x' are no SQLite header, so the plain constructor must throw StoreError.
    garbage.write(QByteArray(4096, 'x'));
    garbage.close();
    EXPECT_THROW(PreferencesStore(m_dir.file(QStringLiteral("garbage.sqlite"))), StoreError);
}

// A store file spoilt in the ways a power cut, a full disk or a stray copy leave it.
struct Damage
{
    // Name shown for the test case and in failure output.
    const char *label;
    // Turns the bytes of a healthy store file into the damaged ones.
    std::function<QByteArray(const QByteArray &)> spoil;
};

// GoogleTest calls this to print the parameter, so failures show the label instead of raw bytes.
void PrintTo(const Damage &damage, std::ostream *os)
{
    *os << damage.label;
}

class DamagedStoreTest : public PreferencesStoreTest, public ::testing::WithParamInterface<Damage>
{
protected:
    // The one store path that every case damages and reopens.
    QString path() const { return m_dir.file(QStringLiteral("prefs.sqlite")); }

    // A healthy store with a catalogue large enough to span many pages, closed so that
    // everything is in the main file.
    QByteArray healthyBytes()
    {
        {
            // The 200000-character value makes the file span many pages, so partial damage can
            // leave the start intact.
            auto store = open();
            runTask(store->setString(QStringLiteral("pos_products"),
                                     QStringLiteral("[") + QString(200000, QLatin1Char('x')) +
                                         QStringLiteral("]")));
            runTask(
                store->setString(QStringLiteral("pending_orders"), QStringLiteral("[{\"id\":1}]")));
        }
        // Read only after the store has closed at the end of the block above.
        QFile file(path());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }
};

TEST_P(DamagedStoreTest, isKeptBesideUnderANewNameAndAFreshStoreTakesItsPlace)
{
    // Spoils a fresh healthy file's bytes with this case's damage.
    const QByteArray damaged = GetParam().spoil(healthyBytes());
    {
        QFile file(path());
        // Truncate first, so a shorter damaged file does not keep the healthy tail.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(damaged);
    }
    // Collects only log lines written from here on, so the count below covers only openRecovering.
    LogCapture log;

    // The plain constructor would throw on this file. openRecovering must set the file aside and
    // return a working store in its place.
    std::unique_ptr<PreferencesStore> store = PreferencesStore::openRecovering(path());

    // The fresh store works.
    EXPECT_FALSE(store->contains(QStringLiteral("pending_orders")));
    runTask(store->setString(QStringLiteral("api_base_url"), QStringLiteral("http://h/api/")));
    // A separate instance reads the value, showing the fresh store lives at the original path.
    EXPECT_EQ(PreferencesStore(path()).getString(QStringLiteral("api_base_url")),
              QStringLiteral("http://h/api/"));

    // The damaged bytes are untouched under the new name, next to the store.
    const QString kept = PreferencesStore::keptDamagedFile();
    ASSERT_FALSE(kept.isEmpty());
    EXPECT_EQ(QFileInfo(kept).absolutePath(), QFileInfo(path()).absolutePath());
    EXPECT_TRUE(QFileInfo(kept).fileName().startsWith(QStringLiteral("prefs.sqlite.damaged-")));
    QFile keptFile(kept);
    ASSERT_TRUE(keptFile.open(QIODevice::ReadOnly));
    // The kept file must hold the damaged bytes exactly as written, not a repaired copy.
    EXPECT_EQ(keptFile.readAll(), damaged);

    // Exactly one log line, and it names the kept file.
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines().at(0).contains(kept)) << log.lines().at(0).toStdString();
}

// Four damages: every byte replaced, the second half cut off, only the first 60 bytes kept, and
// scattered bytes overwritten after offset 8192.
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
                   // Every seventh byte from 8192 on gets the low byte of i*31. For example,
                   // 8192*31 = 253952 gives 0x00, and 8199*31 = 254169 gives 0xD9.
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
        // openRecovering on a missing file simply makes a new store.
        auto store = PreferencesStore::openRecovering(m_dir.file(QStringLiteral("prefs.sqlite")));
        runTask(store->setString(QStringLiteral("k"), QStringLiteral("v")));
    }
    // On a healthy file it returns the stored value, and nothing is set aside.
    EXPECT_EQ(PreferencesStore::openRecovering(m_dir.file(QStringLiteral("prefs.sqlite")))
                  ->getString(QStringLiteral("k")),
              QStringLiteral("v"));
    EXPECT_TRUE(PreferencesStore::keptDamagedFile().isEmpty());

    // A folder in the file's place is not damage: nothing to keep, the failure is reported.
    QDir(m_dir.path()).mkpath(QStringLiteral("taken.sqlite"));
    // A folder in the file's place still throws from openRecovering, as it does from the
    // constructor.
    EXPECT_THROW(PreferencesStore::openRecovering(m_dir.file(QStringLiteral("taken.sqlite"))),
                 StoreError);
    EXPECT_TRUE(QFileInfo(m_dir.file(QStringLiteral("taken.sqlite"))).isDir());
    // No entry in the temporary folder has "damaged" in its name, so nothing was moved aside.
    EXPECT_EQ(QDir(m_dir.path())
                  .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                  .filter(QStringLiteral("damaged")),
              QStringList());
    // Neither the healthy opens nor the failure wrote a log line.
    EXPECT_TRUE(log.lines().isEmpty());
}

// A text of catalogue size is kept as pieces; what follows checks what that must never change:
// the text reads back byte for byte, a small change rewrites a small part, and nothing of a key
// is left behind or read wrongly.

// A catalogue-like text of at least `size` bytes: Arabic names, prices and ids.
QByteArray catalogueText(qsizetype size, quint32 seed = 1)
{
    // Seeded, so the same seed and size always give the same bytes.
    QRandomGenerator random(seed);
    QByteArray text("[");
    text.reserve(size + 100);
    // Whole objects are appended until the size is reached, so the text can run past size by part
    // of one object, plus the closing ']'.
    for (int id = 1; text.size() < size; ++id) {
        if (id > 1) {
            text += ',';
        }
        // The second number in the name is below 1000. The price is 250 times a value in [1, 40),
        // so it lies between 250 and 9750.
        text += QStringLiteral(R"({"id":%1,"name":"شاي بالحليب %2","price":"%3"})")
                    .arg(id)
                    .arg(random.bounded(1000))
                    .arg(250 * random.bounded(1, 40))
                    .toUtf8();
    }
    text += ']';
    return text;
}

// The text with the first price at or after `at` moved by one digit.
QByteArray withPriceChanged(QByteArray text, qsizetype at)
{
    // 9 is the length of "price":" with both quotes, so price points at the first digit. The text
    // must hold a price after at.
    const qsizetype price = text.indexOf("\"price\":\"", at) + 9;
    // Changes the first digit and keeps the length. For example, "2500" becomes "3500" and "9750"
    // becomes "1750".
    text[price] = text[price] == '9' ? '1' : char(text[price] + 1);
    return text;
}

// The pieces of a text cover it in order, each the size the cut allows and with its digest.
void expectCovers(const QList<TextPiece> &pieces, const QByteArray &text)
{
    // offset runs through the text; each piece must begin where the one before it ended.
    qsizetype offset = 0;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const TextPiece &piece = pieces.at(i);
        // ASSERT stops only this helper, so one gap does not flood the output with follow-on
        // failures.
        ASSERT_EQ(piece.offset, offset) << "piece " << i;
        EXPECT_LE(piece.size, kMaxPieceBytes) << "piece " << i;
        if (i + 1 < pieces.size()) {
            // Only the last piece may be as small as the text leaves it; every earlier one must be
            // larger than kMinPieceBytes.
            EXPECT_GT(piece.size, kMinPieceBytes) << "piece " << i;
        }
        EXPECT_EQ(piece.digest, pieceDigest(QByteArrayView(text).sliced(offset, piece.size)));
        offset += piece.size;
    }
    // All the pieces together cover the whole text, with no bytes left over.
    EXPECT_EQ(offset, text.size());
}

QSet<QByteArray> digestSet(const QList<TextPiece> &pieces)
{
    // A piece repeated in the text counts once, just as it is stored once.
    QSet<QByteArray> digests;
    for (const TextPiece &piece : pieces) {
        digests.insert(piece.digest);
    }
    return digests;
}

bool samePieces(const QList<TextPiece> &a, const QList<TextPiece> &b)
{
    // The two-range form of std::equal returns false when the lists differ in length.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const TextPiece &x, const TextPiece &y) {
                          return x.offset == y.offset && x.size == y.size && x.digest == y.digest;
                      });
}

TEST(PreferencesStorePieces, cutsAreWhereTheBytesSayTheSameInEveryVersion)
{
    // Fixed bytes from splitmix64: the sizes below pin the gear table and the masks, which
    // every stored text's pieces depend on.
    QByteArray text(1 << 20, Qt::Uninitialized);
    // A fixed seed gives the same megabyte of bytes on every run and every machine.
    quint64 state = 42;
    for (char &byte : text) {
        state += 0x9e3779b97f4a7c15;
        quint64 z = state;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
        z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
        byte = char(z ^ (z >> 31));
    }
    // Cut over the whole text, with no earlier pieces.
    const QList<TextPiece> pieces = cutIntoPieces(text);
    expectCovers(pieces, text);
    QList<qsizetype> sizes;
    for (const TextPiece &piece : pieces) {
        sizes.append(piece.size);
    }
    // Fourteen sizes that add up to exactly 1048576, that is 1 << 20. Since expectCovers passes as
    // well, kMinPieceBytes lies below 21712 and kMaxPieceBytes is at least 115958.
    EXPECT_EQ(sizes, QList<qsizetype>({69786, 83513, 83393, 81245, 68393, 104406, 34589, 115958,
                                       94766, 83301, 92430, 79070, 21712, 36014}));
}

TEST(PreferencesStorePieces, aTextWithoutCutPointsIsCutAtTheMaximum)
{
    // A run of one byte gives no cut points, so the pieces fall at the maximum: 3 full pieces and
    // 5 bytes over.
    const QByteArray text(3 * kMaxPieceBytes + 5, 'x');
    const QList<TextPiece> pieces = cutIntoPieces(text);
    expectCovers(pieces, text);
    ASSERT_EQ(pieces.size(), 4);
    // The full pieces hold the same bytes, so they share one digest.
    EXPECT_EQ(pieces.at(0).digest, pieces.at(2).digest);
    EXPECT_EQ(pieces.at(3).size, 5);
    // An empty text has no pieces.
    EXPECT_TRUE(cutIntoPieces(QByteArray()).isEmpty());
    // A short text is one piece, even below kMinPieceBytes.
    EXPECT_EQ(cutIntoPieces(QByteArray(100, 'x')).size(), 1);
}

// An edit of a large text, and how many pieces it may bring that the text did not have.
struct TextEdit
{
    // Name shown for the test case and in failure output.
    const char *label;
    // Turns baseText into the edited text.
    std::function<QByteArray(const QByteArray &)> edit;
    // The largest count of digests the edit may add that the earlier text lacked; -1 sets no
    // bound.
    qsizetype newPieces;
};

void PrintTo(const TextEdit &edit, std::ostream *os)
{
    *os << edit.label;
}

const QByteArray &baseText()
{
    // Built once on first use, 3 MiB (3145728 bytes), and shared by every case of both suites that
    // use it.
    static const QByteArray text = catalogueText(3 << 20);
    return text;
}

const std::vector<TextEdit> &textEdits()
{
    // The same edits drive the cutting test and the stored-rows test below.
    static const std::vector<TextEdit> edits{
        {"unchanged", [](const QByteArray &text) { return text; }, 0},
        {"priceChangedInTheMiddle",
         [](const QByteArray &text) { return withPriceChanged(text, text.size() / 2); }, 2},
        {"twoPricesChangedFarApart",
         [](const QByteArray &text) {
             // Two changes, at a quarter and at three quarters, each allowed two new pieces.
             return withPriceChanged(withPriceChanged(text, text.size() / 4), text.size() / 4 * 3);
         },
         4},
        {"productInsertedInTheMiddle",
         [](const QByteArray &text) {
             // Inserts a whole object just before the first ",{" after the middle.
             const qsizetype at = text.indexOf(",{", text.size() / 2);
             return QByteArray(text).insert(
                 at, QStringLiteral(R"(,{"id":0,"name":"قهوة جديدة","price":"750"})").toUtf8());
         },
         2},
        {"productsDeletedInTheMiddle",
         [](const QByteArray &text) {
             const qsizetype at = text.indexOf(",{", text.size() / 2);
             // Deletes from that ",{" up to the first ",{" found at least 2000 bytes further on,
             // so only whole objects go.
             return QByteArray(text).remove(at, text.indexOf(",{", at + 2000) - at);
         },
         2},
        {"appendedAtTheEnd",
         [](const QByteArray &text) -> QByteArray {
             // Drops the closing ']' and appends one object and a new ']'.
             return text.chopped(1) + QStringLiteral(R"(,{"id":-1,"name":"ماء"}])").toUtf8();
         },
         2},
        // The whole earlier text is the beginning of the new one.
        {"grownAtTheEnd",
         [](const QByteArray &text) -> QByteArray { return text + text.left(50000); }, 2},
        {"insertedAtTheStart",
         [](const QByteArray &text) { return QByteArray(text).replace(0, 1, " ["); }, 2},
        {"lastBytesCut", [](const QByteArray &text) { return text.chopped(100); }, 1},
        {"shrunkToAThird", [](const QByteArray &text) { return text.left(text.size() / 3); }, 1},
        {"anotherText", [](const QByteArray &) { return catalogueText(2 << 20, 7); }, -1},
        {"emptied", [](const QByteArray &) { return QByteArray(); }, 0},
    };
    return edits;
}

class TextEditTest : public ::testing::TestWithParam<TextEdit>
{
};

// Cutting only around a change must give the pieces a cut of the whole text gives, or texts
// written here and read elsewhere would stop sharing pieces, or worse, lose bytes.
TEST_P(TextEditTest, cuttingAroundTheChangeGivesThePiecesOfTheWholeText)
{
    const QByteArray &before = baseText();
    // after is a copy; before is the shared static text.
    const QByteArray after = GetParam().edit(before);
    const QList<TextPiece> earlier = cutIntoPieces(before);
    const QList<TextPiece> whole = cutIntoPieces(after);
    // Given the old text and its pieces, the recut reuses what it can, yet must match a full cut
    // of the new text exactly.
    const QList<TextPiece> recut = recutIntoPieces(after, before, earlier);
    expectCovers(recut, after);
    EXPECT_TRUE(samePieces(recut, whole));
    if (GetParam().newPieces >= 0) {
        // Digests of the new cut that the old cut did not have must stay within the case's bound.
        EXPECT_LE(digestSet(whole).subtract(digestSet(earlier)).size(), GetParam().newPieces);
    }
}

INSTANTIATE_TEST_SUITE_P(PreferencesStore, TextEditTest, ::testing::ValuesIn(textEdits()),
                         [](const auto &info) { return std::string(info.param.label); });

// A store and a second, plain connection to its file that looks at the rows as they are.
class PreferencesStorePiecesTest : public PreferencesStoreTest
{
protected:
    // The same file the inherited open() uses, reached here by plain SQL connections.
    QString path() const { return m_dir.file(QStringLiteral("prefs.sqlite")); }

    // The catalogue under kKey and another large text beside it, under kOther.
    const QString kKey = QStringLiteral("pos_products");
    const QString kOther = QStringLiteral("pos_customers");
    // Built for each test: 2 MiB with seed 3, unlike baseText.
    const QByteArray kOtherText = catalogueText(2 << 20, 3);
    void storeTwoLargeTexts()
    {
        // The store closes when this function returns, so the rows are in the file before anything
        // looks at them.
        auto store = open();
        runTask(store->setText(kKey, baseText()));
        runTask(store->setText(kOther, kOtherText));
    }

    void onFile(const std::function<void(QSqlQuery &)> &work) const
    {
        // One fixed connection name; it is removed after each use, so calls cannot clash.
        const QString name = QStringLiteral("looking");
        {
            // The inner block destroys the connection and the query before removeDatabase, which
            // Qt requires so the connection is not still in use.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(path());
            ASSERT_TRUE(db.open());
            QSqlQuery query(db);
            // An ASSERT inside work ends only work, not the calling test.
            work(query);
        }
        QSqlDatabase::removeDatabase(name);
    }

    QString kindIn(const QString &key) const
    {
        // Stays empty when the key has no row.
        QString kind;
        onFile([&](QSqlQuery &query) {
            ASSERT_TRUE(
                query.prepare(QStringLiteral("SELECT kind FROM preferences WHERE key = ?")));
            query.addBindValue(key);
            ASSERT_TRUE(query.exec());
            if (query.next()) {
                kind = query.value(0).toString();
            }
        });
        return kind;
    }

    // The digests of the key's piece rows.
    QSet<QByteArray> pieceRows(const QString &key) const
    {
        QSet<QByteArray> digests;
        onFile([&](QSqlQuery &query) {
            // Piece rows are found by key, so one key's rows never count as another's.
            ASSERT_TRUE(query.prepare(QStringLiteral("SELECT digest FROM pieces WHERE key = ?")));
            query.addBindValue(key);
            ASSERT_TRUE(query.exec());
            while (query.next()) {
                digests.insert(query.value(0).toByteArray());
            }
        });
        return digests;
    }

    QByteArray manifestOf(const QString &key) const
    {
        QByteArray manifest;
        onFile([&](QSqlQuery &query) {
            // Casting to BLOB gives the manifest as raw bytes, however the row's value was stored.
            ASSERT_TRUE(query.prepare(
                QStringLiteral("SELECT CAST(value AS BLOB) FROM preferences WHERE key = ?")));
            query.addBindValue(key);
            ASSERT_TRUE(query.exec());
            if (query.next()) {
                manifest = query.value(0).toByteArray();
            }
        });
        return manifest;
    }
};

// A text and the kind of row it must be stored as.
struct LargeText
{
    // Name shown for the test case and in failure output.
    const char *label;
    // Makes the text to store.
    std::function<QByteArray()> make;
    // The kind column the row must hold after setText.
    const char *kind;
};

void PrintTo(const LargeText &text, std::ostream *os)
{
    *os << text.label;
}

class LargeTextTest : public PreferencesStorePiecesTest,
                      public ::testing::WithParamInterface<LargeText>
{
};

TEST_P(LargeTextTest, readsBackByteForByteAfterReopening)
{
    const QByteArray text = GetParam().make();
    {
        auto store = open();
        // Written by one instance and read back by another, after reopening.
        runTask(store->setText(QStringLiteral("pos_products"), text));
        // A short text beside it must stay a plain row.
        runTask(store->setText(QStringLiteral("small"), QByteArray("شاي")));
    }
    // Read straight from the file rather than through the store.
    EXPECT_EQ(kindIn(QStringLiteral("pos_products")), QLatin1String(GetParam().kind));
    auto store = open();
    EXPECT_EQ(store->getText(QStringLiteral("pos_products")), text);
    EXPECT_EQ(store->getString(QStringLiteral("small")), QStringLiteral("شاي"));
    // Distinct digests of the text's pieces, so repeats count once.
    const qsizetype distinct = digestSet(cutIntoPieces(text)).size();
    // A pieced text has one row per distinct digest; a text below kPiecedTextBytes has no piece
    // rows.
    EXPECT_EQ(pieceRows(QStringLiteral("pos_products")).size(),
              text.size() >= kPiecedTextBytes ? distinct : 0);
}

// The boundary cases show that a text of exactly kPiecedTextBytes is pieced and one byte fewer is
// not.
INSTANTIATE_TEST_SUITE_P(
    PreferencesStore, LargeTextTest,
    ::testing::Values(
        // Just under the size stays one row, which earlier versions read.
        LargeText{"justBelowThePiecedSize",
                  [] { return catalogueText(kPiecedTextBytes).left(kPiecedTextBytes - 1); },
                  "text"},
        LargeText{"atThePiecedSize",
                  [] { return catalogueText(kPiecedTextBytes).left(kPiecedTextBytes); }, "pieces"},
        LargeText{"catalogue", [] { return catalogueText(6 << 20); }, "pieces"},
        // The same piece at several places is one row, put back at each of them.
        LargeText{"repeatingItself", [] { return catalogueText(200 << 10).repeated(8); }, "pieces"},
        // Bytes a JSON text never holds, one of them throughout.
        LargeText{"zeroBytes", [] { return QByteArray(2 << 20, '\0'); }, "pieces"}),
    [](const auto &info) { return std::string(info.param.label); });

class LargeTextEditTest : public PreferencesStorePiecesTest,
                          public ::testing::WithParamInterface<TextEdit>
{
};

// The point of the pieces: a rewrite after a small change stores a small part of the text.
TEST_P(LargeTextEditTest, aRewriteStoresOnlyThePiecesThatChanged)
{
    const QByteArray before = baseText();
    const QByteArray after = GetParam().edit(before);
    const QString key = QStringLiteral("pos_products");
    {
        auto store = open();
        // The earlier text is written and the store closed before the edit.
        runTask(store->setText(key, before));
    }
    // Piece rows recorded from the file before the rewrite.
    const QSet<QByteArray> rowsBefore = pieceRows(key);
    {
        // Reopened, as a till does before its refresh; the edit is written by that instance.
        auto store = open();
        runTask(store->setText(key, after));
        // The same text written from scratch under another key gets the same pieces.
        runTask(store->setText(QStringLiteral("copy"), after));
    }
    const QSet<QByteArray> rowsAfter = pieceRows(key);
    auto store = open();
    EXPECT_EQ(store->getText(key), after);
    // Only pieced texts have a manifest and piece rows to compare; a text that shrank below the
    // size does not.
    if (after.size() >= kPiecedTextBytes) {
        EXPECT_EQ(manifestOf(key), manifestOf(QStringLiteral("copy")));
        EXPECT_EQ(rowsAfter, digestSet(cutIntoPieces(after))); // none left over
    }
    if (GetParam().newPieces >= 0) {
        // Rows the rewrite added must stay within the case's bound.
        EXPECT_LE(QSet<QByteArray>(rowsAfter).subtract(rowsBefore).size(), GetParam().newPieces);
    }
}

INSTANTIATE_TEST_SUITE_P(PreferencesStore, LargeTextEditTest, ::testing::ValuesIn(textEdits()),
                         [](const auto &info) { return std::string(info.param.label); });

// What a key turns into, and what it then reads as after reopening.
struct LeavingPieces
{
    const char *label;
    // Changes the key so that it is no longer a pieced text.
    std::function<void(PreferencesStore &, const QString &)> write;
    // Checks what the key reads as after reopening.
    std::function<void(const PreferencesStore &, const QString &)> expect;
};

void PrintTo(const LeavingPieces &leaving, std::ostream *os)
{
    *os << leaving.label;
}

class LeavingPiecesTest : public PreferencesStorePiecesTest,
                          public ::testing::WithParamInterface<LeavingPieces>
{
};

TEST_P(LeavingPiecesTest, leaveNoPieceRowsOfTheKeyAndTouchNoOtherKey)
{
    storeTwoLargeTexts();
    // The other key's rows are recorded so any change to them shows below.
    const QSet<QByteArray> otherRows = pieceRows(kOther);
    {
        auto store = open();
        // The store closes after the write, so the file checks see committed rows.
        GetParam().write(*store, kKey);
    }
    // Not one piece row of the key may remain, whatever it was turned into.
    EXPECT_TRUE(pieceRows(kKey).isEmpty());
    // The other pieced key keeps the same rows and reads back whole.
    EXPECT_EQ(pieceRows(kOther), otherRows);
    auto store = open();
    GetParam().expect(*store, kKey);
    EXPECT_EQ(store->getText(kOther), kOtherText);
}

INSTANTIATE_TEST_SUITE_P(
    PreferencesStore, LeavingPiecesTest,
    ::testing::Values(LeavingPieces{"shrunkBelowThePiecedSize",
                                    [](PreferencesStore &store, const QString &key) {
                                        // Two bytes, far below kPiecedTextBytes, so the row turns
                                        // back into plain text.
                                        runTask(store.setText(key, QByteArray("[]")));
                                    },
                                    [](const PreferencesStore &store, const QString &key) {
                                        EXPECT_EQ(store.getText(key), QByteArray("[]"));
                                    }},
                      LeavingPieces{"shrunkByAReadModifyWrite",
                                    [](PreferencesStore &store, const QString &key) {
                                        runTask(store.updateString(
                                            key, [](const std::optional<QString> &text) {
                                                // Takes the first 10 characters of the pieced text,
                                                // read as a string, through the read-modify-write
                                                // path.
                                                return std::optional(text->left(10));
                                            }));
                                    },
                                    [](const PreferencesStore &store, const QString &key) {
                                        EXPECT_EQ(store.getText(key), baseText().left(10));
                                    }},
                      LeavingPieces{"turnedIntoAnotherKind",
                                    [](PreferencesStore &store, const QString &key) {
                                        // The key becomes a bool, so its text and pieces must all
                                        // go.
                                        runTask(store.setBool(key, true));
                                    },
                                    [](const PreferencesStore &store, const QString &key) {
                                        EXPECT_EQ(store.getBool(key), true);
                                    }},
                      LeavingPieces{"removed",
                                    [](PreferencesStore &store, const QString &key) {
                                        // Removed outright: no row and no pieces.
                                        runTask(store.remove(key));
                                    },
                                    [](const PreferencesStore &store, const QString &key) {
                                        EXPECT_FALSE(store.contains(key));
                                    }}),
    [](const auto &info) { return std::string(info.param.label); });

// The offline queue grows past the pieced size when many orders wait; its read-modify-writes,
// from two instances at once, must lose none of them on the way in or out of pieces.
TEST_F(PreferencesStorePiecesTest, aQueueGrowingPastThePiecedSizeLosesNoOrder)
{
    // The same key name as in the permission test above.
    const QString key = QStringLiteral("pending_orders");
    // Sixty orders make one and a half times the pieced size, thirty three quarters of it.
    const QByteArray padding = catalogueText(kPiecedTextBytes / 40).replace('"', '\'');
    // Like the earlier appender, but each order is an object with an id and the padding.
    const auto append = [&padding](QString item) {
        return [item, padding](const std::optional<QString> &current) {
            QJsonArray list =
                QJsonDocument::fromJson(current.value_or(QStringLiteral("[]")).toUtf8()).array();
            list.append(QJsonObject{{QStringLiteral("id"), item},
                                    {QStringLiteral("notes"), QString::fromUtf8(padding)}});
            return std::optional(
                QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact)));
        };
    };
    auto first = open();
    auto second = open();
    std::vector<QCoro::Task<std::optional<QString>>> updates;
    // 30 updates from each instance, 60 in all, every one created before any is awaited.
    for (int i = 0; i < 30; ++i) {
        updates.push_back(first->updateString(key, append(QStringLiteral("a%1").arg(i))));
        updates.push_back(second->updateString(key, append(QStringLiteral("b%1").arg(i))));
    }
    for (auto &update : updates) {
        runTask(std::move(update));
    }
    // After 60 orders, at about one and a half times the size, the row is pieced.
    EXPECT_EQ(kindIn(key), QStringLiteral("pieces"));

    // Collects the ids of the orders; absent text gives an empty set.
    const auto ids = [](const std::optional<QString> &text) {
        QSet<QString> found;
        for (const QJsonValue &order :
             QJsonDocument::fromJson(text.value_or(QString()).toUtf8()).array()) {
            found.insert(order[QStringLiteral("id")].toString());
        }
        return found;
    };
    QSet<QString> expected;
    for (int i = 0; i < 30; ++i) {
        expected << QStringLiteral("a%1").arg(i) << QStringLiteral("b%1").arg(i);
    }
    // Every order from both instances is there, none lost or doubled.
    EXPECT_EQ(ids(open()->getString(key)), expected);
    // After reload, the first instance's memory matches the file.
    runTask(first->reload());
    EXPECT_EQ(first->getString(key), open()->getString(key));

    // Orders taken out again, one by one, down below the pieced size.
    for (int i = 0; i < 30; ++i) {
        // Removes a0 to a29 one at a time through the second instance; the 30 b orders remain,
        // about three quarters of the size.
        runTask(second->updateString(key, [i](const std::optional<QString> &current) {
            // The key holds a value at this point, so current can be used without a check.
            QJsonArray list = QJsonDocument::fromJson(current->toUtf8()).array();
            QJsonArray kept;
            for (const QJsonValue &order : list) {
                if (order[QStringLiteral("id")].toString() != QStringLiteral("a%1").arg(i)) {
                    kept.append(order);
                }
            }
            return std::optional(
                QString::fromUtf8(QJsonDocument(kept).toJson(QJsonDocument::Compact)));
        }));
    }
    // Back below the size, the row is plain text again and its piece rows are gone.
    EXPECT_EQ(kindIn(key), QStringLiteral("text"));
    EXPECT_TRUE(pieceRows(key).isEmpty());
    QSet<QString> left;
    for (int i = 0; i < 30; ++i) {
        left << QStringLiteral("b%1").arg(i);
    }
    EXPECT_EQ(ids(open()->getString(key)), left);
}

TEST_F(PreferencesStorePiecesTest, anotherInstanceSeesEachLargeWriteThroughReload)
{
    const QString key = QStringLiteral("pos_products");
    auto mine = open();
    auto theirs = open();
    const QByteArray first = baseText();
    // Two small successive changes to the price of one product each, so each write reuses most of
    // the pieces.
    const QByteArray second = withPriceChanged(first, first.size() / 2);
    const QByteArray third = withPriceChanged(second, second.size() / 3);

    // Writes alternate between the two instances, and the reader reloads after each one.
    runTask(mine->setText(key, first));
    runTask(theirs->reload());
    EXPECT_EQ(theirs->getText(key), first);
    runTask(mine->setText(key, second));
    runTask(theirs->reload());
    EXPECT_EQ(theirs->getText(key), second);
    runTask(theirs->setText(key, third));
    runTask(mine->reload());
    EXPECT_EQ(mine->getText(key), third);
    // Removing a pieced text must also show in the other instance after reload.
    runTask(mine->remove(key));
    runTask(theirs->reload());
    EXPECT_FALSE(theirs->contains(key));
}

// A pieced row spoilt on disk, by what the spoiling does to the file.
struct PieceDamage
{
    // Name shown for the test case and in failure output.
    const char *label;
    const char *sql; // ? is the damaged key
};

void PrintTo(const PieceDamage &damage, std::ostream *os)
{
    *os << damage.label;
}

class PieceDamageTest : public PreferencesStorePiecesTest,
                        public ::testing::WithParamInterface<PieceDamage>
{
};

TEST_P(PieceDamageTest, readsAsAbsentAndARewriteMendsIt)
{
    storeTwoLargeTexts();
    // Applies the damage through a plain connection, bypassing the store.
    onFile([&](QSqlQuery &query) {
        ASSERT_TRUE(query.prepare(QString::fromLatin1(GetParam().sql)));
        query.addBindValue(kKey);
        ASSERT_TRUE(query.exec()) << query.lastError().text().toStdString();
        // At least one row has to change, or the case would test nothing.
        ASSERT_GT(query.numRowsAffected(), 0);
    });
    {
        auto store = open();
        // A damaged pieced text reads as absent, never as wrong or partial bytes.
        EXPECT_FALSE(store->contains(kKey));
        // The other pieced key is not affected by the damage.
        EXPECT_EQ(store->getText(kOther), kOtherText);
        // A read-modify-write sees no text, as the queue would, and its write is whole again.
        const auto written =
            runTask(store->updateString(kKey, [](const std::optional<QString> &current) {
                // The updater sees no current value.
                EXPECT_FALSE(current.has_value());
                return std::optional(QString::fromUtf8(baseText()));
            }));
        // The read-modify-write returns the text it wrote.
        EXPECT_EQ(written->toUtf8(), baseText());
    }
    // A new instance reads the rewritten text whole.
    EXPECT_EQ(open()->getText(kKey), baseText());
    // After the rewrite the key's piece rows are exactly the pieces of the new text, so the
    // damaged rows are gone.
    EXPECT_EQ(pieceRows(kKey), digestSet(cutIntoPieces(baseText())));
}

// The damages change the manifest in preferences or the rows in pieces. Manifest edits use SQL
// substr, which counts from 1.
INSTANTIATE_TEST_SUITE_P(
    PreferencesStore, PieceDamageTest,
    ::testing::Values(
        PieceDamage{"manifestCut",
                    "UPDATE preferences SET value = substr(CAST(value AS BLOB), 1, 30) "
                    "WHERE key = ?"},
        PieceDamage{
            "manifestOfAnUnknownFormat",
            "UPDATE preferences SET value = CAST(x'09' || substr(CAST(value AS BLOB), 2) AS BLOB) "
            "WHERE key = ?"},
        PieceDamage{"manifestEmptied", "UPDATE preferences SET value = x'' WHERE key = ?"},
        // The size the manifest gives for the whole text no longer adds up.
        PieceDamage{
            "manifestSizeChanged",
            "UPDATE preferences SET value = CAST(substr(CAST(value AS BLOB), 1, 1) || "
            "x'0000000001000000' || substr(CAST(value AS BLOB), 10) AS BLOB) WHERE key = ?"},
        // The first two pieces' sizes swapped: the sizes still add up to the text's.
        PieceDamage{
            "pieceSizesSwapped",
            "UPDATE preferences SET value = CAST(substr(CAST(value AS BLOB), 1, 9) || "
            "substr(CAST(value AS BLOB), 30, 4) || substr(CAST(value AS BLOB), 14, 16) || "
            "substr(CAST(value AS BLOB), 10, 4) || substr(CAST(value AS BLOB), 34) AS BLOB) "
            "WHERE key = ?"},
        PieceDamage{
            "pieceMissing",
            "DELETE FROM pieces WHERE rowid = (SELECT min(rowid) FROM pieces WHERE key = ?)"},
        PieceDamage{"pieceBytesChanged",
                    "UPDATE pieces SET bytes = CAST(x'00' || substr(bytes, 2) AS BLOB) "
                    "WHERE rowid = (SELECT min(rowid) FROM pieces WHERE key = ?)"},
        PieceDamage{"pieceShortened",
                    "UPDATE pieces SET bytes = substr(bytes, 2) "
                    "WHERE rowid = (SELECT min(rowid) FROM pieces WHERE key = ?)"},
        PieceDamage{"pieceUnderAnotherKey",
                    "UPDATE pieces SET key = 'elsewhere' "
                    "WHERE rowid = (SELECT min(rowid) FROM pieces WHERE key = ?)"}),
    [](const auto &info) { return std::string(info.param.label); });

} // namespace

// Earlier versions kept every value as SQL text, written through Qt as UTF-16. Such a file must
// open and read the same, take new writes, and still read the way those versions read it.
TEST_F(PreferencesStoreTest, aStoreOfTextRowsFromEarlierVersionsReadsAndTakesWrites)
{
    // The store file the fixture's open() uses, filled here in the older schema before any store
    // opens it.
    const QString file = m_dir.file(QStringLiteral("prefs.sqlite"));
    const QString catalogue = QStringLiteral(R"([{"id":1,"name":"شاي","price":"1500"}])");
    // The same connection pattern as onFile, under its own connection name.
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
        // The older schema: every value in a TEXT column, and a one-row installation table.
        ASSERT_TRUE(query.exec(
            QStringLiteral("CREATE TABLE preferences (key TEXT PRIMARY KEY, kind TEXT NOT NULL, "
                           "value TEXT NOT NULL, revision INTEGER NOT NULL)")));
        ASSERT_TRUE(query.exec(
            QStringLiteral("CREATE TABLE installation (id INTEGER PRIMARY KEY CHECK (id = 1), "
                           "secret BLOB NOT NULL, revision INTEGER NOT NULL)")));
        // A 2-byte secret that the store must keep rather than replace with a new 32-byte one.
        ASSERT_TRUE(query.exec(QStringLiteral(
            "INSERT INTO installation (id, secret, revision) VALUES (1, x'0102', 5)")));
        // Values are bound as QString, so they are stored as SQL text.
        ASSERT_TRUE(query.prepare(QStringLiteral(
            "INSERT INTO preferences (key, kind, value, revision) VALUES (?, ?, ?, 1)")));
        // Covers each older kind: a catalogue, an empty string, a JSON list, the word true and a
        // decimal number.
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
        // The same row read as bytes comes back as the UTF-8 of the string.
        EXPECT_EQ(store->getText(QStringLiteral("products")), catalogue.toUtf8());
        EXPECT_EQ(store->getString(QStringLiteral("empty")), QString());
        // An empty string is a value that is present, not an absent key.
        EXPECT_TRUE(store->contains(QStringLiteral("empty")));
        EXPECT_EQ(store->getStringList(QStringLiteral("users")),
                  QStringList({QStringLiteral("أحمد"), QStringLiteral("b")}));
        EXPECT_EQ(store->getBool(QStringLiteral("flag")), true);
        EXPECT_EQ(store->getDouble(QStringLiteral("scale")), 1.25);
        // The old 2-byte secret comes back unchanged.
        EXPECT_EQ(store->installationSecret(), QByteArray("\x01\x02"));

        // A read-modify-write of a row in the earlier form, and a new text stored as bytes.
        const auto appended = runTask(store->updateString(
            QStringLiteral("products"),
            [](const std::optional<QString> &current) -> std::optional<QString> {
                // Drops the closing ']' and appends one object.
                return current->chopped(1) + u",{}]";
            }));
        EXPECT_EQ(appended, catalogue.chopped(1) + u",{}]");
        // A new text written as bytes.
        runTask(store->setText(QStringLiteral("customers"), QStringLiteral("[\"زبون\"]").toUtf8()));
    }

    // Reopened, and read as earlier versions read a value: as text.
    auto store = open();
    EXPECT_EQ(store->getString(QStringLiteral("products")), catalogue.chopped(1) + u",{}]");
    EXPECT_EQ(store->getString(QStringLiteral("customers")), QStringLiteral("[\"زبون\"]"));
    sql([&](QSqlQuery &query) {
        // A plain SQL read gives the bytes back as the same string, so text written as bytes still
        // reads as text.
        ASSERT_TRUE(
            query.exec(QStringLiteral("SELECT value FROM preferences WHERE key = 'customers'")));
        ASSERT_TRUE(query.next());
        EXPECT_EQ(query.value(0).toString(), QStringLiteral("[\"زبون\"]"));
        // The file keeps the pages it was made with; only a new file gets larger ones.
        ASSERT_TRUE(query.exec(QStringLiteral("PRAGMA page_size")));
        ASSERT_TRUE(query.next());
        // The older file keeps its 4096-byte pages.
        EXPECT_EQ(query.value(0).toInt(), 4096);
    });
    const QString fresh = m_dir.file(QStringLiteral("fresh.sqlite"));
    {
        // A file the store creates itself.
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
        // A file the store makes gets 32768-byte pages.
        EXPECT_EQ(query.value(0).toInt(), 32768);
    }
    // Removed after the connection above has gone out of scope.
    QSqlDatabase::removeDatabase(QStringLiteral("fresh"));
}

// An earlier version's catalogue of pieced size is one text row, in a file without the pieces
// table. It reads the same, and its next write, plain or read-modify-write, makes it pieces.
TEST_F(PreferencesStorePiecesTest, anEarlierVersionsLargeTextRowReadsAndIsPiecedWhenRewritten)
{
    // 3 MiB, well past the pieced size.
    const QByteArray catalogue = catalogueText(3 << 20);
    onFile([&](QSqlQuery &query) {
        ASSERT_TRUE(query.exec(
            QStringLiteral("CREATE TABLE preferences (key TEXT PRIMARY KEY, kind TEXT NOT NULL, "
                           "value TEXT NOT NULL, revision INTEGER NOT NULL)")));
        ASSERT_TRUE(query.exec(
            QStringLiteral("CREATE TABLE installation (id INTEGER PRIMARY KEY CHECK (id = 1), "
                           "secret BLOB NOT NULL, revision INTEGER NOT NULL)")));
        ASSERT_TRUE(query.exec(QStringLiteral(
            "INSERT INTO installation (id, secret, revision) VALUES (1, x'0102', 5)")));
        // Both rows use kind 'text' in the older schema, which has no pieces table.
        ASSERT_TRUE(query.prepare(QStringLiteral(
            "INSERT INTO preferences (key, kind, value, revision) VALUES (?, 'text', ?, 1)")));
        // The oldest versions bound the text as text, later ones as its bytes.
        for (const auto &[key, value] :
             {std::pair(QStringLiteral("as_text"), QVariant(QString::fromUtf8(catalogue))),
              std::pair(QStringLiteral("as_bytes"), QVariant(catalogue))}) {
            query.addBindValue(key);
            query.addBindValue(value);
            ASSERT_TRUE(query.exec());
        }
    });
    const QByteArray changed = withPriceChanged(catalogue, catalogue.size() / 2);
    // What the read-modify-write below should produce.
    const QByteArray appended = catalogue.chopped(1) + QByteArray(",{}]");
    {
        auto store = open();
        // Both ways of storing the text read back as the same bytes.
        EXPECT_EQ(store->getText(QStringLiteral("as_text")), catalogue);
        EXPECT_EQ(store->getText(QStringLiteral("as_bytes")), catalogue);
        // One key is rewritten with a plain write, the other with a read-modify-write.
        runTask(store->setText(QStringLiteral("as_text"), changed));
        runTask(store->updateString(
            QStringLiteral("as_bytes"),
            [](const std::optional<QString> &current) -> std::optional<QString> {
                return current->chopped(1) + u",{}]";
            }));
    }
    // Both rewrites turned the rows into pieces and created piece rows for them.
    for (const QString &key : {QStringLiteral("as_text"), QStringLiteral("as_bytes")}) {
        EXPECT_EQ(kindIn(key), QStringLiteral("pieces")) << key.toStdString();
        EXPECT_FALSE(pieceRows(key).isEmpty()) << key.toStdString();
    }
    auto store = open();
    // A new instance reads the new texts back exactly.
    EXPECT_EQ(store->getText(QStringLiteral("as_text")), changed);
    EXPECT_EQ(store->getText(QStringLiteral("as_bytes")), appended);
}
