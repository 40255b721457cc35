// The in-process server over real sockets on 127.0.0.1.
#include "StoreServer.h"
#include "ServerTestSupport.h"
#include "support/TempDir.h"

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimeZone>
#include <QUrl>

#include <httplib.h>
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <iterator>
#include <thread>

using storeserver::Fault;
using storeserver::StoreServer;

namespace {

// Only the data folder and the database path are set; every other option keeps its default. An
// empty dbPath stays an empty string.
StoreServer::Options optionsFor(const QString &dataDir, const QString &dbPath = {})
{
    StoreServer::Options options;
    options.dataDir = dataDir.toStdString();
    options.dbPath = dbPath.toStdString();
    return options;
}

// The 60-second read timeout is long enough for the delay faults used here, so a slow answer is
// never cut off by the client first.
std::unique_ptr<httplib::Client> clientFor(int port)
{
    auto client = std::make_unique<httplib::Client>("127.0.0.1", port);
    client->set_connection_timeout(10, 0);
    client->set_read_timeout(60, 0);
    // Paths must reach the server exactly as written, encoded dots included.
    client->set_url_encode(false);
    return client;
}

// Returns an empty object when the body is not a JSON object. Lookups then give undefined values,
// which is why invoice() falls back to -1.
QJsonObject jsonObject(const std::string &body)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(body)).object();
}

// What the application's own HTTP stack sees.
struct QtReply
{
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    // Stays an invalid QVariant when the connection ended before any HTTP status arrived, which
    // the drop test checks.
    QVariant status;
    QByteArray body;
};

// Only the method "POST" sends a body, as JSON; any other method is sent as GET. A local event
// loop runs until the reply finishes. The isFinished check covers a reply that is already done,
// whose finished signal would otherwise never reach the loop. The 60-second transfer timeout
// bounds the wait.
QtReply qtRequest(const QUrl &url, const QByteArray &method, const QByteArray &body = {})
{
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setTransferTimeout(60000);
    QNetworkReply *reply = nullptr;
    if (method == "POST") {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        reply = manager.post(request, body);
    } else {
        reply = manager.get(request);
    }
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    QtReply result{reply->error(), reply->attribute(QNetworkRequest::HttpStatusCodeAttribute),
                   reply->readAll()};
    // The result already holds copies of the status and body, so the reply can be deleted before
    // returning.
    delete reply;
    return result;
}

// Sends the request text as is and returns everything the server answers before closing.
QByteArray rawRequest(int port, const QByteArray &text)
{
    // Uses blocking socket calls, so no event loop is needed. An empty result means the connection
    // failed within 10 seconds.
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port));
    if (!socket.waitForConnected(10000))
        return {};
    socket.write(text);
    QByteArray answer;
    // Reads until the server closes the connection or 30 seconds pass with no data. The last
    // readAll collects bytes that arrived together with the close.
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(30000))
        answer += socket.readAll();
    return answer + socket.readAll();
}

// Fixture with one server on the sample data folder and no database path. Tests that need other
// data call startOn again.
class StoreServerTest : public ::testing::Test
{
protected:
    void SetUp() override { startOn(sampleDir()); }

    void startOn(const QString &dataDir)
    {
        // The old client is dropped first because it points at the port of the server being
        // replaced.
        client.reset();
        server = std::make_unique<StoreServer>(optionsFor(dataDir));
        server->start();
        client = clientFor(server->port());
    }

    // The name is relative to /api/ and may carry a query; it goes out unencoded because of
    // clientFor.
    httplib::Result get(const std::string &name) { return client->Get("/api/" + name); }
    httplib::Result postOrder(const std::string &body)
    {
        return client->Post("/api/save_pos_order.php", body, "application/json");
    }
    // Returns the "count" field of the invoicing answer, or -1 when the request fails, the status
    // is not 200 or the field is missing. For example, {"success":true,"count":3} gives 3.
    int invoice()
    {
        auto res = client->Post("/api/save_invoices.php");
        if (!res || res->status != 200)
            return -1;
        return jsonObject(res->body).value(QStringLiteral("count")).toInt(-1);
    }
    // The name is appended as it is, so baseUrl() must already end with the separator, as in the
    // printed "…/api/".
    QUrl url(const QString &name) const
    {
        return QUrl(QString::fromStdString(server->baseUrl()) + name);
    }

    std::unique_ptr<StoreServer> server;
    std::unique_ptr<httplib::Client> client;
};

// Content type of every JSON answer unless a fault sets another one.
const std::string kJsonType = "application/json; charset=utf-8";

// The tests use status 0 to keep the normal status while changing only the delay, the drop or the
// content type; FaultContentTypeReplacesTheNormalOne expects 200 for it.
Fault fault(int status, int delayMs = 0, bool drop = false, std::string contentType = {})
{
    Fault f;
    f.status = status;
    f.delayMs = delayMs;
    f.drop = drop;
    f.contentType = std::move(contentType);
    return f;
}

// The query never changes which document is served. The request log still keeps the path with its
// query as sent, in arrival order.
TEST_F(StoreServerTest, ServesEachDocumentUnchangedWhateverTheQuery)
{
    const char *documents[] = {"categories.json", "products.json", "discounts.json",
                               "customers_debts.json", "users.json"};
    for (const std::string name : documents) {
        SCOPED_TRACE(name);
        auto res = get(name + "?v=1734567890123");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(res->get_header_value("Content-Type"), kJsonType);
        EXPECT_EQ(res->body, readFile(sampleDir() + u'/' + QString::fromStdString(name)));
    }
    auto pinged = get("users.json?ping=1734567890123&x=y");
    ASSERT_TRUE(pinged);
    EXPECT_EQ(pinged->status, 200);
    // The first entry is the first request of the loop, so the log starts empty for each fixture
    // and records method plus target.
    EXPECT_EQ(server->requestLog().front(), "GET /api/categories.json?v=1734567890123");
    EXPECT_EQ(server->requestLog().back(), "GET /api/users.json?ping=1734567890123&x=y");
}

