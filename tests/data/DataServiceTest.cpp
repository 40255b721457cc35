#include "DataFixture.h"

#include "data/CatalogueText.h"
#include "data/PreferenceKeys.h"
#include "net/HttpClient.h"
#include "store/PasswordDigest.h"

#include "support/Await.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <functional>

namespace {

using DataServiceTest = DataFixture;

const QStringList kDocuments{QStringLiteral("categories.json"), QStringLiteral("products.json"),
                             QStringLiteral("discounts.json"),
                             QStringLiteral("customers_debts.json"), QStringLiteral("users.json")};
const QStringList kKeys{PreferenceKeys::categories, PreferenceKeys::products,
                        PreferenceKeys::discounts, PreferenceKeys::customers};

TEST_F(DataServiceTest, baseAddressIsNormalisedAndReadAfterAReload)
{
    runTask(DataService::saveBaseUrl(QStringLiteral("  shop.local/pos/api ")));
    EXPECT_EQ(runTask(DataService::getBaseUrl()), QStringLiteral("http://shop.local/pos/api/"));

    runTask(DataService::saveBaseUrl(QStringLiteral("   ")));
    EXPECT_EQ(runTask(DataService::getBaseUrl()), QStringLiteral("http://shop.local/pos/api/"));

    // Another running instance changes the address; the next read sees it.
    PreferencesStore other(storeFile());
    runTask(other.set(PreferenceKeys::apiBaseUrl, QStringLiteral(" https://x/api/ ")));
    EXPECT_EQ(runTask(DataService::getBaseUrl()), QStringLiteral(" https://x/api/ "));
}

TEST_F(DataServiceTest, withoutAnAddressTheSyncAsksNothing)
{
    EXPECT_FALSE(runTask(DataService::syncData()));
    runTask(store().set(PreferenceKeys::apiBaseUrl, QString()));
    EXPECT_FALSE(runTask(DataService::syncData()));
    EXPECT_TRUE(m_server->requestLog().empty());
    EXPECT_TRUE(m_log.lines().isEmpty());
}

TEST_F(DataServiceTest, syncStoresTheFiveDocumentsTrimmed)
{
    useServer();
    m_server->setDataFile("discounts.json", "\n  [{\"code\":\"SAVE10\",\"percent\":10}]  \n\n");
    ASSERT_TRUE(runTask(DataService::syncData()));

    // One after the other, in this order, all with the same cache-busting value.
    QStringList documentRequests;
    for (const std::string &line : m_server->requestLog()) {
        documentRequests.append(QString::fromStdString(line));
    }
    ASSERT_EQ(documentRequests.size(), 5);
    const QString query = documentRequests.first().section(QLatin1Char('?'), 1);
    EXPECT_TRUE(query.startsWith(QLatin1String("v=")));
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(documentRequests[i],
                  QStringLiteral("GET /api/") + kDocuments[i] + QLatin1Char('?') + query);
    }

    for (int i = 0; i < kKeys.size(); ++i) {
        QFile file(QStringLiteral(STORE_SERVER_SAMPLE_DIR "/") + kDocuments[i]);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString expected = i == 2 ? QStringLiteral("[{\"code\":\"SAVE10\",\"percent\":10}]")
                                        : QString::fromUtf8(file.readAll()).trimmed();
        EXPECT_EQ(store().getString(kKeys[i]), expected) << kKeys[i].toStdString();
    }
    EXPECT_GE(runTask(DataService::getLocalProducts()).size(), 40);
    EXPECT_GE(runTask(DataService::getLocalCategories()).size(), 6);
    EXPECT_EQ(runTask(DataService::getLocalDiscounts()).size(), 1);
    EXPECT_FALSE(runTask(DataService::getLocalCustomers()).isEmpty());
    EXPECT_TRUE(m_log.lines().contains(QStringLiteral("تمت المزامنة بنجاح")));
}

