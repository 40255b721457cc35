// The calls besides the catalogue under every fault that fits them: the order upload at checkout,
// the flush of the offline queue, the day's orders for the reports, the close of the shift and
// the product pictures and the receipt logo. Each ends within its time-out (or, without one, soon
// after the server has finished), leaves its screen usable, and loses no order.

#include "FaultFixture.h"

#include "core/ServerAddress.h"
#include "core/Timings.h"
#include "data/DataService.h"
#include "data/PreferenceKeys.h"
#include "net/ImageCache.h"
#include "receipt/ReceiptPrinter.h"
#include "reports/ReportsScreenState.h"
#include "store/PreferencesStore.h"
#include "support/Await.h"

#include <QDate>
#include <QDateTime>
#include <QSignalSpy>
#include <QWidget>

namespace {

// The faults where a reply with status 200 arrives, which an upload counts as accepted whatever
// its body.
bool answers200(Fault fault)
{
    return fault == Fault::NotJson || fault == Fault::NotAList || fault == Fault::HtmlPage ||
           fault == Fault::Huge || fault == Fault::InvalidUtf8;
}

std::string testName(const ::testing::TestParamInfo<Fault> &info)
{
    return faultName(info.param);
}

const Fault kUploadFaults[] = {
    Fault::ServerDown, Fault::Slow,     Fault::NotFound,     Fault::ServerError,
    Fault::Dropped,    Fault::HtmlPage, Fault::ResetMidBody, Fault::Trickle,
};

// --- The upload at checkout ---

class UploadFault : public FaultTest, public ::testing::WithParamInterface<Fault>
{
};

TEST_P(UploadFault, endsWithinItsTimeOutAndQueuesTheOrder)
{
    const Fault fault = GetParam();
    countCombination();
    useServer(m_server.baseUrl());
    arm("save_pos_order.php", fault);

    QElapsedTimer clock;
    clock.start();
    runTask(DataService::saveOrder(order(101)));
    EXPECT_LT(clock.elapsed(), (kTimeout + kMargin).count());
    if (answers200(fault)) {
        EXPECT_TRUE(queuedIds().isEmpty()) << "status 200 counts as accepted";
    } else {
        EXPECT_EQ(queuedIds(), QStringList{QStringLiteral("101")});
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, UploadFault, ::testing::ValuesIn(kUploadFaults), testName);

// --- The flush of the offline queue ---

class QueueFlushFault : public FaultTest, public ::testing::WithParamInterface<Fault>
{
};

TEST_P(QueueFlushFault, keepsEveryQueuedOrderAndTheSyncGoesOn)
{
    const Fault fault = GetParam();
    countCombination();
    useServer(m_server.baseUrl());
    m_server->setFault("save_pos_order.php", storeserver::Fault{500, 0, false, ""});
    runTask(DataService::saveOrder(order(201)));
    runTask(DataService::saveOrder(order(202)));
    m_server->clearFaults();
    const QStringList queued{QStringLiteral("201"), QStringLiteral("202")};
    ASSERT_EQ(queuedIds(), queued);

    arm("save_pos_order.php", fault);
    QElapsedTimer clock;
    clock.start();
    const bool synced = runTask(DataService::syncData());
    EXPECT_LT(clock.elapsed(), (2 * kTimeout + 5 * kTimeout + kMargin).count());
    // A failed flush does not stop the catalogue download behind it.
    EXPECT_EQ(synced, fault != Fault::ServerDown);
    if (answers200(fault)) {
        EXPECT_TRUE(queuedIds().isEmpty());
        return;
    }
    EXPECT_EQ(queuedIds(), queued);
    if (fault == Fault::ServerDown) {
        return;
    }

    // The server is back: the queue, intact, reaches it.
    m_server->clearFaults();
    useServer(m_server.baseUrl());
    ASSERT_TRUE(runTask(DataService::syncData()));
    EXPECT_TRUE(queuedIds().isEmpty());
    EXPECT_EQ(m_server.storedOrderIds(), queued);
}

INSTANTIATE_TEST_SUITE_P(Faults, QueueFlushFault, ::testing::ValuesIn(kUploadFaults), testName);

// --- The day's orders for the reports (no time-out of their own) ---

struct ReportsCase
{
    Fault fault;
    int invoices;
    bool debtors; // a fetch that fails before the debtors skips them
};

void PrintTo(const ReportsCase &c, std::ostream *os)
{
    *os << faultName(c.fault);
}

// The calls without a time-out read a 50 MB body whole (it expands from a few hundred kilobytes
// on the wire) before finding it no JSON; a loaded machine takes a while over that.
constexpr std::chrono::milliseconds kNoTimeOutMargin = 24000ms;

class ReportsFault : public FaultTest, public ::testing::WithParamInterface<ReportsCase>
{
};

TEST_P(ReportsFault, theSpinnerGoesDownAndTheScreenShowsWhatItGot)
{
    const ReportsCase &c = GetParam();
    countCombination();
    useServer(m_server.baseUrl());
    ASSERT_TRUE(runTask(DataService::syncData())); // the customers, with their debts
    runTask(DataService::saveOrder(order(301)));
    ASSERT_EQ(m_server.storedOrderIds(), QStringList{QStringLiteral("301")});

    const QByteArray today = QDate::currentDate().toString(Qt::ISODate).toLatin1();
    arm("pos_orders.json", c.fault,
        "[{\"id\":301,\"date\":\"" + today +
            "T10:00:00.000\",\"cashier\":\"\xff\xfe\",\"method\":\"Cash\",\"total\":1500}]");

    ReportsScreenState reports;
    reports.start();
    // Slow answers and trickles end by themselves; the rest end at once.
    const bool ended = waitUntil([&] { return !reports.isLoading(); },
                                 std::chrono::milliseconds(kSlowMs) + kNoTimeOutMargin);
    ASSERT_TRUE(ended) << "the spinner stayed up";
    EXPECT_EQ(reports.invoiceCount(), c.invoices);
    EXPECT_EQ(reports.invoices().size(), c.invoices);
    EXPECT_EQ(!reports.debtors().isEmpty(), c.debtors);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ReportsFault,
    ::testing::Values(
        ReportsCase{Fault::ServerDown, 0, false}, ReportsCase{Fault::Slow, 1, true},
        ReportsCase{Fault::NotFound, 0, true}, ReportsCase{Fault::ServerError, 0, true},
        ReportsCase{Fault::Dropped, 0, false}, ReportsCase{Fault::NotJson, 0, false},
        ReportsCase{Fault::NotAList, 0, false}, ReportsCase{Fault::HtmlPage, 0, false},
        ReportsCase{Fault::Huge, 0, false}, ReportsCase{Fault::InvalidUtf8, 1, true},
        ReportsCase{Fault::ResetMidBody, 0, false}, ReportsCase{Fault::Trickle, 0, true}),
    [](const ::testing::TestParamInfo<ReportsCase> &info) {
        return std::string(faultName(info.param.fault));
    });

// --- The close of the shift (no time-out of its own) ---

enum class Notice { None, Success, Failure };

struct CloseCase
{
    Fault fault;
    Notice notice;
};

void PrintTo(const CloseCase &c, std::ostream *os)
{
    *os << faultName(c.fault);
}

QCoro::Task<bool> confirmed()
{
    co_return true;
}

class CloseFault : public FaultTest, public ::testing::WithParamInterface<CloseCase>
{
};

TEST_P(CloseFault, theCashierIsSignedOutWhateverTheServerDid)
{
    const CloseCase &c = GetParam();
    countCombination();
    useServer(m_server.baseUrl());
    runTask(
        PreferencesStore::instance().set(PreferenceKeys::currentCashier, QStringLiteral("سارة")));
    arm("save_invoices.php", c.fault, "{\"success\":true,\"count\":\"\xff\"}");

    ReportsScreenState reports;
    reports.setConfirmClose(confirmed);
    reports.start();
    ASSERT_TRUE(waitUntil([&] { return !reports.isLoading(); }, kMargin));
    QSignalSpy closed(&reports, &ReportsScreenState::cashierClosed);
    QSignalSpy notices(&reports, &ReportsScreenState::notice);
    reports.closeShift();
    ASSERT_TRUE(waitUntil([&] { return closed.count() == 1; },
                          std::chrono::milliseconds(kSlowMs) + kNoTimeOutMargin))
        << "the close never ended";
    EXPECT_FALSE(PreferencesStore::instance().contains(PreferenceKeys::currentCashier));
    switch (c.notice) {
    case Notice::None:
        EXPECT_EQ(notices.count(), 0);
        break;
    case Notice::Success:
    case Notice::Failure:
        ASSERT_EQ(notices.count(), 1);
        EXPECT_EQ(notices.at(0).at(1).toBool(), c.notice == Notice::Success)
            << notices.at(0).at(0).toString().toStdString();
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, CloseFault,
                         ::testing::Values(CloseCase{Fault::ServerDown, Notice::Failure},
                                           CloseCase{Fault::Slow, Notice::Success},
                                           // {"success":false} with the status
                                           CloseCase{Fault::NotFound, Notice::Failure},
                                           CloseCase{Fault::ServerError, Notice::Failure},
                                           CloseCase{Fault::Dropped, Notice::Failure},
                                           CloseCase{Fault::NotJson, Notice::Failure},
                                           // an object without success
                                           CloseCase{Fault::NotAList, Notice::Failure},
                                           CloseCase{Fault::HtmlPage, Notice::Failure},
                                           CloseCase{Fault::Huge, Notice::Failure},
                                           CloseCase{Fault::InvalidUtf8, Notice::Success},
                                           CloseCase{Fault::ResetMidBody, Notice::Failure},
                                           CloseCase{Fault::Trickle, Notice::Success}),
                         [](const ::testing::TestParamInfo<CloseCase> &info) {
                             return std::string(faultName(info.param.fault));
                         });

// --- Product pictures ---

class PictureFault : public FaultTest, public ::testing::WithParamInterface<Fault>
{
};

TEST_P(PictureFault, failsWithinItsTimeOutAndLoadsOnceTheServerIsBack)
{
    const Fault fault = GetParam();
    countCombination();
    const std::string picture = "uploads/products/p06.png";
    arm(picture, fault);
    // An address of its own, so that neither the disk cache nor an earlier failure answers.
    const QString base = m_scripted ? m_scripted->baseUrl() : m_server.baseUrl();
    const QString url = base + QString::fromStdString(picture) + QStringLiteral("?fault=") +
                        QString::fromLatin1(faultName(fault)) + QStringLiteral("&at=") +
                        cacheBustingValue();

    ImageCache &cache = ImageCache::instance();
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(cache.image(url).isNull());
    ASSERT_TRUE(waitUntil([&] { return cache.status(url) != ImageCache::Status::Loading; },
                          kTimeout + kMargin))
        << "the picture was still loading after " << clock.elapsed() << " ms";
    EXPECT_EQ(cache.status(url), ImageCache::Status::Failed);

    // Canned replies stay for the server's life and a stopped server stays stopped.
    if (fault == Fault::ServerDown || answers200(fault)) {
        return;
    }
    m_server->clearFaults();
    if (m_scripted) {
        m_scripted->behave();
    }
    cache.forgetFailures();
    cache.image(url);
    EXPECT_TRUE(waitUntil([&] { return cache.status(url) == ImageCache::Status::Ready; },
                          kTimeout + kMargin));
}

INSTANTIATE_TEST_SUITE_P(Faults, PictureFault,
                         ::testing::Values(Fault::ServerDown, Fault::Slow, Fault::NotFound,
                                           Fault::ServerError, Fault::Dropped, Fault::NotJson,
                                           Fault::HtmlPage, Fault::Huge, Fault::ResetMidBody,
                                           Fault::Trickle),
                         testName);

// --- The receipt logo (a web address on the store server) ---

class LogoFault : public FaultTest, public ::testing::WithParamInterface<Fault>
{
protected:
    ~LogoFault() override { Timings::current() = {}; }
};

TEST_P(LogoFault, theReceiptPrintsWithoutItWithinItsTimeOut)
{
    const Fault fault = GetParam();
    countCombination();
    Timings::current().receiptLogo = kTimeout;
    const std::string picture = "uploads/products/p06.png";
    arm(picture, fault);
    const QString base = m_scripted ? m_scripted->baseUrl() : m_server.baseUrl();
    runTask(PreferencesStore::instance().set(PreferenceKeys::restaurantLogo,
                                             base + QString::fromStdString(picture)));

    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(
        runTask(ReceiptPrinter::printReceipt(order(401).object(), base, QStringLiteral("سارة"))));
    EXPECT_LT(clock.elapsed(), (kTimeout + kMargin).count());
    EXPECT_EQ(m_printing->jobs.size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Faults, LogoFault,
                         ::testing::Values(Fault::ServerDown, Fault::Slow, Fault::NotFound,
                                           Fault::ServerError, Fault::Dropped, Fault::NotJson,
                                           Fault::HtmlPage, Fault::Huge, Fault::ResetMidBody,
                                           Fault::Trickle),
                         testName);

} // namespace
