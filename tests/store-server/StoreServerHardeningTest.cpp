// The reference store server against a careless set-up and an unfriendly client: what it serves
// from a working folder, what orders it takes, what pos_orders.json lists, what it keeps per
// request, and (the built program as a child process, probed over loopback only) its limits on
// bodies, headers, slow clients and connections, its default database and the addresses it
// prints.
#include "ServerProbe.h"
#include "ServerTestSupport.h"
#include "StoreServer.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkInterface>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <httplib.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using storeserver::StoreServer;

namespace {

const char *const kDocuments[] = {"categories.json", "products.json", "discounts.json",
                                  "customers_debts.json", "users.json"};

std::unique_ptr<httplib::Client> clientFor(int port)
{
    auto client = std::make_unique<httplib::Client>("127.0.0.1", port);
    client->set_connection_timeout(10, 0);
    client->set_read_timeout(60, 0);
    client->set_url_encode(false);
    return client;
}

StoreServer::Options optionsFor(const QString &dataDir, const QString &dbPath = {})
{
    StoreServer::Options options;
    options.dataDir = dataDir.toStdString();
    options.dbPath = dbPath.toStdString();
    return options;
}

// {"a":{"a":...{"id":1}...}}: `depth` levels of objects, the innermost holding the id; the
// outermost holds the id too, so that the order is usable whatever its depth.
std::string nestedOrder(int depth)
{
    std::string text = R"({"id":1,"a":)";
    for (int i = 2; i < depth; ++i)
        text += R"({"a":)";
    text += depth > 1 ? "{}" : "null";
    for (int i = 2; i < depth; ++i)
        text += '}';
    return text + '}';
}

// ---------------------------------------------------------------------------------------------
// What the data folder hands out

TEST(StoreServerServedFiles, OnlyTheDocumentsAndPicturesOfAWorkingFolder)
{
    // A data folder that is also a working folder, with the order database inside it.
    TempDir dir;
    const QString data = dir.file(QStringLiteral("data"));
    QDir(dir.path()).mkpath(QStringLiteral("data/uploads/products"));
    QDir(dir.path()).mkpath(QStringLiteral("data/.git"));
    for (const char *document : kDocuments)
        writeFile(data + u'/' + QString::fromUtf8(document), QByteArray("[] ") + document);
    writeFile(data + QStringLiteral("/uploads/products/p01.png"), "picture");
    writeFile(data + QStringLiteral("/uploads/products/p02.JPG"), "picture");
    const char *secrets[] = {
        "users.json~",         "users.json.bak",
        "#users.json#",        ".users.json.swp",
        ".git/config",         ".env",
        "notes.txt",           "settings.json",
        "uploads/.hidden.png", "uploads/products/p01.png~",
        "backup.sql",          "uploads/secret.json",
    };
    for (const char *name : secrets)
        writeFile(data + u'/' + QString::fromUtf8(name), QByteArray("secret ") + name);
    // A picture name that leads to the database.
    ASSERT_TRUE(QFile::link(data + QStringLiteral("/orders.db"),
                            data + QStringLiteral("/uploads/orders.png")));

    StoreServer server(optionsFor(data, data + QStringLiteral("/orders.db")));
    auto client = clientFor(server.start());
    ASSERT_EQ(
        client
            ->Post("/api/save_pos_order.php", R"({"id":1,"customer":"secret"})", "application/json")
            ->status,
        200);
    ASSERT_TRUE(QFile::exists(data + QStringLiteral("/orders.db-wal")));

    for (const char *document : kDocuments) {
        SCOPED_TRACE(document);
        auto res = client->Get(std::string("/api/") + document);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
    }
    for (const char *picture : {"uploads/products/p01.png", "uploads/products/p02.JPG"}) {
        SCOPED_TRACE(picture);
        auto res = client->Get(std::string("/api/") + picture);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
    }

    std::vector<std::string> refused(std::begin(secrets), std::end(secrets));
    for (const char *more :
         {"orders.db", "orders.db-wal", "orders.db-shm", "uploads/orders.png", ".git",
          "%2egit/config", "%2Egit%2Fconfig", "uploads/%2ehidden.png", "./users.json",
          "uploads/../users.json~", "uploads/products/", "users.json%7e", "users.json%00.png",
          "uploads%2forders.png", "uploads/%2e%2e/orders.db"})
        refused.emplace_back(more);
    // The same through a replacement set in the program, which follows the same rule.
    server.setDataFile(".env", "secret replaced");
    for (const std::string &name : refused) {
        SCOPED_TRACE(name);
        auto res = client->Get("/api/" + name);
        ASSERT_TRUE(res);
        EXPECT_TRUE(res->status == 404 || res->status == 400) << res->status;
        EXPECT_EQ(res->body.find("secret"), std::string::npos);
        EXPECT_EQ(res->body.find("SQLite"), std::string::npos);
    }
}

// ---------------------------------------------------------------------------------------------
// What orders it takes, and what it lists

class StoreServerOrders : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server = std::make_unique<StoreServer>(optionsFor(sampleDir()));
        client = clientFor(server->start());
    }
    int post(const std::string &body)
    {
        auto res = client->Post("/api/save_pos_order.php", body, "application/json");
        return res ? res->status : -1;
    }
    std::string listing() { return client->Get("/api/pos_orders.json")->body; }

    std::unique_ptr<StoreServer> server;
    std::unique_ptr<httplib::Client> client;
};

