/*
 * Builds one receipt PDF from an order and sends it to printers. printReceipt calls printDocument,
 * which gathers the inputs (preferences, QR text, logo) through gatherInputs, makes the bytes with
 * ReceiptDocument::pdfBytes and hands them to dispatch. dispatch lists system and direct printers,
 * resolves each saved default with printerFor, and routes each through printTo to DirectPrinting
 * or PrintingService, falling back to a single printer when none took the receipt. Failures are
 * caught and written to the diagnostic log; the exception is printTestPage, which lets them
 * propagate. For a cash sale the drawer is opened after the print attempt.
 */
#include "receipt/ReceiptPrinter.h"

#include "core/DiagnosticLog.h"
#include "core/Error.h"
#include "core/OrderVocabulary.h"
#include "core/Timings.h"
#include "data/PreferenceKeys.h"
#include "net/HttpClient.h"
#include "platform/DirectPrinting.h"
#include "net/ImageCache.h"
#include "platform/PrintingService.h"
#include "store/PreferencesStore.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <exception>
#include <optional>

namespace ReceiptPrinter {

namespace {

const QString kPrintError = QStringLiteral("خطأ في الطباعة: ");
const QString kListError = QStringLiteral("Error listing printers: ");
const QString kDirectError = QStringLiteral("Direct print error for ");
const QString kDefaultError = QStringLiteral("Default direct print error: ");
const QString kDrawerError = QStringLiteral("Cash drawer error: ");

// Case and surrounding blanks are ignored, so " Kitchen " matches "kitchen".
QString normalisedName(const QString &text)
{
    return text.trimmed().toLower();
}

// A failure surfaces as an exception from the awaited task, which the callers catch; the callback
// captures the bytes and returns them unchanged for any page layout requested.
QCoro::Task<> printTo(PrinterInfo printer, QByteArray pdf)
{
    if (printer.direct) {
        auto printing = DirectPrinting::printPdf(*printer.direct, std::move(pdf));
        co_await std::move(printing);
        co_return;
    }
    // The receipt keeps its own 80 mm page whatever format the service asks for.
    LayoutCallback layout = [pdf](const QPageLayout &) { return pdf; };
    auto printing = PrintingService::instance().directPrint(
        std::move(printer), kJobName, PrintingService::nominalFormat(), std::move(layout));
    co_await std::move(printing);
}

} // namespace

// Names are matched before addresses, so a saved text that equals one printer's name and another's
// address picks the first. With no match, the saved text is both the address and the name of a
// non-direct, non-default printer.
PrinterInfo printerFor(const QString &saved, const QList<PrinterInfo> &printers)
{
    const QString wanted = normalisedName(saved);
    for (const PrinterInfo &printer : printers) {
        if (normalisedName(printer.name) == wanted) {
            return printer;
        }
    }
    for (const PrinterInfo &printer : printers) {
        if (normalisedName(printer.url) == wanted) {
            return printer;
        }
    }
    return PrinterInfo{saved, saved, false, true};
}

QList<DirectPrinter> savedDirectPrinters()
{
    return DirectPrinters::fromJson(
        PreferencesStore::instance().get(PreferenceKeys::directPrinters));
}

// A direct printer is never marked as default, so dispatch's fallback picks one only when no
// remaining candidate is a default and it comes first in the list.
QList<PrinterInfo> listed(const QList<DirectPrinter> &printers)
{
    QList<PrinterInfo> infos;
    for (const DirectPrinter &printer : printers) {
        infos.append(PrinterInfo{.url = printer.address.trimmed(),
                                 .name = printer.name,
                                 .isDefault = false,
                                 .isAvailable = true,
                                 .direct = printer});
    }
    return infos;
}

// The system's printers, then the direct printers of the settings.
QCoro::Task<QList<PrinterInfo>> listedPrinters()
{
    // A failed system listing still leaves the direct printers in the result, so direct printing
    // works without the printing service.
    QList<PrinterInfo> printers;
    try {
        auto listing = PrintingService::instance().listPrinters();
        printers = co_await std::move(listing);
    } catch (const std::exception &error) {
        logDiagnostic(kListError, errorText(error));
    }
    printers.append(listed(savedDirectPrinters()));
    co_return printers;
}

QCoro::Task<bool> openCashDrawer()
{
    try {
        // Reading the settings is inside the try too, so any failure ends in false with a
        // diagnostic line.
        const std::optional<DirectPrinter> printer =
            DirectPrinters::drawerPrinter(savedDirectPrinters());
        if (!printer) {
            logDiagnostic(kDrawerError, QStringLiteral("no printer is set to open the drawer"));
            co_return false;
        }
        auto opening = DirectPrinting::openDrawer(*printer);
        co_await std::move(opening);
        co_return true;
    } catch (const std::exception &error) {
        logDiagnostic(kDrawerError, errorText(error));
    }
    co_return false;
}

// Unlike the sale path, nothing is caught here: a failure reaches the caller.
QCoro::Task<> printTestPage(DirectPrinter printer)
{
    const QByteArray pdf = ReceiptDocument::testPageBytes(
        printer.name, printer.address.trimmed(),
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    auto printing = DirectPrinting::printPdf(std::move(printer), pdf);
    co_await std::move(printing);
}

QCoro::Task<QImage> loadLogo(QString location, bool isUrl, std::chrono::milliseconds timeout)
{
    QByteArray bytes;
    try {
        // The "http" prefix test is case-sensitive and also covers "https".
        if (isUrl || location.startsWith(QLatin1String("http"))) {
            // A logo is a picture: bounded like the product pictures, also on a reprint, which
            // waits for it without a time-out.
            auto fetching = HttpClient::instance().get(QUrl(location), {}, timeout,
                                                       {ImageCache::kMaxPictureBytes});
            const HttpReply reply = co_await std::move(fetching);
            // A reply other than 200 leaves the bytes empty, which gives a null image.
            if (reply.status == 200) {
                bytes = reply.body;
            }
        } else if (QFileInfo(location).isFile()) {
            QFile file(location);
            if (file.open(QIODevice::ReadOnly)) {
                bytes = file.readAll();
            }
        }
    } catch (const std::exception &) {
        // A logo that cannot be had leaves the receipt without one; nobody is told.
    }
    // fromData gives a null image for bytes that do not decode.
    co_return bytes.isEmpty() ? QImage() : QImage::fromData(bytes);
}

QCoro::Task<ReceiptInputs> gatherInputs(QJsonObject order, QString baseUrl, QString cashierName,
                                        std::chrono::milliseconds logoTimeout)
{
    PreferencesStore &store = PreferencesStore::instance();
    ReceiptInputs inputs;
    inputs.storeName = store.get(PreferenceKeys::restaurantName);
    // An unset name prints as the literal "Store Name".
    if (inputs.storeName.isEmpty()) {
        inputs.storeName = QStringLiteral("Store Name");
    }
    inputs.storePhone = store.get(PreferenceKeys::restaurantPhone);
    const QString logo = store.get(PreferenceKeys::restaurantLogo);
    inputs.showQr = store.get(PreferenceKeys::showQr);
    const bool showLogo = store.get(PreferenceKeys::showLogo);
    const bool isLogoUrl = store.get(PreferenceKeys::isLogoUrl);

    // A base URL passed by the caller wins; otherwise the stored API address is used, or an empty
    // string when none is stored.
    if (baseUrl.isEmpty()) {
        baseUrl = store.get(PreferenceKeys::apiBaseUrl).value_or(QString());
    }
    inputs.qrText = ReceiptDocument::qrTextFor(baseUrl);
    inputs.paymentLabel = ReceiptDocument::paymentLabel(order);
    inputs.orderTypeText = ReceiptDocument::orderTypeText(order);
    inputs.fallbackCashier = cashierName;
    // The logo is fetched only when it is switched on and a location is set; otherwise inputs.logo
    // stays a null image.
    if (showLogo && !logo.isEmpty()) {
        auto loading = loadLogo(logo, isLogoUrl, logoTimeout);
        inputs.logo = co_await std::move(loading);
    }
    // The order is moved last because the label and order-type calls above read it.
    inputs.order = std::move(order);
    co_return inputs;
}

QCoro::Task<bool> dispatch(QByteArray pdf, QStringList defaultPrinters)
{
    auto listing = listedPrinters();
    const QList<PrinterInfo> printers = co_await std::move(listing);
    // With no listed printers at all, the saved defaults are not tried, not even by their raw
    // text.
    if (printers.isEmpty()) {
        co_return false;
    }

    bool printed = false;
    // A direct printer that failed is not asked again as the fallback: it would only wait out
    // its time-out a second time.
    QList<DirectPrinter> failedDirect;
    // Every saved default gets the receipt, and a success does not stop the loop; printed becomes
    // true if any of them took it.
    for (const QString &saved : std::as_const(defaultPrinters)) {
        const PrinterInfo printer = printerFor(saved, printers);
        try {
            auto printing = printTo(printer, pdf);
            co_await std::move(printing);
            printed = true;
        } catch (const std::exception &error) {
            logDiagnostic(kDirectError + saved + QStringLiteral(": "), errorText(error));
            if (printer.direct) {
                failedDirect.append(*printer.direct);
            }
        }
    }
    if (printed) {
        co_return true;
    }

    // Only failed direct printers are excluded; a system printer that just failed can be chosen
    // again as the fallback.
    QList<PrinterInfo> candidates = printers;
    candidates.removeIf([&](const PrinterInfo &printer) {
        return printer.direct && failedDirect.contains(*printer.direct);
    });
    if (candidates.isEmpty()) {
        co_return false;
    }
    // The first candidate marked as default, otherwise the first in the list, which means a system
    // printer whenever one remains.
    PrinterInfo fallback = candidates.first();
    for (const PrinterInfo &printer : std::as_const(candidates)) {
        if (printer.isDefault) {
            fallback = printer;
            break;
        }
    }
    try {
        auto printing = printTo(fallback, pdf);
        co_await std::move(printing);
        co_return true;
    } catch (const std::exception &error) {
        logDiagnostic(kDefaultError, errorText(error));
    }
    co_return false;
}

QCoro::Task<bool> printReceipt(QJsonObject order, QString baseUrl, QString cashierName)
{
    // The drawer opens for cash only, after the receipt, and whether or not a printer took it:
    // the cashier has the money in hand either way.
    const bool cash = order.value(QLatin1String("method")).toString() == OrderVocabulary::kCash;
    auto printing = printDocument(std::move(order), std::move(baseUrl), std::move(cashierName));
    const bool printed = co_await std::move(printing);
    // This check avoids the diagnostic line that openCashDrawer writes when no printer is set to
    // open the drawer; without a drawer printer, nothing is attempted.
    if (cash && DirectPrinters::drawerPrinter(savedDirectPrinters())) {
        auto opening = openCashDrawer();
        co_await std::move(opening);
    }
    co_return printed;
}

QCoro::Task<bool> printDocument(QJsonObject order, QString baseUrl, QString cashierName)
{
    QByteArray pdf;
    QStringList defaultPrinters;
    // Any failure while gathering inputs, laying out the PDF or reading the settings ends the
    // attempt with false before any printer is contacted.
    try {
        auto gathering = gatherInputs(std::move(order), std::move(baseUrl), std::move(cashierName),
                                      Timings::current().receiptLogo);
        const ReceiptInputs inputs = co_await std::move(gathering);
        pdf = ReceiptDocument::pdfBytes(inputs);
        defaultPrinters = PreferencesStore::instance().get(PreferenceKeys::defaultPrinters);
    } catch (const std::exception &error) {
        logDiagnostic(kPrintError, errorText(error));
        co_return false;
    }
    // dispatch runs outside the try; it catches listing and printing failures itself.
    auto dispatching = dispatch(std::move(pdf), std::move(defaultPrinters));
    co_return co_await std::move(dispatching);
}

} // namespace ReceiptPrinter
