/*
 * Tests reprinting a past order from the reports screen. `ReprintTest` saves the default printers
 * and presses the report's reprint button. `RecordedReprint` installs a recording printing service
 * so a test can read the bytes, printer and job name of each job. `PrintedReprint` clears that
 * service and routes the copy through a private CUPS scheduler to socket printers owned by the
 * test, or to an ESC/POS listener. The tests check four things: the copy is the sale receipt
 * without customer or delivery details, it goes to every saved printer in saved order, a failing
 * printer stops the rest, and a direct printer cuts without opening the drawer.
 */
#include "ReportsFixture.h"

#include "AppSocketPrinter.h"
#include "CupsScheduler.h"
#include "core/DirectPrinter.h"
#include "core/Timings.h"
#include "platform/PrintingService.h"
#include "receipt/ReceiptDocument.h"
#include "support/EscPosListener.h"
#include "support/PdfText.h"
#include "support/RecordingPrintingService.h"
#include "support/TestPictures.h"

#include <QToolButton>

#include <chrono>

namespace {

using namespace std::chrono_literals;

// A delivery order paid in `method`, for a named customer, without a cashier of its own, as the
// server lists it.
QJsonObject deliveryOrder(const QString &method)
{
    // Worked amounts the tests rely on: 20000 paid minus the 17500 total gives the change of 2500,
    // and Tea at 1500 times 3 gives the 4,500 item line the copy must show; the id ends in 4321,
    // which the copy must not show as an invoice number.
    return {{QStringLiteral("id"), 1742000004321LL},
            {QStringLiteral("date"), todayAt("09:05:07.123")},
            {QStringLiteral("orderType"), u8("توصيل")},
            {QStringLiteral("customer_name"), u8("علي حسن")},
            {QStringLiteral("deliveryName"), u8("زيد")},
            {QStringLiteral("deliveryPhone"), QStringLiteral("07701112222")},
            {QStringLiteral("deliveryAddress"), u8("الكرادة")},
            {QStringLiteral("method"), method},
            {QStringLiteral("items"),
             QJsonArray{QJsonObject{
                 {QStringLiteral("name"), QStringLiteral("Tea")},
                 {QStringLiteral("translations"), QJsonObject{{QStringLiteral("ar"), u8("شاي")}}},
                 {QStringLiteral("price"), 1500},
                 {QStringLiteral("qty"), 3}}}},
            {QStringLiteral("subTotal"), 17500},
            {QStringLiteral("discountAmount"), 0},
            {QStringLiteral("total"), 17500},
            {QStringLiteral("amountPaid"), 20000},
            {QStringLiteral("change"), 2500},
            {QStringLiteral("datetime_baghdad"), QStringLiteral("2025-03-14 09:05:08")}};
}

// True when every word of `words` is on one line of the page.
bool onOneLine(const QString &text, const QString &words)
{
    // Empty parts are skipped, so a double space in `words` adds no empty word that would match
    // every line.
    const QStringList wanted = words.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Only the set of words matters, not their order: for a three-word phrase such as the
    // grand-total line, any single line that holds all three words passes.
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (std::all_of(wanted.begin(), wanted.end(), [&](const QString &word) {
                return PdfText::containsSqueezed(line, word);
            })) {
            return true;
        }
    }
    return false;
}

class ReprintTest : public ReportsFixture
{
protected:
    // runTask waits for the store write to finish, so the reprint that follows already reads the
    // new list.
    void setPrinters(const QStringList &names)
    {
        runTask(store().set(PreferenceKeys::defaultPrinters, names));
    }

    // Opens the report on `order` and presses its print button.
    void reprint(const QJsonObject &order)
    {
        // Only this order is served, so the report opens on it and the reprint button acts on it.
        serveOrders({order});
        ASSERT_NE(openReports(), nullptr);
        QTest::mouseClick(find<QToolButton>(QStringLiteral("reprintButton")), Qt::LeftButton);
    }
};

// With a recording printing service: what the copy holds and where it goes.
class RecordedReprint : public ReprintTest
{
protected:
    // The recorder is installed before any test step runs; m_printing shares its record so jobs
    // and dialogs can be read afterwards.
    RecordedReprint() : m_printing(RecordingPrintingService::install()) {}
    // The installed service is cleared, so a later fixture does not inherit this recorder.
    ~RecordedReprint() override { PrintingService::setInstance(nullptr); }

