/*
 * Tests the HTTP client and DataService against the reference store server over https, using the
 * generated certificates. The fixture builds the certificates in SetUp and starts a TLS server on
 * a free port whose address becomes the stored base URL. TearDown clears the client's CA list, so
 * no trust carries into the next test. The tests check that a trusted, valid certificate lets sync
 * and order upload work and that withdrawing trust applies to the very next request. A
 * parameterized suite checks that four certificates which fail verification leave the store empty,
 * the order queued and the server untouched.
 */
#include "SecurityFixture.h"
#include "TestCertificates.h"

#include "data/DataService.h"
#include "data/PreferenceKeys.h"
#include "net/HttpClient.h"
#include "support/Await.h"

#include <QFile>

#include <memory>

namespace {

// The keys a successful sync fills: checked present after a verified sync and absent after a
// refused one.
const QStringList kCatalogueKeys{PreferenceKeys::categories, PreferenceKeys::products,
                                 PreferenceKeys::discounts, PreferenceKeys::customers,
                                 PreferenceKeys::users};

class Tls : public SecurityFixture
{
public:
    void SetUp() override
    {
        // A fatal failure here skips the test body, so an openssl failure fails the test instead
        // of ending the run.
        ASSERT_NO_THROW(m_certificates = std::make_unique<TestCertificates>());
    }

    // The client is a process-wide singleton, so its CA list would otherwise outlive the fixture.
    void TearDown() override { HttpClient::instance().setCaCertificates({}); }

    // The reference server over https with this certificate; its address becomes the stored one.
    storeserver::StoreServer &serveOverTls(const TestCertificates::Files &files)
    {
        // Port 0 lets the system pick a free port, and baseUrl reports the one chosen; the sample
        // folder supplies the served documents.
        m_tlsServer = std::make_unique<storeserver::StoreServer>(
            storeserver::StoreServer::Options{"127.0.0.1", 0, STORE_SERVER_SAMPLE_DIR, ""},
            storeserver::StoreServer::TlsFiles{files.certificate.toStdString(),
                                               files.key.toStdString()});
        m_tlsServer->start();
        m_baseUrl = QString::fromStdString(m_tlsServer->baseUrl());
        // Saved before any request, so every DataService call in the test goes to this https
        // server.
        runTask(DataService::saveBaseUrl(m_baseUrl));
        return *m_tlsServer;
    }

    void trustTestAuthority()
    {
        HttpClient::instance().setCaCertificates(m_certificates->authority());
    }

    std::unique_ptr<TestCertificates> m_certificates;
    std::unique_ptr<storeserver::StoreServer> m_tlsServer;
    QString m_baseUrl;
};

TEST_F(Tls, aVerifiedServerServesTheSyncAndTakesOrders)
{
    storeserver::StoreServer &server = serveOverTls(m_certificates->valid());
    // Confirms the https scheme and the loopback address the certificates were made for.
    ASSERT_TRUE(m_baseUrl.startsWith(QLatin1String("https://127.0.0.1:")));

    // Not yet trusted: the order waits in the queue.
    runTask(DataService::saveOrder(markedOrder(1)));
    // Without trust the upload fails, so saveOrder keeps the order queued.
    ASSERT_EQ(DataService::pendingOrders().size(), 1);

    trustTestAuthority();
    ASSERT_TRUE(runTask(DataService::syncData()));
    QFile products(QStringLiteral(STORE_SERVER_SAMPLE_DIR "/products.json"));
    ASSERT_TRUE(products.open(QIODevice::ReadOnly));
    // The stored products text equals the served file without surrounding whitespace.
    EXPECT_EQ(store().get(PreferenceKeys::products),
              QString::fromUtf8(products.readAll()).trimmed());
    for (const QString &key : kCatalogueKeys) {
        EXPECT_TRUE(store().contains(key)) << key.toStdString();
    }
    // The queued order went up at the sync, and a new one goes straight up.
    EXPECT_TRUE(DataService::pendingOrders().isEmpty());
    runTask(DataService::saveOrder(markedOrder(2)));
    EXPECT_TRUE(DataService::pendingOrders().isEmpty());
    // Order 1 went up during the sync, before order 2 was saved.
    EXPECT_EQ(server.storedOrderIds(), (std::vector<std::string>{"1", "2"}));
}

// The trust given to a connection must not outlive the trust itself.
TEST_F(Tls, withdrawnTrustAppliesToTheNextRequest)
{
    serveOverTls(m_certificates->valid());
    const QUrl document(m_baseUrl + QStringLiteral("categories.json"));
    trustTestAuthority();
    // Trust is granted first, so the request completes with status 200.
    EXPECT_EQ(runTask(HttpClient::instance().get(document)).status, 200);

    HttpClient::instance().setCaCertificates({});
    // Same client and same URL: an open connection from the first request must not let the second
    // pass without trust.
    EXPECT_THROW(runTask(HttpClient::instance().get(document)), NetworkError);
}

struct RefusedCertificate
{
    const char *name;
    // A pointer to one of TestCertificates' const accessors, chosen per case and called on the
    // fixture's object.
    const TestCertificates::Files &(TestCertificates::*files)() const;
    // Only the unknownAuthority case leaves this false: the valid certificate is then refused
    // because nothing trusts its authority.
    bool trustTestAuthority;
};

// Lets gtest print a case as its name instead of as raw bytes.
void PrintTo(const RefusedCertificate &c, std::ostream *os)
{
    *os << c.name;
}

class RefusedTls : public Tls, public ::testing::WithParamInterface<RefusedCertificate>
{
};

// A certificate that does not verify is a server that does not answer: nothing is stored, the
// order waits in the queue, and no request ever reached the server.
TEST_P(RefusedTls, countsAsAServerThatDoesNotAnswer)
{
    // ->* calls the chosen accessor, selecting which certificate the server presents.
    storeserver::StoreServer &server = serveOverTls(((*m_certificates).*GetParam().files)());
    if (GetParam().trustTestAuthority) {
        trustTestAuthority();
    }

    // A direct GET shows the refusal reaches the caller as NetworkError.
    EXPECT_THROW(
        runTask(HttpClient::instance().get(QUrl(m_baseUrl + QStringLiteral("users.json")))),
        NetworkError);
    EXPECT_FALSE(runTask(DataService::syncData()));
    for (const QString &key : kCatalogueKeys) {
        EXPECT_FALSE(store().contains(key)) << key.toStdString();
    }

    runTask(DataService::saveOrder(markedOrder(7)));
    ASSERT_EQ(DataService::pendingOrders().size(), 1);
    EXPECT_EQ(DataService::pendingOrders().first().id(), QStringLiteral("7"));
    EXPECT_TRUE(server.storedOrderIds().empty());
    // The handshake fails before any HTTP request, so the server logs nothing at all.
    EXPECT_TRUE(server.requestLog().empty());
}

// The lambda names each instance by its case, e.g.
// Security/RefusedTls.countsAsAServerThatDoesNotAnswer/expired.
INSTANTIATE_TEST_SUITE_P(
    Security, RefusedTls,
    ::testing::Values(RefusedCertificate{"unknownAuthority", &TestCertificates::valid, false},
                      RefusedCertificate{"selfSigned", &TestCertificates::selfSigned, true},
                      RefusedCertificate{"otherHostName", &TestCertificates::otherHost, true},
                      RefusedCertificate{"expired", &TestCertificates::expired, true}),
    [](const ::testing::TestParamInfo<RefusedCertificate> &info) { return info.param.name; });

} // namespace