TEST_F(StoreServerOrders, RefusesOrdersNestedDeeperThan64Levels)
{
    EXPECT_EQ(post(nestedOrder(65)), 400);
    EXPECT_EQ(post(nestedOrder(1024)), 400);
    EXPECT_EQ(post(R"({"id":2,"items":[)" + std::string(100000, '[')), 400);
    EXPECT_TRUE(server->storedOrderIds().empty());
    EXPECT_EQ(post(nestedOrder(64)), 200);

    // Listed one level deeper, it still reads in Qt and whole.
    QJsonParseError error{};
    const QJsonDocument listed =
        QJsonDocument::fromJson(QByteArray::fromStdString(listing()), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError);
    ASSERT_EQ(listed.array().size(), 1);
    EXPECT_EQ(listed.array().at(0).toObject().value(QStringLiteral("id")), QJsonValue(1));
}

TEST_F(StoreServerOrders, RefusesTextThatIsNotStrictJson)
{
    const std::string refused[] = {
        "{\"id\":1,\"note\":\"a\x01b\"}",       // raw control character in a text
        "{\"id\":1,\"note\":\"tab\there\"}",    // a raw tab
        "{\"id\":1,\"note\":\"line\nbreak\"}",  // a raw line break
        "{\"id\":1,\"note\":\"\xff\xfe\"}",     // not UTF-8
        "{\"id\":1,\"note\":\"\xc0\xaf\"}",     // overlong
        "{\"id\":1,\"note\":\"\xed\xa0\x80\"}", // a surrogate in UTF-8
        R"({"id":1,"note":"\ud800"})",          // an escaped lone surrogate
        "\xEF\xBB\xBF{\"id\":1}",               // byte-order mark
        R"({"id":1,})",                         // trailing comma
        R"({"id":01})",                         // leading zero
        R"({"id":1} {"id":2})",                 // two values
        std::string("{\"id\":1}\0", 9),         // a NUL after the value
        R"({'id':1})",                          // single quotes
        R"({"id":NaN})",
    };
    for (const std::string &body : refused) {
        SCOPED_TRACE(body);
        EXPECT_EQ(post(body), 400);
    }
    EXPECT_TRUE(server->storedOrderIds().empty());
    // Escaped, the same characters are fine.
    EXPECT_EQ(post(R"({"id":3,"note":"a\u0001b\ttab\n \ud83d\ude00 قهوة"})"), 200);
    EXPECT_EQ(server->storedOrderIds(), std::vector<std::string>{"3"});
}

TEST_F(StoreServerOrders, ListsWhatCommonJsonToolsRead)
{
    ASSERT_EQ(post(nestedOrder(64)), 200);
    ASSERT_EQ(post(R"( {"id":2,"note":"a\u0000b \u001f","name":"شاي"} )"), 200);
    ASSERT_EQ(post("{\n\"id\" : 3 ,\n\"items\" : [ ]\n}\n"), 200);
    const std::string body = listing();
    TempDir dir;
    writeFile(dir.file(QStringLiteral("orders.json")), QByteArray::fromStdString(body));
    // Python's json module reads bytes as strict UTF-8 JSON, with its own recursion limit.
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    QProcess process;
    process.start(python, {QStringLiteral("-c"),
                           QStringLiteral("import json,sys; d=json.load(open(sys.argv[1],'rb'));"
                                          "print(len(d), [o['id'] for o in d])"),
                           dir.file(QStringLiteral("orders.json"))});
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    EXPECT_EQ(process.readAllStandardOutput().trimmed(), QByteArray("3 [1, 2, 3]"));
}

