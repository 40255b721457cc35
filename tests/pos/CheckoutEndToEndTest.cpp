/*
 * Drives the whole till from a scanned barcode to a finished sale, using the fixture's reference
 * server, a private CUPS scheduler and a socket receipt printer behind the default raw queue. Each
 * test calls openSale first, then scan, then payCash. It then waits with TRY_VERIFY for the
 * asynchronous results: a print job on m_printer, orders stored or uploads received by the server,
 * the cart and the pending-order queue. A fault set on the save endpoint turns the same path into
 * an offline sale, which a later sync must upload.
 */
#include "AppFixture.h"

#include "core/Timings.h"
#include "data/DataService.h"
#include "data/PreferenceKeys.h"
#include "platform/PrintingService.h"
#include "pos/PosScreen.h"
#include "pos/PosScreenState.h"
#include "pos/SearchBar.h"
#include "AppSocketPrinter.h"
#include "support/Await.h"
#include "CupsScheduler.h"
#include "ui/NoticeArea.h"
#include "ui/OverlayDialog.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// The whole application against the reference server, a private CUPS scheduler and a receipt
// printer on the network: a scan, a cash payment, an upload and a printed receipt.
class CheckoutEndToEnd : public AppFixture
{
protected:
    // Queue setup runs in the constructor, before any test opens the app, so the first receipt
    // already finds the default queue.
    CheckoutEndToEnd()
    {
        Timings::current().refresh = 60s;
        PrintingService::setInstance(nullptr);
        m_cups.addRawQueue(QStringLiteral("Receipts"), m_printer.deviceUri(),
                           QStringLiteral("Receipt printer"));
        // Made the default so a receipt printed with no chosen printer lands on m_printer, whose
        // jobs the tests count.
        m_cups.setDefault(QStringLiteral("Receipts"));
    }

    void openSale()
    {
        // Syncs with the server before the cashier is stored and the Sale route opens, so the
        // screen opens on synced data.
        syncWith(m_server.baseUrl());
        runTask(store().setString(PreferenceKeys::currentCashier, QStringLiteral("سارة حسن")));
        openAt(Route::Sale);
        m_frame->activateWindow();
        // Key clicks only reach the search field once the window is active. An ASSERT here returns
        // from openSale only, not from the calling test, so the later steps then fail on their
        // own.
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
        TRY_VERIFY(screen() && !screen()->state()->isLoading() && screen()->searchBar());
    }

    PosScreen *screen() const { return qobject_cast<PosScreen *>(current()); }

    void scan(const QString &code)
    {
        QLineEdit *field = screen()->searchBar()->searchField();
        field->setFocus();
        QTest::keyClicks(field, code);
        // Return ends the typed code. The cart then grows asynchronously, so callers wait on its
        // size.
        QTest::keyClick(field, Qt::Key_Return);
    }

    // Presses pay, then the cash button of the payment dialog.
    void payCash()
    {
        auto *pay = find<QPushButton>(QStringLiteral("payButton"));
        ASSERT_TRUE(pay && pay->isEnabled());
        QTest::mouseClick(pay, Qt::LeftButton);
        // The payment dialog opens asynchronously, so it is waited for before its cash button is
        // looked up.
        TRY_VERIFY(OverlayDialog::topmost(screen()) != nullptr);
        auto *cash =
            OverlayDialog::topmost(screen())->findChild<QPushButton *>(QStringLiteral("payCash"));
        ASSERT_NE(cash, nullptr);
        QTest::mouseClick(cash, Qt::LeftButton);
    }

    QString noticeText() const
    {
        // Gives an empty string when no notice is showing, so a TRY_VERIFY on the message keeps
        // waiting until one appears.
        return m_frame->notices()->isShowing() ? m_frame->notices()->current().text : QString();
    }

    CupsScheduler m_cups;
    AppSocketPrinter m_printer;
};

TEST_F(CheckoutEndToEnd, AScannedProductPaidInCashReachesTheServerAndThePrinterOnce)
{
    openSale();
    scan(QStringLiteral("6260012000113"));
    TRY_VERIFY(screen()->state()->cart().size() == 1);
    payCash();

    TRY_VERIFY(m_printer.jobs().size() == 1);
    TRY_VERIFY(noticeText() == PosScreenState::kOrderDone);
    EXPECT_TRUE(m_printer.jobs().first().startsWith("%PDF"));
    EXPECT_EQ(m_server.storedOrderIds().size(), 1);
    EXPECT_EQ(m_server.receivedUploads().size(), 1);
    EXPECT_TRUE(screen()->state()->cart().isEmpty());
    EXPECT_TRUE(DataService::pendingOrders().isEmpty());
    // Waits a little longer after the first job so that a second print of the same receipt,
    // arriving late, would still be counted.
    QTest::qWait(300);
    EXPECT_EQ(m_printer.jobs().size(), 1);
}

TEST_F(CheckoutEndToEnd, WithTheServerDownTheReceiptStillPrintsAndTheNextSyncUploadsTheOrder)
{
    openSale();
    // A one-second upload time-out lets the failing save give up quickly, so the order ends up in
    // the pending queue.
    DataService::timeouts().upload = 1s;
    m_server->setFault("save_pos_order.php", {0, 0, true, ""});
    scan(QStringLiteral("6260012000120"));
    TRY_VERIFY(screen()->state()->cart().size() == 1);
    payCash();

    TRY_VERIFY(m_printer.jobs().size() == 1);
    TRY_VERIFY(DataService::pendingOrders().size() == 1);
    EXPECT_TRUE(m_server.storedOrderIds().isEmpty());
    // The pending order's id is kept to check that the later sync uploads this very order and
    // nothing else.
    const QString id = DataService::pendingOrders().first().id();

    m_server->clearFaults();
    // Once the fault is cleared, a single sync must empty the queue and leave exactly this id
    // stored.
    EXPECT_TRUE(runTask(DataService::syncData()));
    EXPECT_EQ(m_server.storedOrderIds(), QStringList{id});
    EXPECT_TRUE(DataService::pendingOrders().isEmpty());
}

TEST_F(CheckoutEndToEnd, ThePayButtonIsOffWhileAPaidCartIsBeingSaved)
{
    openSale();
    m_server->setFault("save_pos_order.php", {0, 800, false, ""});
    scan(QStringLiteral("6260012000113"));
    TRY_VERIFY(screen()->state()->cart().size() == 1);
    payCash();

    // Paid, the upload waiting on the server, the cart still shown: a second press does nothing.
    auto *pay = find<QPushButton>(QStringLiteral("payButton"));
    // Waits until the dialog has closed and the state reports a checkout in progress. The cart is
    // still shown then because the upload is held on the server.
    TRY_VERIFY(OverlayDialog::topmost(screen()) == nullptr && screen()->state()->isCheckingOut());
    EXPECT_FALSE(screen()->state()->cart().isEmpty());
    EXPECT_FALSE(pay->isEnabled());
    QTest::mouseClick(pay, Qt::LeftButton);
    EXPECT_EQ(OverlayDialog::topmost(screen()), nullptr);

    TRY_VERIFY(m_printer.jobs().size() == 1);
    TRY_VERIFY(screen()->state()->cart().isEmpty());
    EXPECT_EQ(m_server.storedOrderIds().size(), 1);
    EXPECT_EQ(m_server.receivedUploads().size(), 1);
}

} // namespace
