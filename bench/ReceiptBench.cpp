// What a receipt costs to lay out and write: the PDF bytes of a 40-line cash sale with a discount
// and the QR code, no logo; and what it costs to print it on a network ESC/POS printer. The fonts
// are registered before timing, as the running application has them from its start.
#include "Finish.h"
#include "receipt/ReceiptDocument.h"
#include "fonts/Fonts.h"

#ifdef POS_BENCH_ESCPOS
#include "AppSocketPrinter.h"
#include "platform/DirectPrinting.h"
#endif

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>

#include <benchmark/benchmark.h>

namespace {

ReceiptInputs fortyLineSale()
{
    QJsonArray items;
    double subTotal = 0;
    for (int i = 0; i < 40; ++i) {
        const int price = 750 + 250 * (i % 9);
        const int qty = 1 + i % 4;
        subTotal += price * qty;
        QJsonObject line{{QStringLiteral("name"), QStringLiteral("Item %1").arg(i)},
                         {QStringLiteral("price"), QString::number(price)},
                         {QStringLiteral("qty"), qty}};
        // Every third line has its options in parentheses, long enough to wrap.
        const QString arabic =
            i % 3 == 0 ? QStringLiteral("برجر دجاج مشوي %1 (جبنة إضافية، بدون بصل)").arg(i)
                       : QStringLiteral("عصير برتقال %1").arg(i);
        line.insert(QStringLiteral("translations"), QJsonObject{{QStringLiteral("ar"), arabic}});
        items.append(line);
    }
    ReceiptInputs inputs;
    inputs.order = QJsonObject{
        {QStringLiteral("id"), 1734567890123.0},
        {QStringLiteral("date"), QStringLiteral("2025-03-14T09:05:07.123456")},
        {QStringLiteral("orderType"), QStringLiteral("سفري")},
        {QStringLiteral("method"), QStringLiteral("Cash")},
        {QStringLiteral("cashier"), QStringLiteral("أحمد")},
        {QStringLiteral("customer_name"), QStringLiteral("علي حسن")},
        {QStringLiteral("items"), items},
        {QStringLiteral("subTotal"), subTotal},
        {QStringLiteral("discountAmount"), 1000},
        {QStringLiteral("total"), subTotal - 1000},
        {QStringLiteral("amountPaid"), subTotal},
        {QStringLiteral("change"), 1000},
    };
    inputs.storeName = QStringLiteral("مطعم الريف");
    inputs.storePhone = QStringLiteral("07701234567");
    inputs.qrText = QStringLiteral("http://192.168.1.10:8000/shop");
    inputs.paymentLabel = ReceiptDocument::paymentLabel(inputs.order);
    inputs.orderTypeText = ReceiptDocument::orderTypeText(inputs.order);
    inputs.fallbackCashier = QStringLiteral("مدير");
    return inputs;
}

void BM_ReceiptPdf(benchmark::State &state)
{
    const ReceiptInputs inputs = fortyLineSale();
    for (auto _ : state) {
        const QByteArray pdf = ReceiptDocument::pdfBytes(inputs);
        benchmark::DoNotOptimize(pdf);
        state.counters["bytes"] = double(pdf.size());
    }
}
BENCHMARK(BM_ReceiptPdf)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();

#ifdef POS_BENCH_ESCPOS
// The same receipt on a network ESC/POS printer on 127.0.0.1, from the PDF bytes to the last byte
// acknowledged by the printer: rendering at 576 dots, the dither, the raster job and the TCP send.
void BM_ReceiptToEscPosPrinter(benchmark::State &state)
{
    const QByteArray pdf = ReceiptDocument::pdfBytes(fortyLineSale());
    AppSocketPrinter printer;
    const DirectPrinter target{.name = QStringLiteral("Counter"),
                               .address = QStringLiteral("127.0.0.1:%1").arg(printer.port()),
                               .paperDots = DirectPrinter::kWideDots,
                               .cut = true,
                               .openDrawer = false};
    // The first render loads the document's fonts into the PDF engine, as the first receipt of a
    // running till does.
    finish(DirectPrinting::printPdf(target, pdf));
    for (auto _ : state) {
        finish(DirectPrinting::printPdf(target, pdf));
    }
    state.counters["job_bytes"] = double(DirectPrinting::receiptJob(pdf, target).size());
}
BENCHMARK(BM_ReceiptToEscPosPrinter)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly();
#endif

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    if (!Fonts::load()) {
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
