/*
 * Checks what the day's report shows from the orders the server returns and from the customers
 * cached in the store. Each test serves pos_orders.json through serveOrders and caches customers
 * where debtors matter. It then opens the report with openReports and reads the labels by object
 * name. invoiceRows and debtorRows flatten the listed rows into "left / right" texts, so one
 * expectation can compare a whole list. Later tests cover a failing or slow orders request, a
 * missing server address and a missing signed-in cashier.
 */
#include "ReportsFixture.h"

#include "support/TestPictures.h"
#include "ui/Spinner.h"

#include <QToolButton>

namespace {

// The texts of the invoice rows, top to bottom: "time and payment line / amount line".
QStringList invoiceRows(const QWidget *screen)
{
    QStringList rows;
    const auto frames = screen->findChildren<QWidget *>(QStringLiteral("invoiceRow"));
    QList<QWidget *> ordered(frames.begin(), frames.end());
    // findChildren does not give screen order, so the rows are sorted by their vertical position
    // in the window to read them from top to bottom.
    std::sort(ordered.begin(), ordered.end(), [](const QWidget *a, const QWidget *b) {
        return a->mapTo(a->window(), QPoint()).y() < b->mapTo(b->window(), QPoint()).y();
    });
    for (const QWidget *row : ordered) {
        rows.append(row->findChild<QLabel *>(QStringLiteral("invoiceMeta"))->text() +
                    QStringLiteral(" / ") +
                    row->findChild<QLabel *>(QStringLiteral("invoiceAmount"))->text());
    }
    return rows;
}

QStringList debtorRows(const QWidget *screen)
{
    QStringList rows;
    // Debtor rows are taken in findChildren order, without sorting.
    for (const QWidget *row : screen->findChildren<QWidget *>(QStringLiteral("debtorRow"))) {
        rows.append(row->findChild<QLabel *>(QStringLiteral("debtorName"))->text() +
                    QStringLiteral(" / ") +
                    row->findChild<QLabel *>(QStringLiteral("debtorDebt"))->text());
    }
    return rows;
}

class ReportsScreenTest : public ReportsFixture
{
};

TEST_F(ReportsScreenTest, TodaysInvoicesAreChosenByTheirOwnDateSummedAndListedNewestFirst)
{
    const QString yesterday = QDate::currentDate().addDays(-1).toString(Qt::ISODate);
    struct Case
    {
        QJsonObject order;
        QString row; // empty: not today's
    };
    // Each case is one served order and the row it should produce; six of these eight have a row.
    const QList<Case> cases{
        {QJsonObject{{QStringLiteral("date"), todayAt("08:05:00.000")},
                     {QStringLiteral("method"), QStringLiteral("Cash")},
                     {QStringLiteral("total"), 1000}},
         u8("الوقت: 08:05 | الدفع: نقدي / 1000 د.ع")},
        // The order's own date decides, whatever the server's stamp says.
        {QJsonObject{
             {QStringLiteral("date"), QString(yesterday + QStringLiteral("T23:59:59.000"))},
             {QStringLiteral("datetime_baghdad"), QString(today() + QStringLiteral(" 00:59:59"))},
             {QStringLiteral("total"), 99999}},
         {}},
        // Without a date the stamp decides, and there is no time to show.
        {QJsonObject{
             {QStringLiteral("datetime_baghdad"), QString(today() + QStringLiteral(" 09:30:00"))},
             {QStringLiteral("method"), QStringLiteral("cash")},
             {QStringLiteral("total"), QStringLiteral("1500.5")}},
         u8("الوقت:  | الدفع: نقدي / 1500.5 د.ع")},
        {QJsonObject{{QStringLiteral("total"), 5000},
                     {QStringLiteral("method"), QStringLiteral("Card")}},
         {}},
        // Every cashier's orders count.
        {QJsonObject{{QStringLiteral("date"), todayAt("10:00:00.000")},
                     {QStringLiteral("cashier"), u8("علي كريم")},
                     {QStringLiteral("method"), QStringLiteral("Card")},
                     {QStringLiteral("total"), 2000}},
         u8("الوقت: 10:00 | الدفع: بطاقة / 2000 د.ع")},
        // An amount that is no number adds nothing but shows as sent.
        {QJsonObject{{QStringLiteral("date"), todayAt("10:30:00.000")},
                     {QStringLiteral("method"), QStringLiteral("Deferred")},
                     {QStringLiteral("total"), QStringLiteral("n/a")}},
         u8("الوقت: 10:30 | الدفع: آجل / n/a د.ع")},
        {QJsonObject{{QStringLiteral("date"), todayAt("11:45:00.000")},
                     {QStringLiteral("total"), 250}},
         u8("الوقت: 11:45 | الدفع: نقدي / 250 د.ع")},
        // Only the exact texts name a card or a deferred payment.
        {QJsonObject{{QStringLiteral("date"), todayAt("12:00:00.000")},
                     {QStringLiteral("method"), QStringLiteral("card")},
                     {QStringLiteral("total"), 0.75}},
         u8("الوقت: 12:00 | الدفع: نقدي / 0.75 د.ع")},
    };
    QJsonArray orders;
    QStringList expected;
    for (const Case &c : cases) {
        orders.append(c.order);
        if (!c.row.isEmpty()) {
            // Prepending reverses the served order, so the 12:00 row ends up first and the 08:05
            // row last.
            expected.prepend(c.row);
        }
    }
    serveOrders(orders);

    ReportsScreen *screen = openReports();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(invoiceRows(screen), expected);
    // The order dated yesterday and the one with neither a date nor a stamp are left out of the
    // count.
    EXPECT_EQ(labelText(QStringLiteral("invoiceCount")), QStringLiteral("6"));
    // 4751.25, cut to a whole number.
    EXPECT_EQ(labelText(QStringLiteral("totalSales")), u8("4751 د.ع"));
    // The sum is 1000 + 1500.5 + 2000 + 250 + 0.75 = 4751.25, with the "n/a" total adding nothing.
    // The state keeps the fraction that the label drops.
    EXPECT_DOUBLE_EQ(screen->state()->totalSales(), 4751.25);
    EXPECT_EQ(screen->state()->cashierName(), kCashier);
    // A total that is not a number, or a missing field, must not produce any log line.
    EXPECT_TRUE(m_log.lines().isEmpty()) << m_log.lines().join(u'\n').toStdString();
}

TEST_F(ReportsScreenTest, DebtorsAreTheCachedCustomersOwingMoreThanNothing)
{
    serveOrders({});
    // Only a totalDebt above zero counts. Zero, a negative amount, a word and a missing field are
    // all left out, while the text "1000" is read as a number.
    cacheCustomers({
        QJsonObject{{QStringLiteral("name"), u8("صفر")}, {QStringLiteral("totalDebt"), 0}},
        QJsonObject{{QStringLiteral("name"), u8("دائن")}, {QStringLiteral("totalDebt"), -50}},
        QJsonObject{{QStringLiteral("name"), u8("نص")}, {QStringLiteral("totalDebt"), u8("كثير")}},
        QJsonObject{{QStringLiteral("name"), u8("بلا دين")}},
        QJsonObject{{QStringLiteral("name"), u8("حسن")}, {QStringLiteral("totalDebt"), 250.9}},
        QJsonObject{{QStringLiteral("name"), u8("زينب")},
                    {QStringLiteral("totalDebt"), QStringLiteral("1000")}},
    });

    ReportsScreen *screen = openReports();
    ASSERT_NE(screen, nullptr);
    // 250.9 is cut to 250 in its row, and the total shows as 1250.
    EXPECT_EQ(debtorRows(screen), (QStringList{u8("حسن / 250 د.ع"), u8("زينب / 1000 د.ع")}));
    EXPECT_EQ(labelText(QStringLiteral("totalDebt")), u8("إجمالي الديون: 1250 د.ع"));
    // When there are debtors, the empty text is not created at all, rather than hidden.
    EXPECT_EQ(screen->findChild<QLabel *>(QStringLiteral("noDebtors")), nullptr);
}

TEST_F(ReportsScreenTest, WithNoInvoicesAndNoCachedCustomersBothEmptyTextsShow)
{
    serveOrders({});
    ReportsScreen *screen = openReports();
    ASSERT_NE(screen, nullptr);

    EXPECT_EQ(labelText(QStringLiteral("noInvoices")), u8("لا توجد فواتير مسجلة اليوم."));
    EXPECT_EQ(labelText(QStringLiteral("noDebtors")), u8("لا توجد ديون مستحقة."));
    EXPECT_TRUE(find<QLabel>(QStringLiteral("noInvoices"))->isVisible());
    EXPECT_TRUE(find<QLabel>(QStringLiteral("noDebtors"))->isVisible());
    EXPECT_EQ(labelText(QStringLiteral("invoiceCount")), QStringLiteral("0"));
    EXPECT_EQ(labelText(QStringLiteral("totalSales")), u8("0 د.ع"));
    EXPECT_EQ(labelText(QStringLiteral("totalDebt")), u8("إجمالي الديون: 0 د.ع"));
    // The card is centred at its fixed width.
    auto *card = find<QWidget>(QStringLiteral("reportsCard"));
    EXPECT_EQ(card->width(), 900);
    // Allows 2 px of rounding between the card's centre and half the width of its parent.
    EXPECT_NEAR(card->geometry().center().x(), card->parentWidget()->width() / 2, 2);
}

// How the orders request goes wrong, and what is left on the screen.
struct FailedFetch
{
    std::string name;
    storeserver::Fault fault;
    // When set, this replaces the one-order reply that the test serves first.
    std::optional<storeserver::CannedReply> reply;
    // Whether the cached debtor is still listed after the failure.
    bool debtorsShown;
    // Whether kFetchError appears in the diagnostic log.
    bool logged;
};

class ReportsFetchFailure : public ReportsScreenTest,
                            public ::testing::WithParamInterface<FailedFetch>
{
};

TEST_P(ReportsFetchFailure, LeavesNoInvoicesAndLogsOnlyWhatIsAnError)
{
    const FailedFetch &c = GetParam();
    // One of today's orders is served first, so an empty invoice list shows that the failure
    // cleared it, not the data.
    serveOrders({QJsonObject{{QStringLiteral("date"), todayAt("08:00:00")},
                             {QStringLiteral("total"), 100}}});
    if (c.reply) {
        m_server->setCannedReply("pos_orders.json", *c.reply);
    }
    m_server->setFault("pos_orders.json", c.fault);
    cacheCustomers(
        {QJsonObject{{QStringLiteral("name"), u8("حسن")}, {QStringLiteral("totalDebt"), 500}}});

    ReportsScreen *screen = openReports();
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(find<QLabel>(QStringLiteral("noInvoices"))->isVisible());
    EXPECT_EQ(labelText(QStringLiteral("totalSales")), u8("0 د.ع"));
    EXPECT_EQ(debtorRows(screen).size() == 1, c.debtorsShown);
    EXPECT_EQ(labelText(QStringLiteral("totalDebt")),
              c.debtorsShown ? u8("إجمالي الديون: 500 د.ع") : u8("إجمالي الديون: 0 د.ع"));
    EXPECT_EQ(logged(ReportsScreenState::kFetchError), c.logged)
        << m_log.lines().join(u'\n').toStdString();
}

// A status 500 keeps the cached debtor and logs nothing. A body that is not a list, or a dropped
// connection, hides the debtor and logs kFetchError.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReportsFetchFailure,
    ::testing::Values(
        FailedFetch{"status 500", {500, 0, false, ""}, std::nullopt, true, false},
        FailedFetch{"an object instead of a list",
                    {},
                    storeserver::CannedReply{200, R"({"orders":[]})", "application/json"},
                    false,
                    true},
        FailedFetch{"an html page",
                    {},
                    storeserver::CannedReply{200, "<html><body>oops</body></html>", "text/html"},
                    false,
                    true},
        FailedFetch{"a dropped connection", {0, 0, true, ""}, std::nullopt, false, true}),
    caseName<FailedFetch>);

