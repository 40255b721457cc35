/*
 * Drives the sale screen end to end through the application frame, the way a cashier would. Each
 * test writes preferences (catalogue, discount codes, current cashier), opens the Sale route, then
 * types, clicks and presses keys. It then checks the cart held by PosScreenState, labels found by
 * object name, the notice area and the topmost OverlayDialog. The fixture shortens the shared
 * Timings so the connection monitor and the focus keeper act within the tests' waits. Some tests
 * point the app at the fixture's server (m_server) to cover sign-in, the connection indicator and
 * uploads of pending orders. Two parameterised suites check the function-key shortcuts and their
 * caps, the second at several zooms.
 */
#include "AppFixture.h"
#include "KeyCapChecks.h"

#include "core/DirectPrinter.h"
#include "core/Timings.h"
#include "data/DataService.h"
#include "data/PreferenceKeys.h"
#include "sale/CheckoutPanel.h"
#include "sale/PosScreen.h"
#include "sale/PosScreenState.h"
#include "sale/SearchBar.h"
#include "support/Await.h"
#include "support/EscPosListener.h"
#include "ui/ElidedLabel.h"
#include "ui/NoticeArea.h"
#include "ui/OverlayDialog.h"

#include <QApplication>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>

using namespace std::chrono_literals;

namespace {

// Three products, stored as the products preference by openSale. Tea (id 1) has an "ar"
// translation, which is what the screen shows. Cake (id 2) has a fractional price, to check
// whole-number display. Burger (id 6) has options, so scanning it opens the options dialog instead
// of adding a line.
const char *const kCatalogue = R"([
  {"id": 1, "barcode": "111", "name": "Tea", "translations": {"ar": "شاي"}, "price": 500},
  {"id": 2, "barcode": "222", "name": "Cake", "price": 1250.75},
  {"id": 6, "barcode": "777", "name": "Burger", "hasOptions": true, "maxOptions": 2,
   "options": [{"name": "Cheese", "price": 500}, {"name": "Bacon", "price": 1000}]}
])";

// The sale screen opened in the application's frame on a cached catalogue.
class PosScreenTest : public AppFixture
{
protected:
    PosScreenTest()
    {
        // Timings::current() is shared, so it is set before every test. A 150 ms monitor lets the
        // indicator change soon after the server starts or stops. A 100 ms focus keeper runs
        // several times inside the 350 ms waits used below. A 60 s refresh stays out of the way
        // for a test's length. A 3 s notice outlasts the waits that read it back.
        Timings &timings = Timings::current();
        timings.connectionMonitor = 150ms;
        timings.focusKeeper = 100ms;
        timings.refresh = 60s;
        timings.floatingNotice = 3s;
    }

    // Preferences are written before the route opens, because the screen reads them when it loads;
    // writing them afterwards would need a loadData() call, as the drawer test does. runTask
    // blocks until each write completes.
    void openSale(const char *products = kCatalogue)
    {
        runTask(store().set(PreferenceKeys::products, QString::fromUtf8(products)));
        // A single code at 10 %. Tests type it as "save10" and " save10" to show that case and a
        // leading space still match.
        runTask(store().set(PreferenceKeys::discounts,
                            QStringLiteral(R"([{"code": "SAVE10", "percent": 10}])")));
        // Any name other than "admin" keeps the drawer action hidden. The checkout panel shows
        // this value after its prefix.
        runTask(store().set(PreferenceKeys::currentCashier, QStringLiteral("سارة حسن")));
        openAt(Route::Sale);
        // Focus assertions only hold in an active window, so activation is awaited before anything
        // is typed.
        m_frame->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
        // TRY_VERIFY polls until loading finishes and the search bar exists; scanning earlier
        // could miss the catalogue.
        TRY_VERIFY(screen() && !screen()->state()->isLoading() && screen()->searchBar());
    }

    // Returns null while another page, such as the login page, is current; tests poll on this to
    // wait for the sale screen. state() dereferences screen() unchecked, so it must only be called
    // while the sale screen is on top.
    PosScreen *screen() const { return qobject_cast<PosScreen *>(current()); }
    PosScreenState *state() const { return screen()->state(); }
    QLineEdit *searchField() const { return screen()->searchBar()->searchField(); }
    QLineEdit *quantityField() const { return screen()->searchBar()->quantityField(); }

    // Imitates a barcode scanner: focus, characters, then Return. The quantity field is left as it
    // is, so a quantity typed beforehand applies to this scan.
    void scan(const QString &code)
    {
        searchField()->setFocus();
        QTest::keyClicks(searchField(), code);
        QTest::keyClick(searchField(), Qt::Key_Return);
    }