TEST_F(DataServiceTest, usersAreStoredWithDigestsAndNoPasswordReachesDiskOrLog)
{
    useServer();
    const QByteArray password = QStringLiteral("كلمة-Sirr-9931").toUtf8();
    m_server->setDataFile("users.json",
                          "[{\"username\":\"huda\",\"password\":\"" + password.toStdString() +
                              "\",\"role\":\"cashier\",\"name\":\"هدى\",\"shift\":2}]");
    ASSERT_TRUE(runTask(DataService::syncData()));

    const QJsonArray users =
        QJsonDocument::fromJson(store().get(PreferenceKeys::users)->toUtf8()).array();
    ASSERT_EQ(users.size(), 1);
    const QJsonObject huda = users.at(0).toObject();
    EXPECT_EQ(huda.value(QLatin1String("name")).toString(), QStringLiteral("هدى"));
    EXPECT_EQ(huda.value(QLatin1String("shift")).toInt(), 2);
    const QString digest = huda.value(QLatin1String("password")).toString();
    EXPECT_TRUE(runTask(PasswordDigest::verify(QString::fromUtf8(password), digest)));

    // A second download of the unchanged password gives the same digest.
    ASSERT_TRUE(runTask(DataService::syncData()));
    EXPECT_EQ(store().get(PreferenceKeys::users),
              QString::fromUtf8(QJsonDocument(users).toJson(QJsonDocument::Compact)));

    // The raw bytes of every file of the store: main file, write-ahead log, shared memory.
    QDirIterator files(m_dir.path(), QDir::Files);
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        EXPECT_FALSE(bytes.contains(password)) << file.fileName().toStdString();
        EXPECT_FALSE(bytes.contains(QStringLiteral("كلمة-Sirr-9931").toUtf8()));
    }
    for (const QString &line : m_log.lines()) {
        EXPECT_FALSE(line.contains(QString::fromUtf8(password)));
        EXPECT_FALSE(line.contains(digest));
    }
}

TEST_F(DataServiceTest, aDocumentAnsweredWithAnErrorStatusKeepsItsKey)
{
    useServer();
    runTask(store().set(PreferenceKeys::users, QStringLiteral("[\"previous\"]")));
    runTask(store().set(PreferenceKeys::products, QStringLiteral("[\"stale\"]")));
    m_server->setFault("users.json", {404, 0, false, ""});
    EXPECT_TRUE(runTask(DataService::syncData()));
    EXPECT_EQ(store().get(PreferenceKeys::users), QStringLiteral("[\"previous\"]"));
    EXPECT_NE(store().get(PreferenceKeys::products), QStringLiteral("[\"stale\"]"));
}

struct BrokenDocument
{
    const char *document;
    storeserver::Fault fault;
};

void PrintTo(const BrokenDocument &c, std::ostream *os)
{
    *os << c.document;
}

class FailedSync : public DataFixture, public ::testing::WithParamInterface<BrokenDocument>
{
};

TEST_P(FailedSync, storesNothingAndAnswersFalse)
{
    useServer();
    for (const QString &key : kKeys) {
        runTask(store().setString(key, QStringLiteral("[\"cached\"]")));
    }
    m_server->setFault(GetParam().document, GetParam().fault);
    bool told = false;
    EXPECT_FALSE(runTask(DataService::syncData([&] { told = true; })));
    EXPECT_FALSE(told) << "lists said to be readable that were never stored";
    for (const QString &key : kKeys) {
        EXPECT_EQ(store().getString(key), QStringLiteral("[\"cached\"]")) << key.toStdString();
    }
    EXPECT_FALSE(store().contains(PreferenceKeys::users));
    ASSERT_FALSE(m_log.lines().isEmpty());
    EXPECT_TRUE(m_log.lines().last().startsWith(
        QStringLiteral("لا يوجد اتصال بالإنترنت، سيتم العمل بوضع الأوفلاين: ")));
}

INSTANTIATE_TEST_SUITE_P(
    DataService, FailedSync,
    ::testing::Values(BrokenDocument{"users.json", {0, 2000, false, ""}},    // time-out, last one
                      BrokenDocument{"products.json", {0, 2000, false, ""}}, // time-out, early one
                      BrokenDocument{"discounts.json", {0, 0, true, ""}}));  // dropped connection

// The new lists can be read from the moment the sync says so, before their commit to disk is
// awaited, so that a screen shows new prices while a large catalogue is still being written. The
// sync itself ends once they are on disk.
TEST_F(DataServiceTest, theNewListsAreReadableWhenTheSyncSaysSo)
{
    useServer();
    int told = 0;
    QHash<QString, std::optional<QByteArray>> readable;
    ASSERT_TRUE(runTask(DataService::syncData([&] {
        ++told;
        for (const QString &key : kKeys + QStringList{PreferenceKeys::users}) {
            readable.insert(key, store().getText(key));
        }
    })));
    EXPECT_EQ(told, 1);
    PreferencesStore onDisk(storeFile());
    for (const QString &key : kKeys + QStringList{PreferenceKeys::users}) {
        ASSERT_TRUE(readable.value(key)) << key.toStdString();
        EXPECT_EQ(readable.value(key), store().getText(key)) << key.toStdString();
        EXPECT_EQ(onDisk.getText(key), store().getText(key)) << key.toStdString();
    }
    EXPECT_GE(runTask(DataService::getLocalProducts()).size(), 40);
}

