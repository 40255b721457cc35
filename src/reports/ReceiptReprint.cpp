#include "reports/ReceiptReprint.h"

#include "core/OrderVocabulary.h"
#include "data/PreferenceKeys.h"
#include "platform/DirectPrinting.h"
#include "platform/PrintingService.h"
#include "receipt/ReceiptPrinter.h"
#include "store/PreferencesStore.h"

#include <QStringList>
#include <QWidget>

namespace ReceiptReprint {

QCoro::Task<ReceiptInputs> copyInputs(QJsonObject order, QString cashierName)
{
    auto gathering = ReceiptPrinter::gatherInputs(
        std::move(order), QString(), std::move(cashierName), std::chrono::milliseconds::zero());
    ReceiptInputs inputs = co_await std::move(gathering);
    // A copy shows no customer details and never derives its QR text from the server address.
    inputs.qrText = kReceiptPlaceholderQr;
    inputs.showCustomerRow = false;
    inputs.showDeliveryBlock = false;
    inputs.cashBoxMethods = QStringList{OrderVocabulary::kCash};
    inputs.closingLine = kCopyClosingLine;
    co_return inputs;
}

QCoro::Task<> printCopy(QJsonObject order, QString cashierName, QPointer<QWidget> dialogParent)
{
    auto gathering = copyInputs(std::move(order), std::move(cashierName));
    const ReceiptInputs inputs = co_await std::move(gathering);
    // Laid out once before any printer or dialog is involved, so a document that cannot be made
    // fails here; the printing service then gets it made afresh whenever it asks.
    (void)ReceiptDocument::pdfBytes(inputs);
    const LayoutCallback layout = [inputs](const QPageLayout &) {
        return ReceiptDocument::pdfBytes(inputs);
    };

    const QStringList printers = PreferencesStore::instance().get(PreferenceKeys::defaultPrinters);
    PrintingService &service = PrintingService::instance();
    if (printers.isEmpty()) {
        auto showing = service.printDialog(ReceiptPrinter::kJobName, layout, dialogParent.data());
        co_await std::move(showing);
        co_return;
    }
    // A saved name means the same printer as it does for the sale (the settings save a queue's
    // description, which is not the name the printing service addresses it by); a direct
    // printer is driven by the till itself.
    auto listing = ReceiptPrinter::listedPrinters();
    const QList<PrinterInfo> listed = co_await std::move(listing);
    for (const QString &name : printers) {
        const PrinterInfo printer = ReceiptPrinter::printerFor(name, listed);
        if (printer.direct) {
            auto printing =
                DirectPrinting::printPdf(*printer.direct, layout(PrintingService::nominalFormat()));
            co_await std::move(printing);
            continue;
        }
        auto printing = service.directPrint(printer, ReceiptPrinter::kJobName,
                                            PrintingService::nominalFormat(), layout);
        co_await std::move(printing);
    }
}

} // namespace ReceiptReprint
