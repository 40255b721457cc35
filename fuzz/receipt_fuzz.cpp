// An arbitrary order JSON object (as the checkout records it, or as the server returns it for a
// reprint) laid out as the receipt PDF. The settings come from the fixed inputs below; the
// input's length picks the reprint variant and whether the QR code is drawn, so both layouts
// are reached from any order.

#include "FuzzSupport.h"

#include "receipt/ReceiptDocument.h"
#include "fonts/Fonts.h"

#include <QGuiApplication>
#include <QJsonObject>

// Fontconfig keeps its caches until the process ends; that is not a leak of the receipt's.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // The receipt needs a GUI application for fonts and painting; no display is involved.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: at exit Qt's own globals go first, and the application's destructor would
    // reach into them.
    static auto *app = new QGuiApplication(*argc, *argv);
    Q_UNUSED(app);
    if (!Fonts::load()) {
        std::fprintf(stderr, "The Tajawal fonts did not load\n");
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::optional<QJsonValue> value = jsonValueOf(data, size);
    if (!value || !value->isObject()) {
        return 0;
    }
    ReceiptInputs inputs;
    inputs.order = value->toObject();
    inputs.storeName = QStringLiteral("مطعم السلام");
    inputs.storePhone = QStringLiteral("07701234567");
    inputs.qrText = ReceiptDocument::qrTextFor(QStringLiteral("http://127.0.0.1:8080/admin/api/"));
    inputs.paymentLabel = ReceiptDocument::paymentLabel(inputs.order);
    inputs.orderTypeText = ReceiptDocument::orderTypeText(inputs.order);
    inputs.fallbackCashier = QStringLiteral("كاشير");
    inputs.showQr = (size & 1) == 0;
    if ((size & 2) != 0) {
        // The reprint from the reports.
        inputs.showCustomerRow = false;
        inputs.showDeliveryBlock = false;
        inputs.cashBoxMethods = QStringList{QStringLiteral("Cash")};
        inputs.closingLine = QStringLiteral("نسخة");
    }

    const QByteArray pdf = ReceiptDocument::pdfBytes(inputs);
    FUZZ_CHECK(pdf.startsWith("%PDF-"));
    FUZZ_CHECK(pdf.trimmed().endsWith("%%EOF"));
    return 0;
}
