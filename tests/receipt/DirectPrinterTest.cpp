// Receipts and the cash drawer on ESC/POS printers that the till drives itself: a printer played
// on 127.0.0.1 reads back what it was sent, and misbehaving ones close, stall or refuse.
#include "core/DirectPrinter.h"
#include "core/Timings.h"
#include "data/PreferenceKeys.h"
#include "platform/DirectPrinting.h"
#include "platform/EscPos.h"
#include "receipt/ReceiptDocument.h"
#include "receipt/ReceiptPrinter.h"
#include "store/PreferencesStore.h"
#include "support/Await.h"
#include "support/EscPosListener.h"
#include "support/LogCapture.h"
#include "support/PdfText.h"
#include "support/RecordingPrintingService.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <iostream>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Behaviour = AppSocketPrinter::Behaviour;

// Builds a sale of eight lines, with prices of 1500 + 250·i and quantities cycling 1, 2, 3. Even
// lines carry the long Arabic translation and odd ones the short one, so the receipt has rows that
// wrap. The totals are fixed values, and only the payment method changes between callers.
QJsonObject sale(const QString &method)
{
    QJsonArray items;
    for (int i = 0; i < 8; ++i) {
        items.append(QJsonObject{
            {QStringLiteral("name"), QStringLiteral("Item %1").arg(i)},
            {QStringLiteral("price"), 1500 + 250 * i},
            {QStringLiteral("qty"), 1 + i % 3},
            {QStringLiteral("translations"),
             QJsonObject{{QStringLiteral("ar"),
                          i % 2 == 0 ? QStringLiteral("برجر دجاج مشوي (جبنة إضافية، بدون بصل)")
                                     : QStringLiteral("شاي بالنعناع")}}}});
    }
    return {{QStringLiteral("id"), 1742000000123LL},
            {QStringLiteral("date"), QStringLiteral("2025-03-14T09:05:07.123")},
            {QStringLiteral("cashier"), QStringLiteral("سارة حسن")},
            {QStringLiteral("orderType"), QStringLiteral("سفري")},
            {QStringLiteral("method"), method},
            {QStringLiteral("subTotal"), 30000},
            {QStringLiteral("discountAmount"), 1000},
            {QStringLiteral("total"), 29000},
            {QStringLiteral("amountPaid"), 30000},
            {QStringLiteral("change"), 1000},
            {QStringLiteral("items"), items}};
}

// Renders the sale as a cash receipt PDF through ReceiptDocument. The payment label and the
// order-type text are derived from the order, as the receipt document tests also do.
QByteArray receiptPdf()
{
    ReceiptInputs inputs;
    inputs.order = sale(QStringLiteral("Cash"));
    inputs.storeName = QStringLiteral("مطعم الريف");
    inputs.storePhone = QStringLiteral("07701234567");
    inputs.qrText = QStringLiteral("http://192.168.1.10:8000/shop");
    inputs.paymentLabel = ReceiptDocument::paymentLabel(inputs.order);
    inputs.orderTypeText = ReceiptDocument::orderTypeText(inputs.order);
    return ReceiptDocument::pdfBytes(inputs);
}

// The defaults are cut on, drawer off and wide paper, so most tests only give the printer's name
// and address.
DirectPrinter printerAt(const QString &name, const QString &address, bool cut = true,
                        bool drawer = false, int dots = DirectPrinter::kWideDots)
{
    return DirectPrinter{
        .name = name, .address = address, .paperDots = dots, .cut = cut, .openDrawer = drawer};
}

// Expects an 8-bit grey image with one byte per pixel. A value of exactly 128 counts as light.
bool darkAt(const QImage &image, int x, int y)
{
    return image.constScanLine(y)[x] < 128;
}

