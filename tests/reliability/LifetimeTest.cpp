// Each screen's sequence, left while the server holds its reply: the screen hidden, or its state
// deleted. Once the reply is released and the sequence runs to its end, nothing of the state may
// be touched: a hidden state sees no change, and a deleted one is not read or written (which the
// AddressSanitizer build of this test catches).

#include "app/SetupScreenState.h"
#include "data/PreferenceKeys.h"
#include "sale/PosScreenState.h"
#include "reports/ReportsScreenState.h"
#include "store/PreferencesStore.h"
#include "support/Await.h"
#include "support/LocalStoreServer.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/Try.h"

#include <QAbstractEventDispatcher>
#include <QSignalSpy>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

const QString kSyncDone = QStringLiteral("تمت المزامنة بنجاح");
const QString kSyncOffline = QStringLiteral("لا يوجد اتصال بالإنترنت");

// A real store and the reference server, whose reply to one address the test holds.
class Till
{
public:
    Till()
    {
        PreferencesStore::openInstanceAt(m_dir.file(QStringLiteral("prefs.sqlite")));
        put(PreferenceKeys::apiBaseUrl, m_server.baseUrl());
    }

    void put(const QString &key, const QString &value)
    {
        runTask(PreferencesStore::instance().setString(key, value));
    }

    void hold(const std::string &address)
    {
        storeserver::Fault fault;
        fault.held = true;
        m_server->setFault(address, fault);
    }

    void release()
    {
        m_server->clearFaults();
        m_server->releaseHeld();
    }

    int held() { return m_server->heldCount(); }

    // Syncs that ended, well or not.
    qsizetype syncsEnded() const
    {
        return std::count_if(m_log.lines().cbegin(), m_log.lines().cend(), [](const QString &line) {
            return line.startsWith(kSyncDone) || line.startsWith(kSyncOffline);
        });
    }

    QString baseUrl() const { return m_server.baseUrl(); }

private:
    TempDir m_dir;
    LocalStoreServer m_server;
    LogCapture m_log;
};

// A sale screen loaded from the server, with nothing held, and told that the server answers.
std::unique_ptr<PosScreenState> loadedSaleScreen()
{
    auto state = std::make_unique<PosScreenState>();
    state->start();
    [&] { TRY_VERIFY(!state->isLoading() && state->isOnline()); }();
    return state;
}

// A loaded sale screen that refreshes while the server holds `address`, with `queue` (when given)
// as its offline queue by then.
std::unique_ptr<ScreenState> refreshHolding(Till &till, const std::string &address,
                                            const QString &queue = {})
{
    auto state = loadedSaleScreen();
    if (!queue.isEmpty()) {
        till.put(PreferenceKeys::pendingOrders, queue);
    }
    till.hold(address);
    state->refresh();
    return state;
}

struct Sequence
{
    const char *name;
    // Starts the sequence and holds the server's reply it then waits on.
    std::function<std::unique_ptr<ScreenState>(Till &)> start;
    // Whether the sequence ran to its end once the reply was released.
    std::function<bool(Till &, qsizetype syncsBefore)> ended;
};

bool aSyncEnded(Till &till, qsizetype before)
{
    return till.syncsEnded() > before;
}

const Sequence kSequences[] = {
    {"saleScreenLoad",
     [](Till &till) -> std::unique_ptr<ScreenState> {
         till.hold("products.json");
         auto state = std::make_unique<PosScreenState>();
         state->start();
         return state;
     },
     aSyncEnded},
    {"catalogueRefresh", [](Till &till) { return refreshHolding(till, "products.json"); },
     aSyncEnded},
    {"queueFlush",
     [](Till &till) {
         return refreshHolding(
             till, "save_pos_order.php",
             QStringLiteral(R"([{"id":1734567890123,"cashier":"سارة","total":1500}])"));
     },
     aSyncEnded},
    {"reportsFetch",
     [](Till &till) -> std::unique_ptr<ScreenState> {
         till.hold("pos_orders.json");
         auto state = std::make_unique<ReportsScreenState>();
         state->start();
         return state;
     },
     // Nothing outside the state tells its end: the drain below waits for it.
     [](Till &, qsizetype) { return true; }},
    {"setupSaveAndSync",
     [](Till &till) -> std::unique_ptr<ScreenState> {
         till.hold("products.json");
         auto state = std::make_unique<SetupScreenState>();
         state->setUrlText(till.baseUrl());
         state->saveUrl();
         return state;
     },
     aSyncEnded},
};

enum class Leaving { Hidden, Deleted };

struct LifetimeCase
{
    Sequence sequence;
    Leaving leaving;
};

std::string caseName(const testing::TestParamInfo<LifetimeCase> &info)
{
    return std::string(info.param.sequence.name) +
           (info.param.leaving == Leaving::Hidden ? "_hidden" : "_deleted");
}

std::vector<LifetimeCase> allCases()
{
    std::vector<LifetimeCase> cases;
    for (const Sequence &sequence : kSequences) {
        cases.push_back({sequence, Leaving::Hidden});
        cases.push_back({sequence, Leaving::Deleted});
    }
    return cases;
}

// Runs the loop until it has had nothing to do for a few turns in a row and no worker of the
// global pool is busy: whatever the released reply set going has run by then.
void drain()
{
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    for (int idle = 0; idle < 5;) {
        const bool worked = dispatcher->processEvents(QEventLoop::AllEvents);
        const bool busy = QThreadPool::globalInstance()->activeThreadCount() > 0;
        idle = worked || busy ? 0 : idle + 1;
        if (busy) {
            QThreadPool::globalInstance()->waitForDone(10);
        }
    }
}

class ScreenLeavesWhileTheServerHoldsItsReply : public testing::TestWithParam<LifetimeCase>
{
};

TEST_P(ScreenLeavesWhileTheServerHoldsItsReply, nothingOfItIsTouchedAfterwards)
{
    const LifetimeCase &c = GetParam();
    Till till;
    std::unique_ptr<ScreenState> state = c.sequence.start(till);
    TRY_VERIFY(till.held() == 1);
    // Counted now: a sale screen made ready first has synced already.
    const qsizetype syncsBefore = till.syncsEnded();

    std::optional<QSignalSpy> changes;
    if (c.leaving == Leaving::Hidden) {
        // What a discarded screen does to its state (the sale screen stops its timers too).
        state->setShown(false);
        if (auto *sale = qobject_cast<PosScreenState *>(state.get())) {
            sale->stop();
        }
        changes.emplace(state.get(), &ScreenState::changed);
    } else {
        state.reset();
    }

    till.release();
    TRY_VERIFY(till.held() == 0);
    TRY_VERIFY(c.sequence.ended(till, syncsBefore));
    drain();
    if (changes) {
        EXPECT_EQ(changes->count(), 0) << "the hidden screen's state changed";
    }
}

INSTANTIATE_TEST_SUITE_P(Sequences, ScreenLeavesWhileTheServerHoldsItsReply,
                         testing::ValuesIn(allCases()), caseName);

} // namespace
