/*
 * Holds the settings screen's values and keeps them in step with the preferences store and the
 * printing system. initState starts loadSettings, which reloads the store, lists the system's
 * printers, drops ticked printer names that no longer exist, and puts everything in place with one
 * state update that ends loading. Each edit goes through update so the screen sees it, and most
 * edits then call changeAndSave, which starts saveSettings without waiting. Saves hold the shared
 * values object, so they keep reading it after the screen has gone. File dialogs, test pages and
 * the save button run as detached coroutines that check the screen is still shown before touching
 * state after an await.
 */
#include "settings/SettingsScreenState.h"

#include "core/AdministratorRule.h"
#include "core/Detached.h"
#include "core/DiagnosticLog.h"
#include "core/Error.h"
#include "data/DataService.h"
#include "data/DeliveryApps.h"
#include "data/PreferenceKeys.h"
#include "platform/FilePicker.h"
#include "platform/WindowManager.h"
#include "receipt/ReceiptPrinter.h"
#include "store/PreferencesStore.h"

#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {
// Prefixes put before an error's text when a save or a file pick fails; kSaveError serves
// startSave, saveAndClose and the logged save failure alike.
const QString kSaveError = QStringLiteral("خطأ في حفظ الإعدادات: ");
const QString kPickError = QStringLiteral("Error picking file: ");

// Count of saveSettings coroutines that have started and not yet finished, across every settings
// screen; read through savesInProgress().
int runningSaves = 0;

// Counts a save from its start to its end, however it ends.
struct SaveInProgress
{
    SaveInProgress() { ++runningSaves; }
    // The destructor runs when the save's coroutine frame is destroyed, so a save that throws
    // part-way still lowers the count.
    ~SaveInProgress() { --runningSaves; }
    // Copying is removed so that one save can never be counted down twice.
    SaveInProgress(const SaveInProgress &) = delete;
    SaveInProgress &operator=(const SaveInProgress &) = delete;
};

// A JSON object with just the two keys name and image; image may be an empty string when no
// picture was chosen.
QJsonObject deliveryApp(const QString &name, const QString &image)
{
    return {{QStringLiteral("name"), name}, {QStringLiteral("image"), image}};
}
} // namespace

// Starts with default values (not an administrator, zoom 1.0) and m_loading true, so the screen
// shows progress until loadSettings finishes.
SettingsScreenState::SettingsScreenState(QObject *parent)
    : ScreenState(parent), m_values(std::make_shared<SettingsValues>())
{
}

int SettingsScreenState::savesInProgress()
{
    return runningSaves;
}

int SettingsScreenState::zoomPercent(double zoom)
{
    // The fraction is cut off; the small allowance keeps a step such as 0.29 × 100, which comes
    // out a hair below 29 in binary, on its own percentage.
    return int(std::floor(zoom * 100 + 1e-9));
}

void SettingsScreenState::initState()
{
    // Returns before the load ends; any exception that escapes the load goes to startDetached with
    // this prefix.
    startDetached(loadSettings(), QStringLiteral("خطأ في تحميل الإعدادات: "));
}

// --- Loading ---

