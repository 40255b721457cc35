#pragma once

#include "core/DirectPrinter.h"
#include "platform/PrintingService.h"
#include "receipt/ReceiptDocument.h"

#include <QByteArray>
#include <QImage>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <chrono>

// Prints receipts straight to the printers chosen in the settings, without a dialog.
namespace ReceiptPrinter {

inline const QString kJobName = QStringLiteral("Document");

// The receipt of a finished sale: gathers the inputs, builds the document once and sends the same
// bytes to the default printers in stored order, else to the system's default printer. For a
// cash payment the cash drawer opens afterwards. Never throws; every failure goes to the
// diagnostic log. True when a printer took the receipt.
QCoro::Task<bool> printReceipt(QJsonObject order, QString baseUrl, QString cashierName);
// The same receipt without the drawer.
QCoro::Task<bool> printDocument(QJsonObject order, QString baseUrl, QString cashierName);

// Sends the drawer pulse to the first direct printer whose drawer switch is on. Never throws;
// false, with a diagnostic line, when there is none or it failed.
QCoro::Task<bool> openCashDrawer();

// A short Arabic test page on a direct printer; throws PosError with the reason when the printer
// did not take it.
QCoro::Task<> printTestPage(DirectPrinter printer);

// The direct receipt printers stored in the settings, in their order.
QList<DirectPrinter> savedDirectPrinters();
// Direct printers as entries of a printer list, after the system's own.
QList<PrinterInfo> listed(const QList<DirectPrinter> &printers);

// The store's receipt settings, the QR text, the payment label and the logo for `order`. The logo
// download waits at most `logoTimeout` (zero: as long as it takes).
QCoro::Task<ReceiptInputs> gatherInputs(QJsonObject order, QString baseUrl, QString cashierName,
                                        std::chrono::milliseconds logoTimeout);

// The logo from an address (`isUrl`, or a location starting with "http") or a local file; a null
// image on any failure.
QCoro::Task<QImage> loadLogo(QString location, bool isUrl, std::chrono::milliseconds timeout);

// The listed printer that a saved name means: by display name, then by address (letter case and
// surrounding blanks aside); otherwise the saved text itself addresses it.
PrinterInfo printerFor(const QString &saved, const QList<PrinterInfo> &printers);

// The printers the printing service lists (none when it cannot list them; the failure goes to the
// diagnostic log), then the direct printers of the settings.
QCoro::Task<QList<PrinterInfo>> listedPrinters();

// Sends `pdf` to the saved default printers (matched against the listed printers, the direct ones
// included, by display name, then by address, else addressed by the saved text) one after the
// other; when none took it, to the system's default printer or the first listed one. True when a
// printer took it.
QCoro::Task<bool> dispatch(QByteArray pdf, QStringList defaultPrinters);

} // namespace ReceiptPrinter
