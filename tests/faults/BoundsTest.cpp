// Servers that never stop sending or stop half-way and stay silent. Every body has a bound, and a
// call without a time-out still ends once bytes stop coming: each of these ends, the cached
// catalogue and the queued orders stay, and nothing is held beyond the bound.

#include "FaultFixture.h"

#include "core/ServerAddress.h"
#include "core/Timings.h"
#include "data/DataService.h"
#include "data/PreferenceKeys.h"
#include "net/HttpClient.h"
#include "net/ImageCache.h"
#include "receipt/ReceiptPrinter.h"
#include "reports/ReportsScreenState.h"
#include "store/PreferencesStore.h"
#include "support/Await.h"

#include <QDate>
#include <functional>
#include <QSignalSpy>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>

namespace {

// Passed to setConfirmClose so that closeShift goes ahead without asking anyone: it completes at
// once with true.
QCoro::Task<bool> confirmed()
{
    co_return true;
}

class BoundsTest : public FaultTest
{
protected:
    BoundsTest() : m_endless(std::make_unique<ScriptedServer>()) {}
    // HttpClient, ImageCache and Timings are shared by the whole process, so the bounds and
    // timings a test lowers are put back here; otherwise a lowered bound would carry over into the
    // next test.
    ~BoundsTest() override
    {
        HttpClient::instance().setMaxBodyBytes(HttpClient::kMaxBodyBytes);
        ImageCache::instance().setMaxPictureBytes(ImageCache::kMaxPictureBytes);
        ImageCache::instance().setLoadTimeout(ImageCache::kLoadTimeout);
        Timings::current() = {};
    }

    // Joins the log lines so that a check can look for a phrase wherever it was logged.
    QString logText() const { return m_log.lines().join(QLatin1Char('\n')); }