QCoro::Task<> SettingsScreenState::loadSettings()
{
    // The state may be destroyed while the store or the printer listing is pending;
    // stillShown(self) is checked after each await before self is used again.
    QPointer<SettingsScreenState> self(this);
    PreferencesStore &store = PreferencesStore::instance();
    // Values written by other screens, or by another running instance, must show here.
    try {
        auto reloading = store.reload();
        co_await std::move(reloading);
    } catch (const std::exception &error) {
        // A failed reload is only logged; loading goes on with whatever the store already holds.
        logDiagnostic(QStringLiteral("خطأ في قراءة البيانات المحفوظة: "), errorText(error));
    }
    if (!stillShown(self)) {
        co_return;
    }

    // Everything is gathered into a local copy first and moved in with one update, so the screen
    // never sees a half-loaded mix.
    SettingsValues loaded;
    // Administrator status is decided from the current cashier, username, role and user list
    // together; for a non-administrator, saves stop after the printers and zoom.
    loaded.administrator = AdministratorRule::holds({
        .cashier = store.get(PreferenceKeys::currentCashier),
        .username = store.get(PreferenceKeys::currentCashierUsername),
        .role = store.get(PreferenceKeys::currentCashierRole),
        .users = store.get(PreferenceKeys::users),
    });
    loaded.defaultPrinters = store.get(PreferenceKeys::defaultPrinters);
    loaded.zoom = store.get(PreferenceKeys::uiScale);
    loaded.deliveryApps = DeliveryApps::read(store);
    // A missing address becomes an empty string; the typed and committed copies start equal, so
    // commitServerAddress saves nothing until the text changes.
    loaded.serverAddress = store.get(PreferenceKeys::apiBaseUrl).value_or(QString());
    loaded.committedServerAddress = loaded.serverAddress;
    loaded.storeName = store.get(PreferenceKeys::restaurantName);
    loaded.phone = store.get(PreferenceKeys::restaurantPhone);
    loaded.logo = store.get(PreferenceKeys::restaurantLogo);
    loaded.showQr = store.get(PreferenceKeys::showQr);
    loaded.showLogo = store.get(PreferenceKeys::showLogo);
    loaded.logoIsUrl = store.get(PreferenceKeys::isLogoUrl);
    loaded.directPrinters = ReceiptPrinter::savedDirectPrinters();

    QList<PrinterInfo> printers;
    try {
        auto listing = PrintingService::instance().listPrinters();
        printers = co_await std::move(listing);
    } catch (const std::exception &error) {
        // A failed listing is logged and leaves the list of system printers empty.
        logDiagnostic(QStringLiteral("Error listing printers: "), errorText(error));
    }
    if (!stillShown(self)) {
        co_return;
    }

    // A printer that is gone or renamed drops out here and out of the store at the next save.
    // Names count exactly, letter case and blanks included.
    QStringList installedNames;
    for (const PrinterInfo &printer : std::as_const(printers)) {
        installedNames.append(printer.name);
    }
    for (const DirectPrinter &printer : std::as_const(loaded.directPrinters)) {
        installedNames.append(printer.name);
    }
    // Example: ticked {"Kitchen", "Bar"} with only "Kitchen" installed keeps {"Kitchen"}; a direct
    // printer named "Bar" would keep "Bar" too.
    loaded.defaultPrinters.removeIf(
        [&](const QString &name) { return !installedNames.contains(name); });

    // Values, printers and the loading flag change as one state change.
    self->update([&] {
        *self->m_values = std::move(loaded);
        self->m_printers = std::move(printers);
        self->m_loading = false;
    });
}

// --- Saving ---

QCoro::Task<> SettingsScreenState::saveSettings()
{
    // Each write reads the values as they are when it starts, so whichever save finishes last
    // leaves the latest state; holding them keeps a save going after the screen has closed.
    const std::shared_ptr<const SettingsValues> values = m_values;
    // Counts this save for savesInProgress until the coroutine frame ends, including when a store
    // write throws.
    const SaveInProgress counted;
    PreferencesStore &store = PreferencesStore::instance();

    // Printers and zoom are written for every cashier; each write is awaited before the next
    // starts, so the writes happen one at a time in this order.
    auto printers = store.set(PreferenceKeys::defaultPrinters, values->defaultPrinters);
    co_await std::move(printers);
    auto zoom = store.set(PreferenceKeys::uiScale, values->zoom);
    co_await std::move(zoom);
    // Non-administrators stop here: the server, store, receipt, delivery-app and direct-printer
    // settings are left as stored.
    if (!values->administrator) {
        co_return;
    }

    // A blank field leaves the stored address as it is.
    const QString address = values->committedServerAddress.trimmed();
    if (!address.isEmpty()) {
        auto storing = DataService::saveBaseUrl(address);
        co_await std::move(storing);
    }
    auto name = store.set(PreferenceKeys::restaurantName, values->storeName);
    co_await std::move(name);
    auto phone = store.set(PreferenceKeys::restaurantPhone, values->phone);
    co_await std::move(phone);
    auto logo = store.set(PreferenceKeys::restaurantLogo, values->logo);
    co_await std::move(logo);
    auto qr = store.set(PreferenceKeys::showQr, values->showQr);
    co_await std::move(qr);
    auto showLogo = store.set(PreferenceKeys::showLogo, values->showLogo);
    co_await std::move(showLogo);
    auto isUrl = store.set(PreferenceKeys::isLogoUrl, values->logoIsUrl);
    co_await std::move(isUrl);
    auto apps = DeliveryApps::write(store, values->deliveryApps);
    co_await std::move(apps);
    // Direct printers are turned into JSON by DirectPrinters::toJson before being stored under
    // their key.
    auto direct =
        store.set(PreferenceKeys::directPrinters, DirectPrinters::toJson(values->directPrinters));
    co_await std::move(direct);
}

