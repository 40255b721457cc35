#pragma once

#include "core/JsonArrayText.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>

// The category id that selects every product.
inline const QString kAllCategories = QStringLiteral("all");

// The products of the catalogue as the sale screen needs them at 100,000 products: the list's
// UTF-8 text, kept once, and per product a small record (where its JSON text lies, its
// categories) plus hashes to find it by what a cashier types or a scanner sends. A product's
// QJsonObject is made from its own text only when someone asks for it (the grid's visible rows,
// a product put into the cart), so that the catalogue costs about its text and not one
// QJsonObject per product, and the text is read once, by a fast parser.
//
// The objects are exactly those Qt's parser makes of the same text: each is made by Qt from the
// product's own JSON text. A text that the fast parser refuses is read by Qt's parser, which
// decides, so the lists that are taken and refused are those of Qt's parser.
//
// A list is immutable and implicitly shared: copies are handles on the same data.
class ProductList
{
public:
    ProductList();

    // The objects of a JSON array text, in order, its other elements skipped. Throws
    // JsonFormatError (with Qt's message) when the text is not a JSON array.
    static ProductList parse(QByteArray arrayText);
    // The same list, read against the list of an earlier text of the catalogue: when the texts
    // hold the same products in the same order and what they are searched and filtered by is as
    // it was (some prices changed), only the changed products are read, and the rest is taken
    // over. An empty `previous` reads the text whole.
    static ProductList parse(QByteArray arrayText, const ProductList &previous);
    // The same list for objects at hand (tests, small lists).
    static ProductList fromObjects(const QList<QJsonObject> &objects);

    qsizetype size() const;
    qsizetype count() const { return size(); }
    bool isEmpty() const { return size() == 0; }

    // The product at a position, made from its text; an empty object outside the list.
    QJsonObject at(qsizetype position) const;
    QJsonObject value(qsizetype position) const { return at(position); }
    QJsonObject first() const { return at(0); }
    // The product's JSON text as it came.
    QByteArrayView textAt(qsizetype position) const;
    QList<QJsonObject> toList() const;

    // The position of the first product whose barcode, id, name or Arabic name (each in its
    // text form) equals the query exactly, or nothing. Constant time.
    std::optional<qsizetype> find(const QString &query) const;
    // The position of the first product whose `id` equals `id` as a JSON value (the number 5 is
    // not the text "5"), or nothing.
    std::optional<qsizetype> findById(const QJsonValue &id) const;
    // Every position for "all", else, in list order, the positions of products whose `cat_id` or
    // `category` is a text equal to the id.
    QList<qsizetype> inCategory(const QString &categoryId) const;

    // The same data: a copy, not an equal list made anew.
    bool isSharedWith(const ProductList &other) const { return d == other.d; }
    // The same search tables: one was read against the other, and they are searched alike.
    bool sharesSearchTablesWith(const ProductList &other) const;
    const void *constData() const { return d.get(); }
    // Same texts at the same positions.
    bool sameTexts(const ProductList &other) const;

    class const_iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = QJsonObject;
        using difference_type = qsizetype;
        using pointer = void;
        using reference = QJsonObject;

        const_iterator(const ProductList *list, qsizetype position)
            : m_list(list), m_position(position)
        {
        }
        QJsonObject operator*() const { return m_list->at(m_position); }
        const_iterator &operator++()
        {
            ++m_position;
            return *this;
        }
        bool operator==(const const_iterator &other) const
        {
            return m_position == other.m_position;
        }
        bool operator!=(const const_iterator &other) const { return !(*this == other); }

    private:
        const ProductList *m_list;
        qsizetype m_position;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    struct Data;

    // A hold on a list that does not keep it alive: the list that a changed catalogue is read
    // against, for as long as someone (the sale screen) still holds it.
    class Weak
    {
    public:
        std::optional<ProductList> lock() const;

    private:
        friend class ProductList;
        std::weak_ptr<const Data> d;
    };
    Weak weak() const;

private:
    explicit ProductList(std::shared_ptr<const Data> data);
    std::shared_ptr<const Data> d;
};

// The plain walk over a list of products that ProductList::find must agree with: the first whose
// barcode, id, name or Arabic name (each in its text form) equals the query.
std::optional<qsizetype> findByWalk(const QList<QJsonObject> &products, const QString &query);
