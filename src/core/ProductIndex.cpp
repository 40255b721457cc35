#include "core/ProductIndex.h"

#include "core/Values.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <array>

namespace {

// The four texts a product can be found by, in the order they are tested. Absent or null fields
// have no text and match nothing.
std::array<std::optional<QString>, 4> searchTexts(const QJsonObject &product)
{
    const QJsonValue translations = product.value(QLatin1String("translations"));
    return {textForm(product.value(QLatin1String("barcode"))),
            textForm(product.value(QLatin1String("id"))),
            textForm(product.value(QLatin1String("name"))),
            translations.isObject() ? textForm(translations.toObject().value(QLatin1String("ar")))
                                    : std::nullopt};
}

bool hasText(const QJsonObject &product, const QString &query)
{
    for (const std::optional<QString> &text : searchTexts(product)) {
        if (text && *text == query) {
            return true;
        }
    }
    return false;
}

size_t textHash(QStringView text)
{
    return qHash(text);
}

// Equal JSON values share a hash: texts by their characters, numbers by their value (5 and 5.0
// are the same number, and never the text "5"). Absent and null ids identify nothing.
std::optional<size_t> idHash(const QJsonValue &id)
{
    switch (id.type()) {
    case QJsonValue::String:
        return qHashMulti(0, 's', id.toString());
    case QJsonValue::Double: {
        const double number = id.toDouble();
        // +0 and -0 are equal values.
        return qHashMulti(0, 'n', number == 0.0 ? 0.0 : number);
    }
    case QJsonValue::Bool:
        return qHashMulti(0, 'b', id.toBool());
    case QJsonValue::Array:
        return qHashMulti(0, 'a', QJsonDocument(id.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return qHashMulti(0, 'o', QJsonDocument(id.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return std::nullopt;
}

bool sameId(const QJsonValue &a, const QJsonValue &b)
{
    if (a.type() != b.type() || a.isNull() || a.isUndefined()) {
        return false;
    }
    return a.isDouble() ? a.toDouble() == b.toDouble() : a == b;
}

// Keeps the first position only: products are walked in list order, so the stored position is
// the smallest one with that hash.
void insertFirst(QHash<size_t, qsizetype> &hash, size_t key, qsizetype position)
{
    if (!hash.contains(key)) {
        hash.insert(key, position);
    }
}

std::optional<qsizetype> lookup(const QHash<size_t, qsizetype> &hash, size_t key)
{
    const auto it = hash.constFind(key);
    if (it == hash.constEnd()) {
        return std::nullopt;
    }
    return it.value();
}

} // namespace

ProductIndex::ProductIndex(const QList<QJsonObject> &products) : m_products(products)
{
    m_byText.reserve(products.size() * 4);
    m_byId.reserve(products.size());
    for (qsizetype i = 0; i < products.size(); ++i) {
        const QJsonObject &product = products.at(i);
        for (const std::optional<QString> &text : searchTexts(product)) {
            if (text) {
                insertFirst(m_byText, textHash(*text), i);
            }
        }
        if (const std::optional<size_t> key = idHash(product.value(QLatin1String("id")))) {
            insertFirst(m_byId, *key, i);
        }
    }
}

ProductIndex::ProductIndex(const ProductIndex &built, const QList<QJsonObject> &products)
    : m_products(products), m_byText(built.m_byText), m_byId(built.m_byId)
{
}

bool ProductIndex::sameSearchFields(const QJsonObject &a, const QJsonObject &b)
{
    for (const QLatin1String field : {QLatin1String("barcode"), QLatin1String("id"),
                                      QLatin1String("name"), QLatin1String("translations")}) {
        if (a.value(field) != b.value(field)) {
            return false;
        }
    }
    return true;
}

std::optional<qsizetype> ProductIndex::find(const QString &query) const
{
    const std::optional<qsizetype> candidate = lookup(m_byText, textHash(query));
    if (!candidate) {
        return std::nullopt;
    }
    // The candidate is the first product with a text of that hash, so when it holds the query
    // itself it is the first product that does. Otherwise another text shares the hash.
    if (hasText(m_products.at(*candidate), query)) {
        return candidate;
    }
    return findLinear(m_products, query);
}

std::optional<qsizetype> ProductIndex::findById(const QJsonValue &id) const
{
    const std::optional<size_t> key = idHash(id);
    if (!key) {
        return std::nullopt;
    }
    const std::optional<qsizetype> candidate = lookup(m_byId, *key);
    if (!candidate) {
        return std::nullopt;
    }
    if (sameId(m_products.at(*candidate).value(QLatin1String("id")), id)) {
        return candidate;
    }
    for (qsizetype i = 0; i < m_products.size(); ++i) {
        if (sameId(m_products.at(i).value(QLatin1String("id")), id)) {
            return i;
        }
    }
    return std::nullopt;
}

std::optional<qsizetype> ProductIndex::findLinear(const QList<QJsonObject> &products,
                                                  const QString &query)
{
    for (qsizetype i = 0; i < products.size(); ++i) {
        if (hasText(products.at(i), query)) {
            return i;
        }
    }
    return std::nullopt;
}
