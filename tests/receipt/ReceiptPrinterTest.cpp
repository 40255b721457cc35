/*
 * Tests receipt printing: where a receipt PDF is sent among several printers, and which inputs are
 * gathered before a receipt is built. The dispatch fixture runs a private print scheduler whose
 * raw queues lead to in-process socket printers, so the tests can read the exact bytes and job
 * titles each printer received. Each test starts with preferences in a fresh temporary directory,
 * starts the async call with runTask, and waits with TRY_VERIFY until the expected jobs arrive. It
 * then waits a little longer with settle so an extra job would show, and checks the captured log
 * lines. The gathering tests store settings and read the ReceiptInputs that gatherInputs returns.
 */
#include "receipt/ReceiptPrinter.h"

#include "AppSocketPrinter.h"
#include "CupsScheduler.h"
#include "data/PreferenceKeys.h"
#include "platform/PrintingService.h"
#include "store/PreferencesStore.h"
#include "support/Await.h"
#include "support/LocalStoreServer.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/TestPictures.h"
#include "support/Try.h"

#include <QFile>
#include <QImage>
#include <QJsonArray>

#include <gtest/gtest.h>


#include <chrono>
#include <memory>

namespace {

using namespace std::chrono_literals;

// Fixed bytes, so each printer's received job can be compared with what was dispatched, byte for
// byte.
const QByteArray kPdf = "%PDF-1.4 receipt bytes for the dispatch tests\n%%EOF\n";

// A paid-in-cash order shared by both fixtures; the gathering tests expect its "Cash" method to
// give the Arabic cash payment label. Change is amountPaid minus total: 20000 - 17500 = 2500.
QJsonObject cashOrder()
{
    return {{QStringLiteral("id"), 1742000000123LL},
            {QStringLiteral("date"), QStringLiteral("2025-03-14T09:05:07.123")},
            {QStringLiteral("cashier"), QStringLiteral("سارة حسن")},
            {QStringLiteral("orderType"), QStringLiteral("مباشر")},
            {QStringLiteral("method"), QStringLiteral("Cash")},
            {QStringLiteral("subTotal"), 17500},
            {QStringLiteral("discountAmount"), 0},
            {QStringLiteral("total"), 17500},
            {QStringLiteral("amountPaid"), 20000},
            {QStringLiteral("change"), 2500},
            {QStringLiteral("items"),
             QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("Tea")},
                                    {QStringLiteral("price"), 1500},
                                    {QStringLiteral("qty"), 3}}}}};
}

// A private scheduler whose queues lead to receipt printers played by the test.
class ReceiptDispatch : public ::testing::Test
{
protected:
    ReceiptDispatch()
    {
        // Each test gets its own preferences file, so printers saved by one test never reach
        // another.
        PreferencesStore::openInstanceAt(m_dir.file(QStringLiteral("prefs.sqlite")));
        // Clears the shared PrintingService instance, so this test does not reuse one set up by an
        // earlier test.
        PrintingService::setInstance(nullptr);
    }

    AppSocketPrinter &addPrinter(const QString &queue, const QString &description = {})
    {
        // Printers are held by unique_ptr so the references handed back stay valid when the vector
        // reallocates.
        m_printers.push_back(std::make_unique<AppSocketPrinter>());
        // The description, when given, is the display name that dispatch can match a saved name
        // against; without one only the queue name can match.
        m_cups.addRawQueue(queue, m_printers.back()->deviceUri(), description);
        return *m_printers.back();
    }

    void saveDefaultPrinters(const QStringList &names)
    {
        // printReceipt reads this stored list itself, so the last test checks it without passing
        // printer names in.
        runTask(PreferencesStore::instance().set(PreferenceKeys::defaultPrinters, names));
    }

    // Waits until every printer has received its expected number of jobs, then a little longer
    // so a stray extra job would show.
    void settle() { QTest::qWait(300); }

    // Members are built in declaration order, so the temporary directory exists before the
    // scheduler and is removed after it.
    TempDir m_dir;
    CupsScheduler m_cups;
    LogCapture m_log;
    std::vector<std::unique_ptr<AppSocketPrinter>> m_printers;
};