    // Gives an empty string while nothing is showing, so a comparison against a message keeps
    // failing until that notice actually appears.
    QString noticeText() const
    {
        return m_frame->notices()->isShowing() ? m_frame->notices()->current().text : QString();
    }

    // Empty when no overlay is open; the key cases compare with "" to mean "no dialog".
    QString dialogName() const
    {
        const OverlayDialog *dialog = OverlayDialog::topmost(m_frame);
        return dialog ? dialog->panel()->objectName() : QString();
    }

    // All order-type buttons share one object name and differ only in their "orderType" property.
    // A miss records a failure but carries on, returning null, so callers assert on the result.
    QPushButton *orderTypeButton(const QString &type) const
    {
        for (auto *button :
             current()->findChildren<QPushButton *>(QStringLiteral("orderTypeButton"))) {
            if (button->property("orderType").toString() == type) {
                return button;
            }
        }
        ADD_FAILURE() << "no order type button " << type.toStdString();
        return nullptr;
    }

    // Labels not visible relative to the screen are skipped, so the list holds only what is on
    // show. Order follows findChildren.
    QStringList texts(const QString &name) const
    {
        QStringList found;
        for (QLabel *label : current()->findChildren<QLabel *>(name)) {
            if (label->isVisibleTo(current())) {
                found.append(label->text());
            }
        }
        return found;
    }
};

// One scan adds one line and confirms it with the product's "ar" name, not "Tea". The search field
// is emptied and keeps the focus, and the quantity goes back to 1, ready for the next scan.
TEST_F(PosScreenTest, AScanWithEnterAddsTheProductAndConfirms)
{
    openSale();
    scan(QStringLiteral("111"));
    TRY_VERIFY(state()->cart().size() == 1);
    EXPECT_EQ(noticeText(), QStringLiteral("تمت إضافة شاي"));
    EXPECT_EQ(searchField()->text(), QString());
    EXPECT_EQ(quantityField()->text(), QStringLiteral("1"));
    EXPECT_TRUE(searchField()->hasFocus());
    TRY_VERIFY(find<QWidget>(QStringLiteral("cartRow")) != nullptr);
    EXPECT_EQ(find<ElidedLabel>(QStringLiteral("lineName"))->text(), QStringLiteral("شاي"));
}

// selectAll before typing replaces the default 1, so the field holds "3" and not "13".
TEST_F(PosScreenTest, TheTypedQuantityAddsThatManyAndReturnsToOne)
{
    openSale();
    quantityField()->selectAll();
    QTest::keyClicks(quantityField(), QStringLiteral("3"));
    scan(QStringLiteral("222"));
    TRY_VERIFY(state()->cart().size() == 1);
    EXPECT_EQ(state()->cart().first().value(QLatin1String("qty")).toInt(), 3);
    EXPECT_EQ(quantityField()->text(), QStringLiteral("1"));
    // 1250.75 × 3 = 3752.25: the row shows whole numbers, cut toward zero.
    EXPECT_EQ(texts(QStringLiteral("linePrice")), QStringList{QStringLiteral("1250")});
    EXPECT_EQ(texts(QStringLiteral("lineTotal")), QStringList{QStringLiteral("3752")});
}

// A code that is not found leaves the cart alone and shows an error-coloured notice. The typed
// code stays in the field, so it can be corrected or replaced (see the Ctrl+F test).
TEST_F(PosScreenTest, AnUnknownCodeGivesTheErrorNoticeAndKeepsTheText)
{
    openSale();
    scan(QStringLiteral("999"));
    TRY_VERIFY(noticeText() == QStringLiteral("لم يتم العثور على المنتج"));
    EXPECT_EQ(m_frame->notices()->current().background, Theme::errorNoticeBackground);
    EXPECT_EQ(searchField()->text(), QStringLiteral("999"));
    EXPECT_TRUE(state()->cart().isEmpty());
}

// The quantity typed before the scan is carried into the options dialog, shown as "3" in its
// qtyValue label. Nothing reaches the cart until the dialog is confirmed.
TEST_F(PosScreenTest, AnOptionsProductOpensTheDialogWithTheTypedQuantity)
{
    openSale();
    quantityField()->selectAll();
    QTest::keyClicks(quantityField(), QStringLiteral("3"));
    scan(QStringLiteral("777"));
    TRY_VERIFY(OverlayDialog::topmost(m_frame) != nullptr);
    EXPECT_TRUE(state()->isDialogOpen());
    auto *quantity =
        OverlayDialog::topmost(m_frame)->findChild<QLabel *>(QStringLiteral("qtyValue"));
    ASSERT_NE(quantity, nullptr);
    EXPECT_EQ(quantity->text(), QStringLiteral("3"));
    // The search field is already empty behind the dialog.
    EXPECT_EQ(searchField()->text(), QString());
    EXPECT_TRUE(state()->cart().isEmpty());
}