// The share of pixels that are on the same side of the middle grey in both pictures. Two
// rasterisers (Qt Pdf here, poppler for the reference) place an edge apart by up to a pixel, so
// with `slack` a pixel also agrees when the other picture has its value one pixel away.
double agreement(const QImage &a, const QImage &b, bool slack)
{
    // Both images are converted to 8-bit grey first so that darkAt can read single bytes.
    const QImage first = a.convertToFormat(QImage::Format_Grayscale8);
    const QImage second = b.convertToFormat(QImage::Format_Grayscale8);
    const int width = std::min(first.width(), second.width());
    const int height = std::min(first.height(), second.height());
    // found tells whether `image` has the wanted darkness at (x, y) or, with slack, at any of the
    // eight neighbours that lie inside the common area.
    const auto found = [&](const QImage &image, int x, int y, bool dark) {
        if (darkAt(image, x, y) == dark) {
            return true;
        }
        if (!slack) {
            return false;
        }
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                const int nx = x + dx;
                const int ny = y + dy;
                if (nx >= 0 && ny >= 0 && nx < width && ny < height &&
                    darkAt(image, nx, ny) == dark) {
                    return true;
                }
            }
        }
        return false;
    };
    qint64 same = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // A pixel counts only when each picture finds the other's value, so the slack works in
            // both directions.
            same += found(second, x, y, darkAt(first, x, y)) &&
                    found(first, x, y, darkAt(second, x, y));
        }
    }
    // Dividing by the larger size counts rows or columns present in only one picture as
    // disagreeing. With equal widths and heights of 1000 and 1001, the extra row costs about 0.1
    // %.
    const qint64 total =
        qint64(std::max(first.width(), second.width())) * std::max(first.height(), second.height());
    return double(same) / double(total);
}

// Short time-outs so a stalled printer fails the test quickly; restored afterwards.
class ShortPrinterTimeouts
{
public:
    // Saves the whole Timings before shortening the two printer time-outs; the destructor puts the
    // saved copy back.
    ShortPrinterTimeouts() : m_saved(Timings::current())
    {
        Timings::current().printerConnect = 1000ms;
        Timings::current().printerStall = 400ms;
    }
    ~ShortPrinterTimeouts() { Timings::current() = m_saved; }
    // Not copyable, so exactly one object restores the saved timings.
    ShortPrinterTimeouts(const ShortPrinterTimeouts &) = delete;
    ShortPrinterTimeouts &operator=(const ShortPrinterTimeouts &) = delete;

private:
    Timings m_saved;
};

// --- The picture on the paper ---

class RasterWidth : public ::testing::TestWithParam<int>
{
};

TEST_P(RasterWidth, theRebuiltPictureMatchesTheDocumentAtThePrintersWidth)
{
    const int dots = GetParam();
    const QByteArray pdf = receiptPdf();
    EscPosListener printer;
    // Prints the PDF straight to the listener, which parses the ESC/POS stream back into a job:
    // the rebuilt image, its bands, and the reset, cut and drawer commands.
    runTask(DirectPrinting::printPdf(
        printerAt(QStringLiteral("Front"), printer.address(), true, false, dots), pdf));
    ASSERT_TRUE(printer.waitForJobs(1));
    const EscPosJob job = printer.jobs().first();
    ASSERT_TRUE(job.error.isEmpty()) << job.error.toStdString();
    EXPECT_TRUE(job.reset);
    ASSERT_FALSE(job.image.isNull());
    // The raster must fill exactly the paper width in dots and arrive in more than one band.
    EXPECT_EQ(job.image.width(), dots);
    EXPECT_GT(job.bands, 1);

    // A reference rendering at the same width, so the comparison covers both scaling and dithering
    // of the receipt image.
    const QImage reference = PdfText::renderAtWidth(pdf, dots);
    // The two rasterisers may round the height apart by a row.
    EXPECT_LE(std::abs(reference.height() - job.image.height()), 1);
    const double strict = agreement(job.image, reference, false);
    const double same = agreement(job.image, reference, true);
    std::cout << "pixels agreeing with pdftoppm at " << dots << " dots: " << strict * 100
              << " % exactly, " << same * 100 << " % within a pixel\n";
    EXPECT_GE(same, 0.99);
    // Hard to tell apart by eye yet: the strict measure stays close.
    EXPECT_GE(strict, 0.96);

    // For looking at: the picture as the printer prints it.
    const QString keep = qEnvironmentVariable("POS_ESCPOS_PNG_DIR");
    // Saving is opt-in: with the variable unset or empty, nothing is written.
    if (!keep.isEmpty()) {
        job.image.save(QDir(keep).filePath(QStringLiteral("escpos-rebuilt-%1.png").arg(dots)));
    }
}

INSTANTIATE_TEST_SUITE_P(Paper, RasterWidth,
                         ::testing::Values(DirectPrinter::kWideDots, DirectPrinter::kNarrowDots));