// A_Front is listed first, but the system default B_Back must be the only printer used, with the
// receipt's job title.
TEST_F(ReceiptDispatch, withoutSavedPrintersTheSystemDefaultPrintsAlone)
{
    AppSocketPrinter &first = addPrinter(QStringLiteral("A_Front"));
    AppSocketPrinter &second = addPrinter(QStringLiteral("B_Back"));
    m_cups.setDefault(QStringLiteral("B_Back"));

    EXPECT_TRUE(runTask(ReceiptPrinter::dispatch(kPdf, {})));
    // The job can reach the printer after dispatch's task has finished, so this polls rather than
    // checking once.
    TRY_VERIFY(second.jobs().size() == 1);
    settle();
    EXPECT_TRUE(first.jobs().isEmpty());
    EXPECT_EQ(second.jobs().first(), kPdf);
    EXPECT_EQ(m_cups.jobTitles(QStringLiteral("B_Back")), QStringList{ReceiptPrinter::kJobName});
}

// With no default set, the printer listed first (A_Front) is chosen and no other printer gets a
// job.
TEST_F(ReceiptDispatch, withoutSavedPrintersOrSystemDefaultTheFirstListedPrints)
{
    AppSocketPrinter &first = addPrinter(QStringLiteral("A_Front"));
    AppSocketPrinter &second = addPrinter(QStringLiteral("B_Back"));

    EXPECT_TRUE(runTask(ReceiptPrinter::dispatch(kPdf, {})));
    TRY_VERIFY(first.jobs().size() == 1);
    settle();
    EXPECT_TRUE(second.jobs().isEmpty());
}

// Saved names match a display name or a queue name; both receipts go out and the system default
// C_Front stays idle.
TEST_F(ReceiptDispatch, everySavedPrinterPrintsTheSameBytesInStoredOrderAndNotTheSystemDefault)
{
    AppSocketPrinter &bar = addPrinter(QStringLiteral("A_Bar"), QStringLiteral("Bar"));
    AppSocketPrinter &kitchen = addPrinter(QStringLiteral("B_Kitchen"), QStringLiteral("kitchen"));
    AppSocketPrinter &front = addPrinter(QStringLiteral("C_Front"));
    m_cups.setDefault(QStringLiteral("C_Front"));

    // By display name, trimmed and in any letter case; the second by its address.
    EXPECT_TRUE(runTask(
        ReceiptPrinter::dispatch(kPdf, {QStringLiteral(" Kitchen "), QStringLiteral("a_bar")})));
    TRY_VERIFY(kitchen.jobs().size() == 1 && bar.jobs().size() == 1);
    settle();
    EXPECT_TRUE(front.jobs().isEmpty());
    EXPECT_EQ(kitchen.jobs().first(), kPdf);
    EXPECT_EQ(bar.jobs().first(), kPdf);
    // Jobs are numbered as the scheduler takes them: the kitchen's came first.
    EXPECT_LT(m_cups.firstJobId(QStringLiteral("B_Kitchen")),
              m_cups.firstJobId(QStringLiteral("A_Bar")));
}

// The unknown name is tried and its failure logged once, and then the system default prints, so
// dispatch still reports success.
TEST_F(ReceiptDispatch, aSavedNameThatMatchesNothingIsTriedThenTheSystemDefaultPrints)
{
    AppSocketPrinter &front = addPrinter(QStringLiteral("Front"));
    m_cups.setDefault(QStringLiteral("Front"));

    EXPECT_TRUE(runTask(ReceiptPrinter::dispatch(kPdf, {QStringLiteral("Gone")})));
    TRY_VERIFY(front.jobs().size() == 1);
    // Exactly one line: the failed attempt, with no log line for the default that worked.
    ASSERT_EQ(m_log.lines().size(), 1);
    EXPECT_TRUE(m_log.lines().first().startsWith(QStringLiteral("Direct print error for Gone: ")))
        << m_log.lines().first().toStdString();
}

// rejectJobs makes A_Broken refuse jobs; B_Kitchen still prints, and because it succeeded the
// default C_Front is not used.
TEST_F(ReceiptDispatch, aFailingSavedPrinterIsFollowedByTheNext)
{
    addPrinter(QStringLiteral("A_Broken"));
    AppSocketPrinter &kitchen = addPrinter(QStringLiteral("B_Kitchen"));
    AppSocketPrinter &front = addPrinter(QStringLiteral("C_Front"));
    m_cups.setDefault(QStringLiteral("C_Front"));
    m_cups.rejectJobs(QStringLiteral("A_Broken"));

    EXPECT_TRUE(runTask(
        ReceiptPrinter::dispatch(kPdf, {QStringLiteral("A_Broken"), QStringLiteral("B_Kitchen")})));
    TRY_VERIFY(kitchen.jobs().size() == 1);
    settle();
    EXPECT_TRUE(front.jobs().isEmpty());
    ASSERT_EQ(m_log.lines().size(), 1);
    EXPECT_TRUE(
        m_log.lines().first().startsWith(QStringLiteral("Direct print error for A_Broken: ")));
}