    QByteArray reprinted(const QJsonObject &order)
    {
        // Earlier jobs are cleared so that the size check below counts only this reprint.
        m_printing->jobs.clear();
        reprint(order);
        // Polls for up to 5000 ms in 5 ms steps, letting the event loop run while the copy is
        // produced.
        QDeadlineTimer deadline(5000);
        while (m_printing->jobs.isEmpty() && !deadline.hasExpired()) {
            QTest::qWait(5);
        }
        // Exactly one job is expected per reprint; on failure the application's log lines are
        // printed to explain why.
        EXPECT_EQ(m_printing->jobs.size(), 1) << m_log.lines().join(u'\n').toStdString();
        // On a timeout an empty array comes back, so the caller's ASSERT_FALSE stops the test
        // instead of reading a missing job.
        return m_printing->jobs.isEmpty() ? QByteArray() : m_printing->jobs.first().bytes;
    }

    std::shared_ptr<RecordingPrintingService::Record> m_printing;
};

struct CopyCase
{
    // Used by caseName as the instantiated test's name.
    std::string name;
    QString method;
    // Whether the copy must show the paid-in-cash and remaining-amount lines.
    bool cashBox;
};

class ReprintCopy : public RecordedReprint, public ::testing::WithParamInterface<CopyCase>
{
};

TEST_P(ReprintCopy, IsTheSaleReceiptWithoutCustomerDetailsAndMarkedAsACopy)
{
    // A single saved printer, so the one recorded job must name it.
    setPrinters({QStringLiteral("Front")});
    const QByteArray pdf = reprinted(deliveryOrder(GetParam().method));
    ASSERT_FALSE(pdf.isEmpty());
    ASSERT_EQ(m_printing->jobs.first().printer, QStringLiteral("Front"));
    EXPECT_EQ(m_printing->jobs.first().jobName, QStringLiteral("Document"));
    const QString text = PdfText::text(pdf);

    // Everything else is the sale's receipt.
    EXPECT_TRUE(onOneLine(text, u8("الطلب توصيل"))) << text.toStdString();
    // 1500 times 3 gives the 4,500 line total, shown with thousands separators.
    EXPECT_TRUE(onOneLine(text, u8("شاي 3 1,500 4,500")));
    EXPECT_TRUE(onOneLine(text, u8("الإجمالي الكلي 17,500")));
    // The order has no cashier: the one signed in now stands in.
    EXPECT_TRUE(onOneLine(text, u8("الكاشير سارة حسن")));

    // Customer name, invoice number, the id's last four digits and every delivery field must all
    // be absent from the copy.
    for (const char *absent : {"الزبون", "علي", "رقم الفاتورة", "#4321", "بيانات التوصيل",
                               "المستلم", "زيد", "07701112222", "الكرادة", "ونتشرف"}) {
        EXPECT_FALSE(PdfText::containsSqueezed(text, u8(absent))) << absent;
    }
    EXPECT_TRUE(onOneLine(text, u8("شكراً لزيارتكم (نسخة معاد طباعتها)")));
    // The server address is stored, yet the copy carries the placeholder.
    EXPECT_EQ(PdfText::qrCodes(pdf), QStringList{kReceiptPlaceholderQr});

    // Only the method spelled exactly "Cash" brings the cash lines (20,000 paid and 2,500 = 20,000
    // − 17,500 remaining); both Arabic spellings leave them out.
    EXPECT_EQ(onOneLine(text, u8("المدفوع نقداً 20,000")), GetParam().cashBox);
    EXPECT_EQ(onOneLine(text, u8("المبلغ المتبقي 2,500")), GetParam().cashBox);
}

// Three payment spellings, one of which is expected to show the cash box.
INSTANTIATE_TEST_SUITE_P(Methods, ReprintCopy,
                         ::testing::Values(CopyCase{"Cash", QStringLiteral("Cash"), true},
                                           CopyCase{"Arabic cash", u8("نقد"), false},
                                           CopyCase{"Arabic cash with ya", u8("نقدى"), false}),
                         caseName<CopyCase>);

