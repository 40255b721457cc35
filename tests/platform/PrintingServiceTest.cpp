/*
 * Tests PrintingService's two back ends, one from makeCupsPrintingService and one from
 * makeQtPrintingService, against a private CupsScheduler whose raw queues feed AppSocketPrinter
 * objects, so each test can read the bytes a printer received and the job titles the scheduler
 * kept. Helpers write PDFs with QPdfWriter and read them back with QPdfDocument to compare page
 * sizes in millimetres and grey-level thumbnails. RecordingLayout is the layout callback handed to
 * the service; it records each format asked for and returns fixed bytes. EveryPath holds behaviour
 * shared by both back ends, the CUPS tests check bytes pass unchanged and failures throw PosError,
 * and the Qt tests check re-rendered pages.
 */
#include "platform/PrintingService.h"
#include "AppSocketPrinter.h"
#include "CupsScheduler.h"
#include "core/Error.h"
#include "support/Await.h"
#include "support/TempDir.h"
#include "support/Try.h"

#include <QApplication>
#include <QBuffer>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QPrintDialog>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

// 72 PDF points per inch over 25.4 mm per inch, about 2.835 points per millimetre; 80 mm is about
// 226.8 points.
constexpr double kPointsPerMm = 72.0 / 25.4;

// A PDF with one page per size (millimetres), as the receipt writer produces them.
QByteArray makePdf(const QList<QSizeF> &pageSizes)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    const auto layoutFor = [](QSizeF size) {
        return QPageLayout(QPageSize(size, QPageSize::Millimeter), QPageLayout::Portrait,
                           QMarginsF());
    };
    // The first layout is set before the painter opens so page one gets it; later pages switch
    // layout just before newPage(). pageSizes must not be empty, since first() is read here.
    writer.setPageLayout(layoutFor(pageSizes.first()));
    QPainter painter(&writer);
    for (qsizetype page = 0; page < pageSizes.size(); ++page) {
        if (page > 0) {
            writer.setPageLayout(layoutFor(pageSizes.at(page)));
            writer.newPage();
        }
        // Black in the top left and bottom right quarters: a page put together wrongly shows.
        const int width = writer.width();
        const int height = writer.height();
        // width() and height() are the current page's paintable size in device pixels, so each
        // page is painted to its own size; zero margins make that the whole sheet.
        painter.fillRect(QRect(0, 0, width / 2, height / 4), Qt::black);
        // The bottom-right block uses width - width / 2 so odd sizes still reach the edge: a width
        // of 945 splits into 472 and 473.
        painter.fillRect(
            QRect(width / 2, height * 3 / 4, width - width / 2, height - height * 3 / 4),
            Qt::black);
    }
    // Ending the painter finishes the PDF; before that the bytes are incomplete.
    painter.end();
    return bytes;
}

// PDF bytes opened as a document; it has no pages when the bytes are no PDF. The document reads
// from the buffer for as long as it lives, so both live together.
struct OpenedPdf
{
    explicit OpenedPdf(const QByteArray &pdf)
    {
        buffer.setData(pdf);
        buffer.open(QIODevice::ReadOnly);
        document.load(&buffer);
    }

    // buffer is declared first, so it is built before document loads from it and destroyed after
    // document.
    QBuffer buffer;
    QPdfDocument document;
};

// The page sizes of a PDF in millimetres; empty when the bytes are no PDF.
QList<QSizeF> pageSizesOf(const QByteArray &pdf)
{
    OpenedPdf opened(pdf);
    const QPdfDocument &document = opened.document;
    QList<QSizeF> sizes;
    for (int page = 0; page < document.pageCount(); ++page) {
        // Points become millimetres: a 226.8 × 566.9 point page gives 80 × 200 mm.
        sizes.append(document.pagePointSize(page) / kPointsPerMm);
    }
    return sizes;
}