TEST(EscPosDither, midGreyAreasAreDitheredAndHardLevelsAreNot)
{
    // A flat 50 % grey field prints about half its dots; black and white print as they are.
    QImage grey(64, 32, QImage::Format_Grayscale8);
    // A 64 × 32 field at grey 128, with column 0 pure black and column 63 pure white on every row.
    grey.fill(128);
    for (int y = 0; y < 32; ++y) {
        grey.scanLine(y)[0] = 0;
        grey.scanLine(y)[63] = 255;
    }
    const EscPos::Raster raster = EscPos::monochrome(grey);
    int black = 0;
    // Counts only x 8–55 and y 2–29, that is 48 × 28 = 1344 pixels, which keeps the hard columns
    // and the image edges out of the share. Half of them black would be 672.
    for (int y = 2; y < 30; ++y) {
        for (int x = 8; x < 56; ++x) {
            black += raster.isBlack(x, y);
        }
        // The pure columns must come through unchanged on every counted row.
        EXPECT_TRUE(raster.isBlack(0, y));
        EXPECT_FALSE(raster.isBlack(63, y));
    }
    const double share = black / double(28 * 48);
    // Accepts any pattern near half coverage, for example 672 / 1344 = 0.5.
    EXPECT_GT(share, 0.4);
    EXPECT_LT(share, 0.6);
}

// --- The end of the receipt: feed and cut ---

class CutSwitch : public ::testing::TestWithParam<bool>
{
};

TEST_P(CutSwitch, theCutFollowsTheSwitchAndComesAfterTheFeed)
{
    // Runs once with the cut switch on and once with it off. The listener records both the parsed
    // command and whether a cut actually arrived.
    const bool cut = GetParam();
    EscPosListener printer;
    runTask(DirectPrinting::printPdf(printerAt(QStringLiteral("Front"), printer.address(), cut),
                                     receiptPdf()));
    ASSERT_TRUE(printer.waitForJobs(1));
    const EscPosJob job = printer.jobs().first();
    ASSERT_TRUE(job.error.isEmpty()) << job.error.toStdString();
    // cut and partialCut both follow the switch. A feed always comes first, and no drawer pulse is
    // sent because printerAt leaves the drawer off.
    EXPECT_EQ(job.cut, cut);
    EXPECT_EQ(job.partialCut, cut);
    EXPECT_TRUE(job.cutAfterImage);
    EXPECT_GT(job.fedLines, 0);
    EXPECT_EQ(job.drawerPulses, 0);
    EXPECT_EQ(printer.cutArrived(), cut);
}

INSTANTIATE_TEST_SUITE_P(Receipt, CutSwitch, ::testing::Bool());

// --- A sale: receipt, then the drawer for cash only ---

class DirectSale : public ::testing::Test
{
protected:
    DirectSale()
    {
        // Each test gets its own preferences file in a temporary directory. The store is opened
        // here, before save() writes the printer lists into it.
        PreferencesStore::openInstanceAt(m_dir.file(QStringLiteral("prefs.sqlite")));
        // No system printers: the direct ones are all there is.
        RecordingPrintingService::install();
    }
    // Clears the recording printing service installed by the constructor so it does not carry over
    // into later tests.
    ~DirectSale() override { PrintingService::setInstance(nullptr); }

    // Stores the direct printers and the names of the ticked defaults. The defaults may name a
    // printer that cannot be reached, or be empty.
    void save(const QList<DirectPrinter> &printers, const QStringList &defaults)
    {
        PreferencesStore &store = PreferencesStore::instance();
        runTask(store.set(PreferenceKeys::directPrinters, DirectPrinters::toJson(printers)));
        runTask(store.set(PreferenceKeys::defaultPrinters, defaults));
    }

    // Members are destroyed in reverse order: the time-outs are restored first, then the log
    // capture ends, then the temporary directory goes.
    TempDir m_dir;
    LogCapture m_log;
    ShortPrinterTimeouts m_timeouts;
};

struct PaymentCase
{
    // The payment method as the order carries it, and whether a separate drawer job is expected
    // after the receipt.
    const char *method;
    bool drawer;
};

class DrawerByPayment : public DirectSale, public ::testing::WithParamInterface<PaymentCase>
{
};

