// What stands between a paid order and the server besides a dead connection: a shop's address
// that redirects, statuses Qt calls errors of its own, and a till that dies while the upload
// waits. None of them may lose an order or pass for a success.

#include "FaultFixture.h"

#include "data/DataService.h"
#include "data/PreferenceKeys.h"
#include "reports/ReportsScreenState.h"
#include "store/PreferencesStore.h"
#include "support/Await.h"

#include <QSignalSpy>
#include <QWidget>

#include <algorithm>

namespace {

QCoro::Task<bool> confirmClose()
{
    co_return true;
}

// Checks of the close of the shift beside the order checks.
class OrderSafety : public FaultTest
{
protected:
    // Opens the reports, closes the shift with a confirmed dialog and waits for the close to
    // end; the notices it gave, as (text, success). Fails the test when the close never ends.
    QList<std::pair<QString, bool>> closeTheShift()
    {
        ReportsScreenState reports;
        reports.setConfirmClose(confirmClose);
        reports.start();
        EXPECT_TRUE(waitUntil([&] { return !reports.isLoading(); }, kMargin));
        QSignalSpy closed(&reports, &ReportsScreenState::cashierClosed);
        QSignalSpy notices(&reports, &ReportsScreenState::notice);
        reports.closeShift();
        EXPECT_TRUE(waitUntil([&] { return closed.count() == 1; }, kMargin))
            << "the close never ended";
        QList<std::pair<QString, bool>> given;
        for (const QList<QVariant> &notice : notices) {
            given.append({notice.at(0).toString(), notice.at(1).toBool()});
        }
        return given;
    }
};

// --- Redirects: a POST is never re-sent as a GET ---

class RedirectedUpload : public FaultTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(RedirectedUpload, leavesTheOrderQueuedAndNamesTheStatusAndTheTarget)
{
    const int status = GetParam();
    ScriptedServer server;
    useServer(server.baseUrl());
    server.redirect("save_pos_order.php", status);

    const OrderRecord paid = order(501);
    runTask(DataService::saveOrder(paid));

    EXPECT_EQ(queuedIds(), QStringList{QStringLiteral("501")});
    EXPECT_TRUE(server.landings().empty()) << "the redirect was followed";
    const QString expected = QStringLiteral("لا يوجد اتصال، سيتم حفظ الطلب محلياً كطلب معلق: "
                                            "فشل الإرسال: HTTP %1 to %2landing.php")
                                 .arg(status)
                                 .arg(server.baseUrl());
    EXPECT_TRUE(m_log.lines().contains(expected)) << m_log.lines().join(u'\n').toStdString();

    // A flush meets the same redirect and keeps it; once the address answers, it goes.
    runTask(DataService::syncPendingOrders());
    EXPECT_EQ(queuedIds(), QStringList{QStringLiteral("501")});
    EXPECT_TRUE(server.landings().empty());
    server.behave();
    runTask(DataService::syncPendingOrders());
    EXPECT_TRUE(queuedIds().isEmpty());
    ASSERT_EQ(server.uploads().size(), 1u);
    EXPECT_EQ(server.uploads().front(), paid.json());
}

INSTANTIATE_TEST_SUITE_P(Statuses, RedirectedUpload, ::testing::Values(301, 302, 303, 307, 308));

using RedirectedClose = OrderSafety;

TEST_F(RedirectedClose, isAFailureAndNotFollowed)
{
    ScriptedServer server;
    useServer(server.baseUrl());
    server.redirect("save_invoices.php", 302);
    runTask(
        PreferencesStore::instance().set(PreferenceKeys::currentCashier, QStringLiteral("سارة")));
    const auto notices = closeTheShift();

    EXPECT_TRUE(server.landings().empty());
    ASSERT_EQ(notices.size(), 1);
    EXPECT_FALSE(notices.first().second);
    EXPECT_TRUE(std::any_of(m_log.lines().cbegin(), m_log.lines().cend(), [](const QString &l) {
        return l.contains(QStringLiteral("HTTP 302 to ")) && l.contains(QStringLiteral("landing"));
    })) << m_log.lines().join(u'\n').toStdString();
}

TEST_F(RedirectedClose, aQueueThatDoesNotReadNeitherHoldsTheCloseNorIsLost)
{
    useServer(m_server.baseUrl());
    const QString broken = QStringLiteral("[{\"id\": 9");
    runTask(PreferencesStore::instance().set(PreferenceKeys::pendingOrders, broken));
    const auto notices = closeTheShift();
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices.first().second);
    // The close has nothing to flush from it, and leaves the text where it was for the sale
    // screen to set aside.
    EXPECT_EQ(PreferencesStore::instance().get(PreferenceKeys::pendingOrders), broken);
}

