#pragma once

#include "core/ProductList.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

// How the sale screen reads its catalogue from the store: only the lists whose stored text
// changed since it last read them, each parsed off the UI thread.

// The stored text that each catalogue list was last read from, by preferences key (absent when
// the key was absent). A list whose key still holds that very text is not read again.
using CatalogueSources = QHash<QString, std::optional<QByteArray>>;

// The catalogue lists read from the store, in stored order, with the products' search index and
// the positions that the category `filteredFor` shows. A list left empty (nothing) was not read
// because the store still holds the text it was last read from.
struct Catalogue
{
    std::optional<QList<QJsonObject>> categories;
    std::optional<ProductList> products;
    std::optional<QList<QJsonObject>> discounts;
    std::optional<QList<QJsonObject>> customers;
    QList<qsizetype> filtered;
    QString filteredFor;
    CatalogueSources sources;

    bool isEmpty() const { return !categories && !products && !discounts && !customers; }
};

enum class ReadOrder { CategoriesFirst, ProductsFirst };

// The cached lists whose stored text changed since `sources`, read one after the other in the
// order the caller names, with the browser's filter for `category` when the products changed.
// The product list comes with its search index, made while it was parsed on a worker. A list
// whose stored text cannot be decoded reads as empty, so the screen keeps working on what else
// it has; the operator learns of it from the log.
QCoro::Task<Catalogue> readCatalogue(ReadOrder order, QString category, CatalogueSources sources);