TEST_F(DataServiceTest, anUnreachableServerFailsTheSync)
{
    useServer();
    m_server->stop();
    EXPECT_FALSE(runTask(DataService::syncData()));
    EXPECT_FALSE(store().contains(PreferenceKeys::products));
}

TEST_F(DataServiceTest, bodiesAreDecodedByTheServedCharset)
{
    useServer();
    QFile file(QStringLiteral(STORE_SERVER_SAMPLE_DIR "/products.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();

    m_server->setFault("products.json", {0, 0, false, "application/json"});
    ASSERT_TRUE(runTask(DataService::syncData()));
    EXPECT_EQ(store().get(PreferenceKeys::products), QString::fromUtf8(bytes).trimmed());

    m_server->setFault("products.json", {0, 0, false, "text/plain"});
    ASSERT_TRUE(runTask(DataService::syncData()));
    EXPECT_EQ(store().get(PreferenceKeys::products), QString::fromLatin1(bytes).trimmed());
}

// An error page served with 200, or a cut-off body, must not replace the list the till sells from.
TEST_F(DataServiceTest, aServedValueThatIsNotAListLeavesTheCachedCopy)
{
    useServer();
    const QString cached = QStringLiteral(R"([{"id":1,"name":"شاي"}])");
    runTask(store().set(PreferenceKeys::products, cached));
    m_server->setDataFile("products.json", "{\"error\":\"maintenance\"}");
    m_server->setDataFile("users.json", "  not json at all ");
    ASSERT_TRUE(runTask(DataService::syncData()));
    EXPECT_EQ(store().get(PreferenceKeys::products), cached);
    EXPECT_FALSE(store().contains(PreferenceKeys::users));
    EXPECT_EQ(runTask(DataService::getLocalProducts()).size(), 1);
    const QString log = m_log.lines().join(QLatin1Char('\n'));
    EXPECT_TRUE(log.contains(QStringLiteral("products.json"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("users.json"))) << log.toStdString();

    // A cached value that is not a list still fails where it is read.
    runTask(store().set(PreferenceKeys::products, QStringLiteral(R"({"error":1})")));
    EXPECT_THROW(runTask(DataService::getLocalProducts()), PosError);
}

// The bytes stored for a body are those of the text decodeBody makes of it, trimmed, whatever
// way they are made; a UTF-8 body with nothing to trim is kept as it came, not copied.
TEST(CatalogueTextTest, storedBytesAreTheTrimmedDecodedText)
{
    struct Case
    {
        const char *name;
        QByteArray body;
        QByteArray contentType;
    };
    const QByteArray arabic = QStringLiteral("[\"شاي\"]").toUtf8();
    const QList<Case> cases{
        {"UTF-8 as it came", arabic, "application/json"},
        {"JSON spaces around", " \r\n\t" + arabic + "\n ", "application/json; charset=utf-8"},
        {"other spaces trimmed() takes", "\v\f" + arabic + "\xc2\xa0", "application/json"},
        {"a broken sequence", "[\"\xff\xfe\"]", "application/json"},
        {"Latin-1 without a charset", arabic, "text/plain"},
        {"another charset", "[\"\xe9\"]\n", "application/json; charset=iso-8859-1"},
        {"empty", "", "application/json"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(documentBytes(c.body, c.contentType),
                  decodeBody(c.body, c.contentType).trimmed().toUtf8());
    }
    EXPECT_EQ(documentBytes(arabic, "application/json").constData(), arabic.constData());
    EXPECT_EQ(documentDigest(arabic), documentDigest(QByteArray(arabic.constData())));
    EXPECT_NE(documentDigest(arabic), documentDigest(QByteArray(arabic + ' ')));
}

// A sync parses each new list once and hands its records to the first reader, but only while
// the store still holds the text they were parsed from.
TEST_F(DataServiceTest, theRecordsOfASyncGoToTheReaderOfThatTextOnly)
{
    useServer();
    ASSERT_TRUE(runTask(DataService::syncData()));
    const auto parsed = [](const QByteArray &text) {
        QList<QJsonObject> records;
        for (const QJsonValue &element : QJsonDocument::fromJson(text).array()) {
            records.append(element.toObject());
        }
        return records;
    };
    const QList<QJsonObject> served = parsed(*store().getText(PreferenceKeys::products));
    ASSERT_FALSE(served.isEmpty());
    EXPECT_EQ(runTask(DataService::getLocalRecords(PreferenceKeys::products)), served);
    EXPECT_EQ(runTask(DataService::getLocalRecords(PreferenceKeys::products)), served);

    // Another instance replaces the list after a sync; the reader gets the new list.
    m_server->setDataFile("categories.json", R"([{"id":"9","name":"new"}])");
    ASSERT_TRUE(runTask(DataService::syncData()));
    PreferencesStore other(storeFile());
    runTask(other.set(PreferenceKeys::categories, QStringLiteral(R"([{"id":"5"}])")));
    runTask(store().reload());
    const QList<QJsonObject> replaced{QJsonObject{{QStringLiteral("id"), QStringLiteral("5")}}};
    EXPECT_EQ(runTask(DataService::getLocalRecords(PreferenceKeys::categories)), replaced);
}

// A changed catalogue is read against the list the screen holds, so that one changed price does
// not cost a reading of every product; the sync itself keeps no list alive that no one holds.
TEST_F(DataServiceTest, aChangedCatalogueIsReadAgainstTheListStillHeld)
{
    useServer();
    ASSERT_TRUE(runTask(DataService::syncData()));
    const ProductList held = runTask(DataService::getLocalProducts());
    ASSERT_FALSE(held.isEmpty());

    QByteArray text = *store().getText(PreferenceKeys::products);
    const qsizetype price = text.indexOf("\"price\": ", text.size() / 2);
    ASSERT_GT(price, 0);
    text.insert(price + 9, '9');
    m_server->setDataFile("products.json", text.toStdString());
    ASSERT_TRUE(runTask(DataService::syncData()));
    ASSERT_EQ(store().getText(PreferenceKeys::products), text);
    ProductList changed = runTask(DataService::getLocalProducts());
    EXPECT_TRUE(changed.sharesSearchTablesWith(held));
    const ProductList whole = ProductList::parse(text);
    ASSERT_EQ(changed.size(), whole.size());
    for (qsizetype i = 0; i < whole.size(); ++i) {
        EXPECT_EQ(changed.at(i), whole.at(i)) << i;
    }

    // Nobody holds the list any more: the next change is read whole, and nothing kept it.
    const ProductList::Weak dropped = changed.weak();
    changed = ProductList();
    text.insert(price + 9, '8');
    m_server->setDataFile("products.json", text.toStdString());
    ASSERT_TRUE(runTask(DataService::syncData()));
    EXPECT_FALSE(dropped.lock());
    EXPECT_FALSE(runTask(DataService::getLocalProducts()).sharesSearchTablesWith(held));
}

TEST_F(DataServiceTest, neverDownloadedListsAreEmpty)
{
    EXPECT_TRUE(runTask(DataService::getLocalCategories()).isEmpty());
    EXPECT_TRUE(runTask(DataService::getLocalProducts()).isEmpty());
    EXPECT_TRUE(runTask(DataService::getLocalDiscounts()).isEmpty());
    EXPECT_TRUE(runTask(DataService::getLocalCustomers()).isEmpty());
}

// The sale screen reads its lists as records; a large list is parsed in pieces on all cores, which
// must read exactly as the whole list does, and fail where it fails.
TEST_F(DataServiceTest, recordsOfALargeListAreTheObjectsOfTheWholeList)
{
    QString text = QStringLiteral("[");
    for (int i = 0; text.size() < 1'200'000; ++i) {
        text += (i > 0 ? QStringLiteral(",") : QString()) + QStringLiteral(R"({"id":)") +
                QString::number(i) +
                QStringLiteral(R"(,"name":"شاي \"أخضر\", [كبير] {1}\\","opts":[{"n":"]"}]})");
        if (i % 1000 == 7) {
            text += QStringLiteral(R"(,"not an object",[1,2],null)");
        }
    }
    text += u']';
    runTask(store().set(PreferenceKeys::products, text));

    QList<QJsonObject> expected;
    for (const QJsonValue &element : QJsonDocument::fromJson(text.toUtf8()).array()) {
        if (element.isObject()) {
            expected.append(element.toObject());
        }
    }
    ASSERT_GT(expected.size(), 1000);
    EXPECT_EQ(runTask(DataService::getLocalRecords(PreferenceKeys::products)), expected);

    // Broken far from the start: the piece holding the fault fails, and so does the read.
    QString broken = text;
    broken.insert(broken.indexOf(QStringLiteral("},{"), broken.size() * 3 / 4) + 1, u',');
    runTask(store().set(PreferenceKeys::products, broken));
    EXPECT_THROW(runTask(DataService::getLocalRecords(PreferenceKeys::products)), PosError);

    runTask(store().set(PreferenceKeys::products, QStringLiteral(" [ ] ")));
    EXPECT_TRUE(runTask(DataService::getLocalRecords(PreferenceKeys::products)).isEmpty());
    runTask(store().set(PreferenceKeys::products, QStringLiteral(R"({"a":[]})")));
    EXPECT_THROW(runTask(DataService::getLocalRecords(PreferenceKeys::products)), PosError);
    EXPECT_TRUE(runTask(DataService::getLocalRecords(PreferenceKeys::customers)).isEmpty());
}

// --- Validators: documents the server has not changed are not downloaded again ---

// The If-None-Match sent for each of the five documents by the last sync ("" for none).
QStringList sentETags(LocalStoreServer &server, size_t since)
{
    QStringList etags;
    const auto validators = server->requestValidators();
    for (size_t i = since; i < validators.size(); ++i) {
        etags.append(QString::fromStdString(validators[i].first));
    }
    return etags;
}

// The revision the store file gives each key: it moves on with every write that reaches disk.
qint64 revisionOf(const QString &file, const QString &key)
{
    qint64 revision = -1;
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peek"));
        db.setDatabaseName(file);
        EXPECT_TRUE(db.open());
        QSqlQuery query(db);
        query.prepare(QStringLiteral("SELECT revision FROM preferences WHERE key = ?"));
        query.addBindValue(key);
        if (query.exec() && query.next()) {
            revision = query.value(0).toLongLong();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("peek"));
    return revision;
}

// Runs SQL on the store file through a connection of its own.
void onStoreFile(const QString &file, const QString &sql)
{
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("spoil"));
        db.setDatabaseName(file);
        EXPECT_TRUE(db.open());
        QSqlQuery query(db);
        EXPECT_TRUE(query.exec(sql)) << sql.toStdString();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("spoil"));
}

// The screen may show a sync's lists before their commit ends. A commit that fails puts the
// key's earlier value back, fails the sync, and leaves nothing that stops the next sync from
// downloading that document whole again.
TEST_F(DataServiceTest, aCommitThatFailsFailsTheSyncAndTheNextSyncStoresTheList)
{
    useServer();
    ASSERT_TRUE(runTask(DataService::syncData()));
    const std::optional<QByteArray> before = store().getText(PreferenceKeys::products);
    const std::optional<QByteArray> customersBefore = store().getText(PreferenceKeys::customers);
    const QByteArray changed = QByteArray(R"([{"id":1,"name":"شاي","price":750}])");
    m_server->setDataFile("products.json", changed.toStdString());
    m_server->setDataFile("customers_debts.json", R"([{"id":7,"name":"زبون","totalDebt":0}])");
    // The disk refuses the products' row, as a full or failing disk would.
    for (const char *event : {"INSERT", "UPDATE"}) {
        onStoreFile(storeFile(),
                    QStringLiteral("CREATE TRIGGER refuse_%1 BEFORE %1 ON preferences "
                                   "WHEN NEW.key = '%2' BEGIN SELECT RAISE(ABORT, 'disk refused'); "
                                   "END")
                        .arg(QLatin1String(event), PreferenceKeys::products.text()));
    }

    std::optional<QByteArray> shown;
    EXPECT_FALSE(
        runTask(DataService::syncData([&] { shown = store().getText(PreferenceKeys::products); })));
    // Said once the writes were under way; a commit that failed at once was undone by then.
    EXPECT_TRUE(shown);
    EXPECT_EQ(store().getText(PreferenceKeys::products), before);
    EXPECT_TRUE(m_log.lines().last().startsWith(
        QStringLiteral("لا يوجد اتصال بالإنترنت، سيتم العمل بوضع الأوفلاين: ")));
    // The other lists were committed all the same.
    EXPECT_NE(store().getText(PreferenceKeys::customers), customersBefore);
    EXPECT_EQ(PreferencesStore(storeFile()).getText(PreferenceKeys::customers),
              store().getText(PreferenceKeys::customers));

    for (const char *event : {"INSERT", "UPDATE"}) {
        onStoreFile(storeFile(),
                    QStringLiteral("DROP TRIGGER refuse_%1").arg(QLatin1String(event)));
    }
    ASSERT_TRUE(runTask(DataService::syncData()));
    EXPECT_EQ(store().getText(PreferenceKeys::products), changed);
    EXPECT_EQ(PreferencesStore(storeFile()).getText(PreferenceKeys::products), changed);
}

TEST_F(DataServiceTest, anUnchangedDocumentIsAnsweredNotModifiedAndKeepsItsStoredValue)
{
    useServer();
    m_server->setDataFile("products.json", R"([{"id":1,"name":"Tea","price":500}])");
    ASSERT_TRUE(runTask(DataService::syncData()));
    EXPECT_EQ(sentETags(m_server, 0), QStringList(5, QString()));
    QList<qint64> revisions;
    for (const QString &key : kKeys) {
        revisions.append(revisionOf(storeFile(), key));
    }
    const std::optional<QString> users = store().get(PreferenceKeys::users);

    // Every document comes back 304: nothing is written, and the sync still succeeds.
    const size_t before = m_server->requestLog().size();
    ASSERT_TRUE(runTask(DataService::syncData()));
    const QStringList etags = sentETags(m_server, before);
    ASSERT_EQ(etags.size(), 5);
    for (const QString &etag : etags) {
        EXPECT_TRUE(etag.startsWith(u'"')) << etag.toStdString();
    }
    EXPECT_NE(m_server->requestValidators().back().second, "");
    for (int i = 0; i < kKeys.size(); ++i) {
        EXPECT_EQ(revisionOf(storeFile(), kKeys[i]), revisions[i]) << kKeys[i].toStdString();
    }
    EXPECT_EQ(store().get(PreferenceKeys::products),
              QStringLiteral(R"([{"id":1,"name":"Tea","price":500}])"));
    EXPECT_EQ(store().get(PreferenceKeys::users), users);
    EXPECT_TRUE(m_log.lines().endsWith(QStringLiteral("تمت المزامنة بنجاح")));

    // One document changes on the server: it alone is downloaded and stored.
    m_server->setDataFile("products.json", R"([{"id":1,"name":"Tea","price":750}])");
    ASSERT_TRUE(runTask(DataService::syncData()));
    EXPECT_EQ(store().get(PreferenceKeys::products),
              QStringLiteral(R"([{"id":1,"name":"Tea","price":750}])"));
    EXPECT_NE(revisionOf(storeFile(), PreferenceKeys::products), revisions[1]);
    EXPECT_EQ(revisionOf(storeFile(), PreferenceKeys::categories), revisions[0]);
}

// A validator stands for the stored text of the last 200 reply. When the store no longer holds
// that text, a 304 would leave the key missing or wrong, so the document is asked for whole.
struct LostValueCase
{
    const char *label;
    std::function<void(PreferencesStore &store, const QString &file)> change;
};

void PrintTo(const LostValueCase &c, std::ostream *os)
{
    *os << c.label;
}

class ValidatorWithoutItsValue : public DataFixture,
                                 public ::testing::WithParamInterface<LostValueCase>
{
};

TEST_P(ValidatorWithoutItsValue, isNotSentAndTheDocumentIsStoredAgain)
{
    useServer();
    ASSERT_TRUE(runTask(DataService::syncData()));
    const std::optional<QString> served = store().get(PreferenceKeys::products);
    ASSERT_TRUE(served);

    GetParam().change(store(), storeFile());
    const size_t before = m_server->requestLog().size();
    ASSERT_TRUE(runTask(DataService::syncData()));
    const QStringList etags = sentETags(m_server, before);
    ASSERT_EQ(etags.size(), 5);
    EXPECT_EQ(etags[1], QString()) << "products";
    EXPECT_NE(etags[0], QString()) << "categories keep theirs";
    EXPECT_EQ(store().get(PreferenceKeys::products), served);
}

INSTANTIATE_TEST_SUITE_P(
    DataService, ValidatorWithoutItsValue,
    ::testing::Values(LostValueCase{"removed here",
                                    [](PreferencesStore &store, const QString &) {
                                        runTask(store.remove(PreferenceKeys::products));
                                    }},
                      LostValueCase{"replaced by another running instance",
                                    [](PreferencesStore &store, const QString &file) {
                                        PreferencesStore other(file);
                                        runTask(other.set(PreferenceKeys::products,
                                                          QStringLiteral("[]")));
                                        runTask(store.reload());
                                    }},
                      LostValueCase{"removed by another running instance",
                                    [](PreferencesStore &store, const QString &file) {
                                        PreferencesStore other(file);
                                        runTask(other.remove(PreferenceKeys::products));
                                        runTask(store.reload());
                                    }}));

TEST_F(DataServiceTest, aDocumentNeverStoredGetsNoValidator)
{
    useServer();
    m_server->setFault("users.json", {404, 0, false, ""});
    ASSERT_TRUE(runTask(DataService::syncData()));
    ASSERT_FALSE(store().contains(PreferenceKeys::users));

    m_server->clearFaults();
    const size_t before = m_server->requestLog().size();
    ASSERT_TRUE(runTask(DataService::syncData()));
    const QStringList etags = sentETags(m_server, before);
    ASSERT_EQ(etags.size(), 5);
    EXPECT_EQ(etags[4], QString());
    EXPECT_TRUE(store().contains(PreferenceKeys::users));
}

TEST_F(DataServiceTest, aFullDownloadOfTheStoredTextWritesNothing)
{
    // As after a restart with a store that kept no validators: the catalogue only.
    useServer();
    ASSERT_TRUE(runTask(DataService::syncData()));
    PreferencesStore::openInstanceAt(storeFile());
    runTask(store().remove(PreferenceKeys::catalogueValidators));
    const qint64 revision = revisionOf(storeFile(), PreferenceKeys::products);

    const size_t before = m_server->requestLog().size();
    ASSERT_TRUE(runTask(DataService::syncData()));
    EXPECT_EQ(sentETags(m_server, before), QStringList(5, QString()));
    EXPECT_EQ(revisionOf(storeFile(), PreferenceKeys::products), revision);
}

// A new process (the store opened afresh) sends the validators the last one kept, as long as the
// stored text is the one they describe.
TEST_F(DataServiceTest, validatorsOutliveTheProcessForTheTextTheyDescribe)
{
    useServer();
    ASSERT_TRUE(runTask(DataService::syncData()));
    ASSERT_TRUE(store().contains(PreferenceKeys::catalogueValidators));
    QStringList keys = kKeys;
    keys << PreferenceKeys::users << PreferenceKeys::catalogueValidators;
    QList<qint64> revisions;
    for (const QString &key : keys) {
        revisions.append(revisionOf(storeFile(), key));
    }

    PreferencesStore::openInstanceAt(storeFile());
    size_t before = m_server->requestLog().size();
    ASSERT_TRUE(runTask(DataService::syncData()));
    QStringList etags = sentETags(m_server, before);
    ASSERT_EQ(etags.size(), 5);
    for (const QString &etag : etags) {
        EXPECT_TRUE(etag.startsWith(u'"')) << etag.toStdString();
    }
    for (qsizetype i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(revisionOf(storeFile(), keys[i]), revisions[i]) << keys[i].toStdString();
    }

    // Between two runs another instance leaves a text of the same length but not the same: the
    // products are asked for whole and stored again, the other documents still answer 304.
    const QString served = *store().get(PreferenceKeys::products);
    {
        PreferencesStore other(storeFile());
        runTask(other.set(PreferenceKeys::products, served.chopped(1) + u' '));
    }
    PreferencesStore::openInstanceAt(storeFile());
    before = m_server->requestLog().size();
    ASSERT_TRUE(runTask(DataService::syncData()));
    etags = sentETags(m_server, before);
    ASSERT_EQ(etags.size(), 5);
    EXPECT_EQ(etags[1], QString());
    EXPECT_NE(etags[0], QString());
    EXPECT_NE(etags[4], QString());
    EXPECT_EQ(store().get(PreferenceKeys::products), served);
}

} // namespace
