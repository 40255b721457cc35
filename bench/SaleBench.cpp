// Costs of ringing up at catalogue scale: a scan looked up through the index against the plain
// walk over the list it replaces, building the index when the list changes, and the filter of
// the product browser.
#include "GeneratedCatalogue.h"

#include "core/Cart.h"
#include "core/ProductList.h"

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
    const ProductList index = ProductList::fromObjects(products);
    const QString code = barcodeAt(products, state.range(1) != 0);
    Cart::Lines cart;
    for (auto _ : state) {
        const auto found = index.find(code.trimmed());
        Cart::add(cart, index.at(*found), 1);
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
        const auto found = findByWalk(products, code.trimmed());
        Cart::add(cart, products.at(*found), 1);
        benchmark::DoNotOptimize(cart);
    }
}
BENCHMARK(BM_ScanThroughLinearWalk)->ArgsProduct({{1000, 10000, 100000}, {0, 1}});

// The product list's parse from its text: the records, the search index and the categories.
void BM_ParseProductList(benchmark::State &state)
{
    const QList<QJsonObject> products = catalogue(int(state.range(0)));
    QJsonArray array;
    for (const QJsonObject &product : products) {
        array.append(product);
    }
    const QByteArray text = QJsonDocument(array).toJson(QJsonDocument::Compact);
    for (auto _ : state) {
        ProductList list = ProductList::parse(text);
        benchmark::DoNotOptimize(list);
    }
    state.counters["MB"] = double(text.size()) / 1e6;
}
BENCHMARK(BM_ParseProductList)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The same list as a PHP server's json_encode writes it by default: every "/" as "\/" and every
// letter outside ASCII as a \u escape, so that nearly every stretch of the text holds a backslash.
QByteArray escapedAsPhpDoes(const QByteArray &compact)
{
    const QString text = QString::fromUtf8(compact);
    QByteArray escaped;
    escaped.reserve(compact.size() * 2);
    for (const QChar c : text) {
        if (c == u'/') {
            escaped += "\\/";
        } else if (c.unicode() < 0x80) {
            escaped += char(c.unicode());
        } else {
            escaped += "\\u" + QByteArray::number(c.unicode(), 16).rightJustified(4, '0');
        }
    }
    return escaped;
}

void BM_ParseEscapedProductList(benchmark::State &state)
{
    const QList<QJsonObject> products = catalogue(int(state.range(0)));
    QJsonArray array;
    for (const QJsonObject &product : products) {
        array.append(product);
    }
    const QByteArray text = escapedAsPhpDoes(QJsonDocument(array).toJson(QJsonDocument::Compact));
    for (auto _ : state) {
        ProductList list = ProductList::parse(text);
        benchmark::DoNotOptimize(list);
    }
    state.counters["MB"] = double(text.size()) / 1e6;
}
BENCHMARK(BM_ParseEscapedProductList)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_FilterByCategory(benchmark::State &state)
{
    const ProductList products = ProductList::fromObjects(catalogue(int(state.range(0))));
    for (auto _ : state) {
        benchmark::DoNotOptimize(products.inCategory(QStringLiteral("3")));
    }
}
BENCHMARK(BM_FilterByCategory)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
