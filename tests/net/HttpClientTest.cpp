/*
 * Tests HttpClient, through the shared HttpClient::instance(), against a LocalStoreServer that
 * each test owns. runTask waits for a request's reply and throws when the request fails. setFault
 * scripts, per address, an error status, a dropped connection, a held-back reply or a different
 * Content-Type. The parameterised cases pin down decodeBody's rule: a declared charset wins, a
 * JSON type without one means UTF-8, and anything else is Latin-1.
 */
#include "net/HttpClient.h"
#include "support/LocalStoreServer.h"

#include "support/Await.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

struct CharsetCase
{
    const char *contentType;
    bool readAsUtf8;
};

class CharsetRule : public ::testing::TestWithParam<CharsetCase>
{
};

TEST_P(CharsetRule, decodesByDeclaredCharsetElseUtf8ForJsonElseLatin1)
{
    // The text is non-ASCII, so its UTF-8 bytes read differently as Latin-1, and the expectation
    // can tell the two decodings apart.
    const QByteArray body = QStringLiteral("[\"شاي\"]").toUtf8();
    const QString text = decodeBody(body, GetParam().contentType);
    EXPECT_EQ(text, GetParam().readAsUtf8 ? QString::fromUtf8(body) : QString::fromLatin1(body))
        << GetParam().contentType;
}

// "Application/JSON" shows that the type match ignores case, "application/vnd.catalogue+json" that
// a +json suffix counts as JSON, and the quoted utf-8 case that quotes around the charset are
// accepted.
INSTANTIATE_TEST_SUITE_P(
    HttpClient, CharsetRule,
    ::testing::Values(CharsetCase{"application/json", true},
                      CharsetCase{"application/json; charset=utf-8", true},
                      CharsetCase{"Application/JSON", true},
                      CharsetCase{"application/vnd.catalogue+json", true},
                      CharsetCase{"text/plain", false}, CharsetCase{"text/html", false},
                      CharsetCase{"", false},
                      CharsetCase{"text/plain; charset=UTF-8", true},
                      CharsetCase{"text/plain; charset=\"utf-8\"", true},
                      CharsetCase{"application/json; charset=iso-8859-1", false},
                      // A charset that cannot be decoded here reads every byte as Latin-1.
                      CharsetCase{"application/json; charset=x-unknown", false}));

class HttpClientTest : public ::testing::Test
{
protected:
    // name may carry a query, which becomes part of the URL.
    QUrl address(const QString &name) const { return QUrl(m_server.baseUrl() + name); }

    LocalStoreServer m_server;
    // The client is a process-wide singleton, so its state carries over from one test to the next.
    HttpClient &m_client = HttpClient::instance();
};

TEST_F(HttpClientTest, getAnswersStatusBodyAndContentType)
{
    // The query in "products.json?v=1" must not stop the sample file from being served byte for
    // byte.
    const HttpReply reply = runTask(m_client.get(address(QStringLiteral("products.json?v=1"))));
    EXPECT_EQ(reply.status, 200);
    QFile file(QStringLiteral(STORE_SERVER_SAMPLE_DIR "/products.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(reply.body, file.readAll());
    EXPECT_EQ(reply.contentType, "application/json; charset=utf-8");
    EXPECT_TRUE(reply.text().contains(QStringLiteral("ع")));
}

TEST_F(HttpClientTest, postSendsBodyAndHeaders)
{
    const HttpReply reply = runTask(m_client.post(
        address(QStringLiteral("save_pos_order.php")), R"({"id":77,"total":1500})",
        {{"Content-Type", "application/json"}}, 5s));
    EXPECT_EQ(reply.status, 200);
    // The server records the order id from the posted JSON, which shows the body arrived intact.
    EXPECT_EQ(m_server.storedOrderIds(), QStringList{QStringLiteral("77")});
}

TEST_F(HttpClientTest, anErrorStatusIsAReplyNotAFailure)
{
    // Each status is set on the same address in turn, and the reply must carry it rather than
    // throw.
    for (const int status : {404, 500, 503}) {
        m_server->setFault("users.json", {status, 0, false, ""});
        const HttpReply reply = runTask(m_client.get(address(QStringLiteral("users.json"))));
        EXPECT_EQ(reply.status, status);
    }
}

TEST_F(HttpClientTest, aDroppedConnectionIsANetworkError)
{
    // A fault with true in its third field drops the connection, which must come out as
    // NetworkError rather than as a reply.
    m_server->setFault("products.json", {0, 0, true, ""});
    EXPECT_THROW(runTask(m_client.get(address(QStringLiteral("products.json")), {}, 5s)),
                 NetworkError);
}

TEST_F(HttpClientTest, aClosedPortIsANetworkError)
{
    // The address is built before stop(), so it still names the port that is now closed.
    const QUrl closed(m_server.baseUrl() + QStringLiteral("products.json"));
    m_server->stop();
    EXPECT_THROW(runTask(m_client.get(closed, {}, 5s)), NetworkError);
}

TEST_F(HttpClientTest, anInvalidAddressIsANetworkError)
{
    EXPECT_THROW(runTask(m_client.get(QUrl(QStringLiteral("not a url")))), NetworkError);
}

TEST_F(HttpClientTest, theTimeOutAbortsASlowReply)
{
    m_server->setFault("products.json", {0, 4000, false, ""});
    QElapsedTimer clock;
    clock.start();
    // A 200 ms limit against a reply held back 4000 ms; the 3900 ms bound below leaves margin
    // under the hold-back.
    EXPECT_THROW(runTask(m_client.get(address(QStringLiteral("products.json")), {}, 200ms)),
                 NetworkError);
    // The failure came from the time-out, not from the reply arriving late.
    EXPECT_LT(clock.elapsed(), 3900);
}

TEST_F(HttpClientTest, withoutATimeOutASlowReplyIsWaitedForAndTheLoopStaysResponsive)
{
    m_server->setFault("pos_orders.json", {0, 1200, false, ""});
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks]() { ++ticks; });
    // The 20 ms ticker fires only while the event loop runs. More than 5 ticks during a wait of
    // about 1200 ms shows the loop kept running for at least about 100 ms of it.
    ticker.start(20);
    const HttpReply reply = runTask(m_client.get(address(QStringLiteral("pos_orders.json"))));
    EXPECT_EQ(reply.status, 200);
    EXPECT_GT(ticks, 5);
}

TEST_F(HttpClientTest, aServedContentTypeDecidesTheDecoding)
{
    // The fourth field overrides the served Content-Type, and text() must follow it: Latin-1 for
    // text/plain, UTF-8 for application/json.
    m_server->setFault("products.json", {0, 0, false, "text/plain"});
    const HttpReply plain = runTask(m_client.get(address(QStringLiteral("products.json"))));
    EXPECT_EQ(plain.text(), QString::fromLatin1(plain.body));

    m_server->setFault("products.json", {0, 0, false, "application/json"});
    const HttpReply json = runTask(m_client.get(address(QStringLiteral("products.json"))));
    EXPECT_EQ(json.text(), QString::fromUtf8(json.body));
}

} // namespace
