#pragma once

#include "core/DirectPrinter.h"
#include "platform/PrintingService.h"
#include "ui/ScreenState.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

// What the settings screen edits. Saves read it while they run, so a save that is still writing
// when the next change comes writes that change too, even after the screen has closed.
struct SettingsValues
{
    bool administrator = false;
    // Names of the printers that receive receipts directly, in the order they were ticked.
    QStringList defaultPrinters;
    double zoom = 1.0;
    // The server address field as typed, and the text that saves store: the field's once its
    // editing has ended. A half-typed address must never become the address the sale screen
    // behind uploads orders to.
    QString serverAddress;
    QString committedServerAddress;
    QString storeName;
    QString phone;
    // A web address or a file path, as typed or chosen.
    QString logo;
    bool showQr = true;
    bool showLogo = true;
    bool logoIsUrl = true;
    QList<QJsonObject> deliveryApps;
    // Receipt printers the till drives itself, listed after the system's printers.
    QList<DirectPrinter> directPrinters;
};

// How the last test page on a direct printer went.
struct TestPageResult
{
    bool running = false;
    bool printed = false;
    QString detail; // the failure's text
};

// The settings kept on this computer. Every change is stored at once, without waiting; only the
// save button waits for its save.
class SettingsScreenState : public ScreenState
{
    Q_OBJECT

public:
    explicit SettingsScreenState(QObject *parent = nullptr);

    // The range of the sale screen's zoom.
    static constexpr double kMinZoom = 0.8;
    static constexpr double kMaxZoom = 1.5;
    // The zoom as a whole percentage: 1.2 gives 120.
    static int zoomPercent(double zoom);

    // Saves of any settings screen still writing; they go on after their screen has closed.
    static int savesInProgress();

    // Starts loading; the screen shows a progress indicator until it ends.
    void initState();

    bool isLoading() const { return m_loading; }
    const SettingsValues &values() const { return *m_values; }
    bool isAdministrator() const { return m_values->administrator; }
    const QList<PrinterInfo> &installedPrinters() const { return m_printers; }
    // The system's printers followed by the direct ones: every printer that can be ticked.
    QList<PrinterInfo> allPrinters() const;
    // By printer name; none until a test page was asked for.
    std::optional<TestPageResult> testPageResult(const QString &name) const;
    QString newAppName() const { return m_newAppName; }
    QString newAppImage() const { return m_newAppImage; }

    // The server address follows the field as it is typed and is saved only when the editing
    // ends (Enter, leaving the field, or the save button).
    void setServerAddress(const QString &text);
    void commitServerAddress();

    // Field edits, switches and choices: each applies the change and saves.
    void setStoreName(const QString &text);
    void setPhone(const QString &text);
    void setLogo(const QString &text);
    void setShowQr(bool on);
    void setShowLogo(bool on);
    void setLogoIsUrl(bool isUrl);
    void setPrinterTicked(const QString &name, bool ticked);

    // Direct printers. Adding (`index` -1) or changing one answers why it cannot be kept, or
    // nothing when it was kept and saved; a renamed printer stays ticked under its new name.
    std::optional<QString> saveDirectPrinter(int index, const DirectPrinter &printer);
    void removeDirectPrinter(int index);
    // Prints the test page on the printer as it is saved now; the result follows.
    void printTestPage(int index);

    // The zoom follows a drag without saving; commitZoom() saves once the drag ends.
    void setZoom(double zoom);
    void commitZoom();

    // The logo file: chosen through the system's dialog, or cleared.
    void browseLogo();
    void clearLogo();

    // Delivery apps. The new app's name and picture are not stored until the app is added.
    void setNewAppName(const QString &text);
    void chooseNewAppImage();
    void addDeliveryApp();
    void changeAppImage(int index);
    void deleteApp(int index);

    // Leaves full screen when in it, then minimises the window; nothing is saved.
    void minimise();
    // Saves, waits for the save, then asks the screen to close with the answer yes.
    void saveAndClose();

signals:
    // The screen should close and hand `answer` to the screen below.
    void closeRequested(QVariant answer);

private:
    QCoro::Task<> loadSettings();
    QCoro::Task<> saveSettings();
    QCoro::Task<std::optional<QString>> pickFileFromComputer();
    QCoro::Task<> browseLogoTask();
    QCoro::Task<> chooseNewAppImageTask();
    QCoro::Task<> changeAppImageTask(int index, QJsonObject app);
    QCoro::Task<> saveAndCloseTask();
    QCoro::Task<> printTestPageTask(DirectPrinter printer);

    // Applies `change` to the values as one state change, then saves without waiting.
    template <typename Change> void changeAndSave(Change &&change);
    void startSave();

    bool m_loading = true;
    std::shared_ptr<SettingsValues> m_values;
    QList<PrinterInfo> m_printers;
    QString m_newAppName;
    QString m_newAppImage;
    QHash<QString, TestPageResult> m_testPages;
};
