// Costs of the data layer at catalogue scale: decoding the cached product list, committing a
// downloaded catalogue, the reload that every address read performs, and the queue's
// read-modify-write.
#include "Finish.h"
#include "GeneratedCatalogue.h"

#include "core/DiagnosticLog.h"
#include "core/JsonArrayText.h"
#include "core/Money.h"
#include "core/OrderRecord.h"
#include "data/DataService.h"
#include "store/PreferencesStore.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

void BM_DecodeCachedProducts(benchmark::State &state)
{
    const QByteArray products = generatedProducts(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(parseJsonArray(products));
    }
    state.counters["bytes"] = static_cast<double>(products.size());
}
BENCHMARK(BM_DecodeCachedProducts)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_StoreCatalogue(benchmark::State &state)
{
    QTemporaryDir dir;
    PreferencesStore store(dir.filePath(QStringLiteral("prefs.sqlite")));
    const QString products = QString::fromUtf8(generatedProducts(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        finish(store.setString(QStringLiteral("pos_prods"), products));
    }
}
BENCHMARK(BM_StoreCatalogue)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A refresh where one price moved: the stored catalogue is rewritten with one byte changed in
// its middle, back and forth. The CPU time is the whole process's, the store's worker included.
void BM_StoreCatalogueOneByteChanged(benchmark::State &state)
{
    QTemporaryDir dir;
    PreferencesStore store(dir.filePath(QStringLiteral("prefs.sqlite")));
    const QByteArray before = generatedProducts(static_cast<int>(state.range(0)));
    QByteArray after = before;
    qsizetype middle = after.size() / 2;
    while (after[middle] < '0' || after[middle] > '8') {
        ++middle;
    }
    after[middle] = char(after[middle] + 1);
    finish(store.setText(QStringLiteral("pos_prods"), before));
    bool changed = false;
    for (auto _ : state) {
        changed = !changed;
        finish(store.setText(QStringLiteral("pos_prods"), changed ? after : before));
    }
    state.counters["bytes"] = static_cast<double>(before.size());
}
BENCHMARK(BM_StoreCatalogueOneByteChanged)
    ->Arg(100000)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

void BM_ReloadUnchanged(benchmark::State &state)
{
    QTemporaryDir dir;
    PreferencesStore store(dir.filePath(QStringLiteral("prefs.sqlite")));
    finish(
        store.setString(QStringLiteral("pos_prods"), QString::fromUtf8(generatedProducts(100000))));
    for (auto _ : state) {
        finish(store.reload());
    }
}
BENCHMARK(BM_ReloadUnchanged)->Unit(benchmark::kMicrosecond);

void BM_QueueAppend(benchmark::State &state)
{
    QTemporaryDir dir;
    PreferencesStore::openInstanceAt(dir.filePath(QStringLiteral("prefs.sqlite")));
    const QByteArray queue = generatedQueue(static_cast<int>(state.range(0)));
    const OrderRecord order = *OrderRecord::fromJson(splitJsonArray(queue).constFirst());
    for (auto _ : state) {
        state.PauseTiming();
        finish(PreferencesStore::instance().setString(QStringLiteral("pending_orders"),
                                                      QString::fromUtf8(queue)));
        // No stored address: saveOrder queues at once, which is the append alone.
        state.ResumeTiming();
        finish(DataService::saveOrder(order));
    }
}
BENCHMARK(BM_QueueAppend)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_FormatPrice(benchmark::State &state)
{
    double value = 1234567.5;
    for (auto _ : state) {
        benchmark::DoNotOptimize(formatPrice(value));
        value += 1;
    }
}
BENCHMARK(BM_FormatPrice);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    setDiagnosticSink([](const QString &) {}); // the queue benchmark would log every append
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
