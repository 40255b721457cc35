// Steps on the cart as the sale screen takes them, with products and options as the server
// sends them. The input is a JSON array of steps:
//   {"product": {...}, "qty": 2, "options": [...]}   add
//   {"update": 0, "delta": -1}                         change a line's quantity
//   {"remove": 0}                                      remove a line
//   {"reprice": {...}, "line": 0}                      price a line anew from a product

#include "FuzzSupport.h"

#include "core/Cart.h"
#include "core/Values.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>

#include <limits>

namespace {

// Quantities and indexes reach the cart as ints; any JSON number is brought into range first.
int intOf(const QJsonValue &value)
{
    const double number = value.toDouble();
    if (!(number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max())) {
        return 0;
    }
    return static_cast<int>(number);
}

void checkKeysDistinct(const Cart::Lines &lines)
{
    // Lines only ever come from add(), which merges equal keys, so no key appears twice.
    QSet<QString> keys;
    for (const QJsonObject &line : lines) {
        const QString key = line.value(QLatin1String("cart_key")).toString();
        FUZZ_CHECK(!keys.contains(key));
        keys.insert(key);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::optional<QJsonValue> input = jsonValueOf(data, size);
    if (!input || !input->isArray()) {
        return 0;
    }
    Cart::Lines lines;
    for (const QJsonValue &entry : input->toArray()) {
        const QJsonObject step = entry.toObject();
        if (step.contains(QLatin1String("product"))) {
            const QJsonObject product = step.value(QLatin1String("product")).toObject();
            const QJsonArray options = step.value(QLatin1String("options")).toArray();
            const int qty = intOf(step.value(QLatin1String("qty")));
            const QString key = Cart::cartKey(product, options);
            FUZZ_CHECK(
                key.startsWith(textOrEmpty(product.value(QLatin1String("id"))) + QLatin1Char('_')));
            Cart::add(lines, product, qty, options);
            bool found = false;
            for (const QJsonObject &line : std::as_const(lines)) {
                found = found || line.value(QLatin1String("cart_key")).toString() == key;
            }
            FUZZ_CHECK(found);
        } else if (step.contains(QLatin1String("update"))) {
            Cart::updateQty(lines, intOf(step.value(QLatin1String("update"))),
                            intOf(step.value(QLatin1String("delta"))));
        } else if (step.contains(QLatin1String("remove"))) {
            const qsizetype before = lines.size();
            const int index = intOf(step.value(QLatin1String("remove")));
            Cart::remove(lines, index);
            FUZZ_CHECK(lines.size() == ((index >= 0 && index < before) ? before - 1 : before));
        } else if (step.contains(QLatin1String("reprice"))) {
            const int index = intOf(step.value(QLatin1String("line")));
            if (index >= 0 && index < lines.size()) {
                Cart::repricedPrice(step.value(QLatin1String("reprice")).toObject(),
                                    lines.at(index));
            }
        }
        checkKeysDistinct(lines);
        for (const QJsonObject &line : std::as_const(lines)) {
            Cart::unitPriceOf(line);
            Cart::quantityOf(line);
        }
        Cart::subtotal(lines);
    }
    return 0;
}
