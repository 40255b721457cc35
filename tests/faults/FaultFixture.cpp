/*
 * Sets up and drives the fault tests. Each test gets its own preferences store in a temporary
 * directory, one-second data and image time-outs, and a recording printing service with one
 * printer; the destructor puts those back. arm turns a Fault into a fault or canned reply on the
 * reference server, or starts the scripted server and points the stored address at it.
 * loadSaleScreen, sellFromCache and checkout make up the sale path: load the screen with a payment
 * dialog that answers at once, ring up the cached product, then pay and check that exactly one
 * more order was kept and one more receipt was printed.
 */
#include "FaultFixture.h"

#include "data/DataService.h"
#include "data/PreferenceKeys.h"
#include "net/ImageCache.h"
#include "store/PreferencesStore.h"
#include "support/Await.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QTest>

#include <cstdio>

namespace {

// Raised once by each parameterised case through countCombination and read only when the whole run
// ends.
int g_combinations = 0;

// Prints the figure once every test of the run has ended.
class CombinationCount : public ::testing::Environment
{
public:
    // gtest calls a global environment's TearDown after every test has run, so the figure covers
    // the entire run.
    void TearDown() override
    {
        std::printf("fault combinations run: %d\n", g_combinations);
        std::fflush(stdout);
    }
};

// Registered during static initialisation, so no custom main is needed; gtest owns the
// environment, and the pointer is kept only to force the call.
[[maybe_unused]] ::testing::Environment *const g_countPrinter =
    ::testing::AddGlobalTestEnvironment(new CombinationCount);

// 50 MB that start like a list of records and never close it.
const std::string &hugeBody()
{
    // Built on the first call and kept for the rest of the run, so every Huge case reuses one
    // buffer instead of rebuilding 50 MB.
    static const std::string body = [] {
        const std::string record = R"({"id":0,"name":"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},)";
        std::string text = "[";
        // The loop stops at the first size of at least 52428800 bytes, which can pass that by at
        // most one record's length short of a whole one, so this reserve means the appends never
        // reallocate.
        text.reserve(50 * 1024 * 1024 + record.size());
        // The list is opened, every record ends in a comma and nothing closes it, so the body can
        // never be read as complete JSON.
        while (text.size() < 50 * 1024 * 1024) {
            text += record;
        }
        return text;
    }();
    return body;
}

// Answers the payment dialog at once for the full total, on account of `customer` when one is
// given and in cash otherwise; it never returns an empty optional, so a checkout is never
// cancelled here.
QCoro::Task<std::optional<Payment>> pay(double total, std::optional<QJsonObject> customer)
{
    if (customer) {
        co_return Payment{QStringLiteral("Deferred"), total, customer};
    }
    co_return Payment{QStringLiteral("Cash"), total, std::nullopt};
}

} // namespace

void countCombination()
{
    ++g_combinations;
}

// These strings become part of gtest parameter names, which accept only letters, digits and
// underscores; "?" is reached only for a value outside the enum.
const char *faultName(Fault fault)
{
    switch (fault) {
    case Fault::ServerDown:
        return "serverDown";
    case Fault::Slow:
        return "slowerThanTheTimeOut";
    case Fault::NotFound:
        return "status404";
    case Fault::ServerError:
        return "status500";
    case Fault::Dropped:
        return "droppedBeforeTheReply";
    case Fault::NotJson:
        return "bodyNotJson";
    case Fault::NotAList:
        return "jsonNotAList";
    case Fault::HtmlPage:
        return "htmlErrorPage";
    case Fault::Huge:
        return "body50MB";
    case Fault::InvalidUtf8:
        return "invalidUtf8";
    case Fault::ResetMidBody:
        return "resetMidBody";
    case Fault::Trickle:
        return "slowTrickle";
    }
    return "?";
}