// A document replaced with setDataFile is served from memory with the same JSON content type as a
// file from the folder.
TEST_F(StoreServerTest, ServesAReplacedDataFile)
{
    const std::string catalogue = R"([{"id":1,"name":"Tea","price":500}])";
    server->setDataFile("products.json", catalogue);
    auto res = get("products.json?v=2");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, catalogue);
    EXPECT_EQ(res->get_header_value("Content-Type"), kJsonType);
}

TEST_F(StoreServerTest, ServesProductPictures)
{
    auto res = get("uploads/products/p01.png?v=5");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "image/png");
    EXPECT_EQ(res->body, readFile(sampleDir() + QStringLiteral("/uploads/products/p01.png")));
    // The body starts with the PNG signature, so the binary bytes arrive untouched.
    EXPECT_EQ(res->body.substr(0, 8), "\x89PNG\r\n\x1a\n");
}

// The extension decides the type regardless of case: "b.JPG" and "bmp.BMP" must map like
// lower-case names. A .json file in the folder gets the JSON type.
TEST_F(StoreServerTest, PictureContentTypeFollowsTheExtension)
{
    TempDir data;
    const struct
    {
        const char *name;
        const char *type;
    } cases[] = {
        {"a.png", "image/png"},
        {"b.JPG", "image/jpeg"},
        {"c.jpeg", "image/jpeg"},
        {"d.webp", "image/webp"},
        {"e.svg", "image/svg+xml"},
        {"f.gif", "image/gif"},
        {"bmp.BMP", "image/bmp"},
        {"products.json", "application/json; charset=utf-8"},
    };
    // Each file's content names the file, so a mix-up between request and file shows in the body
    // check.
    for (const auto &c : cases)
        writeFile(data.file(QString::fromUtf8(c.name)), QByteArray("bytes of ") + c.name);
    startOn(data.path());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto res = get(c.name);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(res->get_header_value("Content-Type"), c.type);
        EXPECT_EQ(res->body, std::string("bytes of ") + c.name);
    }
}

TEST_F(StoreServerTest, RefusesPathsThatLeaveTheDataFolder)
{
    // root/secret.txt lies next to the data folder; links inside the folder point at it.
    TempDir root;
    QDir(root.path()).mkpath(QStringLiteral("data/uploads"));
    writeFile(root.file(QStringLiteral("secret.txt")), "secret");
    writeFile(root.file(QStringLiteral("data/uploads/ok.png")), "picture");
    // Symbolic links inside the data folder: a server that followed them would reach secret.txt or
    // the folder above.
    ASSERT_TRUE(QFile::link(root.file(QStringLiteral("secret.txt")),
                            root.file(QStringLiteral("data/uploads/out.png"))));
    ASSERT_TRUE(QFile::link(root.path(), root.file(QStringLiteral("data/uploads/outdir"))));
    startOn(root.file(QStringLiteral("data")));

    auto allowed = get("uploads/ok.png");
    ASSERT_TRUE(allowed);
    ASSERT_EQ(allowed->status, 200);

    // get() prefixes "/api/", so this requests "/api/" followed by the secret's full absolute
    // path.
    const std::string absolute = '/' + root.file(QStringLiteral("secret.txt")).toStdString();
    // Encoded dots and slashes in both cases must be refused too, which is why clientFor turns off
    // URL encoding. A missing picture and a bare folder name also answer 404, so a refused path
    // looks like a missing one.
    const std::string refused[] = {
        "../secret.txt",
        "uploads/../../secret.txt",
        "%2e%2e/secret.txt",
        "%2E%2E%2Fsecret.txt",
        "..%2fsecret.txt",
        "uploads/%2e%2e/%2e%2e/secret.txt",
        absolute,
        "uploads/out.png",
        "uploads/outdir/secret.txt",
        "uploads/missing.png",
        "uploads",
    };
    for (const auto &path : refused) {
        SCOPED_TRACE(path);
        auto res = get(path);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 404);
        // No answer, not even the 404 text, may contain the secret file's content.
        EXPECT_EQ(res->body.find("secret"), std::string::npos);
    }
}

