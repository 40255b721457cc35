// Search over a catalogue as the server sends it. The input is a JSON object
// {"products": [...], "query": "...", "id": <any>, "category": "..."}; the indexed search must
// give the same product as the plain walk over the list.

#include "FuzzSupport.h"

#include "core/ProductList.h"
#include "core/Values.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

// The first product whose id equals `id` as a JSON value (numbers by value), walked in order.
std::optional<qsizetype> firstWithId(const QList<QJsonObject> &products, const QJsonValue &id)
{
    if (id.isNull() || id.isUndefined()) {
        return std::nullopt;
    }
    for (qsizetype i = 0; i < products.size(); ++i) {
        const QJsonValue own = products.at(i).value(QLatin1String("id"));
        if (own.type() != id.type()) {
            continue;
        }
        if (id.isDouble() ? own.toDouble() == id.toDouble() : own == id) {
            return i;
        }
    }
    return std::nullopt;
}

void checkQuery(const ProductList &index, const QList<QJsonObject> &products, const QString &query)
{
    FUZZ_CHECK(index.find(query) == findByWalk(products, query));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::optional<QJsonValue> input = jsonValueOf(data, size);
    if (!input || !input->isObject()) {
        return 0;
    }
    const QJsonObject request = input->toObject();
    const QJsonArray document = request.value(QLatin1String("products")).toArray();
    QList<QJsonObject> products;
    for (const QJsonValue &entry : document) {
        // The sale screen keeps only the objects of the products document.
        if (entry.isObject()) {
            products.append(entry.toObject());
        }
    }
    // The list as the sale screen reads it from the document's text.
    const ProductList index = ProductList::parse(QJsonDocument(document).toJson());
    FUZZ_CHECK(index.toList() == products);

    checkQuery(index, products, textOrEmpty(request.value(QLatin1String("query"))));
    // Every text of every product is a query a scanner could send.
    for (const QJsonObject &product : std::as_const(products)) {
        for (const char *field : {"barcode", "id", "name"}) {
            if (const auto text = textForm(product.value(QLatin1String(field)))) {
                checkQuery(index, products, *text);
            }
        }
        const QJsonValue id = product.value(QLatin1String("id"));
        FUZZ_CHECK(index.findById(id) == firstWithId(products, id));
    }
    const QJsonValue id = request.value(QLatin1String("id"));
    FUZZ_CHECK(index.findById(id) == firstWithId(products, id));

    const QString category = textOrEmpty(request.value(QLatin1String("category")));
    const QList<qsizetype> shown = index.inCategory(category);
    for (qsizetype i = 0; i < shown.size(); ++i) {
        FUZZ_CHECK(shown.at(i) >= 0 && shown.at(i) < products.size());
        FUZZ_CHECK(i == 0 || shown.at(i - 1) < shown.at(i));
    }
    if (category == kAllCategories) {
        FUZZ_CHECK(shown.size() == products.size());
    } else {
        QList<qsizetype> members;
        for (qsizetype i = 0; i < products.size(); ++i) {
            for (const char *field : {"cat_id", "category"}) {
                const QJsonValue value = products.at(i).value(QLatin1String(field));
                if (value.isString() && value.toString() == category) {
                    members.append(i);
                    break;
                }
            }
        }
        FUZZ_CHECK(shown == members);
    }
    return 0;
}