void SettingsScreenState::startSave()
{
    // Returns at once; the save runs on after this call and its errors go to startDetached with
    // kSaveError.
    startDetached(saveSettings(), kSaveError);
}

template <typename Change> void SettingsScreenState::changeAndSave(Change &&change)
{
    // The change runs inside update as one state change, and only then does the save start, so the
    // save reads the changed values.
    update([&] { change(*m_values); });
    startSave();
}

void SettingsScreenState::saveAndClose()
{
    startDetached(saveAndCloseTask(), kSaveError);
}

QCoro::Task<> SettingsScreenState::saveAndCloseTask()
{
    QPointer<SettingsScreenState> self(this);
    // The button ends the address's editing too.
    update([&] { m_values->committedServerAddress = m_values->serverAddress; });
    try {
        // Awaiting here, unlike startSave, makes the close wait until every write has ended or
        // failed.
        auto saving = saveSettings();
        co_await std::move(saving);
    } catch (const std::exception &error) {
        // Store failures are not shown to the cashier; the sale screen reloads what is there.
        logDiagnostic(kSaveError, errorText(error));
    }
    if (stillShown(self)) {
        // The answer true goes out even when the save failed, since the failure above was only
        // logged.
        emit self->closeRequested(true);
    }
}

// --- Fields and switches ---

void SettingsScreenState::setServerAddress(const QString &text)
{
    // Only the typed copy changes and nothing is saved, so a half-typed address never reaches the
    // store.
    update([&] { m_values->serverAddress = text; });
}

void SettingsScreenState::commitServerAddress()
{
    // Ending an edit without changing the text, such as leaving the field twice, starts no save.
    if (m_values->committedServerAddress != m_values->serverAddress) {
        changeAndSave([&](SettingsValues &v) { v.committedServerAddress = v.serverAddress; });
    }
}

void SettingsScreenState::setStoreName(const QString &text)
{
    changeAndSave([&](SettingsValues &v) { v.storeName = text; });
}

void SettingsScreenState::setPhone(const QString &text)
{
    changeAndSave([&](SettingsValues &v) { v.phone = text; });
}

void SettingsScreenState::setLogo(const QString &text)
{
    changeAndSave([&](SettingsValues &v) { v.logo = text; });
}

void SettingsScreenState::setShowQr(bool on)
{
    changeAndSave([&](SettingsValues &v) { v.showQr = on; });
}

void SettingsScreenState::setShowLogo(bool on)
{
    changeAndSave([&](SettingsValues &v) { v.showLogo = on; });
}

void SettingsScreenState::setLogoIsUrl(bool isUrl)
{
    changeAndSave([&](SettingsValues &v) { v.logoIsUrl = isUrl; });
}

void SettingsScreenState::setPrinterTicked(const QString &name, bool ticked)
{
    // A tick that matches the current state does nothing, so a repeated signal never adds a name
    // twice or starts a save.
    if (ticked == m_values->defaultPrinters.contains(name)) {
        return;
    }
    changeAndSave([&](SettingsValues &v) {
        if (ticked) {
            // Appending keeps defaultPrinters in the order the printers were ticked.
            v.defaultPrinters.append(name);
        } else {
            v.defaultPrinters.removeAll(name);
        }
    });
}

void SettingsScreenState::setZoom(double zoom)
{
    // Equal values are skipped so a drag that stays on one position causes no state change;
    // nothing is saved until commitZoom.
    if (zoom != m_values->zoom) {
        update([&] { m_values->zoom = zoom; });
    }
}

void SettingsScreenState::commitZoom()
{
    // Saves every value, not only the zoom, as they stand when the drag ends.
    startSave();
}

