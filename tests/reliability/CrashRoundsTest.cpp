// Orders survive a cashier process killed at any moment. Each round takes orders in a child
// process against a server that behaves in one of several ways, kills the child with SIGKILL
// after a random delay, then restarts it to flush the queue against a healthy server. In the end
// every order that was paid (on disk, whether or not its upload had ended) is at the server
// exactly once, and nothing is left queued.
//
// POS_CRASH_ROUNDS sets the number of rounds (25 by default); POS_CRASH_SEED replays a run.
#include "OrderTaker.h"

#include "StoreServer.h"
#include "data/DataService.h"
#include "store/PreferencesStore.h"

#include "support/TempDir.h"

#include <QHash>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <string>

namespace {

using namespace std::chrono_literals;
using storeserver::Fault;

// Millisecond ids as the checkout makes them, a block of its own for each round.
constexpr qint64 kFirstId = 1765800000000;
constexpr qint64 kIdsPerRound = 100000;
// Kills land from before the first order to well into the loop of orders and flushes.
constexpr int kLongestKillDelayMs = 600;
constexpr int kLongestServerDelayMs = 300;

struct Behaviour
{
    std::string name;
    Fault fault;
    // The taker's upload time-out in ms; 0 keeps the product's.
    int uploadTimeoutMs;
    // Whether the server stores the uploads it receives (else it answers 500).
    bool stores;
};

Behaviour pickBehaviour(std::mt19937_64 &random)
{
    switch (std::uniform_int_distribution<int>(0, 3)(random)) {
    case 0:
        return {"normal", Fault{0, 0, false, ""}, 0, true};
    case 1: {
        // The upload waits on the server, so most kills land while it is in flight; the server
        // still stores what a killed taker sent.
        const int delay = std::uniform_int_distribution<int>(50, kLongestServerDelayMs)(random);
        return {"slow upload", Fault{0, delay, false, ""}, 0, true};
    }
    case 2:
        // Every upload fails: each order is written to the queue and every flush keeps it.
        return {"refused", Fault{500, 0, false, ""}, 0, false};
    default:
        // The checkout gives up before the server answers and queues the order, which the
        // server stores anyway; the flush that follows resends it and waits for the slow reply.
        return {"slow flush", Fault{0, 150, false, ""}, 40, true};
    }
}

int roundsOfRun()
{
    bool given = false;
    const int rounds = qEnvironmentVariableIntValue("POS_CRASH_ROUNDS", &given);
    return given && rounds > 0 ? rounds : 25;
}

// Where the taker was when it was killed, by the last thing it said.
std::string phaseOfKill(const QStringList &lines)
{
    if (lines.isEmpty()) {
        return "starting";
    }
    const QString &last = lines.last();
    if (last.startsWith(QLatin1String("paying "))) {
        return "writing the queue";
    }
    if (last.startsWith(QLatin1String("paid ")) || last.startsWith(QLatin1String("log "))) {
        return "uploading";
    }
    return "flushing";
}

TEST(CrashRounds, everyOrderPaidBeforeAKillIsStoredExactlyOnce)
{
    const quint64 seed = seedOfRun();
    const int rounds = roundsOfRun();
    std::printf("crash rounds: %d, seed %llu (POS_CRASH_SEED=%llu replays this run)\n", rounds,
                static_cast<unsigned long long>(seed), static_cast<unsigned long long>(seed));
    std::fflush(stdout);
    std::mt19937_64 random(seed);

    TempDir dir;
    storeserver::StoreServer server({"127.0.0.1", 0, STORE_SERVER_SAMPLE_DIR,
                                     dir.file(QStringLiteral("server.sqlite")).toStdString()});
    server.start();
    const QString baseUrl = QString::fromStdString(server.baseUrl());
    const QString storeFile = dir.file(QStringLiteral("prefs.sqlite"));
    const QString errorFile = dir.file(QStringLiteral("taker.err"));

    QStringList confirmed;
    // Orders whose save had also completed before the kill (the old, weaker count).
    long long completed = 0;
    // Uploads that reached a server willing to store them; beyond one per stored order they are
    // resends the server recognised by the order's id.
    size_t acceptedUploads = 0;
    std::map<std::string, int> behaviours;
    std::map<std::string, int> killPhases;

    for (int round = 0; round < rounds; ++round) {
        const Behaviour behaviour = pickBehaviour(random);
        const int killDelay = std::uniform_int_distribution<int>(0, kLongestKillDelayMs)(random);
        SCOPED_TRACE(testing::Message()
                     << "seed " << seed << ", round " << round << " (" << behaviour.name
                     << ", killed after " << killDelay << " ms)");
        ++behaviours[behaviour.name];

        server.clearFaults();
        server.setFault("save_pos_order.php", behaviour.fault);
        const size_t uploadsBefore = server.receivedUploads().size();

        QStringList takeArguments{QStringLiteral("take"), storeFile, baseUrl,
                                  QString::number(kFirstId + round * kIdsPerRound)};
        if (behaviour.uploadTimeoutMs > 0) {
            takeArguments.append(QString::number(behaviour.uploadTimeoutMs));
        }
        OrderTaker taker(takeArguments, errorFile);
        ASSERT_TRUE(taker.waitForStarted());
        taker.runFor(std::chrono::milliseconds(killDelay));
        taker.kill();
        // A taker that ended by itself before the kill failed: that is a fault, not a crash.
        ASSERT_TRUE(taker.crashed()) << taker.errors().toStdString();
        ++killPhases[phaseOfKill(taker.lines())];
        // A sale counts from the moment it is paid, which is once it is on disk; the upload
        // and the cashier's "done" may never come.
        for (const QString &line : taker.lines()) {
            if (line.startsWith(QLatin1String("paid "))) {
                confirmed.append(line.mid(5));
            } else if (line.startsWith(QLatin1String("saved "))) {
                ++completed;
            }
        }

        // What the killed taker had sent reaches the server's handlers before its faults change.
        QThread::msleep(50);
        const size_t uploadsTaking = server.receivedUploads().size();
        if (behaviour.stores) {
            acceptedUploads += uploadsTaking - uploadsBefore;
        }
        server.clearFaults();

        OrderTaker flusher({QStringLiteral("flush"), storeFile, baseUrl}, errorFile);
        ASSERT_TRUE(flusher.waitForLine(QStringLiteral("flushed"), 120s))
            << flusher.errors().toStdString();
        ASSERT_TRUE(flusher.finish(30s)) << flusher.errors().toStdString();
        ASSERT_TRUE(flusher.lines().contains(QStringLiteral("left 0")))
            << flusher.lines().join(QLatin1Char('|')).toStdString();
        acceptedUploads += server.receivedUploads().size() - uploadsTaking;
    }

    // Uploads of a killed taker may still be waiting out a slow reply; they store when it ends.
    QThread::msleep(kLongestServerDelayMs + 200);

    QHash<QString, int> timesStored;
    for (const std::string &id : server.storedOrderIds()) {
        ++timesStored[QString::fromStdString(id)];
    }
    QStringList lost;
    for (const QString &id : confirmed) {
        if (!timesStored.contains(id)) {
            lost.append(id);
        }
    }
    int duplicates = 0;
    for (const int times : timesStored) {
        duplicates += times - 1;
    }
    const long long resends =
        static_cast<long long>(acceptedUploads) - static_cast<long long>(timesStored.size());

    std::printf("crash summary: rounds %d, orders paid %lld (of which saves completed %lld), "
                "lost %lld, duplicates stored %d, resends %lld\n",
                rounds, static_cast<long long>(confirmed.size()), completed,
                static_cast<long long>(lost.size()), duplicates, resends);
    std::printf("crash behaviours:");
    for (const auto &[name, count] : behaviours) {
        std::printf(" %s %d,", name.c_str(), count);
    }
    std::printf(" kills while:");
    for (const auto &[phase, count] : killPhases) {
        std::printf(" %s %d,", phase.c_str(), count);
    }
    std::printf("\n");
    std::fflush(stdout);

    EXPECT_TRUE(lost.isEmpty()) << "seed " << seed << ", lost: "
                                << lost.mid(0, 20).join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(duplicates, 0) << "seed " << seed;

    PreferencesStore::openInstanceAt(storeFile);
    EXPECT_TRUE(DataService::pendingOrders().isEmpty()) << "seed " << seed;
}

} // namespace