// A database with orders of long ago, invoiced or not, written as an earlier server would.
void addStoredOrder(const QString &file, int id, const std::string &datetime, bool invoiced)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(file.toUtf8().constData(), &db), SQLITE_OK);
    const std::string sql = "INSERT INTO orders(id, body, datetime_baghdad, invoiced) VALUES('" +
                            std::to_string(id) + "', '{\"id\":" + std::to_string(id) + "}', '" +
                            datetime + "', " + (invoiced ? "1" : "0") + ")";
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
}

std::vector<int> listedIds(httplib::Client &client)
{
    std::vector<int> ids;
    const QJsonArray orders =
        QJsonDocument::fromJson(QByteArray::fromStdString(client.Get("/api/pos_orders.json")->body))
            .array();
    for (const QJsonValue &order : orders)
        ids.push_back(order.toObject().value(QStringLiteral("id")).toInt());
    return ids;
}

TEST(StoreServerListing, ListsOrdersNotYetInvoicedAndThoseOfTheLastDays)
{
    TempDir dir;
    const QString file = dir.file(QStringLiteral("orders.db"));
    {
        // Made by the server, so that the file has today's layout.
        StoreServer making(optionsFor(sampleDir(), file));
        making.start();
    }
    const std::string longAgo = "2024-01-10 09:00:00";
    const std::string threeDaysAgo = QDateTime::currentDateTimeUtc()
                                         .addSecs(3 * 3600 - 3 * 24 * 3600)
                                         .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                         .toStdString();
    const std::string yesterday = QDateTime::currentDateTimeUtc()
                                      .addSecs(3 * 3600 - 24 * 3600)
                                      .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                      .toStdString();
    addStoredOrder(file, 1, longAgo, true);
    addStoredOrder(file, 2, longAgo, false);
    addStoredOrder(file, 3, threeDaysAgo, true);
    addStoredOrder(file, 4, yesterday, true);
    addStoredOrder(file, 5, yesterday, false);
    // An order an earlier server took that no reader could list: kept, never listed.
    addStoredOrder(file, 6, yesterday, false);
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(file.toUtf8().constData(), &db), SQLITE_OK);
        const std::string deep =
            "UPDATE orders SET body = '" + nestedOrder(1024) + "' WHERE id = '6'";
        EXPECT_EQ(sqlite3_exec(db, deep.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }

    StoreServer server(optionsFor(sampleDir(), file));
    auto client = clientFor(server.start());
    ASSERT_EQ(client->Post("/api/save_pos_order.php", R"({"id":7})", "application/json")->status,
              200);
    EXPECT_EQ(listedIds(*client), (std::vector<int>{2, 4, 5, 7}));
    EXPECT_EQ(server.storedOrderIds().size(), 7u);

    // After the close of shift only the recent ones remain.
    ASSERT_EQ(client->Post("/api/save_invoices.php")->status, 200);
    EXPECT_EQ(listedIds(*client), (std::vector<int>{4, 5, 7}));
    server.stop();

    auto options = optionsFor(sampleDir(), file);
    options.orderDays = 0;
    StoreServer none(options);
    auto noneClient = clientFor(none.start());
    ASSERT_EQ(
        noneClient->Post("/api/save_pos_order.php", R"({"id":8})", "application/json")->status,
        200);
    EXPECT_EQ(listedIds(*noneClient), (std::vector<int>{8}));
    none.stop();

    options.orderDays = 5;
    StoreServer five(options);
    auto fiveClient = clientFor(five.start());
    EXPECT_EQ(listedIds(*fiveClient), (std::vector<int>{3, 4, 5, 7, 8}));
}

// ---------------------------------------------------------------------------------------------
// What it keeps per request