FaultTest::FaultTest()
{
    // A store file inside this test's own temporary directory, so cached catalogues and queued
    // orders never carry over from another test.
    PreferencesStore::openInstanceAt(m_dir.file(QStringLiteral("prefs.sqlite")));
    // All three data-service time-outs are set to kTimeout, so a hanging fault costs about a
    // second per call; CatalogueFault then overrides the document time-out.
    DataService::timeouts() = {kTimeout, kTimeout, kTimeout};
    ImageCache::instance().setLoadTimeout(kTimeout);
    // Cleared so that pictures loaded by an earlier test are not answered from memory.
    ImageCache::instance().clear();
    // The record it returns keeps the printed jobs that checkout counts.
    m_printing = RecordingPrintingService::install(
        {PrinterInfo{QStringLiteral("Front"), QStringLiteral("Front"), true, true}});
}

FaultTest::~FaultTest()
{
    // Unset so that no later code prints into this test's recording service after it is gone.
    PrintingService::setInstance(nullptr);
    DataService::timeouts() = {};
    ImageCache::instance().setLoadTimeout(ImageCache::kLoadTimeout);
    // Lets aborted replies and detached sequences finish before the next test's store opens.
    QTest::qWait(20);
}

void FaultTest::useServer(const QString &baseUrl)
{
    // Stored through the data service, so later syncs, uploads and sale-screen loads go to this
    // address; the task's result is not checked.
    runTask(DataService::saveBaseUrl(baseUrl));
}

void FaultTest::arm(const std::string &name, Fault fault, const QByteArray &invalidUtf8)
{
    using storeserver::CannedReply;
    using storeserver::Fault;
    switch (fault) {
    case ::Fault::ServerDown:
        // Stopping the server ignores `name`: every address fails from now on, not just the armed
        // document.
        m_server->stop();
        return;
    case ::Fault::Slow:
        m_server->setFault(name, Fault{0, kSlowMs, false, ""});
        return;
    case ::Fault::NotFound:
        m_server->setFault(name, Fault{404, 0, false, ""});
        return;
    case ::Fault::ServerError:
        m_server->setFault(name, Fault{500, 0, false, ""});
        return;
    case ::Fault::Dropped:
        // Only this entry sets the third field, which makes the server close the connection before
        // replying.
        m_server->setFault(name, Fault{0, 0, true, ""});
        return;
    case ::Fault::NotJson:
        m_server->setCannedReply(name, CannedReply{200, "<<this is no JSON>>", "application/json"});
        return;
    case ::Fault::NotAList:
        m_server->setCannedReply(
            name, CannedReply{200, R"({"error":"maintenance"})", "application/json"});
        return;
    case ::Fault::HtmlPage:
        m_server->setCannedReply(
            name, CannedReply{200,
                              "<!DOCTYPE html>\n<html><head><title>502 Bad Gateway</title></head>"
                              "<body><h1>Bad Gateway</h1><p>The proxy server received an invalid "
                              "response from an upstream server.</p></body></html>\n",
                              "text/html; charset=iso-8859-1"});
        return;
    case ::Fault::Huge:
        // Sent as application/json, so any rejection has to come from the size or the unclosed
        // list and not from the content type.
        m_server->setCannedReply(name, CannedReply{200, hugeBody(), "application/json"});
        return;
    case ::Fault::InvalidUtf8:
        // `invalidUtf8` is used only in this case and is ignored for every other fault.
        m_server->setCannedReply(
            name, CannedReply{200, invalidUtf8.toStdString(), "application/json; charset=utf-8"});
        return;
    case ::Fault::ResetMidBody:
    case ::Fault::Trickle:
        // Created at most once per test and reused if arm is called again.
        if (!m_scripted) {
            m_scripted = std::make_unique<ScriptedServer>();
        }
        m_scripted->misbehave(name, fault == ::Fault::Trickle
                                        ? ScriptedServer::Misbehaviour::Trickle
                                        : ScriptedServer::Misbehaviour::ResetMidBody);
        // From here on every call goes to the scripted server's address, not only the one for
        // `name`.
        useServer(m_scripted->baseUrl());
        return;
    }
}

