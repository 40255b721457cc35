// A products document read against the list of the one before it, as a refresh reads a changed
// catalogue: the input is the earlier text, a NUL byte, then the new text. Whatever the reading
// takes over from the earlier list, the list must be the one a whole reading of the new text
// gives, and a text a whole reading refuses must be refused.

#include "FuzzSupport.h"

#include "core/ProductList.h"

#include <QJsonObject>

namespace {

std::optional<ProductList> readWhole(const QByteArray &text, QString *refusal = nullptr)
{
    try {
        return ProductList::parse(text);
    } catch (const JsonFormatError &error) {
        if (refusal) {
            *refusal = error.message();
        }
        return std::nullopt;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const qsizetype split = input.indexOf('\0');
    if (split < 0) {
        return 0;
    }
    const ProductList previous = readWhole(input.left(split)).value_or(ProductList());
    const QByteArray text = input.mid(split + 1);
    QString refusal;
    const std::optional<ProductList> whole = readWhole(text, &refusal);
    try {
        const ProductList list = ProductList::parse(text, previous);
        FUZZ_CHECK(whole);
        FUZZ_CHECK(list.size() == whole->size());
        for (qsizetype i = 0; i < list.size(); ++i) {
            FUZZ_CHECK(list.textAt(i) == whole->textAt(i));
            const QJsonObject product = whole->at(i);
            const QJsonValue id = product.value(QLatin1String("id"));
            FUZZ_CHECK(list.findById(id) == whole->findById(id));
            for (const char *field : {"barcode", "name"}) {
                const QString value = product.value(QLatin1String(field)).toString();
                FUZZ_CHECK(list.find(value) == whole->find(value));
            }
            for (const char *field : {"cat_id", "category"}) {
                const QString category = product.value(QLatin1String(field)).toString();
                FUZZ_CHECK(list.inCategory(category) == whole->inCategory(category));
            }
        }
    } catch (const JsonFormatError &error) {
        FUZZ_CHECK(!whole);
        FUZZ_CHECK(error.message() == refusal);
    }
    return 0;
}
