/*
 * Tests DataService's offline order queue against the test server that DataFixture starts. A saved
 * order is uploaded at once; otherwise it is appended to the pendingOrders key when there is no
 * address, the server is down or refuses it. Later syncs flush the queue in order and keep each
 * refused order. They move undecodable queue text under a fresh key and emit queueSetAside.
 * Overlapping flushes must neither drop an order queued meanwhile nor upload one twice. The last
 * test kills a writer process and reopens its store file to show that a queued order is already on
 * disk.
 */
#include "DataFixture.h"

#include "data/DataEvents.h"
#include "data/PreferenceKeys.h"

#include "support/Await.h"
#include "support/Try.h"

#include <QProcess>
#include <QSignalSpy>

#include <algorithm>

namespace {

using OfflineQueueTest = DataFixture;

TEST_F(OfflineQueueTest, aSavedOrderGoesStraightToTheServer)
{
    // With a reachable server nothing is queued, and the log gets its upload line.
    useServer();
    runTask(DataService::saveOrder(order(1001)));
    EXPECT_EQ(m_server.storedOrderIds(), QStringList{QStringLiteral("1001")});
    EXPECT_TRUE(queuedIds().isEmpty());
    EXPECT_TRUE(m_log.lines().contains(QStringLiteral("تم ترحيل الطلب بنجاح إلى السيرفر")));
}

TEST_F(OfflineQueueTest, aQueuedOrderIsKeptExactlyAsItWouldHaveBeenUploaded)
{
    useServer();
    const OrderRecord made = order(1002);
    runTask(DataService::saveOrder(made));
    // Port 1 on localhost refuses connections, so the second save of the same record must queue.
    // The queued JSON equals what the first upload sent.
    runTask(DataService::saveBaseUrl(QStringLiteral("http://127.0.0.1:1/api/")));
    runTask(DataService::saveOrder(made));
    ASSERT_EQ(DataService::pendingOrders().size(), 1);
    EXPECT_EQ(DataService::pendingOrders().first().json(), made.json());
}

TEST_F(OfflineQueueTest, ordersTakenOfflineAreUploadedInOrderAtTheNextSync)
{
    useServer();
    // With the server stopped, each save fails and is appended in save order. The log line starts
    // with the no-connection prefix, followed by a reason.
    m_server->stop();
    for (const qint64 id : {11, 12, 13}) {
        runTask(DataService::saveOrder(order(id)));
    }
    EXPECT_EQ(queuedIds(),
              QStringList({QStringLiteral("11"), QStringLiteral("12"), QStringLiteral("13")}));
    EXPECT_TRUE(m_log.lines().last().startsWith(
        QStringLiteral("لا يوجد اتصال، سيتم حفظ الطلب محلياً كطلب معلق: ")));

    LocalStoreServer back;
    // A new server at a different address receives the whole queue in queue order. After the
    // flush, the key holds "[]" rather than being removed.
    runTask(DataService::saveBaseUrl(back.baseUrl()));
    ASSERT_TRUE(runTask(DataService::syncData()));
    EXPECT_EQ(back.receivedUploads(),
              QStringList({QStringLiteral("11"), QStringLiteral("12"), QStringLiteral("13")}));
    EXPECT_EQ(store().get(PreferenceKeys::pendingOrders), QStringLiteral("[]"));
    // The queue is flushed before the catalogue is asked for.
    EXPECT_EQ(QString::fromStdString(back->requestLog().front()),
              QStringLiteral("POST /api/save_pos_order.php"));
}

TEST_F(OfflineQueueTest, anOrderTheServerRefusesIsQueued)
{
    useServer();
    // A status of 500 for this one order is enough to queue it. The log line ends with that
    // status.
    m_server->setOrderFault("21", {500, 0, false, ""});
    runTask(DataService::saveOrder(order(21)));
    EXPECT_EQ(queuedIds(), QStringList{QStringLiteral("21")});
    // The line names the status the server answered.
    EXPECT_EQ(
        m_log.lines().last(),
        QStringLiteral("لا يوجد اتصال، سيتم حفظ الطلب محلياً كطلب معلق: فشل الإرسال: HTTP 500"));
}

TEST_F(OfflineQueueTest, anOrderMadeBeforeAnyAddressIsKeptAndUploadedLater)
{
    // No useServer() call yet, so there is no base URL and the order goes straight to the queue.
    // The next sync uploads it.
    runTask(DataService::saveOrder(order(31)));
    EXPECT_EQ(queuedIds(), QStringList{QStringLiteral("31")});
    useServer();
    ASSERT_TRUE(runTask(DataService::syncData()));
    EXPECT_EQ(m_server.storedOrderIds(), QStringList{QStringLiteral("31")});
    EXPECT_TRUE(queuedIds().isEmpty());
}

TEST_F(OfflineQueueTest, aRefusedQueuedOrderStaysInItsPlace)
{
    runTask(DataService::saveOrder(order(41)));
    runTask(DataService::saveOrder(order(42)));
    runTask(DataService::saveOrder(order(43)));
    useServer();
    m_server->setOrderFault("42", {500, 0, false, ""});
    // The flush still tries 43 after 42 fails, and only 42 stays in the queue.
    runTask(DataService::syncPendingOrders());
    EXPECT_EQ(m_server.receivedUploads(),
              QStringList({QStringLiteral("41"), QStringLiteral("42"), QStringLiteral("43")}));
    EXPECT_EQ(queuedIds(), QStringList{QStringLiteral("42")});

    // A time-out or a dropped connection keeps an order just the same.
    m_server->setOrderFault("42", {0, 2000, false, ""});
    m_server->setOrderFault("44", {0, 0, true, ""});
    runTask(DataService::saveOrder(order(44)));
    runTask(DataService::syncPendingOrders());
    EXPECT_EQ(queuedIds(), QStringList({QStringLiteral("42"), QStringLiteral("44")}));

    m_server->clearFaults();
    runTask(DataService::syncPendingOrders());
    EXPECT_TRUE(queuedIds().isEmpty());
    // Retried orders are stored after the ones that succeeded earlier, which gives 41, 43, 42, 44.
    EXPECT_EQ(m_server.storedOrderIds(), QStringList({QStringLiteral("41"), QStringLiteral("43"),
                                                      QStringLiteral("42"), QStringLiteral("44")}));
}

TEST_F(OfflineQueueTest, anEmptyQueueCausesNoRequestAndNoWrite)
{
    useServer();
    // An empty queue sends no request and does not create the key.
    runTask(DataService::syncPendingOrders());
    EXPECT_FALSE(store().contains(PreferenceKeys::pendingOrders));
    // "[ ]" also counts as empty and is left exactly as written, not rewritten to "[]".
    runTask(store().set(PreferenceKeys::pendingOrders, QStringLiteral("[ ]")));
    runTask(DataService::syncPendingOrders());
    EXPECT_EQ(store().get(PreferenceKeys::pendingOrders), QStringLiteral("[ ]"));
    EXPECT_TRUE(m_server->requestLog().empty());
}

TEST_F(OfflineQueueTest, anUndecodableQueueIsKeptAsideWholeAndTheSyncGoesOn)
{
    useServer();
    runTask(store().set(PreferenceKeys::pendingOrders, QStringLiteral("[{broken")));
    // The signal's first argument is the key under which the raw text was kept.
    QSignalSpy setAside(&DataEvents::instance(), &DataEvents::queueSetAside);
    // syncData still returns true after setting the queue aside, and the queue is reset to "[]".
    EXPECT_TRUE(runTask(DataService::syncData()));
    ASSERT_EQ(setAside.count(), 1);
    EXPECT_EQ(store().getString(setAside.first().first().toString()), QStringLiteral("[{broken"));
    EXPECT_EQ(store().get(PreferenceKeys::pendingOrders), QStringLiteral("[]"));
    // A second one the same second gets a key of its own.
    runTask(store().set(PreferenceKeys::pendingOrders, QStringLiteral("oops")));
    runTask(DataService::syncPendingOrders());
    ASSERT_EQ(setAside.count(), 2);
    EXPECT_NE(setAside.at(1).first(), setAside.at(0).first());
    EXPECT_EQ(store().getString(setAside.at(1).first().toString()), QStringLiteral("oops"));
    EXPECT_EQ(store().getString(setAside.first().first().toString()), QStringLiteral("[{broken"));
}

TEST_F(OfflineQueueTest, twoSetAsidesAtOnceKeepTheTextOnceAndTellOnce)
{
    runTask(store().set(PreferenceKeys::pendingOrders, QStringLiteral("[{broken")));
    QSignalSpy setAside(&DataEvents::instance(), &DataEvents::queueSetAside);
    // The sale screen's start and a checkout's queueing, both under way before either ends.
    auto first = DataService::setAsideUnreadableQueue();
    runTask(DataService::saveOrder(order(61)));
    runTask(std::move(first));
    ASSERT_EQ(setAside.count(), 1);
    EXPECT_EQ(store().getString(setAside.first().first().toString()), QStringLiteral("[{broken"));
    EXPECT_EQ(queuedIds(), QStringList{QStringLiteral("61")});
}

TEST_F(OfflineQueueTest, anOrderQueuedDuringASlowFlushIsStillQueuedAfterIt)
{
    runTask(DataService::saveOrder(order(51)));
    useServer();
    // The delay keeps the flush waiting on the server while 52 is queued. Afterwards only 51 is
    // gone, so the flush removes what it uploaded instead of writing back the queue it started
    // from.
    m_server->setFault("save_pos_order.php", {0, 400, false, ""});
    m_server->setOrderFault("52", {500, 0, false, ""});

    auto flush = DataService::syncPendingOrders();
    // While the flush waits on the server, a checkout fails to upload and queues its order.
    runTask(DataService::saveOrder(order(52)));
    EXPECT_EQ(queuedIds(), QStringList({QStringLiteral("51"), QStringLiteral("52")}));
    runTask(std::move(flush));

    EXPECT_EQ(queuedIds(), QStringList{QStringLiteral("52")});
    EXPECT_EQ(m_server.storedOrderIds(), QStringList{QStringLiteral("51")});
}

// A sync that asks for a flush while one is failing against a server that has just come back
// must not end with the order still queued: the running flush goes over the queue once more.
TEST_F(OfflineQueueTest, aFlushAskedForDuringAFailingOneRunsOnceMoreBeforeItEnds)
{
    runTask(DataService::saveOrder(order(71)));
    useServer();
    // Each upload answers 503 after 300 ms. TRY_VERIFY polls until the request has reached the
    // server, so the faults are cleared while that failing attempt is still under way.
    m_server->setFault("save_pos_order.php", {503, 300, false, ""});
    auto failing = DataService::syncPendingOrders();
    const auto uploadArrived = [&] {
        const std::vector<std::string> log = m_server->requestLog();
        return std::find(log.cbegin(), log.cend(), "POST /api/save_pos_order.php") != log.cend();
    };
    TRY_VERIFY(uploadArrived());
    m_server->clearFaults();
    // This call arrives while the first flush is running. The first flush must make another pass,
    // and the order ends up stored.
    auto asked = DataService::syncPendingOrders();
    runTask(std::move(failing));
    runTask(std::move(asked));
    EXPECT_TRUE(queuedIds().isEmpty());
    EXPECT_EQ(m_server.storedOrderIds(), QStringList{QStringLiteral("71")});
}

TEST_F(OfflineQueueTest, concurrentFlushesNeverUploadAnOrderTwice)
{
    for (const qint64 id : {61, 62, 63}) {
        runTask(DataService::saveOrder(order(id)));
    }
    useServer();
    // The delay keeps all three calls overlapping, yet each order is received once, in order.
    m_server->setFault("save_pos_order.php", {0, 150, false, ""});
    auto first = DataService::syncData();
    auto second = DataService::syncData();
    auto third = DataService::syncPendingOrders();
    EXPECT_TRUE(runTask(std::move(first)));
    EXPECT_TRUE(runTask(std::move(second)));
    runTask(std::move(third));
    EXPECT_EQ(m_server.receivedUploads(),
              QStringList({QStringLiteral("61"), QStringLiteral("62"), QStringLiteral("63")}));
    EXPECT_TRUE(queuedIds().isEmpty());
}

TEST_F(OfflineQueueTest, aQueuedOrderSurvivesTheProcessBeingKilled)
{
    QProcess writer;
    // The helper gets the store file and an order id, queues that order, then prints "queued".
    writer.start(QStringLiteral(QUEUE_WRITER_EXE), {storeFile(), QStringLiteral("7001")});
    ASSERT_TRUE(writer.waitForStarted(10000));
    QByteArray output;
    // Reads until the marker appears or 30 seconds pass with no new output.
    while (!output.contains("queued\n") && writer.waitForReadyRead(30000)) {
        output += writer.readAllStandardOutput();
    }
    ASSERT_TRUE(output.contains("queued\n")) << output.constData();
    writer.kill(); // SIGKILL: no destructor, no flush of anything
    ASSERT_TRUE(writer.waitForFinished(10000));
    EXPECT_EQ(writer.exitStatus(), QProcess::CrashExit);

    // Reopening the same file in this process must find the order, so it was on disk before
    // "queued" was printed.
    PreferencesStore::openInstanceAt(storeFile());
    EXPECT_EQ(queuedIds(), QStringList{QStringLiteral("7001")});
}

} // namespace
