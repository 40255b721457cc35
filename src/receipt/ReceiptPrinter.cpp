#include "receipt/ReceiptPrinter.h"

#include "core/DiagnosticLog.h"
#include "core/Error.h"
#include "core/Timings.h"
#include "data/PreferenceKeys.h"
#include "net/HttpClient.h"
#include "net/ImageCache.h"
#include "platform/PrintingService.h"
#include "store/PreferencesStore.h"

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

QString normalisedName(const QString &text)
{
    return text.trimmed().toLower();
}

QCoro::Task<> printTo(PrinterInfo printer, QByteArray pdf)
{
    // The receipt keeps its own 80 mm page whatever format the service asks for.
    LayoutCallback layout = [pdf](const QPageLayout &) { return pdf; };
    auto printing = PrintingService::instance().directPrint(
        std::move(printer), kJobName, PrintingService::nominalFormat(), std::move(layout));
    co_await std::move(printing);
}

} // namespace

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

QCoro::Task<QList<PrinterInfo>> listedPrinters()
{
    try {
        auto listing = PrintingService::instance().listPrinters();
        co_return co_await std::move(listing);
    } catch (const std::exception &error) {
        logDiagnostic(kListError, errorText(error));
    }
    co_return QList<PrinterInfo>{};
}

QCoro::Task<QImage> loadLogo(QString location, bool isUrl, std::chrono::milliseconds timeout)
{
    QByteArray bytes;
    try {
        if (isUrl || location.startsWith(QLatin1String("http"))) {
            // A logo is a picture: bounded like the product pictures, also on a reprint, which
            // waits for it without a time-out.
            auto fetching = HttpClient::instance().get(QUrl(location), {}, timeout,
                                                       {ImageCache::kMaxPictureBytes});
            const HttpReply reply = co_await std::move(fetching);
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
    co_return bytes.isEmpty() ? QImage() : QImage::fromData(bytes);
}

QCoro::Task<ReceiptInputs> gatherInputs(QJsonObject order, QString baseUrl, QString cashierName,
                                        std::chrono::milliseconds logoTimeout)
{
    PreferencesStore &store = PreferencesStore::instance();
    ReceiptInputs inputs;
    inputs.storeName = store.getString(PreferenceKeys::restaurantName).value_or(QString());
    if (inputs.storeName.isEmpty()) {
        inputs.storeName = QStringLiteral("Store Name");
    }
    inputs.storePhone = store.getString(PreferenceKeys::restaurantPhone).value_or(QString());
    const QString logo = store.getString(PreferenceKeys::restaurantLogo).value_or(QString());
    inputs.showQr = store.getBool(PreferenceKeys::showQr).value_or(true);
    const bool showLogo = store.getBool(PreferenceKeys::showLogo).value_or(true);
    const bool isLogoUrl = store.getBool(PreferenceKeys::isLogoUrl).value_or(true);

    if (baseUrl.isEmpty()) {
        baseUrl = store.getString(PreferenceKeys::apiBaseUrl).value_or(QString());
    }
    inputs.qrText = ReceiptDocument::qrTextFor(baseUrl);
    inputs.paymentLabel = ReceiptDocument::paymentLabel(order);
    inputs.orderTypeText = ReceiptDocument::orderTypeText(order);
    inputs.fallbackCashier = cashierName;
    if (showLogo && !logo.isEmpty()) {
        auto loading = loadLogo(logo, isLogoUrl, logoTimeout);
        inputs.logo = co_await std::move(loading);
    }
    inputs.order = std::move(order);
    co_return inputs;
}

QCoro::Task<bool> dispatch(QByteArray pdf, QStringList defaultPrinters)
{
    auto listing = listedPrinters();
    const QList<PrinterInfo> printers = co_await std::move(listing);
    if (printers.isEmpty()) {
        co_return false;
    }

    bool printed = false;
    for (const QString &saved : std::as_const(defaultPrinters)) {
        try {
            auto printing = printTo(printerFor(saved, printers), pdf);
            co_await std::move(printing);
            printed = true;
        } catch (const std::exception &error) {
            logDiagnostic(kDirectError + saved + QStringLiteral(": "), errorText(error));
        }
    }
    if (printed) {
        co_return true;
    }

    PrinterInfo fallback = printers.first();
    for (const PrinterInfo &printer : printers) {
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
    QByteArray pdf;
    QStringList defaultPrinters;
    try {
        auto gathering = gatherInputs(std::move(order), std::move(baseUrl), std::move(cashierName),
                                      Timings::current().receiptLogo);
        const ReceiptInputs inputs = co_await std::move(gathering);
        pdf = ReceiptDocument::pdfBytes(inputs);
        defaultPrinters = PreferencesStore::instance()
                              .getStringList(PreferenceKeys::defaultPrinters)
                              .value_or(QStringList());
    } catch (const std::exception &error) {
        logDiagnostic(kPrintError, errorText(error));
        co_return false;
    }
    auto dispatching = dispatch(std::move(pdf), std::move(defaultPrinters));
    co_return co_await std::move(dispatching);
}

} // namespace ReceiptPrinter
