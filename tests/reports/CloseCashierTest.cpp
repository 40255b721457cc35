/*
 * Drives the close-the-cashier flow of the day's report through the real widgets, against the
 * fixture's server. Each test opens the report over the sign-in screen and presses the close
 * button through askToClose. It then refuses the confirmation, or accepts it through confirm.
 * Results are judged by the screen on top, the stored cashier, the notice in the frame and the
 * server's request log. requestIndex turns that log into positions, so a test can show that a
 * request was sent, was never sent, or came before another.
 */
#include "ReportsFixture.h"

#include "app/LoginPage.h"
#include "app/LoginPageState.h"
#include "sale/PosScreen.h"
#include "sale/PosScreenState.h"
#include "support/TestPictures.h"
#include "ui/ElidedLabel.h"
#include "ui/NoticeArea.h"
#include "ui/OverlayDialog.h"
#include "ui/Spinner.h"
#include "ui/Theme.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

namespace {

class CloseCashierTest : public ReportsFixture
{
protected:
    // Presses the close button and waits for the confirmation.
    OverlayDialog *askToClose()
    {
        QTest::mouseClick(find<QPushButton>(QStringLiteral("closeCashierButton")), Qt::LeftButton);
        OverlayDialog *dialog = nullptr;
        // The dialog may open only after the event loop has run, so the frame's topmost overlay is
        // polled every 5 ms for at most 5 s.
        QDeadlineTimer deadline(5000);
        while (!(dialog = OverlayDialog::topmost(m_frame)) && !deadline.hasExpired()) {
            QTest::qWait(5);
        }
        // A missing dialog is only recorded here and null is returned, so every caller asserts on
        // the result before it uses it.
        EXPECT_NE(dialog, nullptr);
        return dialog;
    }

    void confirm(OverlayDialog *dialog)
    {
        auto *yes = dialog->panel()->findChild<QPushButton *>(QStringLiteral("confirmCloseButton"));
        // An ASSERT in a void helper returns only from this helper; the calling test goes on with
        // the failure already recorded.
        ASSERT_NE(yes, nullptr);
        QTest::mouseClick(yes, Qt::LeftButton);
    }

    // Position of the first request whose line starts with `start`; -1 when there is none.
    long requestIndex(const std::string &start)
    {
        const std::vector<std::string> log = m_server->requestLog();
        const auto found = std::find_if(log.begin(), log.end(), [&](const std::string &line) {
            // rfind from position 0 can match only at the start, so this is a prefix test. "POST
            // /api/save_invoices.php" matches that request whatever follows it on the line.
            return line.rfind(start, 0) == 0;
        });
        // The result is the position in request order. For example, an upload logged third and the
        // export logged fifth give 2 and 4, and QueuedOrdersReachTheServerBeforeTheDayIsExported
        // compares those two numbers.
        return found == log.end() ? -1 : long(found - log.begin());
    }