// --- Statuses that Qt reports as errors of its own are still replies ---

class StatusReply : public OrderSafety, public ::testing::WithParamInterface<int>
{
};

TEST_P(StatusReply, isTreatedLikeAnyOtherStatus)
{
    const int status = GetParam();
    useServer(m_server.baseUrl());
    using storeserver::CannedReply;

    // One catalogue document refused: the sync still completed, and the others are stored.
    m_server->setCannedReply("users.json", CannedReply{status, R"({"error":"no"})"});
    EXPECT_TRUE(runTask(DataService::syncData()));
    EXPECT_TRUE(PreferencesStore::instance().contains(PreferenceKeys::products));
    EXPECT_FALSE(PreferencesStore::instance().contains(PreferenceKeys::users));

    // The upload is refused with that status, and the line says which.
    m_server->setCannedReply("save_pos_order.php", CannedReply{status, R"({"success":false})"});
    runTask(DataService::saveOrder(order(601)));
    EXPECT_EQ(queuedIds(), QStringList{QStringLiteral("601")});
    EXPECT_EQ(m_log.lines().last(),
              QStringLiteral("لا يوجد اتصال، سيتم حفظ الطلب محلياً كطلب معلق: فشل الإرسال: HTTP ") +
                  QString::number(status));

    // The close of the shift is decided by its body, whatever the status.
    m_server->setCannedReply("save_invoices.php",
                             CannedReply{status, R"({"success":true,"count":3})"});
    const auto notices = closeTheShift();
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices.first().second) << notices.first().first.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Statuses, StatusReply, ::testing::Values(400, 407, 418));

// --- The paid order is on disk before the upload waits ---

using OrderOnDisk = FaultTest;

TEST_F(OrderOnDisk, whileTheUploadWaitsAnotherReaderOfTheFileFindsTheOrderQueued)
{
    useServer(m_server.baseUrl());
    m_server->setFault("save_pos_order.php", storeserver::Fault{0, 600, false, ""});
    const OrderRecord paid = order(701);
    bool committed = false;
    bool done = false;

    auto saving = [&]() -> QCoro::Task<> {
        auto inner = DataService::saveOrder(paid, [&] { committed = true; });
        co_await std::move(inner);
        done = true;
    };
    QCoro::Task<> running = saving();
    ASSERT_TRUE(waitUntil([&] { return committed; }, kMargin));
    ASSERT_FALSE(done);

    // What a till restarted now would read: the file itself, through a connection of its own.
    {
        PreferencesStore restarted(PreferencesStore::instance().filePath());
        const std::optional<QString> queue = restarted.get(PreferenceKeys::pendingOrders);
        ASSERT_TRUE(queue.has_value());
        EXPECT_TRUE(queue->toUtf8().contains(paid.json()));
    }

    ASSERT_TRUE(waitUntil([&] { return done; }, kMargin));
    // Taken out again once the server had it, and stored there once.
    EXPECT_TRUE(queuedIds().isEmpty());
    EXPECT_EQ(m_server.storedOrderIds(), QStringList{QStringLiteral("701")});
}

TEST_F(OrderOnDisk, aFlushDuringTheUploadLeavesTheOrderToItAndNothingIsStoredTwice)
{
    useServer(m_server.baseUrl());
    m_server->setFault("save_pos_order.php", storeserver::Fault{0, 400, false, ""});
    bool done = false;
    auto saving = [&]() -> QCoro::Task<> {
        auto inner = DataService::saveOrder(order(801));
        co_await std::move(inner);
        done = true;
    };
    QCoro::Task<> running = saving();
    ASSERT_TRUE(waitUntil([] { return !queuedIds().isEmpty(); }, kMargin));
    runTask(DataService::syncPendingOrders());
    ASSERT_TRUE(waitUntil([&] { return done; }, kMargin));
    EXPECT_TRUE(queuedIds().isEmpty());
    EXPECT_EQ(m_server.storedOrderIds(), QStringList{QStringLiteral("801")});
    EXPECT_EQ(m_server->receivedUploads().size(), 1u);
}

} // namespace
