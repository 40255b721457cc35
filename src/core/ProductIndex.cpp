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

// One key per JSON value so that equal values share it: texts by their characters, numbers by
// their value (5 and 5.0 are the same number, and never the text "5"). Absent and null ids
// identify nothing and have no key.
std::optional<QString> idKey(const QJsonValue &id)
{
    switch (id.type()) {
    case QJsonValue::String:
        return QLatin1Char('s') + id.toString();
    case QJsonValue::Double: {
        const double number = id.toDouble();
        // +0 and -0 are equal values.
        return QLatin1Char('n') + QString::number(number == 0.0 ? 0.0 : number, 'g', 17);
    }
    case QJsonValue::Bool:
        return id.toBool() ? QStringLiteral("b1") : QStringLiteral("b0");
    case QJsonValue::Array:
        return QLatin1Char('a') +
               QString::fromUtf8(QJsonDocument(id.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QLatin1Char('o') +
               QString::fromUtf8(QJsonDocument(id.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return std::nullopt;
}

// Keeps the first position only: products are walked in list order, so the stored position is
// the smallest one with that text.
void insertFirst(QHash<QString, qsizetype> &hash, const QString &key, qsizetype position)
{
    if (!hash.contains(key)) {
        hash.insert(key, position);
    }
}

std::optional<qsizetype> lookup(const QHash<QString, qsizetype> &hash, const QString &key)
{
    const auto it = hash.constFind(key);
    if (it == hash.constEnd()) {
        return std::nullopt;
    }
    return it.value();
}

} // namespace

ProductIndex::ProductIndex(const QList<QJsonObject> &products)
{
    m_byText.reserve(products.size() * 4);
    m_byId.reserve(products.size());
    for (qsizetype i = 0; i < products.size(); ++i) {
        const QJsonObject &product = products.at(i);
        for (const std::optional<QString> &text : searchTexts(product)) {
            if (text) {
                insertFirst(m_byText, *text, i);
            }
        }
        if (const std::optional<QString> key = idKey(product.value(QLatin1String("id")))) {
            insertFirst(m_byId, *key, i);
        }
    }
}

std::optional<qsizetype> ProductIndex::find(const QString &query) const
{
    return lookup(m_byText, query);
}

std::optional<qsizetype> ProductIndex::findById(const QJsonValue &id) const
{
    const std::optional<QString> key = idKey(id);
    return key ? lookup(m_byId, *key) : std::nullopt;
}

std::optional<qsizetype> ProductIndex::findLinear(const QList<QJsonObject> &products,
                                                  const QString &query)
{
    for (qsizetype i = 0; i < products.size(); ++i) {
        for (const std::optional<QString> &text : searchTexts(products.at(i))) {
            if (text && *text == query) {
                return i;
            }
        }
    }
    return std::nullopt;
}
