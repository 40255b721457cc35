#include "core/CatalogueFilter.h"

namespace {

// Plain value equality: only a text can equal the selected id, which is always a text.
bool belongs(const QJsonValue &membership, const QString &categoryId)
{
    return membership.isString() && membership.toString() == categoryId;
}

} // namespace

QList<qsizetype> productsInCategory(const QList<QJsonObject> &products, const QString &categoryId)
{
    QList<qsizetype> positions;
    const bool all = categoryId == kAllCategories;
    positions.reserve(all ? products.size() : 0);
    for (qsizetype i = 0; i < products.size(); ++i) {
        const QJsonObject &product = products.at(i);
        if (all || belongs(product.value(QLatin1String("cat_id")), categoryId) ||
            belongs(product.value(QLatin1String("category")), categoryId)) {
            positions.append(i);
        }
    }
    return positions;
}