// The one saved printer is also the only queue, so the default fallback fails too; two log lines,
// in order, and a false result.
TEST_F(ReceiptDispatch, whenEveryPrinterFailsNothingClaimsSuccess)
{
    addPrinter(QStringLiteral("Front"));
    m_cups.rejectJobs(QStringLiteral("Front"));

    EXPECT_FALSE(runTask(ReceiptPrinter::dispatch(kPdf, {QStringLiteral("Front")})));
    ASSERT_EQ(m_log.lines().size(), 2);
    EXPECT_TRUE(m_log.lines().at(0).startsWith(QStringLiteral("Direct print error for Front: ")));
    EXPECT_TRUE(m_log.lines().at(1).startsWith(QStringLiteral("Default direct print error: ")));
}

// With no queues at all, dispatch sends nothing and returns false.
TEST_F(ReceiptDispatch, savedPrintersButNoneListedPrintNothing)
{
    EXPECT_FALSE(runTask(ReceiptPrinter::dispatch(kPdf, {QStringLiteral("Kitchen")})));
    // Not even a request addressed by the saved name: it would have failed and been logged.
    EXPECT_TRUE(m_log.lines().isEmpty());
}

// The receipt is built once and the same PDF goes to both saved printers, so their bytes are
// equal.
TEST_F(ReceiptDispatch, aPrintReceiptSendsOneBuiltDocumentToEverySavedPrinter)
{
    AppSocketPrinter &bar = addPrinter(QStringLiteral("Bar"));
    AppSocketPrinter &kitchen = addPrinter(QStringLiteral("Kitchen"));
    saveDefaultPrinters({QStringLiteral("Kitchen"), QStringLiteral("Bar")});

    EXPECT_TRUE(runTask(ReceiptPrinter::printReceipt(cashOrder(), {}, QStringLiteral("x"))));
    TRY_VERIFY(kitchen.jobs().size() == 1 && bar.jobs().size() == 1);
    EXPECT_TRUE(kitchen.jobs().first().startsWith("%PDF"));
    EXPECT_EQ(kitchen.jobs().first(), bar.jobs().first());
    EXPECT_EQ(m_cups.jobTitles(QStringLiteral("Kitchen")), QStringList{ReceiptPrinter::kJobName});
    EXPECT_TRUE(m_log.lines().isEmpty()) << m_log.lines().join(u'\n').toStdString();
}

// No fixture here: CUPS_SERVER points at a socket path where nothing listens, so listing printers
// fails, that error is logged once, and no saved name is tried.
TEST(ReceiptDispatchOffline, aSchedulerThatDoesNotAnswerCountsAsNoPrinters)
{
    TempDir dir;
    PreferencesStore::openInstanceAt(dir.file(QStringLiteral("prefs.sqlite")));
    // qputenv changes this process's environment, so the setting is still in force for every test
    // that runs after this one.
    qputenv("CUPS_SERVER", dir.file(QStringLiteral("no-scheduler.sock")).toLocal8Bit());
    PrintingService::setInstance(nullptr);
    LogCapture log;

    EXPECT_FALSE(runTask(ReceiptPrinter::dispatch(kPdf, {QStringLiteral("Kitchen")})));
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines().first().startsWith(QStringLiteral("Error listing printers: ")));
}

// --- Inputs gathered at every print ---

class ReceiptInputsGathering : public ::testing::Test
{
protected:
    // These tests need no scheduler, only a fresh preferences file for each test.
    ReceiptInputsGathering()
    {
        PreferencesStore::openInstanceAt(m_dir.file(QStringLiteral("prefs.sqlite")));
    }

    // An empty baseUrl makes gatherInputs use the stored API address; the timeout bounds the logo
    // download.
    ReceiptInputs gather(const QString &baseUrl = {}, std::chrono::milliseconds timeout = 2s)
    {
        return runTask(
            ReceiptPrinter::gatherInputs(cashOrder(), baseUrl, QStringLiteral("سارة"), timeout));
    }