// As the steps show, an upload whose bytes equal an order already stored under the same id is a
// resend and stores nothing. Different bytes under the same id store a further order. Every upload
// answers 200 with {"success":true}.
TEST_F(StoreServerTest, TellsAResendFromAnotherOrderWithTheSameId)
{
    // Tills resend what they could not confirm byte for byte; two tills paying in the same
    // millisecond send two different bodies under one id.
    const std::string first = R"({"id":1734567890123,"till":1,"total":4500})";
    const std::string other = R"({"id":1734567890123,"till":2,"total":2000})";
    const std::string decimal = R"({"id":123.0,"total":1})";
    const std::string integral = R"({"id":123,"total":1})";
    using Stored = std::vector<std::pair<std::string, std::string>>;
    const Stored both = {{"1734567890123", first}, {"1734567890123", other}};
    Stored withDecimal = both;
    withDecimal.emplace_back("123", decimal);
    Stored withIntegral = withDecimal;
    withIntegral.emplace_back("123", integral);
    const struct
    {
        const char *label;
        std::string body;
        Stored stored; // after this upload
    } steps[] = {
        {"a first order", first, {{"1734567890123", first}}},
        {"the identical body again: a resend", first, {{"1734567890123", first}}},
        {"another body under the same id: another order", other, both},
        {"the first body again after that: still a resend", first, both},
        {"the second body again", other, both},
        {"an id written 123.0", decimal, withDecimal},
        {"that body again: a resend under the id 123", decimal, withDecimal},
        // The id is the same but the bytes are not, so it cannot be a till's resend.
        {"the id written 123, the rest identical", integral, withIntegral},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.label);
        auto res = postOrder(step.body);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(res->body, R"({"success":true})");
        EXPECT_EQ(res->get_header_value("Content-Type"), kJsonType);
        // storedOrders gives (id key, body as sent) pairs in arrival order.
        EXPECT_EQ(server->storedOrders(), step.stored);
    }
    // Ids repeat once per stored order, not once per id.
    EXPECT_EQ(server->storedOrderIds(),
              (std::vector<std::string>{"1734567890123", "1734567890123", "123", "123"}));

    auto res = get("pos_orders.json");
    ASSERT_TRUE(res);
    QJsonParseError error{};
    const QJsonArray orders =
        QJsonDocument::fromJson(QByteArray::fromStdString(res->body), &error).array();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << res->body;
    const struct
    {
        double id;
        int total;
    } listed[] = {{1734567890123.0, 4500}, {1734567890123.0, 2000}, {123, 1}, {123, 1}};
    ASSERT_EQ(orders.size(), qsizetype(std::size(listed)));
    for (qsizetype i = 0; i < orders.size(); ++i) {
        SCOPED_TRACE(i);
        const QJsonObject order = orders[i].toObject();
        EXPECT_EQ(order.value(QStringLiteral("id")).toDouble(), listed[i].id);
        EXPECT_EQ(order.value(QStringLiteral("total")), QJsonValue(listed[i].total));
        // Every listed order gains a non-empty datetime_baghdad field that was not in the uploaded
        // body.
        EXPECT_FALSE(order.value(QStringLiteral("datetime_baghdad")).toString().isEmpty());
    }
}

// The key is the id's text. An integral number in any notation becomes plain digits, a string is
// taken as written, and a fraction is kept. The key 9007199254740993 lies above 2^53, where a
// double would give …992, so the key cannot come from a double conversion.
TEST_F(StoreServerTest, KeysOrdersOnTheTextFormOfTheirId)
{
    const struct
    {
        const char *body;
        const char *key;
    } cases[] = {
        {R"({"id":1734567890123})", "1734567890123"},
        {R"({"id":1734567890123.0})", "1734567890123"},
        {R"({"id":1.734567890123e12})", "1734567890123"},
        {R"({"id":"1734567890123"})", "1734567890123"},
        {R"({"id":"A-17"})", "A-17"},
        {R"({"id":9007199254740993})", "9007199254740993"},
        {R"({"id":12.5})", "12.5"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        auto res = postOrder(c.body);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        // receivedUploads records the key of every upload, resends included.
        EXPECT_EQ(server->receivedUploads().back(), c.key);
    }
    // The first four bodies differ, so they are four orders under one id.
    EXPECT_EQ(server->storedOrderIds(),
              (std::vector<std::string>{"1734567890123", "1734567890123", "1734567890123",
                                        "1734567890123", "A-17", "9007199254740993", "12.5"}));
}

// Each body is either not a JSON object, or its id is missing, null, empty, a boolean or an
// object. Each answers 400 with success false and an error text.
TEST_F(StoreServerTest, RejectsBodiesThatAreNotAnOrder)
{
    const std::string bodies[] = {
        "",
        "not json",
        "[1,2]",
        R"("text")",
        "{}",
        R"({"id":null})",
        R"({"id":""})",
        R"({"id":true})",
        R"({"id":{"n":1}})",
        R"({"id":1)",
        R"({"total":5})",
    };
    for (const auto &body : bodies) {
        SCOPED_TRACE(body);
        auto res = postOrder(body);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 400);
        const QJsonObject answer = jsonObject(res->body);
        EXPECT_EQ(answer.value(QStringLiteral("success")), QJsonValue(false));
        EXPECT_FALSE(answer.value(QStringLiteral("error")).toString().isEmpty());
    }
    // A refused body is never stored.
    EXPECT_TRUE(server->storedOrderIds().empty());
}

TEST_F(StoreServerTest, ListsOrdersInArrivalOrderWithTheirFieldsAsSent)
{
    auto empty = get("pos_orders.json");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->body, "[]");

    // The Arabic text checks that non-ASCII bytes pass through as sent. The keys are out of
    // alphabetical order, so any re-sorting of fields would show.
    const std::string first =
        R"({"id":"2","zeta":1,"alpha":"قهوة","items":[{"qty":2,"name":"شاي"}]})";
    // Pretty-printed with newlines; the listing must keep this layout.
    const std::string second = "{\n  \"id\": 1,\n  \"total\": 5000\n}\n";
    ASSERT_TRUE(postOrder(first));
    ASSERT_TRUE(postOrder(second));

    auto res = get("pos_orders.json?v=1734567890123");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), kJsonType);
    QJsonParseError error{};
    const QJsonArray orders =
        QJsonDocument::fromJson(QByteArray::fromStdString(res->body), &error).array();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << res->body;
    ASSERT_EQ(orders.size(), 2);
    EXPECT_EQ(orders[0].toObject().value(QStringLiteral("id")), QJsonValue(QStringLiteral("2")));
    EXPECT_EQ(orders[1].toObject().value(QStringLiteral("id")), QJsonValue(1));

    // The order's own text comes first, untouched, then the stamp.
    const auto firstAt =
        res->body.find(first.substr(0, first.size() - 1) + R"(,"datetime_baghdad":")");
    const auto secondAt = res->body.find("\"id\": 1,\n  \"total\": 5000");
    EXPECT_NE(firstAt, std::string::npos);
    EXPECT_NE(secondAt, std::string::npos);
    EXPECT_LT(firstAt, secondAt);

    const QRegularExpression format(QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}$"));
    for (const auto &order : orders) {
        const QString stamp = order.toObject().value(QStringLiteral("datetime_baghdad")).toString();
        SCOPED_TRACE(stamp.toStdString());
        EXPECT_TRUE(format.match(stamp).hasMatch());
        // The stamp carries no zone. Read as UTC+3, it must lie within ten minutes of the current
        // time.
        QDateTime stamped = QDateTime::fromString(stamp, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        stamped.setTimeZone(QTimeZone(3 * 3600));
        EXPECT_LT(qAbs(stamped.secsTo(QDateTime::currentDateTimeUtc())), 600);
    }
}

