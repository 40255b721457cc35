#pragma once

#include "core/ProductList.h"

#include <QAbstractListModel>
#include <QJsonObject>
#include <QList>
#include <QString>

class PosScreenState;

// The product grid's rows: the products of the selected category, in catalogue order. It reads
// the state's lists instead of copying records, and resets only when the state's catalogue
// version moves on, so a catalogue of 100,000 products costs no more than a handle per list.
class ProductGridModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role {
        ProductRole = Qt::UserRole + 1, // the whole record (QJsonObject)
        PriceBadgeRole,                 // the price as served followed by " د.ع"
        HasOptionsRole,                 // whether the options badge shows
        ImageUrlRole,                   // the picture address; empty when there is none
    };

    static const QString kCurrency; // " د.ع"

    explicit ProductGridModel(PosScreenState *state, QObject *parent = nullptr);

    // Takes the state's current rows when its catalogue version differs from the one shown.
    // True when the rows were replaced.
    bool sync();
    quint64 version() const { return m_version; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // The record behind a row; an empty object outside the rows.
    QJsonObject productAt(int row) const;

    // The badge text for a record: its `price` in text form, unchanged, or "0" when absent.
    static QString priceBadge(const QJsonObject &product);

private:
    PosScreenState *m_state;
    // Shared handles on the state's lists as they were at the last reset, not copies: the state
    // replaces its lists whole, so rows never shift under the view between a change and the
    // redraw that follows it.
    ProductList m_products;
    QList<qsizetype> m_positions;
    // The last row asked for: a painted cell asks for several roles of one row in a row, and
    // each product's object is made from its text.
    mutable int m_cachedRow = -1;
    mutable QJsonObject m_cachedProduct;
    quint64 m_version = 0;
    bool m_synced = false;
};