// Scanning the same code twice merges into one line with qty 2 rather than adding a second row.
// The plus and minus buttons then move it to 3 and back to 2.
TEST_F(PosScreenTest, CartButtonsChangeQuantitiesAndRemoveLines)
{
    openSale();
    scan(QStringLiteral("111"));
    scan(QStringLiteral("111"));
    TRY_VERIFY(state()->cart().size() == 1 &&
               state()->cart().first().value(QLatin1String("qty")).toInt() == 2);
    QTest::mouseClick(find<QToolButton>(QStringLiteral("linePlus")), Qt::LeftButton);
    TRY_VERIFY(texts(QStringLiteral("lineQty")) == QStringList{QStringLiteral("3")});
    QTest::mouseClick(find<QToolButton>(QStringLiteral("lineMinus")), Qt::LeftButton);
    TRY_VERIFY(texts(QStringLiteral("lineQty")) == QStringList{QStringLiteral("2")});
    scan(QStringLiteral("222"));
    TRY_VERIFY(state()->cart().size() == 2);
    // The bin removes the line whatever its quantity.
    QList<QToolButton *> bins =
        current()->findChildren<QToolButton *>(QStringLiteral("lineDelete"));
    // Keeps the first visible bin. After the click, only id 2 is left, which shows that the first
    // row belongs to the first product scanned.
    QToolButton *first = nullptr;
    for (QToolButton *bin : bins) {
        if (bin->isVisibleTo(current()) && !first) {
            first = bin;
        }
    }
    ASSERT_NE(first, nullptr);
    QTest::mouseClick(first, Qt::LeftButton);
    TRY_VERIFY(state()->cart().size() == 1);
    EXPECT_EQ(state()->cart().first().value(QLatin1String("id")).toInt(), 2);
}

// With an empty cart, pay is disabled and the total reads 0 with the currency suffix. The cashier
// label puts a prefix before the stored name.
TEST_F(PosScreenTest, TheCheckoutPanelSumsUpAndEnablesPayOnlyWithLines)
{
    openSale();
    auto *pay = find<QPushButton>(QStringLiteral("payButton"));
    EXPECT_FALSE(pay->isEnabled());
    EXPECT_EQ(find<QLabel>(QStringLiteral("totalAmount"))->text(), QStringLiteral("0 د.ع"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("cashierName"))->text(),
              QStringLiteral("الكاشير: سارة حسن"));

    scan(QStringLiteral("222"));
    TRY_VERIFY(pay->isEnabled());
    auto *discount = find<QLineEdit>(QStringLiteral("discountField"));
    discount->setFocus();
    QTest::keyClicks(discount, QStringLiteral(" save10"));
    // Cake 1250.75 shows as 1250. 10 % of it is 125.075, shown as 125, and the total 1125.675
    // shows as 1125: every amount is cut to a whole number.
    EXPECT_EQ(find<QLabel>(QStringLiteral("discountPercent"))->text(), QStringLiteral("10%"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("subtotalAmount"))->text(), QStringLiteral("1250 د.ع"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("discountAmount"))->text(), QStringLiteral("125 د.ع"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("totalAmount"))->text(), QStringLiteral("1125 د.ع"));

    // Clearing resets everything the order carried: cart, discount text and percent, and the pay
    // button.
    QTest::mouseClick(find<QPushButton>(QStringLiteral("clearButton")), Qt::LeftButton);
    TRY_VERIFY(state()->cart().isEmpty());
    EXPECT_EQ(discount->text(), QString());
    EXPECT_EQ(find<QLabel>(QStringLiteral("discountPercent"))->text(), QStringLiteral("0%"));
    EXPECT_FALSE(pay->isEnabled());
}

// The focus keeper, ticking every 100 ms, must leave these two fields in charge. 350 ms covers
// three ticks, so a field that still has the focus after it was not pulled away.
TEST_F(PosScreenTest, TheFocusKeeperLeavesTheQuantityAndDiscountFieldsAlone)
{
    openSale();
    // Past the focus request that follows the load.
    QTest::qWait(600);
    for (const QString &name : {QStringLiteral("quantityField"), QStringLiteral("discountField")}) {
        auto *field = find<QLineEdit>(name);
        field->setFocus();
        QTest::qWait(350);
        EXPECT_TRUE(field->hasFocus()) << name.toStdString();
    }
    // Anywhere else, the search field takes the focus back for the scanner.
    find<QPushButton>(QStringLiteral("refreshButton"))->setFocus();
    TRY_VERIFY(searchField()->hasFocus());
}