bool FaultTest::failsTheCall(Fault fault)
{
    // CatalogueFault expects syncData to report failure for exactly these five faults; the status
    // and body faults still deliver a reply.
    return fault == Fault::ServerDown || fault == Fault::Slow || fault == Fault::Dropped ||
           fault == Fault::ResetMidBody || fault == Fault::Trickle;
}

bool FaultTest::waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds limit)
{
    QDeadlineTimer deadline(limit);
    // qWait runs the event loop, so replies and coroutines keep going between checks made every 5
    // ms.
    while (!condition() && !deadline.hasExpired()) {
        QTest::qWait(5);
    }
    // Checked once more after the deadline, so a condition that became true during the last wait
    // still counts as met.
    return condition();
}

int FaultTest::ordersKept() const
{
    // Counts both servers and the local queue, so checkout can compare totals before and after
    // without knowing where the order went.
    int count = int(m_server.storedOrderIds().size() + DataService::pendingOrders().size());
    if (m_scripted) {
        count += int(m_scripted->uploads().size());
    }
    return count;
}

OrderRecord FaultTest::order(qint64 id)
{
    // A cash order of 1500 dated now to the millisecond; the id is stored as a double, which is
    // how JSON holds numbers.
    return OrderRecord::fromFields({
        {QStringLiteral("id"), static_cast<double>(id)},
        {QStringLiteral("date"),
         QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"))},
        {QStringLiteral("cashier"), QStringLiteral("سارة")},
        {QStringLiteral("method"), QStringLiteral("Cash")},
        {QStringLiteral("total"), 1500.0},
    });
}

QStringList FaultTest::queuedIds()
{
    QStringList ids;
    for (const OrderRecord &queued : DataService::pendingOrders()) {
        ids.append(queued.id());
    }
    return ids;
}

QByteArray FaultTest::sampleFile(const QString &name)
{
    // STORE_SERVER_SAMPLE_DIR comes from the build; a missing file records a non-fatal failure and
    // yields an empty body, so the caller carries on.
    QFile file(QStringLiteral(STORE_SERVER_SAMPLE_DIR "/") + name);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "no sample file " << name.toStdString();
        return {};
    }
    return file.readAll();
}

std::unique_ptr<PosScreenState> FaultTest::loadSaleScreen(std::chrono::milliseconds limit)
{
    auto state = std::make_unique<PosScreenState>();
    // The first dialog is left empty. The second reads m_payOnAccount only when it is called, so a
    // test can set the customer after the screen has loaded.
    state->setCheckoutDialogs({
        {},
        [this](double total, QList<QJsonObject>) { return pay(total, m_payOnAccount); },
    });
    QElapsedTimer clock;
    clock.start();
    state->loadData();
    const bool loaded = waitUntil([&] { return !state->isLoading(); }, limit);
    EXPECT_TRUE(loaded) << "the spinner was still up after " << clock.elapsed() << " ms";
    if (!loaded) {
        // Whatever still runs must leave the state alone.
        state->setShown(false);
    }
    return state;
}

void FaultTest::sellFromCache(PosScreenState &state)
{
    // The test then expects the last item added to the cart to be the product with id 6.
    state.searchAndAddProduct(QStringLiteral("2000000000060"));
    ASSERT_FALSE(state.cart().isEmpty()) << "the cached Americano could not be rung up";
    EXPECT_EQ(state.cart().constLast().value(QLatin1String("id")).toInt(), 6);
    checkout(state);
}

void FaultTest::checkout(PosScreenState &state)
{
    // Both counts are taken before paying, so each check afterwards looks for exactly one more.
    const int before = ordersKept();
    const qsizetype printed = m_printing->jobs.size();
    runTask(state.processCheckout(state.total()));
    EXPECT_TRUE(state.cart().isEmpty()) << "the checkout did not finish";
    EXPECT_EQ(ordersKept(), before + 1) << "the order is neither at the server nor queued";
    EXPECT_EQ(m_printing->jobs.size(), printed + 1) << "no receipt was printed";
}
