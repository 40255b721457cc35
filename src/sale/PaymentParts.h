#pragma once

#include "sale/Zoom.h"

#include <QAbstractListModel>
#include <QColor>
#include <QFont>
#include <QJsonObject>
#include <QLabel>
#include <QList>
#include <QStyledItemDelegate>

// The payment dialog's parts that are widgets or models of their own: the customers that match
// the typed name, and the amounts in large type.

// The matches as rows of a list view, so that hundreds of customers cost nothing to show: the
// name (display role), the debt line (user role) and the colour of that line (foreground role).
class CustomerMatchModel : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;

    void setMatches(const QList<QJsonObject> &matches);
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<QJsonObject> m_matches;
};

// A row of the match list: the name, and under it the previous debt in red or green.
class CustomerMatchDelegate : public QStyledItemDelegate
{
public:
    CustomerMatchDelegate(const Zoom &z, QObject *parent);

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

private:
    static constexpr int kPadding = 10;
    static constexpr int kLineGap = 4;
    QFont m_nameFont;
    QFont m_debtFont;
    int m_height = 0;
};

// An amount in large type on one line: a long typed amount shrinks the type instead of widening
// the dialog, whose size is fixed.
class AmountLabel : public QLabel
{
public:
    AmountLabel(const QFont &font, const QColor &color, Qt::Alignment alignment);

    void setColor(const QColor &color);
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QColor m_color;
};