// While the options dialog is open, 350 ms of keeper ticks must not pull the focus to the search
// field behind it. close({}) closes the dialog with an empty result.
TEST_F(PosScreenTest, TheFocusKeeperWaitsWhileADialogIsOpen)
{
    openSale();
    scan(QStringLiteral("777"));
    TRY_VERIFY(OverlayDialog::topmost(m_frame) != nullptr);
    QTest::qWait(350);
    EXPECT_FALSE(searchField()->hasFocus());
    OverlayDialog::topmost(m_frame)->close({});
    // Closing gives the focus back to the search field.
    TRY_VERIFY(!state()->isDialogOpen());
    TRY_VERIFY(searchField()->hasFocus());
}

TEST_F(PosScreenTest, OnlyAnAdministratorSeesTheDrawerActionWhichOpensTheDrawer)
{
    // A local listener that takes jobs sent to the configured direct printer. It records whether a
    // drawer pulse came and any printed image.
    EscPosListener counter;
    runTask(store().set(PreferenceKeys::directPrinters,
                        DirectPrinters::toJson({DirectPrinter{.name = QStringLiteral("Counter"),
                                                              .address = counter.address(),
                                                              .paperDots = DirectPrinter::kWideDots,
                                                              .cut = true,
                                                              .openDrawer = true}})));
    openSale();
    // A non-admin cashier does not see the drawer action.
    EXPECT_FALSE(find<QPushButton>(QStringLiteral("openDrawerButton"))->isVisibleTo(screen()));

    runTask(store().set(PreferenceKeys::currentCashier, QStringLiteral("admin")));
    // The cashier preference changed after the screen opened, so loadData() makes the screen read
    // it again.
    state()->loadData();
    TRY_VERIFY(find<QPushButton>(QStringLiteral("openDrawerButton"))->isVisibleTo(screen()));
    QTest::mouseClick(find<QPushButton>(QStringLiteral("openDrawerButton")), Qt::LeftButton);
    ASSERT_TRUE(counter.waitForJobs(1));
    EXPECT_TRUE(counter.drawerPulseArrived());
    // Opening the drawer sends one job that carries the pulse but no image, so no receipt is
    // printed with it.
    EXPECT_TRUE(counter.jobs().first().image.isNull());
    TRY_VERIFY(noticeText() == PosScreenState::kDrawerOpened);

    // Without a printer for the drawer the cashier is told, not left guessing.
    runTask(store().set(PreferenceKeys::directPrinters, QStringLiteral("[]")));
    QTest::mouseClick(find<QPushButton>(QStringLiteral("openDrawerButton")), Qt::LeftButton);
    TRY_VERIFY(noticeText() == PosScreenState::kDrawerNotOpened);
}

TEST_F(PosScreenTest, SigningOutDiscardsTheCart)
{
    // The fixture's server serves the same catalogue, and the app syncs with it, so the login
    // after sign-out can reach a sale screen with products.
    m_server->setDataFile("products.json", kCatalogue);
    syncWith(m_server.baseUrl());
    openSale();
    scan(QStringLiteral("111"));
    TRY_VERIFY(state()->cart().size() == 1);
    QTest::mouseClick(find<QPushButton>(QStringLiteral("signOutButton")), Qt::LeftButton);
    TRY_VERIFY(currentName() == QStringLiteral("loginPage"));
    // Sign-out deletes all three cashier preferences, not just the displayed name.
    EXPECT_FALSE(store().contains(PreferenceKeys::currentCashier));
    EXPECT_FALSE(store().contains(PreferenceKeys::currentCashierUsername));
    EXPECT_FALSE(store().contains(PreferenceKeys::currentCashierRole));

    QTest::keyClicks(find<QLineEdit>(QStringLiteral("usernameField")), QStringLiteral("cashier"));
    QTest::keyClicks(find<QLineEdit>(QStringLiteral("passwordField")), QStringLiteral("1234"));
    QTest::keyClick(find<QLineEdit>(QStringLiteral("passwordField")), Qt::Key_Return);
    TRY_VERIFY(screen() != nullptr);
    TRY_VERIFY(!state()->isLoading());
    // The line scanned before sign-out is gone on the new sale screen.
    EXPECT_TRUE(state()->cart().isEmpty());
}

// With the 150 ms monitor, the label follows the server within a few checks: connected once it
// answers, disconnected after stop().
TEST_F(PosScreenTest, TheIndicatorTurnsGreenOnceTheServerAnswers)
{
    syncWith(m_server.baseUrl());
    openSale();
    TRY_VERIFY(find<QLabel>(QStringLiteral("connectionText"))->text() == QStringLiteral("متصل"));
    m_server->stop();
    TRY_VERIFY(find<QLabel>(QStringLiteral("connectionText"))->text() ==
               QStringLiteral("غير متصل"));
}