    // Held by pointer so that a test can replace it with a fresh server, as the per-case loop
    // below does.
    std::unique_ptr<ScriptedServer> m_endless;
};

TEST_F(BoundsTest, anEndlessBodyStopsAtTheBoundOfEveryRequest)
{
    // The bound itself, as the application runs with it.
    m_endless->misbehave("pos_orders.json", ScriptedServer::Misbehaviour::Endless);
    const QUrl url(m_endless->baseUrl() + QStringLiteral("pos_orders.json"));
    try {
        runTask(HttpClient::instance().get(url));
        ADD_FAILURE() << "an endless body came back as a reply";
    } catch (const ReplyTooLongError &error) {
        // No bound is set in this test, so the message shows the application's own 256 MB together
        // with the shown form of the address.
        EXPECT_TRUE(error.message().contains(QStringLiteral("passed 256 MB")))
            << error.message().toStdString();
        EXPECT_TRUE(error.message().contains(shownAddress(url)));
    }
}

TEST_F(BoundsTest, aBodyThatAnnouncesMoreThanTheBoundIsNotWaitedFor)
{
    // Half the body, then silence: only a refusal at the headers ends this call.
    m_endless->misbehave("products.json", ScriptedServer::Misbehaviour::Stall);
    // With the bound at 100 bytes, the length the stalled reply announces is already over it, so
    // the error comes from the headers. It does not wait for body bytes that never arrive.
    HttpClient::instance().setMaxBodyBytes(100);
    try {
        runTask(HttpClient::instance().get(
            QUrl(m_endless->baseUrl() + QStringLiteral("products.json"))));
        ADD_FAILURE() << "a body longer than the bound came back as a reply";
    } catch (const ReplyTooLongError &error) {
        EXPECT_TRUE(error.message().contains(QStringLiteral("passed 100 bytes")))
            << error.message().toStdString();
    }
}

TEST_F(BoundsTest, aLongRepetitiveCompressedBodyIsReadWhole)
{
    // The reference server compresses this 50 MB body to a few hundred kilobytes.
    arm("pos_orders.json", Fault::Huge);
    const HttpReply reply = runTask(
        HttpClient::instance().get(QUrl(m_server.baseUrl() + QStringLiteral("pos_orders.json"))));
    EXPECT_EQ(reply.status, 200);
    // The size checked is that of the decoded body: more than 50,000,000 bytes, which is still
    // under the 256 MB bound.
    EXPECT_GT(reply.body.size(), 50 * 1000 * 1000);
}

TEST_F(BoundsTest, aBodyIsReadWholeWhateverLengthItAnnounced)
{
    // A declared length is read into one buffer of that length; a redirect's own length comes
    // first and the landing's after it.
    QByteArray large = "[";
    // Grows past 6 * 1024 * 1024 = 6,291,456 bytes. Each entry's id is the buffer's size so far,
    // so no two entries are alike.
    while (large.size() < 6 * 1024 * 1024) {
        large += R"({"id":)" + QByteArray::number(large.size()) + R"(,"name":"شاي"},)";
    }
    // Turns the last entry's trailing comma into the closing bracket. The loop always runs at
    // least once, so a comma is always there.
    large.back() = ']';
    struct Case
    {
        const char *what;
        std::function<void(ScriptedServer &)> arrange;
        QByteArray expected;
    };
    const std::vector<Case> cases{
        {"a large body with its length", [&](ScriptedServer &s) { s.serve("products.json", large); },
         large},
        {"the landing after a redirect with a longer body of its own",
         [](ScriptedServer &s) { s.redirect("products.json", 302); }, R"({"success":true})"},
    };
    for (const Case &c : cases) {
        // A new server for each case, so each case starts from a server with nothing arranged on
        // it.
        m_endless = std::make_unique<ScriptedServer>();
        c.arrange(*m_endless);
        const HttpReply reply = runTask(HttpClient::instance().get(
            QUrl(m_endless->baseUrl() + QStringLiteral("products.json"))));
        EXPECT_EQ(reply.status, 200) << c.what;
        EXPECT_TRUE(reply.body == c.expected) << c.what << ": " << reply.body.size() << " bytes";
    }
}

TEST_F(BoundsTest, anEndlessCatalogueDocumentKeepsTheCachedCatalogueAndSaysWhy)
{
    useServer(m_server.baseUrl());
    // A first sync against the working server fills the cache that the failed sync must leave as
    // it is.
    ASSERT_TRUE(runTask(DataService::syncData()));
    const std::optional<QString> cached =
        PreferencesStore::instance().get(PreferenceKeys::products);
    ASSERT_TRUE(cached.has_value());

    // Long enough that only the bound can end the download.
    DataService::timeouts().document = 120s;
    // 8 * 1024 * 1024 bytes, which the error reports as "passed 8 MB".
    HttpClient::instance().setMaxBodyBytes(8 * 1024 * 1024);
    m_endless->misbehave("products.json", ScriptedServer::Misbehaviour::Endless);
    useServer(m_endless->baseUrl());
    EXPECT_FALSE(runTask(DataService::syncData()));
    EXPECT_EQ(PreferencesStore::instance().get(PreferenceKeys::products), cached);
    EXPECT_TRUE(logText().contains(QStringLiteral("products.json")) &&
                logText().contains(QStringLiteral("passed 8 MB")))
        << logText().toStdString();
}

TEST_F(BoundsTest, anEndlessReplyToAnUploadKeepsTheOrder)
{
    // With a 120 s upload time-out, only the 1 MiB bound can end the call, and order 501 must then
    // be found in the offline queue.
    DataService::timeouts().upload = 120s;
    HttpClient::instance().setMaxBodyBytes(1024 * 1024);
    m_endless->misbehave("save_pos_order.php", ScriptedServer::Misbehaviour::Endless);
    useServer(m_endless->baseUrl());
    runTask(DataService::saveOrder(order(501)));
    EXPECT_EQ(queuedIds(), QStringList{QStringLiteral("501")});
}

// The two report calls have no time-out: they end at the bound, or once bytes stop coming.
struct ReportCallCase
{
    // Used both as the printed case and as the suffix of the test's name.
    std::string name;
    ScriptedServer::Misbehaviour misbehaviour;
    // The phrase the log must hold for this case.
    QString logged;
};

// Lets gtest print a case by its name rather than as raw bytes.
void PrintTo(const ReportCallCase &c, std::ostream *os)
{
    *os << c.name;
}

class ReportCallBounds : public BoundsTest, public ::testing::WithParamInterface<ReportCallCase>
{
protected:
    void SetUp() override
    {
        HttpClient::instance().setMaxBodyBytes(8 * 1024 * 1024);
        // The stalled case's log phrase, "no data for 500 ms", is made from this value.
        Timings::current().reportStall = 500ms;
        useServer(m_endless->baseUrl());
        // A signed-in cashier, so that the close has someone to sign out; the check at the end of
        // the close test reads this key.
        runTask(PreferencesStore::instance().set(PreferenceKeys::currentCashier,
                                                 QStringLiteral("سارة")));
    }
};

TEST_P(ReportCallBounds, theDaysOrdersEndAndTheSpinnerGoesDown)
{
    m_endless->misbehave("pos_orders.json", GetParam().misbehaviour);
    ReportsScreenState reports;
    reports.start();
    ASSERT_TRUE(waitUntil([&] { return !reports.isLoading(); }, kMargin)) << "the spinner stayed";
    EXPECT_EQ(reports.invoiceCount(), 0);
    // Depending on where the fetch ended, the error is logged as about the reply or as no data.
    EXPECT_TRUE(logText().contains(ReportsScreenState::kFetchError + QStringLiteral("the reply")) ||
                logText().contains(ReportsScreenState::kFetchError + QStringLiteral("no data")))
        << logText().toStdString();
    EXPECT_TRUE(logText().contains(GetParam().logged)) << logText().toStdString();
}

TEST_P(ReportCallBounds, theCloseEndsWithTheConnectionNoticeAndSignsOut)
{
    m_endless->misbehave("save_invoices.php", GetParam().misbehaviour);
    ReportsScreenState reports;
    reports.setConfirmClose(confirmed);
    reports.start();
    ASSERT_TRUE(waitUntil([&] { return !reports.isLoading(); }, kMargin));
    // The spies are made after start, so they count only what the close emits.
    QSignalSpy closed(&reports, &ReportsScreenState::cashierClosed);
    QSignalSpy notices(&reports, &ReportsScreenState::notice);
    reports.closeShift();
    ASSERT_TRUE(waitUntil([&] { return closed.count() == 1; }, kMargin)) << "the close never ended";
    EXPECT_FALSE(PreferencesStore::instance().contains(PreferenceKeys::currentCashier));
    // Exactly one notice, and it must be the close-failed text.
    ASSERT_EQ(notices.count(), 1);
    EXPECT_EQ(notices.at(0).at(0).toString(), ReportsScreenState::kCloseFailedNotice);
    EXPECT_TRUE(logText().contains(GetParam().logged)) << logText().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Servers, ReportCallBounds,
    ::testing::Values(ReportCallCase{"endless", ScriptedServer::Misbehaviour::Endless,
                                     QStringLiteral("passed 8 MB")},
                      ReportCallCase{"stalled", ScriptedServer::Misbehaviour::Stall,
                                     QStringLiteral("no data for 500 ms")}),
    [](const ::testing::TestParamInfo<ReportCallCase> &info) { return info.param.name; });

TEST_F(BoundsTest, aYearOfOrdersIsReadOffTheUiThreadWhileTheLoopKeepsTurning)
{
    // Tens of megabytes of other days' orders around today's two.
    const QByteArray today = QDate::currentDate().toString(Qt::ISODate).toLatin1();
    QByteArray orders = "[";
    // 150,000 orders dated 2020-01-01 make tens of megabytes that must be read and then dropped
    // for not being today's.
    for (int i = 0; i < 150000; ++i) {
        orders += R"({"id":)" + QByteArray::number(i) +
                  R"(,"date":"2020-01-01T10:00:00.000","cashier":"سارة","method":"Cash",)"
                  R"("items":[{"name":"قهوة عربية","qty":2,"price":1500}],"total":3000},)";
    }
    // Today's two orders, with totals 1000 and 250, give the expected 2 invoices and sales of
    // 1250. The second one closes the array.
    orders += R"({"date":")" + today + R"(T09:00:00.000","total":1000},)";
    orders += R"({"date":")" + today + R"(T10:00:00.000","total":250}])";
    m_endless->serve("pos_orders.json", orders);
    useServer(m_endless->baseUrl());

    // Nothing else of the fetch uses the shared workers (no customers are cached), so a turn of
    // the loop that finds one busy is a turn taken while the orders are being read.
    int turnsWhileReading = 0;
    QTimer ticker;
    // An interval of 0 fires on every turn of the event loop. A count above zero shows that the
    // loop turned while a pooled thread was busy reading.
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (QThreadPool::globalInstance()->activeThreadCount() > 0) {
            ++turnsWhileReading;
        }
    });
    ReportsScreenState reports;
    ticker.start();
    reports.start();
    // A minute is allowed for reading this many orders.
    ASSERT_TRUE(waitUntil([&] { return !reports.isLoading(); }, 60s)) << "the spinner stayed";
    ticker.stop();
    EXPECT_GT(turnsWhileReading, 0);
    EXPECT_EQ(reports.invoiceCount(), 2) << logText().toStdString();
    EXPECT_DOUBLE_EQ(reports.totalSales(), 1250);
}