    NoticeArea *notices() const { return m_frame->notices(); }
};

TEST_F(CloseCashierTest, TheConfirmationAsksBeforeAnythingHappens)
{
    serveOrders({});
    ASSERT_NE(openReports(), nullptr);
    OverlayDialog *dialog = askToClose();
    ASSERT_NE(dialog, nullptr);
    QWidget *panel = dialog->panel();
    EXPECT_EQ(panel->findChild<QLabel *>(QStringLiteral("confirmTitle"))->text(),
              u8("تأكيد إغلاق الكاشير"));
    EXPECT_EQ(panel->findChild<QLabel *>(QStringLiteral("confirmText"))->text(),
              u8("هل أنت متأكد من إغلاق الكاشير وتصدير مبيعات اليوم؟"));
    auto *no = panel->findChild<QPushButton *>(QStringLiteral("cancelCloseButton"));
    auto *yes = panel->findChild<QPushButton *>(QStringLiteral("confirmCloseButton"));
    EXPECT_EQ(no->text(), u8("إلغاء"));
    EXPECT_EQ(yes->text(), u8("نعم، تأكيد"));
    // Right to left: "إلغاء" comes first, on the right.
    EXPECT_GT(no->mapTo(panel, QPoint()).x(), yes->mapTo(panel, QPoint()).x());
    // Only asking has happened so far, and the export request must not be in the log yet.
    EXPECT_EQ(requestIndex("POST /api/save_invoices.php"), -1);
}

// A way of not answering yes.
struct Refusal
{
    std::string name;
    // Performs the refusal on the open dialog; the test then waits for the dialog to go away.
    std::function<void(OverlayDialog *)> answer;
};

class CloseRefused : public CloseCashierTest, public ::testing::WithParamInterface<Refusal>
{
};

TEST_P(CloseRefused, LeavesTheReportAndTheCashierAsTheyWere)
{
    serveOrders({});
    ReportsScreen *screen = openReports();
    ASSERT_NE(screen, nullptr);
    OverlayDialog *dialog = askToClose();
    ASSERT_NE(dialog, nullptr);
    GetParam().answer(dialog);
    TRY_VERIFY(OverlayDialog::topmost(m_frame) == nullptr);
    // The extra 100 ms gives any late request or notice time to appear, so the checks below would
    // catch a refusal that still acted.
    QTest::qWait(100);

    EXPECT_EQ(current(), screen);
    EXPECT_FALSE(screen->state()->isLoading());
    EXPECT_EQ(store().get(PreferenceKeys::currentCashier), kCashier);
    EXPECT_EQ(requestIndex("POST /api/save_invoices.php"), -1);
    EXPECT_FALSE(notices()->isShowing());
}

INSTANTIATE_TEST_SUITE_P(
    Answers, CloseRefused,
    ::testing::Values(Refusal{"cancel",
                              [](OverlayDialog *dialog) {
                                  QTest::mouseClick(dialog->panel()->findChild<QPushButton *>(
                                                        QStringLiteral("cancelCloseButton")),
                                                    Qt::LeftButton);
                              }},
                      Refusal{"tap outside",
                              [](OverlayDialog *dialog) {
                                  // Clicks the overlay widget itself at (4, 4), not any button in
                                  // its panel.
                                  QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(4, 4));
                              }}),
    caseName<Refusal>);

// What save_invoices.php answers, and the notice the cashier gets for it.
struct CloseReply
{
    std::string name;
    storeserver::Fault fault;
    storeserver::CannedReply reply;
    QString notice; // empty: none
    // Chooses the expected notice colour: Theme::success when true, Theme::danger otherwise.
    bool success;
};

class CloseAnswered : public CloseCashierTest, public ::testing::WithParamInterface<CloseReply>
{
};

TEST_P(CloseAnswered, SignsOutWhateverTheServerSaidAndNoticesOnlyWhatItMeans)
{
    const CloseReply &c = GetParam();
    // Reply and fault are both set before the report opens, so the first save_invoices.php request
    // already gets them.
    m_server->setCannedReply("save_invoices.php", c.reply);
    m_server->setFault("save_invoices.php", c.fault);
    serveOrders({});
    ASSERT_NE(openReports(), nullptr);
    OverlayDialog *dialog = askToClose();
    ASSERT_NE(dialog, nullptr);
    confirm(dialog);

    // Whatever the reply, the cashier must end on the sign-in screen, alone on the stack, with the
    // stored cashier removed.
    TRY_VERIFY(currentName() == QStringLiteral("loginPage"));
    EXPECT_EQ(nav()->depth(), 1);
    EXPECT_FALSE(store().get(PreferenceKeys::currentCashier).has_value());
    EXPECT_NE(requestIndex("POST /api/save_invoices.php"), -1);
    // The notice belongs to the frame: it is still up over the sign-in screen.
    EXPECT_EQ(notices()->isShowing(), !c.notice.isEmpty());
    if (!c.notice.isEmpty()) {
        EXPECT_EQ(notices()->current().text, c.notice);
        EXPECT_EQ(notices()->current().background, c.success ? Theme::success : Theme::danger);
    }
}

// Expected for every reply that cannot be read as an object, and for a dropped connection: the
// html page, the list and the dropped-connection cases below all use it.
const QString kConnectionError = u8("❌ خطأ في الاتصال بالسيرفر أثناء الترحيل");