// Each page of a PDF drawn small, on white, in grey levels.
QList<QImage> thumbnailsOf(const QByteArray &pdf)
{
    OpenedPdf opened(pdf);
    QPdfDocument &document = opened.document;
    QList<QImage> thumbnails;
    for (int page = 0; page < document.pageCount(); ++page) {
        const QSizeF points = document.pagePointSize(page);
        // Width is fixed at 200 px and height keeps the page's aspect, so an 80 × 200 mm page
        // becomes 200 × 500.
        const QSize size(200, qRound(200 * points.height() / points.width()));
        QImage thumbnail(size, QImage::Format_RGB32);
        // The rendering is drawn over white, so any transparent area ends up white, as on paper,
        // before the grey conversion.
        thumbnail.fill(Qt::white);
        QPainter(&thumbnail).drawImage(0, 0, document.render(page, size));
        thumbnails.append(thumbnail.convertToFormat(QImage::Format_Grayscale8));
    }
    return thumbnails;
}

// The share of pixels that differ clearly between two pictures of the same size.
double differingShare(const QImage &a, const QImage &b)
{
    // Different sizes count as wholly different, so a page at the wrong size fails the 3% check at
    // once.
    if (a.size() != b.size()) {
        return 1.0;
    }
    int differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            // A pixel counts only when grey levels differ by more than 64 of 255, which ignores
            // anti-aliasing and slight tone shifts.
            differing += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y))) > 64 ? 1 : 0;
        }
    }
    // For example, 600 differing pixels in a 200 × 500 thumbnail give 0.006.
    return static_cast<double>(differing) / (a.width() * a.height());
}

bool sameSizes(const QList<QSizeF> &a, const QList<QSizeF> &b)
{
    // Half a millimetre in each dimension absorbs rounding between points and millimetres.
    const auto near = [](QSizeF x, QSizeF y) {
        return std::abs(x.width() - y.width()) < 0.5 && std::abs(x.height() - y.height()) < 0.5;
    };
    // The count check comes first, so std::equal never reads past the end of b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), near);
}

// Hands out `document` and keeps the formats it was asked for.
struct RecordingLayout
{
    QByteArray document;
    // Shared with every callback made from this struct, so formats asked for through a copied
    // callback land in the list the test reads.
    std::shared_ptr<QList<QPageLayout>> formats = std::make_shared<QList<QPageLayout>>();

    LayoutCallback callback() const
    {
        // document is copied into the lambda and formats shared, so the callback still works after
        // the RecordingLayout is gone, as with the temporary in runPrint.
        return [document = document, formats = formats](const QPageLayout &format) {
            formats->append(format);
            return document;
        };
    }
};

// url and name are both the queue name; the entry is marked available and not default.
PrinterInfo queue(const QString &name)
{
    return PrinterInfo{.url = name, .name = name, .isDefault = false, .isAvailable = true};
}

// Runs one direct print to completion with the nominal format; the formats asked for are not kept.
void runPrint(PrintingService &service, const QString &printer, const QString &jobName,
              const QByteArray &document)
{
    runTask(service.directPrint(queue(printer), jobName, PrintingService::nominalFormat(),
                                RecordingLayout{.document = document}.callback()));
}

QPrintDialog *openPrintDialog()
{
    // Searched among all top-level windows, since the tests open the dialog with no parent or with
    // one that gets deleted.
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (auto *dialog = qobject_cast<QPrintDialog *>(window); dialog && dialog->isVisible()) {
            return dialog;
        }
    }
    return nullptr;
}

// Points libcups and the CUPS tools at `value` while it lives.
class ServerVariable
{
public:
    // Records whether CUPS_SERVER was set at all, as unset and empty differ; the destructor
    // restores whichever it was.
    explicit ServerVariable(const QString &value)
        : m_had(qEnvironmentVariableIsSet("CUPS_SERVER")), m_previous(qgetenv("CUPS_SERVER"))
    {
        qputenv("CUPS_SERVER", value.toUtf8());
    }
    ~ServerVariable()
    {
        if (m_had) {
            qputenv("CUPS_SERVER", m_previous);
        } else {
            qunsetenv("CUPS_SERVER");
        }
    }

private:
    bool m_had;
    QByteArray m_previous;
};

