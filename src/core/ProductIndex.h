#pragma once

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

// Finds products by what a cashier types or a scanner sends. The answer is the first product in
// list order whose barcode, id, name or Arabic name (each in its text form) equals the query
// exactly. The index answers in constant time and gives the same position as the walk.
//
// It keeps only a hash of every text and the list itself (shared, not copied): four strings per
// product would cost tens of megabytes and most of the build time at catalogue scale. A hit is
// confirmed against the product; two texts that share a hash fall back to the walk.
class ProductIndex
{
public:
    ProductIndex() = default;
    explicit ProductIndex(const QList<QJsonObject> &products);
    // The index of `products`, a list of as many products whose barcodes, ids, names and Arabic
    // names are, position by position, those of the list `built` was made from (a refresh that
    // moved prices only): its hashes are taken over instead of computed again.
    ProductIndex(const ProductIndex &built, const QList<QJsonObject> &products);

    // Whether the two products are found by the same texts and id, so that an index of a list
    // holding one holds for the other in its place.
    static bool sameSearchFields(const QJsonObject &a, const QJsonObject &b);

    // The position of the first matching product, or nothing.
    std::optional<qsizetype> find(const QString &query) const;

    // The position of the first product whose `id` equals `id` as a JSON value (the number 5 is
    // not the text "5"), or nothing.
    std::optional<qsizetype> findById(const QJsonValue &id) const;

    // The plain walk over the list that find() must agree with.
    static std::optional<qsizetype> findLinear(const QList<QJsonObject> &products,
                                               const QString &query);

private:
    QList<QJsonObject> m_products;
    // Hash of a text or id -> the smallest position holding something with that hash.
    QHash<size_t, qsizetype> m_byText;
    QHash<size_t, qsizetype> m_byId;
};