// The body decides, not the status. A 500 whose body says success true still counts as success,
// while a 200 whose success is missing or is a text is refused. A refusal notice adds the message
// after kCloseRefusedNotice, trimmed of its spaces, or the error when there is no message.
INSTANTIATE_TEST_SUITE_P(
    Replies, CloseAnswered,
    ::testing::Values(
        CloseReply{"success with a count",
                   {},
                   {200, R"({"success":true,"count":12})", "application/json"},
                   u8("✅ تم حفظ 12 فاتورة بنجاح"),
                   true},
        // Anything but the boolean true saved nothing, and the cashier is told so.
        CloseReply{"success as a text",
                   {},
                   {200, R"({"success":"true","count":12})", "application/json"},
                   ReportsScreenState::kCloseRefusedNotice,
                   false},
        CloseReply{"no success field",
                   {},
                   {200, R"({"count":12})", "application/json"},
                   ReportsScreenState::kCloseRefusedNotice,
                   false},
        CloseReply{
            "refused with a message",
            {},
            {200, R"({"success":false,"message":"  الوردية مغلقة مسبقاً "})", "application/json"},
            ReportsScreenState::kCloseRefusedNotice + u8(": الوردية مغلقة مسبقاً"),
            false},
        CloseReply{"refused with an error",
                   {},
                   {500, R"({"success":false,"error":"database is locked"})", "application/json"},
                   ReportsScreenState::kCloseRefusedNotice + u8(": database is locked"),
                   false},
        CloseReply{"status 500 saying success",
                   {},
                   {500, R"({"success":true,"count":3})", "application/json"},
                   u8("✅ تم حفظ 3 فاتورة بنجاح"),
                   true},
        CloseReply{"success without a count",
                   {},
                   {200, R"({"success":true})", "application/json"},
                   ReportsScreenState::kClosedNoCount,
                   true},
        CloseReply{"an html error page",
                   {},
                   {500, "<html><body><h1>Internal Server Error</h1></body></html>", "text/html"},
                   kConnectionError,
                   false},
        CloseReply{"a list instead of an object",
                   {},
                   {200, "[]", "application/json"},
                   kConnectionError,
                   false},
        CloseReply{"a dropped connection",
                   {0, 0, true, ""},
                   {200, R"({"success":true,"count":1})", "application/json"},
                   kConnectionError,
                   false}),
    caseName<CloseReply>);

TEST_F(CloseCashierTest, AfterTheCloseTheSignInScreenIsAloneAndStillOffersRememberedCashiers)
{
    // This test signs in through the form, so the address comes from syncWith and the fixture's
    // stored cashier is removed first.
    syncWith(m_server.baseUrl());
    runTask(store().remove(PreferenceKeys::currentCashier));
    openAt(Route::Login);
    auto *login = qobject_cast<LoginPage *>(current());
    ASSERT_NE(login, nullptr);
    TRY_VERIFY(!login->state()->isLoading());
    // Signs in through the form, remembered.
    QTest::keyClicks(find<QLineEdit>(QStringLiteral("usernameField")), QStringLiteral("cashier"));
    QTest::keyClicks(find<QLineEdit>(QStringLiteral("passwordField")), QStringLiteral("1234"));
    auto *box = find<QCheckBox>(QStringLiteral("rememberBox"));
    // Clicks 8 px in from the box's right edge, halfway down, to tick the remember option before
    // the form is sent.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() - 8, box->height() / 2));
    QTest::keyClick(find<QLineEdit>(QStringLiteral("passwordField")), Qt::Key_Return);
    TRY_VERIFY(currentName() == QStringLiteral("posScreen"));
    TRY_VERIFY(!qobject_cast<PosScreen *>(current())->state()->isLoading());

    serveOrders({});
    QTest::mouseClick(find<QPushButton>(QStringLiteral("reportsButton")), Qt::LeftButton);
    TRY_VERIFY(currentName() == QStringLiteral("reportsScreen"));
    auto *reports = qobject_cast<ReportsScreen *>(current());
    TRY_VERIFY(!reports->state()->isLoading());
    // Depth 2 here and 1 after the close shows that the close leaves the sign-in screen as the
    // only entry on the stack.
    EXPECT_EQ(nav()->depth(), 2);

    // The export takes a moment: only the indicator shows meanwhile.
    m_server->setFault("save_invoices.php", {0, 400, false, ""});
    OverlayDialog *dialog = askToClose();
    ASSERT_NE(dialog, nullptr);
    confirm(dialog);
    TRY_VERIFY(find<Spinner>(QStringLiteral("loadingSpinner"))->isVisible());
    EXPECT_FALSE(find<QWidget>(QStringLiteral("reportsCard"))->isVisible());

    TRY_VERIFY(currentName() == QStringLiteral("loginPage"));
    EXPECT_EQ(nav()->depth(), 1);
    // Popping a stack of one leaves the sign-in screen where it is: there is no way back to the
    // report.
    nav()->pop();
    EXPECT_EQ(currentName(), QStringLiteral("loginPage"));
    EXPECT_FALSE(store().get(PreferenceKeys::currentCashier).has_value());

    login = qobject_cast<LoginPage *>(current());
    TRY_VERIFY(!login->state()->isLoading());
    QStringList offered;
    // The remembered account is still there, although the close removed the current cashier.
    for (const QJsonObject &account : login->state()->rememberedAccounts()) {
        offered.append(account.value(QLatin1String("username")).toString());
    }
    EXPECT_EQ(offered, QStringList{QStringLiteral("cashier")});
    EXPECT_TRUE(find<QWidget>(QStringLiteral("profiles"))->isVisible());
}

