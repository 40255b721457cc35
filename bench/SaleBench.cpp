// Costs of ringing up at catalogue scale: a scan looked up through the index against the plain
// walk over the list it replaces, building the index when the list changes, and the filter of
// the product browser.
#include "GeneratedCatalogue.h"

#include "core/Cart.h"
#include "core/CatalogueFilter.h"
#include "core/ProductIndex.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

namespace {

QList<QJsonObject> catalogue(int count)
{
    QList<QJsonObject> products;
    for (const QJsonValue &value : QJsonDocument::fromJson(generatedProducts(count)).array()) {
        products.append(value.toObject());
    }
    return products;
}

// The barcode of the product in the middle (range 1 = 0) or at the end (range 1 = 1).
QString barcodeAt(const QList<QJsonObject> &products, bool atEnd)
{
    const QJsonObject &product = products.at(atEnd ? products.size() - 1 : products.size() / 2);
    return product.value(QLatin1String("barcode")).toString();
}

void BM_ScanThroughIndex(benchmark::State &state)
{
    const QList<QJsonObject> products = catalogue(int(state.range(0)));
    const ProductIndex index(products);
    const QString code = barcodeAt(products, state.range(1) != 0);
    Cart::Lines cart;
    for (auto _ : state) {
        const auto found = index.find(code.trimmed());
        Cart::add(cart, products.at(*found), 1);
        benchmark::DoNotOptimize(cart);
    }
}
BENCHMARK(BM_ScanThroughIndex)->ArgsProduct({{1000, 10000, 100000}, {0, 1}});

void BM_ScanThroughLinearWalk(benchmark::State &state)
{
    const QList<QJsonObject> products = catalogue(int(state.range(0)));
    const QString code = barcodeAt(products, state.range(1) != 0);
    Cart::Lines cart;
    for (auto _ : state) {
        const auto found = ProductIndex::findLinear(products, code.trimmed());
        Cart::add(cart, products.at(*found), 1);
        benchmark::DoNotOptimize(cart);
    }
}
BENCHMARK(BM_ScanThroughLinearWalk)->ArgsProduct({{1000, 10000, 100000}, {0, 1}});

void BM_BuildIndex(benchmark::State &state)
{
    const QList<QJsonObject> products = catalogue(int(state.range(0)));
    for (auto _ : state) {
        ProductIndex index(products);
        benchmark::DoNotOptimize(index);
    }
}
BENCHMARK(BM_BuildIndex)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_FilterByCategory(benchmark::State &state)
{
    const QList<QJsonObject> products = catalogue(int(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(productsInCategory(products, QStringLiteral("3")));
    }
}
BENCHMARK(BM_FilterByCategory)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