TEST_F(RecordedReprint, WithNoSavedPrinterThePrintDialogOpens)
{
    // No printer is saved, so the reprint has nowhere to go without asking.
    reprint(deliveryOrder(QStringLiteral("Cash")));
    // The dialog is shown exactly once, and the resulting job carries no printer name of its own.
    TRY_VERIFY(m_printing->dialogs == 1);
    TRY_VERIFY(m_printing->jobs.size() == 1);
    EXPECT_TRUE(m_printing->jobs.first().printer.isEmpty());
    EXPECT_EQ(m_printing->jobs.first().jobName, QStringLiteral("Document"));
    // The copy keeps its own 80 mm page whatever the dialog offers.
    EXPECT_NEAR(PdfText::pageSize(m_printing->jobs.first().bytes).width(),
                ReceiptDocument::kPageWidth, 0.5);
}

// The logo's red pixels in the top third of the page rendered at 144 dpi.
bool hasRedLogo(const QByteArray &pdf)
{
    // At 144 dpi the 80 mm page is wide enough in pixels for the logo to cover many of them.
    const QImage page = PdfText::render(pdf, 144);
    for (int y = 0; y < page.height() / 3; ++y) {
        for (int x = 0; x < page.width(); ++x) {
            const QColor c = page.pixelColor(x, y);
            // A strongly red pixel only: the logo is filled with pure red, while text and white
            // paper fail this test.
            if (c.red() > 200 && c.green() < 60 && c.blue() < 60) {
                return true;
            }
        }
    }
    return false;
}

TEST_F(RecordedReprint, TheLogoIsWaitedForLongerThanTheSaleWould)
{
    // The sale's wait for the logo is cut to 100 ms; the copy must still carry the logo, which
    // shows that the reprint waits longer.
    Timings::current().receiptLogo = 100ms;
    setPrinters({QStringLiteral("Front")});
    QImage logo(120, 120, QImage::Format_RGB32);
    logo.fill(Qt::red);
    m_server->setDataFile("logo.png", pngBytes(logo).toStdString());
    // The logo is served with a fault, so its download is not immediate.
    m_server->setFault("logo.png", {0, 500, false, ""});
    setString(PreferenceKeys::restaurantLogo, m_server.baseUrl() + QStringLiteral("logo.png"));

    const QByteArray pdf = reprinted(deliveryOrder(QStringLiteral("Cash")));
    ASSERT_FALSE(pdf.isEmpty());
    EXPECT_TRUE(hasRedLogo(pdf));
}

// With a private CUPS scheduler whose queues lead to receipt printers played by the test.
class PrintedReprint : public ReprintTest
{
protected:
    // Clears any printing service a previous fixture installed, so the copy travels through the
    // CUPS scheduler to the socket printers.
    PrintedReprint() { PrintingService::setInstance(nullptr); }

    AppSocketPrinter &addPrinter(const QString &queue, const QString &description = QString())
    {
        // Each printer is held by a unique_ptr, so the reference returned below stays valid when
        // the vector grows.
        m_printers.push_back(std::make_unique<AppSocketPrinter>());
        m_cups.addRawQueue(queue, m_printers.back()->deviceUri(), description);
        return *m_printers.back();
    }

    CupsScheduler m_cups;
    std::vector<std::unique_ptr<AppSocketPrinter>> m_printers;
};

TEST_F(PrintedReprint, EverySavedPrinterPrintsTheCopyInStoredOrder)
{
    AppSocketPrinter &bar = addPrinter(QStringLiteral("A_Bar"));
    AppSocketPrinter &kitchen = addPrinter(QStringLiteral("B_Kitchen"));
    AppSocketPrinter &front = addPrinter(QStringLiteral("C_Front"));
    // The system default is not among the saved printers, so it must receive nothing.
    m_cups.setDefault(QStringLiteral("C_Front"));
    // The saved order is B then A, the reverse of the queue names' order, so the job ids show
    // which order was followed.
    setPrinters({QStringLiteral("B_Kitchen"), QStringLiteral("A_Bar")});

    reprint(deliveryOrder(QStringLiteral("Cash")));
    TRY_VERIFY(kitchen.jobs().size() == 1 && bar.jobs().size() == 1);
    // Gives a stray job to the default queue time to arrive before its absence is checked.
    QTest::qWait(300);
    EXPECT_TRUE(front.jobs().isEmpty());
    EXPECT_TRUE(kitchen.jobs().first().startsWith("%PDF"));
    // The lower first job id of B_Kitchen shows that it was submitted before A_Bar.
    EXPECT_LT(m_cups.firstJobId(QStringLiteral("B_Kitchen")),
              m_cups.firstJobId(QStringLiteral("A_Bar")));
    EXPECT_EQ(m_cups.jobTitles(QStringLiteral("A_Bar")), QStringList{QStringLiteral("Document")});
    EXPECT_TRUE(m_log.lines().isEmpty()) << m_log.lines().join(u'\n').toStdString();
}