    void setString(const QString &key, const QString &value)
    {
        runTask(PreferencesStore::instance().setString(key, value));
    }
    void setBool(const QString &key, bool value)
    {
        runTask(PreferencesStore::instance().setBool(key, value));
    }

    TempDir m_dir;
};

// An empty store gives the default store name, QR shown, no logo, the placeholder QR text, and the
// passed-in cashier name as fallback.
TEST_F(ReceiptInputsGathering, absentSettingsGiveTheDefaults)
{
    const ReceiptInputs inputs = gather();
    EXPECT_EQ(inputs.storeName, QStringLiteral("Store Name"));
    EXPECT_TRUE(inputs.storePhone.isEmpty());
    EXPECT_TRUE(inputs.showQr);
    EXPECT_TRUE(inputs.logo.isNull());
    EXPECT_EQ(inputs.qrText, kReceiptPlaceholderQr);
    EXPECT_EQ(inputs.paymentLabel, QStringLiteral("نقدى"));
    EXPECT_EQ(inputs.fallbackCashier, QStringLiteral("سارة"));
}

TEST_F(ReceiptInputsGathering, theQrTextComesFromTheScreensAddressElseTheStoredOne)
{
    setString(PreferenceKeys::apiBaseUrl, QStringLiteral("http://stored.example/shop/admin/api/"));
    EXPECT_EQ(gather().qrText, QStringLiteral("http://stored.example/shop"));
    EXPECT_EQ(gather(QStringLiteral("http://screen.example/admin/api/")).qrText,
              QStringLiteral("http://screen.example"));
}

// An empty stored name counts as absent, while phone and QR settings are taken as stored.
TEST_F(ReceiptInputsGathering, anEmptyStoreNameStillPrintsTheDefaultName)
{
    setString(PreferenceKeys::restaurantName, QString());
    setString(PreferenceKeys::restaurantPhone, QStringLiteral("0770 000 0000"));
    setBool(PreferenceKeys::showQr, false);
    const ReceiptInputs inputs = gather();
    EXPECT_EQ(inputs.storeName, QStringLiteral("Store Name"));
    EXPECT_EQ(inputs.storePhone, QStringLiteral("0770 000 0000"));
    EXPECT_FALSE(inputs.showQr);
}

// Writes a real 40x20 PNG so the loaded logo's size proves that this file was read.
TEST_F(ReceiptInputsGathering, aLocalLogoFileIsReadAndAMissingOneIsNoLogo)
{
    const QString path = m_dir.file(QStringLiteral("logo.png"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QImage picture(40, 20, QImage::Format_RGB32);
    picture.fill(Qt::red);
    file.write(pngBytes(picture));
    file.close();
    setBool(PreferenceKeys::isLogoUrl, false);
    setString(PreferenceKeys::restaurantLogo, path);
    EXPECT_EQ(gather().logo.size(), QSize(40, 20));

    // Turning showLogo off drops the logo even though the file is still there.
    setBool(PreferenceKeys::showLogo, false);
    EXPECT_TRUE(gather().logo.isNull());

    setBool(PreferenceKeys::showLogo, true);
    // A path to a file that does not exist gives no logo.
    setString(PreferenceKeys::restaurantLogo, m_dir.file(QStringLiteral("gone.png")));
    EXPECT_TRUE(gather().logo.isNull());
}

// With isLogoUrl left unset, the stored logo is an address and is downloaded from a local server.
TEST_F(ReceiptInputsGathering, aLogoAddressIsDownloadedUnlessItAnswersTooLateOrBadly)
{
    LocalStoreServer server;
    const QString picture = QStringLiteral("uploads/products/p01.png");
    setString(PreferenceKeys::restaurantLogo, server.baseUrl() + picture);
    EXPECT_FALSE(gather().logo.isNull());

    // With this fault in place the gather is given only 300 ms and must come back with no logo.
    server->setFault(picture.toStdString(), {0, 1500, false, ""});
    EXPECT_TRUE(gather({}, 300ms).logo.isNull());

    // A 404 answer gives no logo.
    server->setFault(picture.toStdString(), {404, 0, false, ""});
    EXPECT_TRUE(gather().logo.isNull());

    // A 200 whose bytes are not a picture.
    setString(PreferenceKeys::restaurantLogo, server.baseUrl() + QStringLiteral("users.json"));
    // The server answers this path with JSON, which does not load as an image.
    EXPECT_TRUE(gather().logo.isNull());
}

} // namespace