// Trace: tillOne is stored, id 2 is stored, tillTwo differs from tillOne so it is stored, and
// tillOne again is a resend, which gives 3 to invoice. The second call gives 0 because each order
// is invoiced once. The resent tillTwo is still known, so only id 3 is new and the count is 1.
TEST_F(StoreServerTest, InvoicesEachStoredOrderOnce)
{
    // Two tills paid in the same millisecond: one id, two orders.
    const std::string tillOne = R"({"id":1,"till":1})";
    const std::string tillTwo = R"({"id":1,"till":2})";
    ASSERT_TRUE(postOrder(tillOne));
    ASSERT_TRUE(postOrder(R"({"id":2})"));
    ASSERT_TRUE(postOrder(tillTwo));
    ASSERT_TRUE(postOrder(tillOne));
    EXPECT_EQ(invoice(), 3);
    EXPECT_EQ(invoice(), 0);
    // A resend after the close is no new sale.
    ASSERT_TRUE(postOrder(tillTwo));
    ASSERT_TRUE(postOrder(R"({"id":3})"));
    EXPECT_EQ(invoice(), 1);
}

TEST_F(StoreServerTest, InvoicingNeedsNoBody)
{
    // Qt sends this POST with an empty body.
    auto viaQt = qtRequest(url(QStringLiteral("save_invoices.php")), "POST");
    EXPECT_EQ(viaQt.error, QNetworkReply::NoError);
    EXPECT_EQ(viaQt.body, R"({"success":true,"count":0})");

    // Without even a Content-Length, as some clients send it.
    const QByteArray answer =
        rawRequest(server->port(), "POST /api/save_invoices.php HTTP/1.1\r\n"
                                   "Host: 127.0.0.1\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200")) << answer.toStdString();
    EXPECT_TRUE(answer.endsWith(R"({"success":true,"count":0})")) << answer.toStdString();
}

// The one order stored before the faults stays uninvoiced: invoicing under its fault marks
// nothing, so invoice() still counts 1 after clearFaults.
TEST_F(StoreServerTest, FaultStatusAnswersThatStatusAndChangesNothing)
{
    ASSERT_TRUE(postOrder(R"({"id":1})"));
    const struct
    {
        const char *name;
        bool post;
    } cases[] = {
        {"users.json", false},       {"uploads/products/p01.png", false},
        {"pos_orders.json", false},  {"save_pos_order.php", true},
        {"save_invoices.php", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Faults set in earlier iterations stay in place until clearFaults, but each iteration
        // requests only its own name.
        server->setFault(c.name, fault(503));
        const std::string path = std::string("/api/") + c.name + "?v=1";
        auto res =
            c.post ? client->Post(path, R"({"id":7})", "application/json") : client->Get(path);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 503);
        EXPECT_EQ(res->body, R"({"success":false})");
        EXPECT_EQ(res->get_header_value("Content-Type"), kJsonType);
    }
    EXPECT_EQ(server->storedOrderIds(), std::vector<std::string>{"1"});
    // The faulted upload with id 7 is recorded as received, but it is not stored.
    EXPECT_EQ(server->receivedUploads(), (std::vector<std::string>{"1", "7"}));
    server->clearFaults();
    EXPECT_EQ(invoice(), 1);
}

// setOrderFault keys on the id's text form, as uploads are keyed.
TEST_F(StoreServerTest, OrderFaultAppliesToThatOrderOnly)
{
    server->setOrderFault("1734567890002", fault(500));
    EXPECT_EQ(postOrder(R"({"id":1734567890001})")->status, 200);
    EXPECT_EQ(postOrder(R"({"id":1734567890002})")->status, 500);
    EXPECT_EQ(server->storedOrderIds(), std::vector<std::string>{"1734567890001"});

    // An order's own entry wins over the script's, even when it says "answer normally".
    server->setFault("save_pos_order.php", fault(503));
    // A default Fault as an order's entry means answer normally, and it still overrides the 503
    // set for the whole script.
    server->setOrderFault("1734567890004", Fault{});
    EXPECT_EQ(postOrder(R"({"id":1734567890003})")->status, 503);
    EXPECT_EQ(postOrder(R"({"id":1734567890004})")->status, 200);

    server->clearFaults();
    // An id refused earlier is stored now as a new order, after the others.
    EXPECT_EQ(postOrder(R"({"id":1734567890002})")->status, 200);
    EXPECT_EQ(server->storedOrderIds(),
              (std::vector<std::string>{"1734567890001", "1734567890004", "1734567890002"}));
    // Every upload is logged, including the faulted ones, in the order they arrived.
    EXPECT_EQ(server->receivedUploads(),
              (std::vector<std::string>{"1734567890001", "1734567890002", "1734567890003",
                                        "1734567890004", "1734567890002"}));
}