TEST(StoreServerRecord, KeepsNothingPerRequestWhenAskedNotToAndAtMostItsLimitElse)
{
    auto options = optionsFor(sampleDir());
    options.recordRequests = false;
    StoreServer quiet(options);
    auto quietClient = clientFor(quiet.start());
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(quietClient->Get("/api/categories.json?ping=" + std::to_string(i))->status, 200);
    ASSERT_EQ(
        quietClient->Post("/api/save_pos_order.php", R"({"id":1})", "application/json")->status,
        200);
    EXPECT_TRUE(quiet.requestLog().empty());
    EXPECT_TRUE(quiet.requestValidators().empty());
    EXPECT_TRUE(quiet.receivedUploads().empty());

    options.recordRequests = true;
    options.recordLimit = 10;
    StoreServer bounded(options);
    auto client = clientFor(bounded.start());
    for (int i = 0; i < 25; ++i)
        ASSERT_EQ(client->Get("/api/categories.json?ping=" + std::to_string(i))->status, 200);
    for (int i = 0; i < 12; ++i)
        client->Post("/api/save_pos_order.php", "{\"id\":" + std::to_string(i) + "}",
                     "application/json");
    const auto log = bounded.requestLog();
    ASSERT_EQ(log.size(), 10u);
    EXPECT_EQ(log.back(), "POST /api/save_pos_order.php");
    EXPECT_EQ(bounded.requestValidators().size(), 10u);
    const auto uploads = bounded.receivedUploads();
    ASSERT_EQ(uploads.size(), 10u);
    EXPECT_EQ(uploads.front(), "2");
    EXPECT_EQ(uploads.back(), "11");
}

// ---------------------------------------------------------------------------------------------
// The program as a shop runs it, probed over loopback

std::vector<std::string> programArguments(std::vector<std::string> extra = {})
{
    std::vector<std::string> arguments{"--port", "0", "--in-memory", "--data",
                                       sampleDir().toStdString()};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return arguments;
}

TEST(StoreServerProgramLimits, MemoryStaysFlatOverManyRequests)
{
#if defined(__SANITIZE_ADDRESS__)
    // The address sanitizer holds freed memory back for a while to catch late uses: the resident
    // size then measures its quarantine, not what the server keeps.
    GTEST_SKIP() << "resident memory is the sanitizer's under AddressSanitizer";
#endif
    probe::ServerChild server(STORE_SERVER_EXE, programArguments());
    httplib::Client client("127.0.0.1", server.port());
    client.set_keep_alive(true);
    client.set_read_timeout(30, 0);
    // Long addresses, as a till's reachability check and its cache-defeating queries make them.
    const std::string padding(200, 'p');
    auto run = [&](int from, int count) {
        for (int i = from; i < from + count; ++i) {
            auto res = client.Get("/api/categories.json?ping=" + std::to_string(i) + "&" + padding);
            ASSERT_TRUE(res);
            ASSERT_EQ(res->status, 200);
        }
    };
    run(0, 3000);
    const long before = server.residentKiB();
    run(3000, 30000);
    const long after = server.residentKiB();
    // Keeping some 300 bytes a request would add 9 MB here.
    EXPECT_LT(after - before, 2048)
        << "resident " << before << " KiB before, " << after << " KiB after 30,000 requests";
}

TEST(StoreServerProgramLimits, RefusesAChunkedBodyPastTheLimitWithoutKeepingIt)
{
    probe::ServerChild server(STORE_SERVER_EXE, programArguments());
    const long before = server.peakKiB();
    const probe::UploadOutcome outcome =
        probe::chunkedUpload(server.port(), "/api/save_pos_order.php", 200LL << 20, 60000);
    // Refused (413), or cut off while the client still sent: never stored.
    EXPECT_TRUE(outcome.status == 413 || outcome.status == -1) << outcome.status;
    EXPECT_LT(outcome.sent, 64LL << 20);
    std::string listing;
    ASSERT_EQ(
        probe::request(server.port(), probe::getRequest("/api/pos_orders.json"), 30000, &listing),
        200);
    EXPECT_EQ(listing.find("\"id\":42"), std::string::npos);
    // The body is not gathered: the process grew by far less than the 200 MiB sent.
    EXPECT_LT(server.peakKiB() - before, 100 * 1024) << "peak " << server.peakKiB() << " KiB";

    // An announced length past the limit is refused before a byte of the body is read.
    std::string answer;
    probe::request(server.port(),
                   "POST /api/save_pos_order.php HTTP/1.1\r\nHost: x\r\nContent-Length: "
                   "209715200\r\n\r\n{",
                   30000, &answer);
    EXPECT_EQ(probe::statusOf(answer), 413);
    // A body under the limit still goes in.
    std::string small;
    EXPECT_EQ(probe::request(server.port(),
                             "POST /api/save_pos_order.php HTTP/1.1\r\nHost: x\r\n"
                             "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
                             "5\r\n{\"id\"\r\n4\r\n:43}\r\n0\r\n\r\n",
                             30000, &small),
              200)
        << small;
}