// A private scheduler with two receipt printers: "Kitchen" (described) and "Counter" (not).
class PrintingFixture
{
protected:
    // Counter gets no description, so its listed name is the queue name itself, as the listing
    // test expects.
    PrintingFixture()
    {
        scheduler.addRawQueue(QStringLiteral("Kitchen"), kitchen.deviceUri(),
                              QStringLiteral("Kitchen printer"));
        scheduler.addRawQueue(QStringLiteral("Counter"), counter.deviceUri());
    }

    CupsScheduler scheduler;
    AppSocketPrinter kitchen;
    AppSocketPrinter counter;
    // One 80 × 200 mm page, receipt sized.
    const QByteArray receipt = makePdf({QSizeF(80, 200)});
};

// ---------------------------------------------------------------------------------------------
// What both paths do alike: the CUPS one and Qt Print Support (whose CUPS plugin reads the same
// scheduler).

struct ServicePath
{
    const char *name;
    // A plain function pointer, so a captureless lambda fits as well as a named factory.
    std::unique_ptr<PrintingService> (*make)();
};

// Lets GoogleTest print the parameter by its name instead of raw bytes.
void PrintTo(const ServicePath &path, std::ostream *os)
{
    *os << path.name;
}

class EveryPath : public PrintingFixture, public ::testing::TestWithParam<ServicePath>
{
protected:
    // Built per test after the PrintingFixture base, so the scheduler and its queues already
    // exist.
    std::unique_ptr<PrintingService> service = GetParam().make();
};

TEST_P(EveryPath, ListsEveryQueueWithItsDisplayNameDefaultAndState)
{
    // A third, stopped queue plus a changed default cover each mix of display name, default and
    // availability.
    AppSocketPrinter bar;
    scheduler.addRawQueue(QStringLiteral("Bar"), bar.deviceUri(), QStringLiteral("Bar (upstairs)"));
    scheduler.stop(QStringLiteral("Bar"));
    scheduler.setDefault(QStringLiteral("Counter"));

    QList<PrinterInfo> printers = runTask(service->listPrinters());
    // Sorted by url so the comparison does not depend on the order a back end lists queues in.
    std::sort(printers.begin(), printers.end(),
              [](const PrinterInfo &a, const PrinterInfo &b) { return a.url < b.url; });

    struct Expected
    {
        const char *url;
        const char *name;
        bool isDefault;
        bool isAvailable;
    };
    const Expected expected[] = {
        {"Bar", "Bar (upstairs)", false, false},
        {"Counter", "Counter", true, true},
        {"Kitchen", "Kitchen printer", false, true},
    };
    // ASSERT keeps the loop from indexing expected past its three entries.
    ASSERT_EQ(printers.size(), std::size(expected));
    for (qsizetype i = 0; i < printers.size(); ++i) {
        SCOPED_TRACE(expected[i].url);
        EXPECT_EQ(printers[i].url, QString::fromUtf8(expected[i].url));
        EXPECT_EQ(printers[i].name, QString::fromUtf8(expected[i].name));
        EXPECT_EQ(printers[i].isDefault, expected[i].isDefault);
        EXPECT_EQ(printers[i].isAvailable, expected[i].isAvailable);
    }
}