TEST_F(BoundsTest, anEndlessPictureFailsAtItsOwnBoundAndCanLoadLater)
{
    // Long enough that only the bound can end the load.
    ImageCache &cache = ImageCache::instance();
    cache.setLoadTimeout(120s);
    const std::string picture = "uploads/products/p06.png";
    m_endless->misbehave(picture, ScriptedServer::Misbehaviour::Endless);
    // The query value gives the picture an address that no earlier load, cached or failed, has
    // used.
    const QString url = m_endless->baseUrl() + QString::fromStdString(picture) +
                        QStringLiteral("?at=") + cacheBustingValue();
    EXPECT_TRUE(cache.image(url).isNull());
    ASSERT_TRUE(
        waitUntil([&] { return cache.status(url) != ImageCache::Status::Loading; }, kMargin));
    EXPECT_EQ(cache.status(url), ImageCache::Status::Failed);
    // The picture bound as the application runs with it; the fixture's destructor restores it
    // after any test that changes it.
    EXPECT_TRUE(logText().contains(QStringLiteral("passed 20 MB"))) << logText().toStdString();

    // The server sends normal replies again. Clearing the failure mark lets image(url) start a new
    // load instead of answering Failed.
    m_endless->behave();
    cache.forgetFailures();
    cache.image(url);
    EXPECT_TRUE(waitUntil([&] { return cache.status(url) == ImageCache::Status::Ready; }, kMargin));
}

TEST_F(BoundsTest, anEndlessLogoLeavesTheReprintWithoutOne)
{
    // A reprint waits for its logo without a time-out.
    m_endless->misbehave("logo.png", ScriptedServer::Misbehaviour::Endless);
    // A zero duration means no time-out, so only the bound can end the endless logo. A null image
    // is the result the reprint must go on without.
    const QImage logo =
        runTask(ReceiptPrinter::loadLogo(m_endless->baseUrl() + QStringLiteral("logo.png"), true,
                                         std::chrono::milliseconds::zero()));
    EXPECT_TRUE(logo.isNull());
}

} // namespace