TEST_F(PosScreenTest, TheBadgeCountsOrdersWaitingForUploadAndGoesOnceTheyAreUp)
{
    syncWith(m_server.baseUrl());
    // One order already waits when the screen opens.
    m_server->setFault("save_pos_order.php", storeserver::Fault{500, 0, false, ""});
    runTask(DataService::saveOrder(OrderRecord::fromFields({{QStringLiteral("id"), 9001.0}})));
    openSale();
    auto *badge = find<QLabel>(QStringLiteral("pendingOrdersBadge"));
    EXPECT_TRUE(badge->isVisibleTo(current()));
    EXPECT_EQ(badge->text(), QStringLiteral("طلبات معلقة: 1"));

    // The badge updates for an order saved while the screen is open, without reopening it.
    runTask(DataService::saveOrder(OrderRecord::fromFields({{QStringLiteral("id"), 9002.0}})));
    TRY_VERIFY(badge->text() == QStringLiteral("طلبات معلقة: 2"));

    m_server->clearFaults();
    // With faults cleared, the queued orders upload; the server keeps them in the order they were
    // saved.
    runTask(DataService::syncPendingOrders());
    TRY_VERIFY(!badge->isVisibleTo(current()));
    EXPECT_EQ(m_server.storedOrderIds(),
              QStringList({QStringLiteral("9001"), QStringLiteral("9002")}));

    // An order that goes straight up never shows the badge.
    runTask(DataService::saveOrder(OrderRecord::fromFields({{QStringLiteral("id"), 9003.0}})));
    // A short wait gives a badge a chance to flash on; it must not, because the upload succeeds at
    // once.
    QTest::qWait(50);
    EXPECT_FALSE(badge->isVisibleTo(current()));
}

// A whole sale as a newcomer rings it up against the reference server: a product with options,
// a plain one, a delivery and a discount code; then the server goes away and selling goes on.
TEST_F(PosScreenTest, ASaleFromSignInToTotalsKeepsWorkingWithoutTheServer)
{
    // Signs in through the login page against the fixture's server, so the catalogue comes from
    // the server's data and not from openSale.
    syncWith(m_server.baseUrl());
    openAt(Route::Login);
    m_frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    QTest::keyClicks(find<QLineEdit>(QStringLiteral("usernameField")), QStringLiteral("cashier"));
    QTest::keyClicks(find<QLineEdit>(QStringLiteral("passwordField")), QStringLiteral("1234"));
    QTest::keyClick(find<QLineEdit>(QStringLiteral("passwordField")), Qt::Key_Return);
    TRY_VERIFY(screen() && !state()->isLoading() && screen()->searchBar());

    // Cappuccino (3000) with the large size (+1000), two of them.
    quantityField()->selectAll();
    QTest::keyClicks(quantityField(), QStringLiteral("2"));
    // This product has options, so the dialog opens with the typed quantity of 2.
    scan(QStringLiteral("2000000000022"));
    TRY_VERIFY(OverlayDialog::topmost(m_frame) != nullptr);
    OverlayDialog *dialog = OverlayDialog::topmost(m_frame);
    const QList<QWidget *> rows = dialog->findChildren<QWidget *>(QStringLiteral("optionRow"));
    ASSERT_EQ(rows.size(), 3);
    QTest::mouseClick(rows.at(2), Qt::LeftButton);
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("optionsAddButton")),
                      Qt::LeftButton);
    TRY_VERIFY(state()->cart().size() == 1);
    // The unit price stored on the line already includes the chosen option: 3000 + 1000 = 4000.
    EXPECT_DOUBLE_EQ(state()->cart().first().value(QLatin1String("price")).toDouble(), 4000);
    EXPECT_EQ(state()->cart().first().value(QLatin1String("qty")).toInt(), 2);
    TRY_VERIFY(searchField()->hasFocus());

    // Mineral water, whose barcode the server sends as a number.
    scan(QStringLiteral("6260012000113"));
    TRY_VERIFY(state()->cart().size() == 2);

    // Delivery details, then the discount code.
    for (QPushButton *button :
         current()->findChildren<QPushButton *>(QStringLiteral("orderTypeButton"))) {
        if (button->property("orderType").toString() == PosScreenState::kDelivery) {
            QTest::mouseClick(button, Qt::LeftButton);
        }
    }
    TRY_VERIFY(OverlayDialog::topmost(m_frame) != nullptr);
    dialog = OverlayDialog::topmost(m_frame);
    QTest::keyClicks(dialog->findChild<QLineEdit *>(QStringLiteral("deliveryAddress")),
                     QStringLiteral(" Karrada 12 "));
    QTest::keyClicks(dialog->findChild<QLineEdit *>(QStringLiteral("deliveryPhone")),
                     QStringLiteral("07701234567"));
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("deliverySave")),
                      Qt::LeftButton);
    TRY_VERIFY(state()->orderType() == PosScreenState::kDelivery);
    // The address was typed with spaces around it and is stored trimmed.
    EXPECT_EQ(state()->deliveryAddress(), QStringLiteral("Karrada 12"));
    auto *discount = find<QLineEdit>(QStringLiteral("discountField"));
    discount->setFocus();
    QTest::keyClicks(discount, QStringLiteral("save10"));

    // 2 × 4000 + 250 = 8250; 10 % off is 825.
    EXPECT_EQ(find<QLabel>(QStringLiteral("subtotalAmount"))->text(), QStringLiteral("8250 د.ع"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("discountAmount"))->text(), QStringLiteral("825 د.ع"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("totalAmount"))->text(), QStringLiteral("7425 د.ع"));
    EXPECT_TRUE(find<QPushButton>(QStringLiteral("payButton"))->isEnabled());

    // Stopping the server turns the indicator to disconnected. Selling must still work from the
    // catalogue already loaded.
    m_server->stop();
    TRY_VERIFY(find<QLabel>(QStringLiteral("connectionText"))->text() ==
               QStringLiteral("غير متصل"));
    scan(QStringLiteral("6260012000113"));
    // The repeat scan merges into the water line at index 1, now qty 2. The subtotal becomes 8000
    // + 500 = 8500, the discount code still applies (850 off), and the total is 7650.
    TRY_VERIFY(state()->cart().size() == 2 &&
               state()->cart().at(1).value(QLatin1String("qty")).toInt() == 2);
    EXPECT_EQ(find<QLabel>(QStringLiteral("totalAmount"))->text(), QStringLiteral("7650 د.ع"));
}