TEST_P(EveryPath, DirectPrintGoesToTheNamedQueueUnderTheJobName)
{
    // Job names carry the order's text, which is often Arabic.
    const QString jobName = QStringLiteral("طلب ١٧ - Order 17");
    const QPageLayout format = PrintingService::nominalFormat();
    RecordingLayout layout{.document = receipt};

    QCoro::Task<> printing =
        service->directPrint(queue(QStringLiteral("Counter")), jobName, format, layout.callback());
    // The blocking part runs elsewhere: the caller gets its thread back before the job is in.
    EXPECT_FALSE(printing.isReady());
    runTask(std::move(printing));

    // The callback is asked exactly once, with the format passed to directPrint.
    ASSERT_EQ(layout.formats->size(), 1);
    EXPECT_TRUE(layout.formats->first().isEquivalentTo(format));
    // The job reaches the printer after directPrint returns, so the test waits for it.
    TRY_VERIFY(counter.jobs().size() == 1);
    EXPECT_TRUE(counter.jobs().first().startsWith("%PDF"));
    EXPECT_TRUE(kitchen.jobs().isEmpty());
    EXPECT_EQ(scheduler.jobTitles(QStringLiteral("Counter")), QStringList{jobName});
}

TEST_P(EveryPath, PrintingToAQueueThatDoesNotExistThrows)
{
    EXPECT_THROW(runPrint(*service, QStringLiteral("Nowhere"), QStringLiteral("Order 1"), receipt),
                 PosError);
}

TEST_P(EveryPath, ACancelledPrintDialogPrintsNothing)
{
    RecordingLayout layout{.document = receipt};
    QCoro::Task<bool> asking =
        service->printDialog(QStringLiteral("Order 5"), layout.callback(), nullptr);
    // The dialog shows while the task is suspended, so the test finds and rejects it before
    // awaiting the result.
    TRY_VERIFY(openPrintDialog() != nullptr);
    openPrintDialog()->reject();

    EXPECT_FALSE(runTask(std::move(asking)));
    // A cancelled dialog must not ask for the document at all.
    EXPECT_TRUE(layout.formats->isEmpty());
}

TEST_P(EveryPath, APrintDialogThatGoesAwayWithItsParentCountsAsCancelled)
{
    auto *parent = new QWidget;
    parent->show();
    RecordingLayout layout{.document = receipt};
    QCoro::Task<bool> asking =
        service->printDialog(QStringLiteral("Order 6"), layout.callback(), parent);
    TRY_VERIFY(openPrintDialog() != nullptr);
    // Deleting the parent deletes its dialog; the task must then finish with false instead of
    // hanging.
    delete parent;

    EXPECT_FALSE(runTask(std::move(asking)));
    EXPECT_TRUE(layout.formats->isEmpty());
}

TEST_P(EveryPath, AnAcceptedPrintDialogPrintsOnTheChosenPrinter)
{
    // Accepting the dialog untouched prints on the preselected printer, which the default makes
    // Kitchen.
    scheduler.setDefault(QStringLiteral("Kitchen"));
    RecordingLayout layout{.document = receipt};
    QCoro::Task<bool> asking =
        service->printDialog(QStringLiteral("Order 7"), layout.callback(), nullptr);
    TRY_VERIFY(openPrintDialog() != nullptr);
    openPrintDialog()->accept();

    EXPECT_TRUE(runTask(std::move(asking)));
    EXPECT_EQ(layout.formats->size(), 1);
    TRY_VERIFY(kitchen.jobs().size() == 1);
    // Whatever the back end did to the document, Kitchen must get one 80 × 200 mm page.
    EXPECT_TRUE(sameSizes(pageSizesOf(kitchen.jobs().first()), {QSizeF(80, 200)}));
    EXPECT_EQ(scheduler.jobTitles(QStringLiteral("Kitchen")),
              QStringList{QStringLiteral("Order 7")});
}