TEST_P(DrawerByPayment, theDrawerOpensAfterTheReceiptForCashOnly)
{
    // One printer with both the cut and the drawer switch on, ticked as the only default.
    EscPosListener front;
    save({printerAt(QStringLiteral("Front"), front.address(), true, true)},
         {QStringLiteral("Front")});

    EXPECT_TRUE(runTask(ReceiptPrinter::printReceipt(sale(QString::fromUtf8(GetParam().method)), {},
                                                     QStringLiteral("سارة"))));
    // Cash needs two jobs, the receipt and then a separate drawer job; the other methods need one.
    ASSERT_TRUE(front.waitForJobs(GetParam().drawer ? 2 : 1));
    // An extra pause after the expected jobs, so that an unwanted later job would still show up in
    // the count.
    QTest::qWait(200);
    const QList<EscPosJob> jobs = front.jobs();
    ASSERT_EQ(jobs.size(), GetParam().drawer ? 2 : 1);
    EXPECT_FALSE(jobs.first().image.isNull());
    // The receipt job itself never carries the pulse. For cash, the pulse is the whole second job,
    // which has no image.
    EXPECT_EQ(jobs.first().drawerPulses, 0);
    EXPECT_EQ(front.drawerPulseArrived(), GetParam().drawer);
    if (GetParam().drawer) {
        EXPECT_EQ(jobs.at(1).drawerPulses, 1);
        EXPECT_TRUE(jobs.at(1).image.isNull());
    }
    // No error lines are allowed: every step must succeed quietly.
    EXPECT_TRUE(m_log.lines().isEmpty()) << m_log.lines().join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Payments, DrawerByPayment,
                         ::testing::Values(PaymentCase{"Cash", true}, PaymentCase{"Card", false},
                                           PaymentCase{"Deferred", false}));

TEST_F(DirectSale, thePulseGoesToTheFirstPrinterWithTheDrawerSwitchEvenWhenNothingPrinted)
{
    EscPosListener kitchen;
    EscPosListener drawer;
    // Kitchen is a plain printer, Gone is a port that refuses connections and is the only ticked
    // default, and Counter has the drawer switch on.
    save(
        {printerAt(QStringLiteral("Kitchen"), kitchen.address()),
         printerAt(QStringLiteral("Gone"),
                   QStringLiteral("127.0.0.1:%1").arg(EscPosListener::refusingPort()), true, false),
         printerAt(QStringLiteral("Counter"), drawer.address(), true, true)},
        {QStringLiteral("Gone")});

    // The one ticked printer refuses: the receipt falls back to the first listed printer, and
    // the drawer still opens on the counter's printer.
    EXPECT_TRUE(runTask(
        ReceiptPrinter::printReceipt(sale(QStringLiteral("Cash")), {}, QStringLiteral("x"))));
    // Kitchen gets the receipt as the first listed fallback. Only Counter gets the pulse, in a job
    // with no image.
    ASSERT_TRUE(kitchen.waitForJobs(1));
    ASSERT_TRUE(drawer.waitForJobs(1));
    EXPECT_FALSE(kitchen.drawerPulseArrived());
    EXPECT_TRUE(drawer.drawerPulseArrived());
    EXPECT_TRUE(drawer.jobs().first().image.isNull());
}

TEST_F(DirectSale, openingTheDrawerWithoutAPrinterForItSaysSo)
{
    // The only printer has the drawer switch off, so there is no printer to send the pulse to.
    save({printerAt(QStringLiteral("Front"), QStringLiteral("127.0.0.1:9"))}, {});
    // Returns false rather than throwing, and logs exactly one line with the drawer error prefix.
    EXPECT_FALSE(runTask(ReceiptPrinter::openCashDrawer()));
    ASSERT_EQ(m_log.lines().size(), 1);
    EXPECT_TRUE(m_log.lines().first().startsWith(QStringLiteral("Cash drawer error: ")));
}

// --- Printers that fail ---

struct FailureCase
{
    const char *name;
    Behaviour behaviour; // ignored for the refusing printer
    bool refuses;
};

class FailingPrinter : public DirectSale, public ::testing::WithParamInterface<FailureCase>
{
protected:
    // Refusing cases use a port with nothing listening; every other case creates a listener with
    // the chosen misbehaviour.
    QString failingAddress()
    {
        if (GetParam().refuses) {
            return QStringLiteral("127.0.0.1:%1").arg(EscPosListener::refusingPort());
        }
        // Kept in the fixture rather than in a local so the listener stays up for the whole test;
        // otherwise its address would go dead on return.
        m_failing = std::make_unique<EscPosListener>(GetParam().behaviour, 2048);
        return m_failing->address();
    }

    std::unique_ptr<EscPosListener> m_failing;
};