TEST_F(CloseCashierTest, QueuedOrdersReachTheServerBeforeTheDayIsExported)
{
    // The dropped connection makes saveOrder queue the order instead of uploading it. Clearing the
    // faults afterwards lets the flush during the close reach the server.
    m_server->setFault("save_pos_order.php", {0, 0, true, ""});
    const OrderRecord order =
        OrderRecord::fromFields({{QStringLiteral("id"), 1742000009999LL},
                                 {QStringLiteral("date"), todayAt("09:00:00.000")},
                                 {QStringLiteral("total"), 3000}});
    runTask(DataService::saveOrder(order));
    ASSERT_EQ(DataService::pendingOrders().size(), 1);
    m_server->clearFaults();

    serveOrders({});
    ASSERT_NE(openReports(), nullptr);
    OverlayDialog *dialog = askToClose();
    ASSERT_NE(dialog, nullptr);
    confirm(dialog);
    TRY_VERIFY(currentName() == QStringLiteral("loginPage"));

    const long upload = requestIndex("POST /api/save_pos_order.php");
    const long close = requestIndex("POST /api/save_invoices.php");
    ASSERT_NE(upload, -1);
    ASSERT_NE(close, -1);
    // The queued upload has to come before the export request, so the exported day includes that
    // order.
    EXPECT_LT(upload, close);
    EXPECT_TRUE(DataService::pendingOrders().isEmpty());
    // The server invoiced the order that had been waiting.
    EXPECT_EQ(notices()->current().text, u8("✅ تم حفظ 1 فاتورة بنجاح"));
}

TEST_F(CloseCashierTest, AQueueThatCannotBeFlushedDoesNotHoldTheCloseBack)
{
    // The fault stays in place, so the flush during the close fails again and the order remains
    // queued.
    m_server->setFault("save_pos_order.php", {0, 0, true, ""});
    runTask(DataService::saveOrder(OrderRecord::fromFields(
        {{QStringLiteral("id"), 1742000008888LL}, {QStringLiteral("total"), 100}})));
    ASSERT_EQ(DataService::pendingOrders().size(), 1);

    serveOrders({});
    ASSERT_NE(openReports(), nullptr);
    OverlayDialog *dialog = askToClose();
    ASSERT_NE(dialog, nullptr);
    confirm(dialog);
    TRY_VERIFY(currentName() == QStringLiteral("loginPage"));

    EXPECT_NE(requestIndex("POST /api/save_invoices.php"), -1);
    // Still queued for the next sync.
    EXPECT_EQ(DataService::pendingOrders().size(), 1);
    // The close still goes ahead, and the server invoices nothing, because the order never reached
    // it.
    EXPECT_EQ(notices()->current().text, u8("✅ تم حفظ 0 فاتورة بنجاح"));
}

} // namespace