TEST_F(StoreServerTest, FaultContentTypeReplacesTheNormalOne)
{
    const struct
    {
        Fault given;
        int status;
        const char *type;
    } cases[] = {
        {fault(0, 0, false, "text/plain"), 200, "text/plain"},
        {fault(0, 0, false, "application/json"), 200, "application/json"},
        {fault(500, 0, false, "text/html"), 500, "text/html"},
    };
    const std::string products = readFile(sampleDir() + QStringLiteral("/products.json"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        server->setFault("products.json", c.given);
        auto res = get("products.json");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status);
        EXPECT_EQ(res->get_header_value("Content-Type"), c.type);
        // The body is compared only for 200, since a faulted status answers with its own body.
        if (c.status == 200) {
            EXPECT_EQ(res->body, products);
        }
    }
}

TEST_F(StoreServerTest, DelayHoldsTheAnswerBack)
{
    server->setFault("users.json", fault(0, 300));
    const auto started = std::chrono::steady_clock::now();
    auto res = get("users.json");
    const auto elapsed = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    // The answer may not come back before the 300 milliseconds have passed.
    EXPECT_GE(elapsed, std::chrono::milliseconds(300));
}

// The 60-second delay is not meant to run out. The test waits up to 30 seconds until the slow
// request shows in the log, so it is known to be waiting before the second request goes out.
TEST_F(StoreServerTest, DelayedRequestHoldsNoOtherAndStopCutsItShort)
{
    server->setFault("customers_debts.json", fault(0, 60000));
    auto slow = std::async(std::launch::async, [port = server->port()] {
        auto res = clientFor(port)->Get("/api/customers_debts.json");
        return res ? res->status : -1;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (server->requestLog().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(server->requestLog().empty());

    auto fast = get("users.json");
    ASSERT_TRUE(fast);
    EXPECT_EQ(fast->status, 200);
    // The delayed request is still unanswered after the fast one completed, so the delay holds
    // only its own request.
    EXPECT_EQ(slow.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

    server->stop();
    // stop() ends the waiting request without an answer; the client sees a failed result, which
    // the lambda maps to -1.
    EXPECT_EQ(slow.get(), -1); // dropped, never answered after the wait
}

TEST_F(StoreServerTest, DropLeavesTheClientWithANetworkError)
{
    // A drop closes the connection without any status line, which both client stacks must report
    // as a network error.
    server->setFault("users.json", fault(0, 0, true));
    auto res = get("users.json");
    EXPECT_FALSE(res);
    EXPECT_NE(res.error(), httplib::Error::Success);

    const QtReply viaQt = qtRequest(url(QStringLiteral("users.json?v=1")), "GET");
    EXPECT_NE(viaQt.error, QNetworkReply::NoError);
    EXPECT_FALSE(viaQt.status.isValid()) << "a status arrived: " << viaQt.status.toInt();

    // A drop can also apply to one order id; a dropped upload is received but not stored.
    server->setOrderFault("55", fault(0, 0, true));
    const QtReply upload =
        qtRequest(url(QStringLiteral("save_pos_order.php")), "POST", R"({"id":55})");
    EXPECT_NE(upload.error, QNetworkReply::NoError);
    EXPECT_FALSE(upload.status.isValid());
    EXPECT_TRUE(server->storedOrderIds().empty());
    // Qt may send the upload again by itself on a fresh connection; each try is logged.
    const auto uploads = server->receivedUploads();
    EXPECT_FALSE(uploads.empty());
    // Every logged upload carries the key "55", however many times Qt tried.
    EXPECT_EQ(uploads, std::vector<std::string>(uploads.size(), "55"));

    // A drop fault on one document leaves the others answered normally.
    auto others = get("products.json");
    ASSERT_TRUE(others);
    EXPECT_EQ(others->status, 200);
}

// With a database path, orders and their invoiced state survive a restart. Order 1 is invoiced in
// the first run and order 2 is not. After the restart, the resent order 1 is recognised, and
// invoicing counts only order 2.
TEST(StoreServerDatabase, KeepsOrdersAndInvoicesAcrossRestarts)
{
    TempDir dir;
    const auto options = optionsFor(sampleDir(), dir.file(QStringLiteral("orders.sqlite")));
    {
        StoreServer server(options);
        auto client = clientFor(server.start());
        ASSERT_EQ(
            client->Post("/api/save_pos_order.php", R"({"id":1,"total":500})", "application/json")
                ->status,
            200);
        ASSERT_EQ(client->Post("/api/save_invoices.php")->body, R"({"success":true,"count":1})");
        ASSERT_EQ(
            client->Post("/api/save_pos_order.php", R"({"id":2})", "application/json")->status,
            200);
    }
    StoreServer server(options);
    auto client = clientFor(server.start());
    // A resend that crosses the restart is still known.
    ASSERT_EQ(client->Post("/api/save_pos_order.php", R"({"id":1,"total":500})", "application/json")
                  ->status,
              200);
    EXPECT_EQ(server.storedOrderIds(), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(client->Post("/api/save_invoices.php")->body, R"({"success":true,"count":1})");
    const QJsonArray orders =
        QJsonDocument::fromJson(
            QByteArray::fromStdString(client->Get("/api/pos_orders.json")->body))
            .array();
    ASSERT_EQ(orders.size(), 2);
    EXPECT_EQ(orders[0].toObject().value(QStringLiteral("total")), QJsonValue(500));
}

// A database file written by hand, as another program would.
class RawDatabase
{
public:
    // A failed open is recorded as a test failure; the object stays usable for the checks that
    // follow.
    explicit RawDatabase(const QString &path)
    {
        if (sqlite3_open(path.toUtf8().constData(), &m_db) != SQLITE_OK)
            ADD_FAILURE() << "cannot open " << path.toStdString();
    }
    ~RawDatabase() { sqlite3_close(m_db); }
    RawDatabase(const RawDatabase &) = delete;
    RawDatabase &operator=(const RawDatabase &) = delete;

    // Runs statements and discards any rows they return.
    void exec(const std::string &sql) { rows(sql); }
    // Every value as text, NULL as "NULL".
    std::vector<std::vector<std::string>> rows(const std::string &sql)
    {
        std::vector<std::vector<std::string>> result;
        char *error = nullptr;
        // sqlite3_exec calls this once per result row; returning 0 lets it continue with the next
        // row.
        const auto collect = [](void *target, int columns, char **values, char **) {
            auto &rows = *static_cast<std::vector<std::vector<std::string>> *>(target);
            rows.emplace_back();
            for (int i = 0; i < columns; ++i)
                rows.back().emplace_back(values[i] ? values[i] : "NULL");
            return 0;
        };
        if (sqlite3_exec(m_db, sql.c_str(), collect, &result, &error) != SQLITE_OK) {
            ADD_FAILURE() << (error ? error : "error") << " in: " << sql;
            // sqlite3_exec allocates the error text, which must be freed with sqlite3_free.
            sqlite3_free(error);
        }
        return result;
    }
    // The layout, its version and every row of every table.
    std::vector<std::vector<std::string>> snapshot()
    {
        // Snapshot order: the user_version row, then name and SQL of every schema object, then
        // each table's rows by rowid. Two equal snapshots mean neither the layout nor the data
        // changed.
        auto all = rows("PRAGMA user_version");
        const auto tables = rows("SELECT name, sql FROM sqlite_master ORDER BY name");
        all.insert(all.end(), tables.begin(), tables.end());
        for (const auto &table : rows("SELECT name FROM sqlite_master WHERE type = 'table'"
                                      " ORDER BY name")) {
            // The table name is quoted, so names that are SQL keywords, such as "orders", still
            // work.
            const auto content = rows("SELECT * FROM \"" + table[0] + "\" ORDER BY rowid");
            all.insert(all.end(), content.begin(), content.end());
        }
        return all;
    }

private:
    sqlite3 *m_db = nullptr;
};

// The tables as the first release of the server made them: one order per id, invoices
// naming their order by id.
constexpr const char *kFormerLayout =
    "PRAGMA journal_mode=WAL;"
    "CREATE TABLE orders (seq INTEGER PRIMARY KEY AUTOINCREMENT, id TEXT NOT NULL UNIQUE,"
    " body TEXT NOT NULL, datetime_baghdad TEXT NOT NULL, invoiced INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE invoices (invoice_no INTEGER PRIMARY KEY AUTOINCREMENT,"
    " order_id TEXT NOT NULL UNIQUE REFERENCES orders(id), datetime_baghdad TEXT NOT NULL);";

// Opening a file in the former layout must keep every order and every invoice with its number. The
// join at the end links invoices through order_seq. Invoices 1 and 2 stay with second and first as
// written, and new invoices continue after the sequence value 7, as 8 and 9.
TEST(StoreServerDatabase, OpensAFileOfTheFormerLayoutWithEveryOrderAndInvoice)
{
    TempDir dir;
    const QString file = dir.file(QStringLiteral("orders.sqlite"));
    const std::string first = R"({"id":1734567890001,"total":500})";
    const std::string second = R"({"id":1734567890002,"total":750})";
    const std::string third = R"({"id":1734567890003,"total":900})";
    const std::string sameIdAsThird = R"({"id":1734567890003,"total":120})";
    {
        RawDatabase old(file);
        old.exec(kFormerLayout);
        old.exec("INSERT INTO orders(id, body, datetime_baghdad, invoiced) VALUES"
                 " ('1734567890001', '" +
                 first +
                 "', '2024-12-14 09:00:00', 1),"
                 " ('1734567890002', '" +
                 second +
                 "', '2024-12-14 09:05:00', 1),"
                 " ('1734567890003', '" +
                 third +
                 "', '2024-12-15 10:00:00', 0);"
                 // Invoice numbers and order rows run in different orders here, so an invoice
                 // tied to the wrong order shows.
                 "INSERT INTO invoices(order_id, datetime_baghdad) VALUES"
                 " ('1734567890002', '2024-12-14 23:00:00'),"
                 " ('1734567890001', '2024-12-14 23:00:00');"
                 // Numbers 3 to 7 were handed out once and their rows removed since.
                 "UPDATE sqlite_sequence SET seq = 7 WHERE name = 'invoices';");
    }
    auto options = optionsFor(sampleDir(), file);
    // Every order of the file is listed, however old.
    options.orderDays = 36500;
    using Stored = std::vector<std::pair<std::string, std::string>>;
    const Stored kept = {
        {"1734567890001", first}, {"1734567890002", second}, {"1734567890003", third}};
    const Stored grown = {{"1734567890001", first},
                          {"1734567890002", second},
                          {"1734567890003", third},
                          {"1734567890003", sameIdAsThird}};
    {
        StoreServer server(options);
        auto client = clientFor(server.start());
        // The converted file lists exactly the three former orders, in their former order.
        EXPECT_EQ(server.storedOrders(), kept);
        const QJsonArray listed =
            QJsonDocument::fromJson(
                QByteArray::fromStdString(client->Get("/api/pos_orders.json")->body))
                .array();
        ASSERT_EQ(listed.size(), 3);
        EXPECT_EQ(listed[0].toObject().value(QStringLiteral("datetime_baghdad")),
                  QJsonValue(QStringLiteral("2024-12-14 09:00:00")));
        EXPECT_EQ(listed[2].toObject().value(QStringLiteral("total")), QJsonValue(900));

        // The resend of third is recognised across the conversion, and sameIdAsThird becomes a
        // second order under that id.
        for (const std::string &body : {third, sameIdAsThird}) {
            auto res = client->Post("/api/save_pos_order.php", body, "application/json");
            ASSERT_TRUE(res);
            EXPECT_EQ(res->status, 200);
        }
        EXPECT_EQ(server.storedOrders(), grown);
        // Only the order that was pending before and the new one.
        EXPECT_EQ(client->Post("/api/save_invoices.php")->body, R"({"success":true,"count":2})");
        EXPECT_EQ(client->Post("/api/save_invoices.php")->body, R"({"success":true,"count":0})");
    }
    {
        RawDatabase after(file);
        EXPECT_EQ(after.rows("SELECT i.invoice_no, o.body FROM invoices AS i"
                             " JOIN orders AS o ON o.seq = i.order_seq ORDER BY i.invoice_no"),
                  (std::vector<std::vector<std::string>>{
                      {"1", second}, {"2", first}, {"8", third}, {"9", sameIdAsThird}}));
    }
    // Opened again, the file is taken as it now stands.
    StoreServer again(options);
    auto client = clientFor(again.start());
    // A second start on the converted file changes nothing and finds nothing left to invoice.
    EXPECT_EQ(again.storedOrders(), grown);
    EXPECT_EQ(client->Post("/api/save_invoices.php")->body, R"({"success":true,"count":0})");
}

// Each file is refused: one has an invoice naming order 9, which does not exist, and the other has
// user_version 99. start must throw, and the snapshot afterwards must equal the one before, so a
// refused file is left unaltered.
TEST(StoreServerDatabase, LeavesAFileItCannotTakeAsItWas)
{
    const struct
    {
        const char *label;
        std::string sql;
    } cases[] = {
        {"an invoice of the former layout whose order is missing",
         std::string(kFormerLayout) +
             "INSERT INTO orders(id, body, datetime_baghdad, invoiced)"
             " VALUES ('1', '{\"id\":1}', '2024-12-14 09:00:00', 1);"
             "INSERT INTO invoices(order_id, datetime_baghdad)"
             " VALUES ('1', '2024-12-14 23:00:00'), ('9', '2024-12-14 23:00:00');"},
        {"a layout newer than this server knows",
         "CREATE TABLE orders (seq INTEGER PRIMARY KEY, id TEXT); PRAGMA user_version = 99;"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const QString file = dir.file(QStringLiteral("orders.sqlite"));
        std::vector<std::vector<std::string>> before;
        {
            RawDatabase made(file);
            made.exec(c.sql);
            before = made.snapshot();
        }
        StoreServer server(optionsFor(sampleDir(), file));
        EXPECT_THROW(server.start(), std::runtime_error);
        RawDatabase after(file);
        EXPECT_EQ(after.snapshot(), before);
    }
}

// start returns the port it serves on. The first server keeps that port busy during the loop, so
// one case fails on the port and the other on a database folder that does not exist.
TEST(StoreServerStart, ThrowsWhenItCannotServe)
{
    TempDir dir;
    StoreServer first(optionsFor(sampleDir()));
    const int taken = first.start();

    auto portTaken = optionsFor(sampleDir());
    portTaken.port = taken;
    const auto noDatabase =
        optionsFor(sampleDir(), dir.file(QStringLiteral("missing/folder/orders.sqlite")));
    for (const auto &options : {portTaken, noDatabase}) {
        StoreServer server(options);
        EXPECT_THROW(server.start(), std::runtime_error);
    }
}

// --- Validators: a client that has a document already gets 304 and no body ---

struct ConditionCase
{
    const char *label;
    // "$etag" and "$date" stand for the ETag and Last-Modified of the first reply.
    std::vector<std::pair<std::string, std::string>> headers;
    int status;
};

// Lets googletest show each case by its label in test names and failure output.
void PrintTo(const ConditionCase &c, std::ostream *os)
{
    *os << c.label;
}

class ConditionalGet : public StoreServerTest, public ::testing::WithParamInterface<ConditionCase>
{
};

// The first request collects the ETag and Last-Modified values. The second sends the case's
// conditions, and either gets 304 or the same body again.
TEST_P(ConditionalGet, AnswersNotModifiedOnlyWhenTheClientsCopyIsCurrent)
{
    // One document from the data folder and one replaced in memory: both carry validators.
    for (const std::string name : {"categories.json", "products.json"}) {
        SCOPED_TRACE(name);
        if (name == "products.json")
            server->setDataFile(name, R"([{"id":1,"name":"Tea"}])");
        auto first = get(name + "?v=1");
        ASSERT_TRUE(first);
        const std::string etag = first->get_header_value("ETag");
        const std::string date = first->get_header_value("Last-Modified");
        ASSERT_FALSE(etag.empty());
        ASSERT_FALSE(date.empty());

        httplib::Headers headers;
        for (auto [header, value] : GetParam().headers) {
            for (const auto &[token, actual] : {std::pair{"$etag", etag}, {"$date", date}}) {
                // Only the first occurrence of each placeholder is replaced, which is enough
                // because each value holds a token at most once.
                if (const auto at = value.find(token); at != std::string::npos)
                    value.replace(at, std::string(token).size(), actual);
            }
            headers.emplace(header, value);
        }
        auto res = client->Get("/api/" + name + "?v=2", headers);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, GetParam().status);
        // A 304 answer has no body but repeats the current ETag.
        if (res->status == 304) {
            EXPECT_TRUE(res->body.empty());
            EXPECT_EQ(res->get_header_value("ETag"), etag);
        } else {
            EXPECT_EQ(res->body, first->body);
        }
    }
}

// If-None-Match matches on the exact ETag, its weak W/ form, a list containing it, or "*".
// If-Modified-Since gives 304 when the given date is not earlier than Last-Modified. An unreadable
// date is ignored.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConditionalGet,
    ::testing::Values(
        ConditionCase{"no conditions", {}, 200},
        ConditionCase{"matching ETag", {{"If-None-Match", "$etag"}}, 304},
        ConditionCase{"weak form of the ETag", {{"If-None-Match", "W/$etag"}}, 304},
        ConditionCase{"ETag in a list", {{"If-None-Match", "\"other\", $etag"}}, 304},
        ConditionCase{"any ETag", {{"If-None-Match", "*"}}, 304},
        ConditionCase{"other ETag", {{"If-None-Match", "\"other\""}}, 200},
        ConditionCase{"same date", {{"If-Modified-Since", "$date"}}, 304},
        ConditionCase{"later date", {{"If-Modified-Since", "Fri, 01 Jan 2100 00:00:00 GMT"}}, 304},
        ConditionCase{
            "earlier date", {{"If-Modified-Since", "Sat, 01 Jan 2000 00:00:00 GMT"}}, 200},
        ConditionCase{"unreadable date", {{"If-Modified-Since", "yesterday"}}, 200},
        // If-None-Match decides alone when both are sent.
        ConditionCase{"other ETag, current date",
                      {{"If-None-Match", "\"other\""}, {"If-Modified-Since", "$date"}},
                      200},
        ConditionCase{
            "matching ETag, old date",
            {{"If-None-Match", "$etag"}, {"If-Modified-Since", "Sat, 01 Jan 2000 00:00:00 GMT"}},
            304}));

// A server that knows no validators (the benchmarks play one) sends none and answers every
// request, conditional or not, with the whole body.
TEST_F(StoreServerTest, WithoutValidatorsEveryAnswerIsTheWholeBody)
{
    StoreServer::Options options = optionsFor(sampleDir());
    // With validators off, no ETag or Last-Modified is sent and no condition can produce 304.
    options.validators = false;
    client.reset();
    server = std::make_unique<StoreServer>(options);
    server->start();
    client = clientFor(server->port());
    auto first = get("products.json?v=1");
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->has_header("ETag"));
    EXPECT_FALSE(first->has_header("Last-Modified"));
    auto again = client->Get(
        "/api/products.json?v=2",
        {{"If-None-Match", "*"}, {"If-Modified-Since", "Fri, 01 Jan 2100 00:00:00 GMT"}});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 200);
    EXPECT_EQ(again->body, first->body);
    EXPECT_FALSE(first->body.empty());
}

// The ETag must follow the bytes, since neither the size nor the modification time changes between
// the two writes.
TEST_F(StoreServerTest, AChangedDocumentGetsANewETag)
{
    TempDir data;
    // Same length each time: only the bytes tell the versions apart, and the rewrites follow
    // each other faster than the file system's clock moves.
    writeFile(data.file(QStringLiteral("products.json")), R"([{"id":1}])");
    startOn(data.path());
    const auto etagOf = [this](const std::string &name) {
        auto res = get(name);
        return res ? res->get_header_value("ETag") : std::string();
    };
    const std::string first = etagOf("products.json");
    EXPECT_EQ(etagOf("products.json"), first);
    writeFile(data.file(QStringLiteral("products.json")), R"([{"id":2}])");
    const std::string second = etagOf("products.json");
    EXPECT_NE(second, first);

    // A client holding the old ETag gets 200 with the new body.
    auto stale = client->Get("/api/products.json", {{"If-None-Match", first}});
    ASSERT_TRUE(stale);
    EXPECT_EQ(stale->status, 200);
    EXPECT_EQ(stale->body, R"([{"id":2}])");

    // The same for a document replaced in memory, and back to identical bytes gives the
    // identical ETag.
    server->setDataFile("discounts.json", "[1]");
    const std::string one = etagOf("discounts.json");
    server->setDataFile("discounts.json", "[2]");
    EXPECT_NE(etagOf("discounts.json"), one);
    server->setDataFile("discounts.json", "[1]");
    EXPECT_EQ(etagOf("discounts.json"), one);
}

// A faulted answer and the order listing carry no ETag, so even "*" gets the full answer there
// rather than 304.
TEST_F(StoreServerTest, FaultsAndOrdersCarryNoValidators)
{
    server->setFault("users.json", fault(503));
    auto faulted = client->Get("/api/users.json", {{"If-None-Match", "*"}});
    ASSERT_TRUE(faulted);
    EXPECT_EQ(faulted->status, 503);
    EXPECT_FALSE(faulted->has_header("ETag"));

    auto orders = client->Get("/api/pos_orders.json", {{"If-None-Match", "*"}});
    ASSERT_TRUE(orders);
    EXPECT_EQ(orders->status, 200);
    EXPECT_FALSE(orders->has_header("ETag"));
}

} // namespace
