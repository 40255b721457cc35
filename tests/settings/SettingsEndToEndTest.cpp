/*
 * Runs the whole application against the reference server and checks that an administrator's edits
 * on the settings screen reach both the sale screen and the next printed receipt. The fixture
 * registers two raw CUPS queues, each backed by its own socket printer, makes the kitchen queue
 * the system default, and clears any installed PrintingService instance. The single test opens the
 * sale screen, goes to settings through its button, and changes the store name, the printer tick,
 * the QR switch, the delivery apps and the zoom. It then saves and checks the reloaded sale
 * screen, the gathered receipt inputs, and which printer received the job.
 */
#include "AppFixture.h"

#include "AppSocketPrinter.h"
#include "CupsScheduler.h"
#include "data/PreferenceKeys.h"
#include "platform/PrintingService.h"
#include "sale/PosScreen.h"
#include "sale/PosScreenState.h"
#include "receipt/ReceiptPrinter.h"
#include "settings/SettingsScreen.h"
#include "settings/SettingsScreenState.h"
#include "support/Await.h"
#include "support/PdfText.h"

#include <QCheckBox>
#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

namespace {

// The whole application on the reference server, with two receipt printers behind a private
// CUPS scheduler.
class SettingsEndToEnd : public AppFixture
{
protected:
    SettingsEndToEnd()
    {
        // Each queue has a queue name and a display name; the settings ticks match on the display
        // name, as "Bar Printer" below.
        m_cups.addRawQueue(QStringLiteral("kitchen_q"), m_kitchen.deviceUri(),
                           QStringLiteral("Kitchen Printer"));
        m_cups.addRawQueue(QStringLiteral("bar_q"), m_bar.deviceUri(),
                           QStringLiteral("Bar Printer"));
        // The kitchen queue is the system default, so a receipt that reaches the bar printer alone
        // shows that the ticked printer won over the default.
        m_cups.setDefault(QStringLiteral("kitchen_q"));
        PrintingService::setInstance(nullptr);
    }
    // Waits up to 5000 ms for detached settings saves to end before the scheduler and socket
    // printers are destroyed.
    ~SettingsEndToEnd() override
    {
        QDeadlineTimer deadline(5000);
        while (SettingsScreenState::savesInProgress() > 0 && !deadline.hasExpired()) {
            QTest::qWait(5);
        }
    }

    // Null while the current screen is of another type, so the TRY_VERIFY polls below can wait for
    // the screen to change.
    PosScreen *sale() const { return qobject_cast<PosScreen *>(current()); }
    SettingsScreen *settings() const { return qobject_cast<SettingsScreen *>(current()); }

    CupsScheduler m_cups;
    AppSocketPrinter m_kitchen;
    AppSocketPrinter m_bar;
};

TEST_F(SettingsEndToEnd, anAdministratorsChangesReachTheSaleScreenAndTheNextReceipt)
{
    syncWith(m_server.baseUrl());
    runTask(store().set(PreferenceKeys::currentCashier, QStringLiteral("admin")));
    openAt(Route::Sale);
    TRY_VERIFY(sale() && !sale()->state()->isLoading());
    EXPECT_EQ(sale()->state()->zoom(), 1.0);

    // The settings screen is reached through the sale screen's own button rather than opened
    // directly.
    QTest::mouseClick(find<QPushButton>(QStringLiteral("settingsButton")), Qt::LeftButton);
    TRY_VERIFY(settings() && !settings()->state()->isLoading());

    auto *name = find<QLineEdit>(QStringLiteral("storeNameField"));
    name->setFocus();
    QTest::keyClicks(name, QStringLiteral("Cafe Nour"));
    for (QCheckBox *tick : current()->findChildren<QCheckBox *>(QStringLiteral("printerTick"))) {
        if (tick->property("printerName") == QStringLiteral("Bar Printer")) {
            tick->click();
        }
    }
    find<QAbstractButton>(QStringLiteral("showQrSwitch"))->click();
    auto *appName = find<QLineEdit>(QStringLiteral("newAppNameField"));
    appName->setFocus();
    QTest::keyClicks(appName, QStringLiteral("Careem"));
    find<QPushButton>(QStringLiteral("addAppButton"))->click();
    // Holding the slider down, moving it and releasing it acts as a drag; position 12 is the zoom
    // of 1.2 that the sale screen must show after the save.
    auto *slider = find<QSlider>(QStringLiteral("zoomSlider"));
    slider->setSliderDown(true);
    slider->setSliderPosition(12);
    slider->setSliderDown(false);
    QTest::mouseClick(find<QPushButton>(QStringLiteral("saveButton")), Qt::LeftButton);

    // The save answers yes and the sale screen reloads what was stored.
    TRY_VERIFY(sale() && !sale()->state()->isLoading() && sale()->state()->zoom() == 1.2);
    QStringList apps;
    for (const QJsonObject &app : sale()->state()->deliveryApps()) {
        apps.append(app.value(QLatin1String("name")).toString());
    }
    EXPECT_EQ(apps.last(), QStringLiteral("Careem"));

    // A one-item cash order in the shape that ReceiptPrinter reads.
    const QJsonObject order{{QStringLiteral("id"), 1742000000999LL},
                            {QStringLiteral("date"), QStringLiteral("2025-03-14T09:05:07.123")},
                            {QStringLiteral("method"), QStringLiteral("Cash")},
                            {QStringLiteral("total"), 1500},
                            {QStringLiteral("subTotal"), 1500},
                            {QStringLiteral("items"),
                             QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("Tea")},
                                                    {QStringLiteral("price"), 1500},
                                                    {QStringLiteral("qty"), 1}}}}};
    // Gathering is given a 2000 ms limit and reads the stored store name and QR flag from the
    // server and the preferences.
    const ReceiptInputs inputs = runTask(ReceiptPrinter::gatherInputs(
        order, m_server.baseUrl(), QStringLiteral("admin"), std::chrono::milliseconds(2000)));
    EXPECT_EQ(inputs.storeName, QStringLiteral("Cafe Nour"));
    EXPECT_FALSE(inputs.showQr);

    // Only the ticked printer prints, not the system's default.
    EXPECT_TRUE(
        runTask(ReceiptPrinter::printReceipt(order, m_server.baseUrl(), QStringLiteral("admin"))));
    // Once the bar job arrives, the 300 ms wait gives any job sent to the default kitchen queue
    // time to arrive before checking that none did.
    TRY_VERIFY(m_bar.jobs().size() == 1);
    QTest::qWait(300);
    EXPECT_TRUE(m_kitchen.jobs().isEmpty());
    // The job is read as PDF text; the QR switch was turned off, so the job must contain no QR
    // code.
    const QString printed = PdfText::text(m_bar.jobs().first());
    EXPECT_TRUE(PdfText::containsSqueezed(printed, QStringLiteral("Cafe Nour")))
        << printed.toStdString();
    EXPECT_TRUE(PdfText::qrCodes(m_bar.jobs().first()).isEmpty());
}

} // namespace