TEST_P(FailingPrinter, isAFailureAndTheNextPrinterPrints)
{
    EscPosListener good;
    // Both printers are ticked, Bad first. Its failure must be logged once, and Good must still
    // print.
    save({printerAt(QStringLiteral("Bad"), failingAddress()),
          printerAt(QStringLiteral("Good"), good.address())},
         {QStringLiteral("Bad"), QStringLiteral("Good")});

    EXPECT_TRUE(runTask(
        ReceiptPrinter::printReceipt(sale(QStringLiteral("Card")), {}, QStringLiteral("x"))));
    ASSERT_TRUE(good.waitForJobs(1));
    EXPECT_FALSE(good.jobs().first().image.isNull());
    // Exactly one log line, naming Bad; Good's success adds none.
    ASSERT_EQ(m_log.lines().size(), 1) << m_log.lines().join(u'\n').toStdString();
    EXPECT_TRUE(m_log.lines().first().startsWith(QStringLiteral("Direct print error for Bad: ")))
        << m_log.lines().first().toStdString();
}

TEST_P(FailingPrinter, aloneIsReportedAsNotPrinted)
{
    save({printerAt(QStringLiteral("Bad"), failingAddress())}, {QStringLiteral("Bad")});

    // Not asked a second time as the fallback: one failure, one line, and no success claimed.
    EXPECT_FALSE(runTask(
        ReceiptPrinter::printReceipt(sale(QStringLiteral("Card")), {}, QStringLiteral("x"))));
    ASSERT_EQ(m_log.lines().size(), 1) << m_log.lines().join(u'\n').toStdString();
    EXPECT_TRUE(m_log.lines().first().startsWith(QStringLiteral("Direct print error for Bad: ")));
}

// Test names come from each case's name field.
INSTANTIATE_TEST_SUITE_P(
    Printers, FailingPrinter,
    ::testing::Values(FailureCase{"closesMidJob", Behaviour::CloseMidJob, false},
                      FailureCase{"neverReads", Behaviour::NeverRead, false},
                      FailureCase{"refuses", Behaviour::TakeAll, true}),
    [](const ::testing::TestParamInfo<FailureCase> &info) { return std::string(info.param.name); });

// --- A printer behind a device file ---

class DeviceFile : public ::testing::Test
{
protected:
    // Makes a named pipe lp0 with owner-only mode 0600 in the temporary directory. A failed mkfifo
    // is recorded, but the path is still returned. It can be called only once per test, because a
    // second mkfifo on the same path fails.
    QString fifo()
    {
        const QString path = m_dir.file(QStringLiteral("lp0"));
        EXPECT_EQ(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        return path;
    }

    TempDir m_dir;
    ShortPrinterTimeouts m_timeouts;
};

TEST_F(DeviceFile, theReceiptIsWrittenToTheDevice)
{
    const QString path = fifo();
    QByteArray received;
    // The device's reader, as the printer's driver would be.
    std::thread reader([&] {
        QFile device(path);
        if (device.open(QIODevice::ReadOnly)) {
            received = device.readAll();
        }
    });
    // The reader must have the pipe open before the writer, which does not wait for one.
    QTest::qWait(200);
    runTask(DirectPrinting::printPdf(printerAt(QStringLiteral("USB"), path, true), receiptPdf()));
    reader.join();
    // Parses the captured bytes into a job as if a listener had received them. The default printer
    // gives a wide raster and a cut.
    const EscPosJob job = EscPosJob::parse(received);
    EXPECT_TRUE(job.error.isEmpty()) << job.error.toStdString();
    EXPECT_EQ(job.image.width(), DirectPrinter::kWideDots);
    EXPECT_TRUE(job.cut);
}

TEST_F(DeviceFile, noReaderOrNoDeviceIsAFailureAndAPlainFileIsLeftAlone)
{
    const QString path = fifo();
    const DirectPrinter nobodyReads = printerAt(QStringLiteral("USB"), path);
    // With no reader on the pipe, opening the drawer throws PosError.
    EXPECT_THROW(runTask(DirectPrinting::openDrawer(nobodyReads)), PosError);

    const DirectPrinter missing =
        printerAt(QStringLiteral("USB"), m_dir.file(QStringLiteral("lp9")));
    // A missing device throws, and no new file is created at its path.
    EXPECT_THROW(runTask(DirectPrinting::openDrawer(missing)), PosError);
    EXPECT_FALSE(QFile::exists(missing.address));

    const QString plain = m_dir.file(QStringLiteral("notes.txt"));
    QFile file(plain);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("keep me");
    file.close();
    // An ordinary file is refused, and its contents stay byte for byte.
    EXPECT_THROW(runTask(DirectPrinting::openDrawer(printerAt(QStringLiteral("USB"), plain))),
                 PosError);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("keep me"));
}

} // namespace