TEST(StoreServerProgramLimits, RefusesHugeHeaders)
{
    probe::ServerChild server(STORE_SERVER_EXE, programArguments());
    const long before = server.peakKiB();
    const int fd = probe::connectFrom("127.0.0.1", server.port());
    ASSERT_GE(fd, 0);
    bool open = probe::sendAll(fd, std::string("GET /api/users.json HTTP/1.1\r\nHost: x\r\n"));
    const std::string line = "X-Padding: " + std::string(1000, 'a') + "\r\n";
    std::string block;
    for (int i = 0; i < 100; ++i)
        block += line;
    long long sent = 0;
    // Up to 32 MiB, or until the server stops reading.
    while (open && sent < (32LL << 20)) {
        open = probe::sendAll(fd, block, 5000);
        sent += open ? static_cast<long long>(block.size()) : 0;
    }
    if (open)
        probe::sendAll(fd, std::string("\r\n"), 5000);
    const std::string answer = probe::receive(fd, 30000);
    ::close(fd);
    EXPECT_TRUE(probe::statusOf(answer) == 431 || answer.empty()) << answer.substr(0, 200);
    EXPECT_LT(sent, 32LL << 20);
    EXPECT_LT(server.peakKiB() - before, 16 * 1024);
    // One long line alone too.
    std::string longLine;
    probe::request(server.port(),
                   "GET /api/users.json?" + std::string(1 << 20, 'q') + " HTTP/1.1\r\n\r\n", 30000,
                   &longLine);
    EXPECT_NE(probe::statusOf(longLine), 200);
}