TEST_F(PosScreenTest, TheZoomScalesTextsAndMarkedSizes)
{
    // A scale of 1.5 set before opening; the sizes below are what the screen must show at that
    // zoom.
    runTask(store().set(PreferenceKeys::uiScale, 1.5));
    openSale();
    EXPECT_EQ(find<QWidget>(QStringLiteral("connectionDot"))->size(), QSize(15, 15));
    EXPECT_EQ(find<QWidget>(QStringLiteral("headerTitle"))->font().pixelSize(), 36);
    EXPECT_EQ(find<QLabel>(QStringLiteral("connectionText"))->font().pixelSize(), 20);
}

// An empty cart shows the hint label and hides the column header.
TEST_F(PosScreenTest, AnEmptyCartShowsTheHint)
{
    openSale();
    auto *hint = find<QLabel>(QStringLiteral("cartEmptyText"));
    EXPECT_TRUE(hint->isVisibleTo(current()));
    EXPECT_EQ(hint->text(), QStringLiteral("قم بقراءة الباركود أو ابحث عن المنتج لإضافته"));
    EXPECT_FALSE(find<QWidget>(QStringLiteral("cartHeader"))->isVisibleTo(current()));
}

// The browse button toggles the product browser, which starts hidden.
TEST_F(PosScreenTest, TheBrowseButtonShowsAndHidesTheProductBrowser)
{
    openSale();
    auto *browser = find<QWidget>(QStringLiteral("productBrowser"));
    EXPECT_FALSE(browser->isVisibleTo(current()));
    QTest::mouseClick(find<QToolButton>(QStringLiteral("browseButton")), Qt::LeftButton);
    TRY_VERIFY(browser->isVisibleTo(current()));
    QTest::mouseClick(find<QToolButton>(QStringLiteral("browseButton")), Qt::LeftButton);
    TRY_VERIFY(!browser->isVisibleTo(current()));
}

// --- The keyboard ---

using KeyCapChecks::press;

// A key presses the button that shows its cap, once, exactly as a tap would.
struct SaleKeyCase
{
    // Printed by PrintTo, so a failing case shows this text.
    const char *name;
    // Scan Tea first; pay only reacts when the cart has a line.
    bool withLine;
    Qt::Key key;
    // A value ending in "Button" is looked up by object name; anything else is matched against
    // orderType.
    const char *button; // object name, or the order type of an order-type button
    int clicks;         // 0 while the button is off
    // Compared with dialogName(); "" means no dialog may open.
    const char *dialog; // the dialog that opens, if any
};

// googletest calls this to describe a parameter, so case names appear in output instead of raw
// bytes.
void PrintTo(const SaleKeyCase &c, std::ostream *os)
{
    *os << c.name;
}

class SaleKeyTest : public PosScreenTest, public ::testing::WithParamInterface<SaleKeyCase>
{
};