TEST_F(PrintedReprint, ASavedDescriptionReachesItsQueueAsTheSaleWouldReachIt)
{
    // The settings list and save what the operator sees, a queue's description; the queue
    // itself has another name.
    AppSocketPrinter &counter = addPrinter(QStringLiteral("counter_80mm"), u8("طابعة الكاشير"));
    AppSocketPrinter &kitchen = addPrinter(QStringLiteral("kitchen"));
    // The first entry is the queue's description, not its name; the copy must still reach
    // counter_80mm.
    setPrinters({u8("طابعة الكاشير"), QStringLiteral("kitchen")});

    reprint(deliveryOrder(QStringLiteral("Cash")));
    TRY_VERIFY(counter.jobs().size() == 1 && kitchen.jobs().size() == 1);
    EXPECT_TRUE(counter.jobs().first().startsWith("%PDF"));
    EXPECT_EQ(m_cups.jobTitles(QStringLiteral("counter_80mm")),
              QStringList{QStringLiteral("Document")});
    EXPECT_TRUE(m_log.lines().isEmpty()) << m_log.lines().join(u'\n').toStdString();
}

TEST_F(PrintedReprint, AFailingPrinterStopsThePrintersAfterIt)
{
    addPrinter(QStringLiteral("A_Broken"));
    AppSocketPrinter &kitchen = addPrinter(QStringLiteral("B_Kitchen"));
    // The first queue refuses every job, so printing fails on it.
    m_cups.rejectJobs(QStringLiteral("A_Broken"));
    setPrinters({QStringLiteral("A_Broken"), QStringLiteral("B_Kitchen")});

    reprint(deliveryOrder(QStringLiteral("Cash")));
    // Waits for the print error to be logged before checking what followed.
    TRY_VERIFY(logged(u8("خطأ في الطباعة: ")));
    // Gives the second printer time to receive a job it must never get.
    QTest::qWait(300);
    EXPECT_TRUE(kitchen.jobs().isEmpty());
    // Exactly one log line: the error, with nothing logged for the printer after it.
    EXPECT_EQ(m_log.lines().size(), 1) << m_log.lines().join(u'\n').toStdString();
    // The report itself is untouched.
    EXPECT_EQ(currentName(), QStringLiteral("reportsScreen"));
    EXPECT_NE(current()->findChild<QWidget *>(QStringLiteral("reportsCard")), nullptr);
}

TEST_F(PrintedReprint, ADirectPrinterOfTheSavedNamePrintsTheCopyItself)
{
    AppSocketPrinter &kitchen = addPrinter(QStringLiteral("Kitchen"));
    EscPosListener counter;
    runTask(store().set(PreferenceKeys::directPrinters,
                        DirectPrinters::toJson({DirectPrinter{.name = QStringLiteral("Counter"),
                                                              .address = counter.address(),
                                                              .paperDots = DirectPrinter::kWideDots,
                                                              .cut = true,
                                                              .openDrawer = true}})));
    // The saved name is lowercase while the direct printer is named "Counter"; the test expects
    // the two to match, and Kitchen still prints through CUPS.
    setPrinters({QStringLiteral("counter"), QStringLiteral("Kitchen")});

    reprint(deliveryOrder(QStringLiteral("Cash")));
    ASSERT_TRUE(counter.waitForJobs(1));
    TRY_VERIFY(kitchen.jobs().size() == 1);
    // The receipt reached the ESC/POS printer as an image.
    EXPECT_FALSE(counter.lastImage().isNull());
    EXPECT_TRUE(counter.cutArrived());
    // A copy is no sale: the drawer stays shut.
    EXPECT_FALSE(counter.drawerPulseArrived());
    EXPECT_TRUE(m_log.lines().isEmpty()) << m_log.lines().join(u'\n').toStdString();
}

} // namespace
