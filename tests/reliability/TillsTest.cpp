// Eight tills against one store server, each with its own store file, all issuing the same order
// ids at the same time (as tills whose clocks agree do when they pay in one millisecond), while
// tills are killed at random moments and the server refuses uploads for a while. Every order that
// was paid (on disk) reaches the server exactly once, and no two different orders are taken for
// one: the server keeps an order per body, not per id.
//
// POS_TILL_ORDERS sets the orders per till (25 by default, scripts/reliability runs 200);
// POS_CRASH_SEED replays a run.
#include "OrderTaker.h"

#include "StoreServer.h"

#include "support/TempDir.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <vector>

namespace {

using namespace std::chrono_literals;
using storeserver::Fault;

constexpr int kTills = 8;
// One id for all tills' first order: every id collides across the tills.
constexpr qint64 kFirstId = 1766000000000;
constexpr int kLongestTickMs = 100;

int ordersPerTill()
{
    bool given = false;
    const int orders = qEnvironmentVariableIntValue("POS_TILL_ORDERS", &given);
    return given && orders > 0 ? orders : 25;
}

struct Till
{
    QString name;
    QString storeFile;
    QString errorFile;
    std::unique_ptr<OrderTaker> process;
    // Ids this till said it paid, over all its lives; and the last id it began to pay.
    std::set<qint64> paid;
    qint64 lastPaying = kFirstId - 1;
    int kills = 0;
    bool done = false;