void SettingsScreenState::clearLogo()
{
    // Clearing stores an empty logo through the same save path as typing one.
    setLogo(QString());
}

void SettingsScreenState::minimise()
{
    WindowManager &window = WindowManager::instance();
    if (window.isFullScreen()) {
        window.setFullScreen(false);
    }
    window.minimize();
}

// --- The system's file dialog ---

QCoro::Task<std::optional<QString>> SettingsScreenState::pickFileFromComputer()
{
    // The dialog opens over the screen that owns this state.
    auto picking = FilePicker::pickPicture(qobject_cast<QWidget *>(parent()));
    // An empty optional means the dialog was closed without a choice.
    std::optional<QString> path = co_await std::move(picking);
    co_return path;
}

void SettingsScreenState::browseLogo()
{
    startDetached(browseLogoTask(), kPickError);
}

QCoro::Task<> SettingsScreenState::browseLogoTask()
{
    QPointer<SettingsScreenState> self(this);
    auto picking = pickFileFromComputer();
    const std::optional<QString> path = co_await std::move(picking);
    // A cancelled dialog, or a screen closed while it was open, leaves the logo untouched.
    if (path && stillShown(self)) {
        self->setLogo(*path);
    }
}

// --- Delivery apps ---

void SettingsScreenState::setNewAppName(const QString &text)
{
    if (text != m_newAppName) {
        update([&] { m_newAppName = text; });
    }
}

void SettingsScreenState::chooseNewAppImage()
{
    startDetached(chooseNewAppImageTask(), kPickError);
}

QCoro::Task<> SettingsScreenState::chooseNewAppImageTask()
{
    QPointer<SettingsScreenState> self(this);
    auto picking = pickFileFromComputer();
    const std::optional<QString> path = co_await std::move(picking);
    if (path && stillShown(self)) {
        // The picture is only kept in m_newAppImage; it reaches the store when addDeliveryApp adds
        // the app.
        self->update([&] { self->m_newAppImage = *path; });
    }
}

void SettingsScreenState::addDeliveryApp()
{
    const QString name = m_newAppName.trimmed();
    // A blank or whitespace-only name adds nothing and keeps the typed name and picture.
    if (name.isEmpty()) {
        return;
    }
    const QJsonObject app = deliveryApp(name, m_newAppImage.trimmed());
    // The inputs are cleared before the change, so the update that adds the app also shows them
    // empty.
    m_newAppName.clear();
    m_newAppImage.clear();
    changeAndSave([&](SettingsValues &v) { v.deliveryApps.append(app); });
}

void SettingsScreenState::changeAppImage(int index)
{
    if (index < 0 || index >= m_values->deliveryApps.size()) {
        return;
    }
    // The entry is passed by value so the task can find it again after the dialog, even if indexes
    // have shifted.
    startDetached(changeAppImageTask(index, m_values->deliveryApps.at(index)), kPickError);
}

QCoro::Task<> SettingsScreenState::changeAppImageTask(int index, QJsonObject app)
{
    QPointer<SettingsScreenState> self(this);
    auto picking = pickFileFromComputer();
    const std::optional<QString> path = co_await std::move(picking);
    if (!path || !stillShown(self)) {
        co_return;
    }
    // The list may have changed while the dialog was open: the picture goes to the same entry,
    // wherever it now stands, and nowhere when it was deleted.
    const QList<QJsonObject> &apps = self->m_values->deliveryApps;
    // Example: apps [A, B, C], dialog opened on B at index 1; if A was deleted meanwhile, index 1
    // now holds C, so indexOf finds B at 0. Equal entries resolve to the first match.
    int at = index < apps.size() && apps.at(index) == app ? index : int(apps.indexOf(app));
    if (at < 0) {
        co_return;
    }
    self->changeAndSave(
        [&](SettingsValues &v) { v.deliveryApps[at].insert(QStringLiteral("image"), *path); });
}

void SettingsScreenState::deleteApp(int index)
{
    if (index < 0 || index >= m_values->deliveryApps.size()) {
        return;
    }
    changeAndSave([&](SettingsValues &v) { v.deliveryApps.removeAt(index); });
}

// --- Direct receipt printers ---