// Test names come from each parameter's name, giving a Cups and a Qt run of every EveryPath test.
INSTANTIATE_TEST_SUITE_P(Paths, EveryPath,
                         ::testing::Values(ServicePath{"Cups", &makeCupsPrintingService},
                                           ServicePath{"Qt",
                                                       [] { return makeQtPrintingService(); }}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// The CUPS path: the document goes to the scheduler as it is.

class CupsPrinting : public PrintingFixture, public ::testing::Test
{
protected:
    std::unique_ptr<PrintingService> service = makeCupsPrintingService();
};

TEST_F(CupsPrinting, EachPrintIsOneJobWithTheDocumentBytesUnchanged)
{
    // Appending all 256 byte values breaks the PDF's structure, so equal bytes at the printer show
    // the CUPS path sent them without parsing or converting.
    QByteArray binary = receipt;
    for (int value = 0; value < 256; ++value) {
        binary.append(static_cast<char>(value));
    }
    const QByteArray second = makePdf({QSizeF(80, 120), QSizeF(80, 400)});

    runPrint(*service, QStringLiteral("Kitchen"), QStringLiteral("Order 1"), binary);
    // Waiting for the first job before sending the second fixes the order the list comparison
    // expects.
    TRY_VERIFY(kitchen.jobs().size() == 1);
    runPrint(*service, QStringLiteral("Kitchen"), QStringLiteral("Order 2"), second);

    TRY_VERIFY(kitchen.jobs().size() == 2);
    EXPECT_EQ(kitchen.jobs(), (QList<QByteArray>{binary, second}));
    EXPECT_EQ(scheduler.jobTitles(QStringLiteral("Kitchen")),
              (QStringList{QStringLiteral("Order 1"), QStringLiteral("Order 2")}));
}

TEST_F(CupsPrinting, APrintDialogEndingOnAQueueSendsTheDocumentItself)
{
    // What a reprint opens when no default printer is ticked in the settings.
    scheduler.setDefault(QStringLiteral("Counter"));
    RecordingLayout layout{.document = receipt};
    QCoro::Task<bool> asking =
        service->printDialog(QStringLiteral("Order 8"), layout.callback(), nullptr);
    TRY_VERIFY(openPrintDialog() != nullptr);
    openPrintDialog()->accept();

    EXPECT_TRUE(runTask(std::move(asking)));
    TRY_VERIFY(counter.jobs().size() == 1);
    // The receipt's own bytes, text and all, not pictures of its page.
    EXPECT_EQ(counter.jobs().first(), receipt);
    EXPECT_EQ(scheduler.jobTitles(QStringLiteral("Counter")),
              QStringList{QStringLiteral("Order 8")});
}

TEST_F(CupsPrinting, AQueueThatRejectsJobsIsListedAsUnavailable)
{
    scheduler.rejectJobs(QStringLiteral("Kitchen"));

    const QList<PrinterInfo> printers = runTask(service->listPrinters());

    // Every listed queue but Kitchen must stay available.
    for (const PrinterInfo &printer : printers) {
        SCOPED_TRACE(printer.url.toStdString());
        EXPECT_EQ(printer.isAvailable, printer.url != QLatin1String("Kitchen"));
    }
}

TEST_F(CupsPrinting, ASchedulerWithoutQueuesListsNothing)
{
    // The service is made only after empty is constructed, and the test expects it to find no
    // queues.
    CupsScheduler empty;
    const std::unique_ptr<PrintingService> fresh = makeCupsPrintingService();
    EXPECT_TRUE(runTask(fresh->listPrinters()).isEmpty());
}

TEST_F(CupsPrinting, TheProcessServiceCanBeReplacedAndRestored)
{
    // A minimal back end whose listing is one queue named Fixed, easy to tell from the scheduler's
    // queues.
    struct Fixed : PrintingService
    {
        QCoro::Task<QList<PrinterInfo>> listPrinters() override
        {
            co_return QList<PrinterInfo>{queue(QStringLiteral("Fixed"))};
        }
        QCoro::Task<> directPrint(PrinterInfo, QString, QPageLayout, LayoutCallback) override
        {
            co_return;
        }
        QCoro::Task<bool> printDialog(QString, LayoutCallback, QWidget *) override
        {
            co_return false;
        }
    };
    PrintingService::setInstance(std::make_unique<Fixed>());
    const QList<PrinterInfo> replaced = runTask(PrintingService::instance().listPrinters());
    ASSERT_EQ(replaced.size(), 1);
    EXPECT_EQ(replaced.first().url, QStringLiteral("Fixed"));

    // nullptr puts the process back on a service that lists the fixture's two queues.
    PrintingService::setInstance(nullptr);
    QList<PrinterInfo> restored = runTask(PrintingService::instance().listPrinters());
    QStringList urls;
    for (const PrinterInfo &printer : restored) {
        urls.append(printer.url);
    }
    urls.sort();
    EXPECT_EQ(urls, (QStringList{QStringLiteral("Counter"), QStringLiteral("Kitchen")}));
    // The next test in this process must not find this scheduler's threads.
    PrintingService::setInstance(nullptr);
}

struct CupsFailure
{
    const char *name;
    const char *queue;
    bool reject;        // the queue refuses jobs
    bool emptyDocument; // the layout hands back nothing
};

void PrintTo(const CupsFailure &failure, std::ostream *os)
{
    *os << failure.name;
}

class CupsFailures : public PrintingFixture, public ::testing::TestWithParam<CupsFailure>
{
};

TEST_P(CupsFailures, ThrowTheSchedulersErrorAndLeaveNoJobBehind)
{
    const CupsFailure &failure = GetParam();
    const QString name = QString::fromUtf8(failure.queue);
    if (failure.reject) {
        scheduler.rejectJobs(name);
    }
    // Made after the queue was set to reject, so the first request already meets the refusal.
    const std::unique_ptr<PrintingService> service = makeCupsPrintingService();

    try {
        runPrint(*service, name, QStringLiteral("Order 9"),
                 failure.emptyDocument ? QByteArray() : receipt);
        // Reached only when runPrint returned without throwing.
        ADD_FAILURE() << "the print did not fail";
    } catch (const PosError &error) {
        // The message must say something, not only blanks.
        EXPECT_FALSE(error.message().trimmed().isEmpty());
    }
    // An unknown queue has no jobs to inspect.
    if (name != QLatin1String("Nowhere")) {
        // A job created before the failure must not stay held in the queue.
        EXPECT_TRUE(scheduler.jobTitles(name, CupsScheduler::Jobs::Active).isEmpty());
    }
    // 100 ms gives a job that slipped through time to reach the printer before the check that none
    // did.
    QTest::qWait(100);
    EXPECT_TRUE(kitchen.jobs().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, CupsFailures,
                         ::testing::Values(CupsFailure{"UnknownQueue", "Nowhere", false, false},
                                           CupsFailure{"RejectingQueue", "Kitchen", true, false},
                                           CupsFailure{"EmptyDocument", "Kitchen", false, true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(CupsWithoutScheduler, ListingAndPrintingThrow)
{
    TempDir nothing;
    // CUPS_SERVER names a path in an empty temporary folder where no scheduler runs, so every
    // request must fail.
    const ServerVariable server(nothing.file(QStringLiteral("cups.sock")));
    const std::unique_ptr<PrintingService> service = makeCupsPrintingService();

    EXPECT_THROW(runTask(service->listPrinters()), PosError);
    EXPECT_THROW(runPrint(*service, QStringLiteral("Kitchen"), QStringLiteral("Order 1"),
                          makePdf({QSizeF(80, 200)})),
                 PosError);
}

// ---------------------------------------------------------------------------------------------
// The Qt path: the pages are rendered again, each on a sheet of its own size.

struct PageSet
{
    const char *name;
    QList<QSizeF> sizes;
};

void PrintTo(const PageSet &pages, std::ostream *os)
{
    *os << pages.name;
}

class QtPages : public PrintingFixture, public ::testing::TestWithParam<PageSet>
{
};

TEST_P(QtPages, ReachThePrinterAsAPdfOfTheSamePagesAndSizes)
{
    const std::unique_ptr<PrintingService> service = makeQtPrintingService();

    const QByteArray document = makePdf(GetParam().sizes);

    runPrint(*service, QStringLiteral("Kitchen"), QStringLiteral("Order 3"), document);

    TRY_VERIFY(kitchen.jobs().size() == 1);
    const QByteArray printed = kitchen.jobs().first();
    EXPECT_TRUE(printed.startsWith("%PDF"));
    const QList<QSizeF> sizes = pageSizesOf(printed);
    // ASSERT, because the thumbnail loop below indexes seen by the expected page count.
    ASSERT_TRUE(sameSizes(sizes, GetParam().sizes))
        << sizes.size() << " pages, the first " << sizes.value(0).width() << " x "
        << sizes.value(0).height() << " mm";
    const QList<QImage> expected = thumbnailsOf(document);
    const QList<QImage> seen = thumbnailsOf(printed);
    for (qsizetype page = 0; page < expected.size(); ++page) {
        // At most 3% of a page's pixels may differ after re-rendering; a page drawn at the wrong
        // scale or position moves the black blocks far beyond that.
        EXPECT_LT(differingShare(seen.at(page), expected.at(page)), 0.03) << "page " << page;
    }
}

// One receipt page, a long receipt over two pages of different heights, A4 then receipt size, and
// a page wider than tall.
INSTANTIATE_TEST_SUITE_P(
    Documents, QtPages,
    ::testing::Values(PageSet{"Receipt", {QSizeF(80, 200)}},
                      PageSet{"LongReceiptOnTwoPages", {QSizeF(80, 150), QSizeF(80, 600)}},
                      PageSet{"A4ThenReceipt", {QSizeF(210, 297), QSizeF(80, 120)}},
                      PageSet{"Landscape", {QSizeF(150, 80)}}),
    [](const auto &info) { return std::string(info.param.name); });

struct QtFailure
{
    const char *name;
    QByteArray (*document)(); // made in the test, once the application exists
};

void PrintTo(const QtFailure &failure, std::ostream *os)
{
    *os << failure.name;
}

class QtFailures : public PrintingFixture, public ::testing::TestWithParam<QtFailure>
{
};

TEST_P(QtFailures, ThrowAndPrintNothing)
{
    const std::unique_ptr<PrintingService> service = makeQtPrintingService();

    EXPECT_THROW(runPrint(*service, QStringLiteral("Kitchen"), QStringLiteral("Order 4"),
                          GetParam().document()),
                 PosError);
    // After a short wait, neither a printed job nor a job title may remain.
    QTest::qWait(100);
    EXPECT_TRUE(kitchen.jobs().isEmpty());
    EXPECT_TRUE(scheduler.jobTitles(QStringLiteral("Kitchen")).isEmpty());
}

// TruncatedPdf keeps only the first 200 bytes of a valid PDF.
INSTANTIATE_TEST_SUITE_P(
    Cases, QtFailures,
    ::testing::Values(QtFailure{"NotAPdf", [] { return QByteArray("Order 4: 2 x tea"); }},
                      QtFailure{"EmptyDocument", [] { return QByteArray(); }},
                      QtFailure{"TruncatedPdf",
                                [] { return makePdf({QSizeF(80, 200)}).left(200); }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(PrintingServiceTest, TheNominalFormatIsA4PortraitWithTwentyMillimetreMargins)
{
    const QPageLayout format = PrintingService::nominalFormat();
    EXPECT_EQ(format.pageSize().id(), QPageSize::A4);
    EXPECT_EQ(format.orientation(), QPageLayout::Portrait);
    EXPECT_EQ(format.units(), QPageLayout::Millimeter);
    // QMarginsF takes left, top, right and bottom, all 20 mm here.
    EXPECT_EQ(format.margins(), QMarginsF(20, 20, 20, 20));
}

} // namespace
