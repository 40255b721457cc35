// Two running instances of the application on one store, both queueing orders at the same
// time: every read-modify-write of the queue must see the other's commits, or entries vanish.
#include "OrderTaker.h"

#include "data/DataService.h"
#include "store/PreferencesStore.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>

namespace {

using namespace std::chrono_literals;

constexpr qint64 kOrdersEach = 500;
constexpr qint64 kFirstWriterIds = 1765900000000;
constexpr qint64 kSecondWriterIds = 1765950000000;

QStringList idsFrom(qint64 first, qint64 count)
{
    QStringList ids;
    for (qint64 id = first; id < first + count; ++id) {
        ids.append(QString::number(id));
    }
    return ids;
}

TEST(TwoWriters, bothInstancesOrdersAreAllQueuedOnceEachInTheOrderTheyWereTaken)
{
    TempDir dir;
    const QString storeFile = dir.file(QStringLiteral("prefs.sqlite"));
    // Nobody listens there: every upload fails at once and the order goes to the queue.
    const QString nowhere = QStringLiteral("http://127.0.0.1:1/api/");
    auto writer = [&](qint64 firstId, const QString &name) {
        return std::make_unique<OrderTaker>(QStringList{QStringLiteral("append"), storeFile,
                                                        nowhere, QString::number(firstId),
                                                        QString::number(kOrdersEach)},
                                            dir.file(name));
    };
    const auto first = writer(kFirstWriterIds, QStringLiteral("first.err"));
    const auto second = writer(kSecondWriterIds, QStringLiteral("second.err"));
    ASSERT_TRUE(first->waitForLine(QStringLiteral("ready"), 30s)) << first->errors().toStdString();
    ASSERT_TRUE(second->waitForLine(QStringLiteral("ready"), 30s))
        << second->errors().toStdString();
    first->write("go\n");
    second->write("go\n");
    ASSERT_TRUE(first->waitForLine(QStringLiteral("appended"), 600s))
        << first->errors().toStdString();
    ASSERT_TRUE(second->waitForLine(QStringLiteral("appended"), 600s))
        << second->errors().toStdString();
    ASSERT_TRUE(first->finish(30s));
    ASSERT_TRUE(second->finish(30s));

    PreferencesStore::openInstanceAt(storeFile);
    QStringList ofFirst;
    QStringList ofSecond;
    // How often the queue passes from one writer's orders to the other's: shows that the two
    // really wrote at the same time.
    int turns = 0;
    bool previousFromFirst = true;
    for (const OrderRecord &order : DataService::pendingOrders()) {
        const bool fromFirst = order.id().toLongLong() < kSecondWriterIds;
        if (fromFirst != previousFromFirst && !(ofFirst.isEmpty() && ofSecond.isEmpty())) {
            ++turns;
        }
        previousFromFirst = fromFirst;
        (fromFirst ? ofFirst : ofSecond).append(order.id());
    }
    std::printf("two writers summary: queued %lld of %lld, turns between writers %d\n",
                static_cast<long long>(ofFirst.size() + ofSecond.size()), 2 * kOrdersEach, turns);
    std::fflush(stdout);

    // All there, none twice, none foreign, and each instance's orders oldest first.
    EXPECT_EQ(ofFirst, idsFrom(kFirstWriterIds, kOrdersEach));
    EXPECT_EQ(ofSecond, idsFrom(kSecondWriterIds, kOrdersEach));
}

} // namespace
