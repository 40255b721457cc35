#include "AppFixture.h"

#include "AppSocketPrinter.h"
#include "CupsScheduler.h"
#include "core/DirectPrinter.h"
#include "core/Timings.h"
#include "data/DataService.h"
#include "data/PreferenceKeys.h"
#include "platform/PrintingService.h"
#include "sale/PosScreen.h"
#include "sale/PosScreenState.h"
#include "sale/SearchBar.h"
#include "support/Await.h"
#include "support/EscPosListener.h"
#include "support/PdfText.h"
#include "ui/NoticeArea.h"
#include "ui/OverlayDialog.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// Counts every mouse and touch event that reaches any object of the application.
class MouseWatch : public QObject
{
public:
    MouseWatch() { qApp->installEventFilter(this); }
    ~MouseWatch() override { qApp->removeEventFilter(this); }

    int events = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
        case QEvent::TouchEnd:
            ++events;
            break;
        default:
            break;
        }
        return false;
    }
};

// The whole application against the reference server, a private CUPS scheduler and a receipt
// printer on the network: a scan, a cash payment, an upload and a printed receipt.
class CheckoutEndToEnd : public AppFixture
{
protected:
    CheckoutEndToEnd()
    {
        Timings::current().refresh = 60s;
        PrintingService::setInstance(nullptr);
        m_cups.addRawQueue(QStringLiteral("Receipts"), m_printer.deviceUri(),
                           QStringLiteral("Receipt printer"));
        m_cups.setDefault(QStringLiteral("Receipts"));
    }

    void openSale()
    {
        syncWith(m_server.baseUrl());
        runTask(store().set(PreferenceKeys::currentCashier, QStringLiteral("سارة حسن")));
        openAt(Route::Sale);
        m_frame->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
        TRY_VERIFY(screen() && !screen()->state()->isLoading() && screen()->searchBar());
    }

    PosScreen *screen() const { return qobject_cast<PosScreen *>(current()); }

    void scan(const QString &code)
    {
        QLineEdit *field = screen()->searchBar()->searchField();
        field->setFocus();
        QTest::keyClicks(field, code);
        QTest::keyClick(field, Qt::Key_Return);
    }

    // Presses pay, then the cash button of the payment dialog.
    void payCash()
    {
        auto *pay = find<QPushButton>(QStringLiteral("payButton"));
        ASSERT_TRUE(pay && pay->isEnabled());
        QTest::mouseClick(pay, Qt::LeftButton);
        TRY_VERIFY(OverlayDialog::topmost(screen()) != nullptr);
        auto *cash =
            OverlayDialog::topmost(screen())->findChild<QPushButton *>(QStringLiteral("payCash"));
        ASSERT_NE(cash, nullptr);
        QTest::mouseClick(cash, Qt::LeftButton);
    }

    // A key pressed on the keyboard: it goes where the focus is, as a real one does, or to the
    // window while nothing has the focus.
    static void press(QKeyCombination key)
    {
        QWidget *target = QApplication::focusWidget();
        if (!target) {
            target = QApplication::activeWindow();
        }
        ASSERT_NE(target, nullptr);
        QTest::keyClick(target, key.key(), key.keyboardModifiers());
    }

    // A latte with two extras, two of them, paid with 20,000 in cash: every step by a key.
    void sellLatteByKeys()
    {
        press(Qt::CTRL | Qt::Key_F);
        ASSERT_TRUE(screen()->searchBar()->searchField()->hasFocus());
        // The scanner types the code and ends with Enter.
        for (const QChar digit : QStringLiteral("2000000000039")) {
            press(Qt::Key(digit.unicode()));
        }
        press(Qt::Key_Return);
        TRY_VERIFY(dialogName() == QStringLiteral("optionsDialog"));

        // Extra espresso shot (750) and vanilla syrup (500) on 3500, two of them: 9500.
        pressAll({Qt::Key_1, Qt::Key_3, Qt::Key_Plus, Qt::Key_Return});
        TRY_VERIFY(screen()->state()->cart().size() == 1 && dialogName().isEmpty());
        EXPECT_EQ(screen()->state()->total(), 9500);

        press(Qt::Key_F12);
        TRY_VERIFY(dialogName() == QStringLiteral("paymentModal"));
        pressAll({Qt::Key_2, Qt::Key_0, Qt::Key_0, Qt::Key_0, Qt::Key_0});
        press(Qt::Key_F12);
    }

    static void pressAll(std::initializer_list<QKeyCombination> keys)
    {
        for (const QKeyCombination key : keys) {
            press(key);
        }
    }

    QString dialogName() const
    {
        const OverlayDialog *dialog = OverlayDialog::topmost(screen());
        return dialog ? dialog->panel()->objectName() : QString();
    }