// The spy counts clicked signals from the pressed key. After the expected dialog (or none) is in
// place, a 50 ms wait lets any second click arrive before counting. The cap must read the key's
// own text, e.g. "F12" for Qt::Key_F12.
TEST_P(SaleKeyTest, TheKeyPressesItsButtonOnce)
{
    const SaleKeyCase &c = GetParam();
    openSale();
    if (c.withLine) {
        scan(QStringLiteral("111"));
        TRY_VERIFY(state()->cart().size() == 1);
    }
    const QString name = QString::fromUtf8(c.button);
    QAbstractButton *button = name.endsWith(QStringLiteral("Button")) ? find<QAbstractButton>(name)
                                                                      : orderTypeButton(name);
    ASSERT_NE(button, nullptr);
    const QSignalSpy clicks(button, &QAbstractButton::clicked);
    press(c.key);
    TRY_VERIFY(dialogName() == QString::fromUtf8(c.dialog));
    QTest::qWait(50);
    EXPECT_EQ(clicks.count(), c.clicks);
    EXPECT_EQ(KeyCapChecks::capOf(button)->text(), QKeySequence(c.key).toString());
}

INSTANTIATE_TEST_SUITE_P(
    Keys, SaleKeyTest,
    ::testing::Values(SaleKeyCase{"F12 pays", true, Qt::Key_F12, "payButton", 1, "paymentModal"},
                      SaleKeyCase{"F12 on an empty cart does nothing", false, Qt::Key_F12,
                                  "payButton", 0, ""},
                      SaleKeyCase{"F8 clears", true, Qt::Key_F8, "clearButton", 1, ""},
                      SaleKeyCase{"F2 direct", false, Qt::Key_F2, "مباشر", 1, ""},
                      SaleKeyCase{"F3 delivery", false, Qt::Key_F3, "توصيل", 1, "deliveryDialog"},
                      SaleKeyCase{"F4 apps", false, Qt::Key_F4, "تطبيقات", 1, "appsDialog"}));

// F8 clears the cart and the discount but not the chosen order type, which stays delivery until F2
// picks direct. Both keys are pressed while the focus is in the discount field.
TEST_F(PosScreenTest, F8ClearsTheOrderAndF2ChoosesDirectAsTheirButtonsDo)
{
    openSale();
    scan(QStringLiteral("222"));
    TRY_VERIFY(state()->cart().size() == 1);
    auto *discount = find<QLineEdit>(QStringLiteral("discountField"));
    discount->setFocus();
    QTest::keyClicks(discount, QStringLiteral("save10"));
    // Saving delivery details also switches the order type to delivery, as the next assertion
    // checks.
    ASSERT_TRUE(
        state()->saveDeliveryDetails(QStringLiteral("Karrada"), QStringLiteral("0770"), QString()));
    ASSERT_EQ(state()->orderType(), PosScreenState::kDelivery);

    // From the discount field, where the cashier was typing.
    press(Qt::Key_F8);
    EXPECT_TRUE(state()->cart().isEmpty());
    EXPECT_EQ(discount->text(), QString());
    EXPECT_EQ(state()->orderType(), PosScreenState::kDelivery);
    press(Qt::Key_F2);
    EXPECT_EQ(state()->orderType(), PosScreenState::kDirect);
}

// After a code is not found, Ctrl+F brings the focus back from another field with the search text
// fully selected. The next typed code therefore replaces "999" instead of being appended to it.
TEST_F(PosScreenTest, CtrlFPutsTheFocusInTheSearchFieldWithItsTextSelected)
{
    openSale();
    scan(QStringLiteral("999"));
    TRY_VERIFY(noticeText() == QStringLiteral("لم يتم العثور على المنتج"));
    find<QLineEdit>(QStringLiteral("discountField"))->setFocus();
    press(Qt::CTRL | Qt::Key_F);
    EXPECT_TRUE(searchField()->hasFocus());
    EXPECT_EQ(searchField()->selectedText(), QStringLiteral("999"));
    // The next scan replaces the code that was not found.
    QTest::keyClicks(searchField(), QStringLiteral("111"));
    QTest::keyClick(searchField(), Qt::Key_Return);
    TRY_VERIFY(state()->cart().size() == 1);
}