TEST_F(ReportsScreenTest, TheIndicatorShowsWhileTheOrdersAreOnTheirWay)
{
    serveOrders({});
    // This fault holds back the orders reply, which keeps the screen loading long enough to
    // inspect it.
    m_server->setFault("pos_orders.json", {0, 600, false, ""});
    ReportsScreen *screen = openReports(false);
    ASSERT_NE(screen, nullptr);

    auto *spinner = find<Spinner>(QStringLiteral("loadingSpinner"));
    QTest::qWait(200);
    EXPECT_TRUE(spinner->isVisible());
    // The report card does not exist yet while the orders are on their way, as opposed to existing
    // but hidden.
    EXPECT_EQ(screen->findChild<QWidget *>(QStringLiteral("reportsCard")), nullptr);
    TRY_VERIFY(!screen->state()->isLoading());
    EXPECT_FALSE(spinner->isVisible());
    EXPECT_TRUE(find<QWidget>(QStringLiteral("reportsCard"))->isVisible());
}

TEST_F(ReportsScreenTest, WithoutAServerAddressNothingIsFetchedAndBackStillLeaves)
{
    // With no stored address the orders request is never made, so nothing ends the loading state.
    runTask(store().remove(PreferenceKeys::apiBaseUrl));
    ReportsScreen *screen = openReports(false);
    ASSERT_NE(screen, nullptr);

    // The store has been read once the cashier's name is there.
    TRY_VERIFY(screen->state()->cashierName() == kCashier);
    QTest::qWait(100);
    // Still loading after the wait, since no reply will ever come.
    EXPECT_TRUE(screen->state()->isLoading());
    EXPECT_TRUE(find<Spinner>(QStringLiteral("loadingSpinner"))->isVisible());
    for (const std::string &request : m_server->requestLog()) {
        EXPECT_EQ(request.find("pos_orders.json"), std::string::npos) << request;
    }

    // The back button still leaves while the screen is loading.
    QTest::mouseClick(find<QToolButton>(QStringLiteral("backButton")), Qt::LeftButton);
    TRY_VERIFY(currentName() == QStringLiteral("loginPage"));
}

TEST_F(ReportsScreenTest, WithoutASignedInCashierTheNameSaysSo)
{
    runTask(store().remove(PreferenceKeys::currentCashier));
    serveOrders({});
    ReportsScreen *screen = openReports();
    ASSERT_NE(screen, nullptr);
    // With no stored cashier, the state falls back to kUnknownCashier.
    EXPECT_EQ(screen->state()->cashierName(), ReportsScreenState::kUnknownCashier);
}

} // namespace