TEST(StoreServerProgramLimits, SlowClientsDoNotStarveTheTills)
{
    probe::ServerChild server(STORE_SERVER_EXE, programArguments());
    // 64 connections from another address that send a header byte a second and never finish.
    probe::SlowClients attack(server.port(), "127.0.0.2", 64, 1000, 6000);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto start = probe::Clock::now();
    int asked = 0;
    std::vector<int> statuses;
    while (probe::msSince(start) < 4500) {
        // The application's reachability check gives up after 3 s.
        statuses.push_back(
            probe::request(server.port(), probe::getRequest("/api/categories.json?ping=1"), 3000));
        ++asked;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    attack.join();
    EXPECT_GE(asked, 5);
    EXPECT_EQ(statuses, std::vector<int>(statuses.size(), 200));
    // The attacker held at most its share.
    EXPECT_GT(attack.closedByServer(), 0);
}

TEST(StoreServerProgramLimits, CutsARequestThatTricklesInForEver)
{
    probe::ServerChild server(STORE_SERVER_EXE, programArguments());
    const int fd = probe::connectFrom("127.0.0.3", server.port());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(probe::sendAll(fd, std::string("GET /api/users.json HTTP/1.1\r\n")));
    // One byte every half second; the server closes after its allowance (10 s), well before 40 s.
    std::string answer;
    const auto start = probe::Clock::now();
    bool closed = false;
    while (!closed && probe::msSince(start) < 40000) {
        ::send(fd, "X", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        answer += probe::receive(fd, 500);
        char peek;
        const ssize_t n = ::recv(fd, &peek, 1, MSG_DONTWAIT | MSG_PEEK);
        closed = n == 0 || (n < 0 && errno != EAGAIN);
    }
    ::close(fd);
    EXPECT_TRUE(closed);
    EXPECT_EQ(probe::statusOf(answer), 408) << answer;
}

// A request line that does not parse (a second "?") gets one answer and the connection ends:
// its header lines were once taken for requests of their own, and the answers then ran ahead
// of the client's next requests on a kept-alive connection.
TEST(StoreServerProgramLimits, AnUnreadableRequestLineGetsOneAnswerAndEndsTheConnection)
{
    probe::ServerChild server(STORE_SERVER_EXE, programArguments());
    for (const std::string target : {"/api/products.json?v=1?x", "/api/cts.json?v=17.json?v=1%FF<%00.ng"}) {
        const int fd = probe::connectFrom("127.0.0.1", server.port());
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(probe::sendAll(fd, "GET " + target + " HTTP/1.1\r\nHost: till\r\n"
                                                         "Accept: */*\r\n\r\n"));
        const std::string answer = probe::receive(fd, 3000);
        ::close(fd);
        EXPECT_EQ(probe::statusOf(answer), 400) << answer;
        size_t answers = 0;
        for (size_t at = answer.find("HTTP/1.1 "); at != std::string::npos;
             at = answer.find("HTTP/1.1 ", at + 1))
            ++answers;
        EXPECT_EQ(answers, 1u) << answer;
    }
}

TEST(StoreServerProgramLimits, RefusesConnectionsPastTheLimitOfOneClient)
{
    probe::ServerChild server(STORE_SERVER_EXE, programArguments());
    std::vector<int> held;
    for (int i = 0; i < 16; ++i) {
        const int fd = probe::connectFrom("127.0.0.4", server.port());
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(probe::sendAll(fd, std::string("GET /api/users.json HTTP/1.1\r\n")));
        held.push_back(fd);
    }
    // Each held connection has its thread; the 17th from the same address is turned away.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const int extra = probe::connectFrom("127.0.0.4", server.port());
    ASSERT_GE(extra, 0);
    probe::sendAll(extra, probe::getRequest("/api/users.json"));
    EXPECT_EQ(probe::statusOf(probe::receive(extra, 10000)), 503);
    ::close(extra);
    // Another client is served meanwhile.
    EXPECT_EQ(probe::request(server.port(), probe::getRequest("/api/users.json"), 10000), 200);
    for (const int fd : held)
        ::close(fd);
}

TEST(StoreServerProgramDatabase, KeepsOrdersInTheUsersDataFolderByDefault)
{
    TempDir home;
    const QString dataHome = home.file(QStringLiteral("share"));
    const std::vector<std::string> environment{"XDG_DATA_HOME=" + dataHome.toStdString()};
    const std::vector<std::string> arguments{"--port", "0", "--data", sampleDir().toStdString()};
    const QString file = dataHome + QStringLiteral("/general-pos-store-server/orders.db");
    {
        probe::ServerChild server(STORE_SERVER_EXE, arguments, environment);
        EXPECT_NE(server.output().find("Orders are kept in " + file.toStdString()),
                  std::string::npos)
            << server.output();
        EXPECT_EQ(probe::request(server.port(),
                                 "POST /api/save_pos_order.php HTTP/1.1\r\nHost: x\r\n"
                                 "Content-Length: 9\r\nConnection: close\r\n\r\n{\"id\":77}",
                                 10000),
                  200);
    }
    struct stat info
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(file).absolutePath()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // Started again, the order is still there.
    probe::ServerChild again(STORE_SERVER_EXE, arguments, environment);
    std::string listing;
    ASSERT_EQ(
        probe::request(again.port(), probe::getRequest("/api/pos_orders.json"), 10000, &listing),
        200);
    EXPECT_NE(listing.find("\"id\":77"), std::string::npos) << listing;

    // In memory only when asked, and said so.
    TempDir other;
    probe::ServerChild memory(STORE_SERVER_EXE,
                              {"--port", "0", "--in-memory", "--data", sampleDir().toStdString()},
                              {"XDG_DATA_HOME=" + other.path().toStdString()});
    EXPECT_NE(memory.output().find("Orders are kept in memory only"), std::string::npos)
        << memory.output();
    EXPECT_TRUE(QDir(other.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

TEST(StoreServerProgramDatabase, TightensANamedDatabaseFile)
{
    TempDir dir;
    const QString file = dir.file(QStringLiteral("orders.sqlite"));
    probe::ServerChild server(STORE_SERVER_EXE, {"--port", "0", "--data", sampleDir().toStdString(),
                                                 "--db", file.toStdString()});
    struct stat info
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_NE(server.output().find("Orders are kept in " + file.toStdString()), std::string::npos);
}

TEST(StoreServerProgramAddresses, PrintsAddressesATillCanUseForEveryAddress)
{
    // Listens on every address; the test itself talks to 127.0.0.1 only.
    probe::ServerChild server(STORE_SERVER_EXE, programArguments({"--host", "0.0.0.0"}));
    const std::string output = server.output();
    EXPECT_EQ(output.find("0.0.0.0"), std::string::npos) << output;
    EXPECT_EQ(output.rfind(
                  "Base address: http://127.0.0.1:" + std::to_string(server.port()) + "/api/\n", 0),
              0u)
        << output;
    QStringList own;
    for (const QHostAddress &address : QNetworkInterface::allAddresses())
        own << address.toString();
    const QStringList lines = QString::fromStdString(output).split(u'\n', Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        const QString prefix = QStringLiteral("Tills on other machines: http://");
        if (!line.startsWith(prefix))
            continue;
        const QString host = line.mid(prefix.size()).section(u':', 0, 0);
        EXPECT_TRUE(own.contains(host)) << line.toStdString();
        EXPECT_NE(host, QStringLiteral("127.0.0.1"));
    }
    EXPECT_EQ(probe::request(server.port(), probe::getRequest("/api/users.json"), 10000), 200);
}

} // namespace