// None of the screen's keys may act while the options dialog is open: the dialog stays, the cart
// keeps its line and the focus does not move. Escape closes the dialog. The same keys must also be
// ignored while another route is pushed over the sale screen, and work again once it is popped.
TEST_F(PosScreenTest, TheScreensKeysWaitWhileADialogIsOpenOrAnotherScreenIsOnTop)
{
    openSale();
    scan(QStringLiteral("111"));
    TRY_VERIFY(state()->cart().size() == 1);
    scan(QStringLiteral("777"));
    TRY_VERIFY(dialogName() == QStringLiteral("optionsDialog"));
    for (const QKeyCombination key : {QKeyCombination(Qt::Key_F8), QKeyCombination(Qt::Key_F12),
                                      QKeyCombination(Qt::Key_F3), Qt::CTRL | Qt::Key_F}) {
        press(key);
    }
    QTest::qWait(50);
    EXPECT_EQ(dialogName(), QStringLiteral("optionsDialog"));
    EXPECT_EQ(state()->cart().size(), 1);
    EXPECT_FALSE(searchField()->hasFocus());
    press(Qt::Key_Escape);
    TRY_VERIFY(!state()->isDialogOpen() && dialogName().isEmpty());

    // Under the reports screen.
    auto pushing = nav()->push(Route::Reports);
    TRY_VERIFY(currentName() == QStringLiteral("reportsScreen"));
    // screen() looks at the current page, now the reports screen, so the sale screen is found
    // under nav() and held here to check its cart.
    auto *sale = qobject_cast<PosScreen *>(nav()->findChild<PosScreen *>());
    ASSERT_NE(sale, nullptr);
    press(Qt::Key_F8);
    QTest::qWait(50);
    EXPECT_EQ(sale->state()->cart().size(), 1);
    nav()->pop();
    TRY_VERIFY(screen() == sale);

    // Back on top, the keys act again.
    press(Qt::Key_F8);
    TRY_VERIFY(state()->cart().isEmpty());
}

// Every key works and every cap keeps off its button's label, at the smallest, the usual and the
// largest zoom, on the sale screen and in the payment dialog it opens.
class SaleZoomKeyTest : public PosScreenTest, public ::testing::WithParamInterface<double>
{
};

// The zoom is stored before opening and must reach the state unchanged. The caps are checked for
// every shortcut on the sale screen and in the payment dialog.
TEST_P(SaleZoomKeyTest, KeysWorkAndCapsScaleWithoutCoveringLabels)
{
    const double zoom = GetParam();
    runTask(store().set(PreferenceKeys::uiScale, zoom));
    openSale();
    ASSERT_DOUBLE_EQ(state()->zoom(), zoom);
    scan(QStringLiteral("111"));
    TRY_VERIFY(state()->cart().size() == 1);

    using KeyCapChecks::expectCapClear;
    expectCapClear(find<QAbstractButton>(QStringLiteral("payButton")), QStringLiteral("F12"), zoom);
    expectCapClear(find<QAbstractButton>(QStringLiteral("clearButton")), QStringLiteral("F8"),
                   zoom);
    expectCapClear(orderTypeButton(PosScreenState::kDirect), QStringLiteral("F2"), zoom);
    expectCapClear(orderTypeButton(PosScreenState::kDelivery), QStringLiteral("F3"), zoom);
    expectCapClear(orderTypeButton(PosScreenState::kApps), QStringLiteral("F4"), zoom);
    // The search field's cap sits in the room the typed text leaves free.
    const QLabel *findCap = KeyCapChecks::capOf(searchField());
    ASSERT_NE(findCap, nullptr);
    EXPECT_EQ(findCap->text(), QStringLiteral("Ctrl+F"));
    // lround rounds half away from zero: 11 × 0.8 = 8.8 gives 9, 11 × 1.0 gives 11, and 11 × 1.5 =
    // 16.5 gives 17.
    EXPECT_EQ(findCap->font().pixelSize(), std::lround(11 * zoom));
    const QMargins margins = searchField()->textMargins();
    // The text margins must leave at least the cap's width, so typed text cannot run under the
    // cap.
    EXPECT_GE(margins.left() + margins.right(), findCap->width());

    press(Qt::Key_F12);
    TRY_VERIFY(dialogName() == QStringLiteral("paymentModal"));
    const QWidget *payment = OverlayDialog::topmost(m_frame)->panel();
    for (const auto &[name, cap] :
         {std::pair{"payCash", "F12"}, std::pair{"payCard", "F11"}, std::pair{"payDeferred", "F10"},
          std::pair{"payCancel", "Esc"}}) {
        auto *button = payment->findChild<QAbstractButton *>(QLatin1String(name));
        ASSERT_NE(button, nullptr) << name;
        expectCapClear(button, QLatin1String(cap), zoom);
    }
    // F10 switches the payment dialog to deferred payment, whose backToCash button then carries
    // the F10 cap.
    press(Qt::Key_F10);
    expectCapClear(payment->findChild<QAbstractButton *>(QStringLiteral("backToCash")),
                   QStringLiteral("F10"), zoom);
    press(Qt::Key_Escape);
    TRY_VERIFY(dialogName().isEmpty() && !state()->isDialogOpen());
    // After the dialog closes, the screen's keys work again: F8 empties the cart.
    press(Qt::Key_F8);
    TRY_VERIFY(state()->cart().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Zooms, SaleZoomKeyTest, ::testing::Values(0.8, 1.0, 1.5));

} // namespace