    QString noticeText() const
    {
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
    QTest::qWait(300);
    EXPECT_EQ(m_printer.jobs().size(), 1);
}

TEST_F(CheckoutEndToEnd, WithTheServerDownTheReceiptStillPrintsAndTheNextSyncUploadsTheOrder)
{
    openSale();
    DataService::timeouts().upload = 1s;
    m_server->setFault("save_pos_order.php", {0, 0, true, ""});
    scan(QStringLiteral("6260012000120"));
    TRY_VERIFY(screen()->state()->cart().size() == 1);
    payCash();

    TRY_VERIFY(m_printer.jobs().size() == 1);
    TRY_VERIFY(DataService::pendingOrders().size() == 1);
    EXPECT_TRUE(m_server.storedOrderIds().isEmpty());
    const QString id = DataService::pendingOrders().first().id();

    m_server->clearFaults();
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

// The scanner in one hand, the keyboard under the other: a latte with two extras, two of them,
// paid in cash with change, without a single mouse event.
TEST_F(CheckoutEndToEnd, AWholeSaleWithOptionsAndCashRunsFromTheKeyboardAlone)
{
    openSale();
    const MouseWatch mice;
    sellLatteByKeys();

    TRY_VERIFY(m_printer.jobs().size() == 1);
    TRY_VERIFY(noticeText() == PosScreenState::kOrderDone);
    const auto stored = m_server->storedOrders();
    ASSERT_EQ(stored.size(), 1U);
    const QJsonObject order =
        QJsonDocument::fromJson(QByteArray::fromStdString(stored.front().second)).object();
    EXPECT_EQ(order.value(QLatin1String("method")).toString(), QStringLiteral("Cash"));
    EXPECT_EQ(order.value(QLatin1String("total")).toDouble(), 9500);
    EXPECT_EQ(order.value(QLatin1String("amountPaid")).toDouble(), 20000);
    EXPECT_EQ(order.value(QLatin1String("change")).toDouble(), 10500);
    const QJsonArray items = order.value(QLatin1String("items")).toArray();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].toObject().value(QLatin1String("qty")).toInt(), 2);
    QStringList picked;
    for (const QJsonValue &option :
         items[0].toObject().value(QLatin1String("selected_options")).toArray()) {
        picked.append(option.toObject().value(QLatin1String("name")).toString());
    }
    EXPECT_EQ(picked,
              QStringList({QStringLiteral("شوت إسبريسو إضافي"), QStringLiteral("شراب الفانيلا")}));
    // The printer got the receipt of this very order.
    const QString receipt = PdfText::text(m_printer.jobs().first());
    EXPECT_TRUE(PdfText::containsSqueezed(receipt, QStringLiteral("20,000")));
    EXPECT_TRUE(PdfText::containsSqueezed(receipt, QStringLiteral("10,500")));

    EXPECT_TRUE(screen()->state()->cart().isEmpty());
    EXPECT_EQ(mice.events, 0);
    // The F12 that paid did not open a new payment behind it.
    QTest::qWait(300);
    EXPECT_EQ(dialogName(), QString());
    EXPECT_EQ(m_server.receivedUploads().size(), 1);
    EXPECT_EQ(m_printer.jobs().size(), 1);
}

// The same sale at a counter whose receipt printer has no driver: the receipt comes out of the
// network ESC/POS printer and is cut, and then the cash drawer opens.
TEST_F(CheckoutEndToEnd, AKeyboardSalePrintsCutsAndOpensTheDrawerOnADirectPrinter)
{
    EscPosListener counter;
    const DirectPrinter printer{.name = QStringLiteral("Counter"),
                                .address = counter.address(),
                                .paperDots = DirectPrinter::kWideDots,
                                .cut = true,
                                .openDrawer = true};
    runTask(store().set(PreferenceKeys::directPrinters, DirectPrinters::toJson({printer})));
    runTask(store().set(PreferenceKeys::defaultPrinters, {printer.name}));
    openSale();
    const MouseWatch mice;
    sellLatteByKeys();

    ASSERT_TRUE(counter.waitForJobs(2, 15000));
    TRY_VERIFY(noticeText() == PosScreenState::kOrderDone);
    const QList<EscPosJob> jobs = counter.jobs();
    ASSERT_EQ(jobs.size(), 2);
    const EscPosJob &receipt = jobs.first();
    EXPECT_TRUE(receipt.error.isEmpty()) << receipt.error.toStdString();
    EXPECT_TRUE(receipt.reset);
    EXPECT_EQ(receipt.image.width(), DirectPrinter::kWideDots);
    // A receipt's length of paper, not a blank strip.
    EXPECT_GT(receipt.image.height(), DirectPrinter::kWideDots);
    EXPECT_TRUE(receipt.partialCut && receipt.cutAfterImage);
    EXPECT_EQ(receipt.drawerPulses, 0);
    // The drawer opens after the receipt, on its own.
    EXPECT_EQ(jobs.at(1).drawerPulses, 1);
    EXPECT_TRUE(jobs.at(1).image.isNull());

    ASSERT_EQ(m_server->storedOrders().size(), 1U);
    EXPECT_TRUE(m_printer.jobs().isEmpty()) << "the system queue is not ticked";
    EXPECT_EQ(mice.events, 0);
}

} // namespace