    void harvest()
    {
        for (const QString &line : process->lines()) {
            if (line.startsWith(QLatin1String("paid "))) {
                paid.insert(line.mid(5).toLongLong());
            } else if (line.startsWith(QLatin1String("paying "))) {
                lastPaying = std::max(lastPaying, line.mid(7).toLongLong());
            } else if (line == QLatin1String("done")) {
                done = true;
            }
        }
    }
};

// A (till, id) pair: the order's identity in this test, since ids collide across tills.
using OrderKey = std::pair<QString, qint64>;

TEST(Tills, eightTillsPayingInTheSameMillisecondLoseNothingAndMergeNothing)
{
    const quint64 seed = seedOfRun();
    const int orders = ordersPerTill();
    std::printf("tills: %d tills x %d orders, seed %llu (POS_CRASH_SEED=%llu replays this run)\n",
                kTills, orders, static_cast<unsigned long long>(seed),
                static_cast<unsigned long long>(seed));
    std::fflush(stdout);
    std::mt19937_64 random(seed);

    TempDir dir;
    storeserver::StoreServer server({"127.0.0.1", 0, STORE_SERVER_SAMPLE_DIR,
                                     dir.file(QStringLiteral("server.sqlite")).toStdString()});
    server.start();
    const QString baseUrl = QString::fromStdString(server.baseUrl());

    std::vector<Till> tills(kTills);
    auto launch = [&](Till &till) {
        const qint64 next = till.lastPaying + 1;
        const qint64 left = kFirstId + orders - next;
        till.process = std::make_unique<OrderTaker>(
            QStringList{QStringLiteral("till"), till.storeFile, baseUrl, QString::number(next),
                        QString::number(left), till.name},
            till.errorFile);
    };
    for (int i = 0; i < kTills; ++i) {
        Till &till = tills[size_t(i)];
        till.name = QStringLiteral("till-%1").arg(i + 1);
        till.storeFile = dir.file(till.name + QStringLiteral(".sqlite"));
        till.errorFile = dir.file(till.name + QStringLiteral(".err"));
        launch(till);
    }

    int refusals = 0;
    bool refusing = false;
    const auto deadline = std::chrono::steady_clock::now() + 20min;
    while (std::chrono::steady_clock::now() < deadline) {
        QTest::qWait(std::uniform_int_distribution<int>(10, kLongestTickMs)(random));
        bool allDone = true;
        for (Till &till : tills) {
            if (till.done) {
                continue;
            }
            if (!till.process->running()) {
                till.harvest();
                if (till.done) {
                    continue;
                }
                // Ended without finishing and without a kill: a fault of the till.
                ASSERT_TRUE(till.process->crashed())
                    << till.name.toStdString() << ": " << till.process->errors().toStdString();
                launch(till);
            }
            allDone = false;
        }
        if (allDone) {
            break;
        }
        // Now and then a till dies, and the server refuses uploads for a while.
        std::vector<Till *> running;
        for (Till &till : tills) {
            if (!till.done && till.process->running()) {
                running.push_back(&till);
            }
        }
        // The first kill comes at once, so that even a short run has one.
        const bool firstKill = std::all_of(tills.cbegin(), tills.cend(),
                                           [](const Till &till) { return till.kills == 0; });
        if (!running.empty() &&
            (firstKill || std::uniform_int_distribution<int>(0, 2)(random) == 0)) {
            Till &victim = *running[size_t(
                std::uniform_int_distribution<int>(0, int(running.size()) - 1)(random))];
            victim.process->kill();
            victim.harvest();
            ++victim.kills;
            if (!victim.done) {
                launch(victim);
            }
        }
        if (std::uniform_int_distribution<int>(0, 7)(random) == 0) {
            refusing = !refusing;
            server.clearFaults();
            if (refusing) {
                ++refusals;
                server.setFault("save_pos_order.php", Fault{500, 0, false, ""});
            }
        }
    }
    server.clearFaults();
    for (Till &till : tills) {
        ASSERT_TRUE(till.done) << till.name.toStdString() << " did not finish";
        // A till may also have been killed after it said "done"; one that ended by itself must
        // have ended well.
        const bool ended = till.process->finish(30s);
        ASSERT_TRUE(ended || till.process->crashed()) << till.process->errors().toStdString();
        till.harvest();
        // Whatever a refusal left queued goes now.
        OrderTaker flusher({QStringLiteral("flush"), till.storeFile, baseUrl}, till.errorFile);
        ASSERT_TRUE(flusher.waitForLine(QStringLiteral("flushed"), 120s))
            << flusher.errors().toStdString();
        ASSERT_TRUE(flusher.finish(30s));
        EXPECT_TRUE(flusher.lines().contains(QStringLiteral("left 0"))) << till.name.toStdString();
    }

    std::map<OrderKey, int> timesStored;
    std::set<std::string> bodies;
    for (const auto &[id, body] : server.storedOrders()) {
        bodies.insert(body);
        const QJsonObject order = QJsonDocument::fromJson(QByteArray::fromStdString(body)).object();
        ++timesStored[{order.value(QLatin1String("cashier")).toString(),
                       QString::fromStdString(id).toLongLong()}];
    }
    long long paid = 0;
    long long lost = 0;
    int kills = 0;
    std::map<qint64, int> tillsPerId;
    for (const Till &till : tills) {
        kills += till.kills;
        for (const qint64 id : till.paid) {
            ++paid;
            const auto stored = timesStored.find({till.name, id});
            if (stored == timesStored.end()) {
                ++lost;
                ADD_FAILURE() << "seed " << seed << ": lost " << till.name.toStdString() << " "
                              << id;
            }
        }
    }
    long long merged = 0;
    for (const auto &[key, times] : timesStored) {
        ++tillsPerId[key.second];
        // The same till's order stored twice, or two of its sales under one stored entry.
        merged += times - 1;
    }
    int sharedIds = 0;
    for (const auto &[id, count] : tillsPerId) {
        sharedIds += count > 1 ? 1 : 0;
    }
    const auto storedRows = static_cast<long long>(server.storedOrders().size());
    std::printf("tills summary: orders paid %lld, stored %lld, lost %lld, stored twice or merged "
                "%lld, ids held by several tills %d, kills %d, refusal spells %d\n",
                paid, storedRows, lost, merged, sharedIds, kills, refusals);
    std::fflush(stdout);

    EXPECT_EQ(lost, 0) << "seed " << seed;
    EXPECT_EQ(merged, 0) << "seed " << seed;
    // Every stored row is a different order.
    EXPECT_EQ(static_cast<long long>(bodies.size()), storedRows) << "seed " << seed;
    EXPECT_GT(sharedIds, 0) << "the tills' ids never collided, so this run proved nothing";
    EXPECT_GT(kills, 0) << "no till was killed, so this run proved nothing";
}

} // namespace