QList<PrinterInfo> SettingsScreenState::allPrinters() const
{
    // System printers come first, then the direct ones as ReceiptPrinter::listed gives them; the
    // list is rebuilt on each call.
    return m_printers + ReceiptPrinter::listed(m_values->directPrinters);
}

std::optional<TestPageResult> SettingsScreenState::testPageResult(const QString &name) const
{
    const auto found = m_testPages.constFind(name);
    if (found == m_testPages.cend()) {
        return std::nullopt;
    }
    return *found;
}

std::optional<QString> SettingsScreenState::saveDirectPrinter(int index,
                                                              const DirectPrinter &printer)
{
    const QList<DirectPrinter> &current = m_values->directPrinters;
    // An index past the end means the printer was removed while it was being edited; -1, for
    // adding, passes this check.
    if (index >= current.size()) {
        return QStringLiteral("الطابعة لم تعد موجودة");
    }
    // Every other printer's name is taken: a tick names exactly one printer.
    QStringList taken;
    for (const PrinterInfo &installed : std::as_const(m_printers)) {
        taken.append(installed.name);
    }
    for (int i = 0; i < current.size(); ++i) {
        if (i != index) {
            taken.append(current.at(i).name);
        }
    }
    DirectPrinter kept = printer;
    // A name or address typed with surrounding blanks is checked and saved without them.
    kept.name = kept.name.trimmed();
    kept.address = kept.address.trimmed();
    // On a problem its text goes back to the caller and nothing is changed or saved.
    if (const std::optional<QString> problem = DirectPrinters::problemWith(kept, taken)) {
        return problem;
    }
    changeAndSave([&](SettingsValues &v) {
        // Index -1 appends the new printer; it starts unticked and with no test result.
        if (index < 0) {
            v.directPrinters.append(kept);
            return;
        }
        const QString oldName = v.directPrinters.at(index).name;
        v.directPrinters[index] = kept;
        // On a rename the tick follows the printer: each occurrence of the old name in
        // defaultPrinters becomes the new one, and the old name's test result is dropped.
        if (oldName != kept.name) {
            std::replace(v.defaultPrinters.begin(), v.defaultPrinters.end(), oldName, kept.name);
            m_testPages.remove(oldName);
        }
    });
    return std::nullopt;
}

void SettingsScreenState::removeDirectPrinter(int index)
{
    if (index < 0 || index >= m_values->directPrinters.size()) {
        return;
    }
    // The name is copied first, since the entry it comes from is gone once the change runs.
    const QString name = m_values->directPrinters.at(index).name;
    changeAndSave([&](SettingsValues &v) {
        v.directPrinters.removeAt(index);
        // Its tick and test result go with it, so no saved name points to a removed printer.
        v.defaultPrinters.removeAll(name);
        m_testPages.remove(name);
    });
}

void SettingsScreenState::printTestPage(int index)
{
    if (index < 0 || index >= m_values->directPrinters.size()) {
        return;
    }
    // The printer is copied as saved now, so edits made while the page prints do not reach this
    // job.
    const DirectPrinter printer = m_values->directPrinters.at(index);
    // A second request while a page is still printing under the same name is ignored; value()
    // gives a not-running result for an unknown name.
    if (m_testPages.value(printer.name).running) {
        return;
    }
    startDetached(printTestPageTask(printer), QStringLiteral("خطأ في صفحة الاختبار: "));
}

QCoro::Task<> SettingsScreenState::printTestPageTask(DirectPrinter printer)
{
    QPointer<SettingsScreenState> self(this);
    TestPageResult running;
    running.running = true;
    // The running marker goes in before printing starts, which shows progress and makes
    // printTestPage ignore repeat requests.
    update([&] { m_testPages.insert(printer.name, running); });
    TestPageResult result;
    try {
        auto printing = ReceiptPrinter::printTestPage(printer);
        co_await std::move(printing);
        // printed is set only when printing returns without throwing; a failure keeps its text in
        // detail instead.
        result.printed = true;
    } catch (const std::exception &error) {
        result.detail = errorText(error);
        logDiagnostic(QStringLiteral("خطأ في صفحة الاختبار: "), result.detail);
    }
    // If the screen has gone the result is dropped; otherwise it replaces the running marker.
    if (stillShown(self)) {
        self->update([&] { self->m_testPages.insert(printer.name, result); });
    }
}
