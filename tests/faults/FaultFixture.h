#pragma once

#include "ScriptedServer.h"

#include "core/Checkout.h"
#include "core/OrderRecord.h"
#include "sale/PosScreenState.h"
#include "support/LocalStoreServer.h"
#include "support/LogCapture.h"
#include "support/RecordingPrintingService.h"
#include "support/TempDir.h"

#include <QElapsedTimer>
#include <QString>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>

using namespace std::chrono_literals;

// The ways a server fails a call.
enum class Fault {
    ServerDown,   // nothing listens: the connection is refused
    Slow,         // the answer comes later than the caller's time-out
    NotFound,     // 404
    ServerError,  // 500
    Dropped,      // the connection is closed before a single byte of the reply
    NotJson,      // 200 with a body that is no JSON
    NotAList,     // 200 with a JSON object where a list belongs
    HtmlPage,     // 200 with a proxy's HTML error page
    Huge,         // 200 with a 50 MB body that never closes its list
    InvalidUtf8,  // 200 with the usual JSON, bytes that are not UTF-8 inside a text
    ResetMidBody, // the headers and half the body, then a reset
    Trickle,      // the body a byte at a time, slower than the time-out
};

const char *faultName(Fault fault);
inline void PrintTo(Fault fault, std::ostream *os)
{
    *os << faultName(fault);
}

// Counts the document x fault combinations this run actually tried; the number is printed when
// the run ends.
void countCombination();

// A fresh store, the reference server with the sample catalogue, short time-outs, and a printing
// service that keeps its jobs. The scripted server is started when a fault needs it.
class FaultTest : public ::testing::Test
{
protected:
    static constexpr std::chrono::milliseconds kTimeout = 1000ms;
    // How late a slow server answers: well past kTimeout, and short of the 3 s reachability
    // check so that a slow categories.json still counts as reachable.
    static constexpr int kSlowMs = 2500;
    // Added to every time-out of a call before a wait counts as too long. A busy test
    // machine is slow, so it is wide: it catches a hang, not a slow run.
    static constexpr std::chrono::milliseconds kMargin = 8000ms;
    // The sale screen's reachability check, which its time-outs do not shorten.
    static constexpr std::chrono::milliseconds kReachability = 3000ms;

    FaultTest();
    ~FaultTest() override;

    void useServer(const QString &baseUrl);
    // Makes the address `name` (relative to /api/) fail with `fault` from now on, switching the
    // stored server address to the scripted server for the faults only it can play.
    // `invalidUtf8` is the body served for Fault::InvalidUtf8.
    void arm(const std::string &name, Fault fault, const QByteArray &invalidUtf8 = {});
    // The faults where no reply reaches the caller.
    static bool failsTheCall(Fault fault);

    // Runs the event loop until `condition` holds or `limit` has passed; answers the condition.
    static bool waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds limit);

    // Every upload that reached a server, and every queued order: an order is in one of them.
    int ordersKept() const;
    static OrderRecord order(qint64 id);
    static QStringList queuedIds();
    static QByteArray sampleFile(const QString &name);

    // A sale screen state loaded as the screen loads it, with a payment dialog that pays cash
    // (or on account of `customer`); fails the test when the spinner outlives `limit`.
    std::unique_ptr<PosScreenState> loadSaleScreen(std::chrono::milliseconds limit);
    // Rings up one Americano from the cached catalogue and checks it out.
    void sellFromCache(PosScreenState &state);
    // Pays the cart and checks that the receipt printed and the order is at a server or queued.
    void checkout(PosScreenState &state);

    std::optional<QJsonObject> m_payOnAccount;
    TempDir m_dir;
    LocalStoreServer m_server;
    std::unique_ptr<ScriptedServer> m_scripted;
    LogCapture m_log;
    std::shared_ptr<RecordingPrintingService::Record> m_printing;
};
