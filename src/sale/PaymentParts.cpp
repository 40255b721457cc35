/*
 * Supplies the payment dialog's customer match list and its large amount labels.
 * CustomerMatchModel keeps its own list of matched customer objects and exposes each one through
 * three roles: name, debt line and that line's colour. CustomerMatchDelegate reads those roles to
 * paint two-line rows whose single height is computed once from its fonts. AmountLabel paints its
 * own text and shrinks the font for that paint whenever the text is wider than its contents.
 */
#include "sale/PaymentParts.h"

#include "core/PaymentEntry.h"
#include "core/Values.h"
#include "ui/Theme.h"

#include <QPainter>
#include <QStyle>

void CustomerMatchModel::setMatches(const QList<QJsonObject> &matches)
{
    // The reset brackets the swap, so attached views drop every row and query rowCount and data
    // again instead of reading indexes into the old list.
    beginResetModel();
    m_matches = matches;
    endResetModel();
}

int CustomerMatchModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: only the invisible root has rows, and any valid parent reports zero, so a
    // view never treats a customer as a tree node.
    return parent.isValid() ? 0 : int(m_matches.size());
}

QVariant CustomerMatchModel::data(const QModelIndex &index, int role) const
{
    // Rejects indexes past the end, such as an index a view still holds after setMatches shortened
    // the list.
    if (!index.isValid() || index.row() >= m_matches.size()) {
        return {};
    }
    const QJsonObject &customer = m_matches[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return textOrEmpty(customer.value(QLatin1String("name")));
    case Qt::UserRole:
        return previousDebtLine(customer);
    case Qt::ForegroundRole:
        // The delegate paints the debt line in this colour: danger when owesDebt holds, success
        // otherwise.
        return QVariant::fromValue(owesDebt(customer) ? Theme::danger : Theme::success);
    default:
        return {};
    }
}

CustomerMatchDelegate::CustomerMatchDelegate(const Zoom &z, QObject *parent)
    : QStyledItemDelegate(parent), m_nameFont(z.font(15, QFont::Bold)),
      m_debtFont(z.font(13, QFont::Medium))
{
    // Every row gets the same height, fixed when the delegate is built; with name and debt lines
    // of 20 and 17 pixels this is 20 + 4 + 17 + 2 × 10 = 61.
    m_height = QFontMetrics(m_nameFont).height() + kLineGap + QFontMetrics(m_debtFont).height() +
               2 * kPadding;
}

QSize CustomerMatchDelegate::sizeHint(const QStyleOptionViewItem &option,
                                      const QModelIndex &) const
{
    // The width follows the view and the index is ignored, so the view never measures rows one by
    // one.
    return {option.rect.width(), m_height};
}

void CustomerMatchDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                  const QModelIndex &index) const
{
    // Saved and restored so that pen, font and direction changes stay within this row.
    painter->save();
    const QRect row = option.rect;
    if (option.state & QStyle::State_MouseOver) {
        painter->fillRect(row, Theme::hoverBackground);
    }
    // Only rows above the last get the divider along their bottom edge.
    if (index.row() + 1 < index.model()->rowCount()) {
        painter->setPen(Theme::divider);
        painter->drawLine(row.left() + kPadding, row.bottom(), row.right() - kPadding,
                          row.bottom());
    }
    painter->setLayoutDirection(option.direction);
    // Mapped through the row's direction, so the leading side is the right one in a right-to-left
    // layout.
    const Qt::Alignment align =
        QStyle::visualAlignment(option.direction, Qt::AlignLeft | Qt::AlignVCenter);
    const QRect text = row.adjusted(16, kPadding, -16, -kPadding);
    const int nameHeight = QFontMetrics(m_nameFont).height();

    painter->setFont(m_nameFont);
    painter->setPen(Theme::textDark);
    const QString name = index.data(Qt::DisplayRole).toString();
    // The name is kept to one line and elided to the text width.
    painter->drawText(QRect(text.left(), text.top(), text.width(), nameHeight), align,
                      QFontMetrics(m_nameFont).elidedText(name, Qt::ElideRight, text.width()));

    painter->setFont(m_debtFont);
    painter->setPen(index.data(Qt::ForegroundRole).value<QColor>());
    // The debt line gets the height left under the name and the gap.
    painter->drawText(QRect(text.left(), text.top() + nameHeight + kLineGap, text.width(),
                            text.height() - nameHeight - kLineGap),
                      align, index.data(Qt::UserRole).toString());
    painter->restore();
}

AmountLabel::AmountLabel(const QFont &font, const QColor &color, Qt::Alignment alignment)
    : m_color(color)
{
    setFont(font);
    setAlignment(alignment);
    // Horizontal size is Ignored, so the layout does not use the text width when sizing the label.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void AmountLabel::setColor(const QColor &color)
{
    // Repaints only when the colour actually changes.
    if (color != m_color) {
        m_color = color;
        update();
    }
}

QSize AmountLabel::minimumSizeHint() const
{
    // Keeps QLabel's minimum height but gives zero minimum width, so no amount can set a minimum
    // width for the dialog.
    return {0, QLabel::minimumSizeHint().height()};
}

void AmountLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont shown = font();
    const QRect area = contentsRect();
    const int needed = QFontMetrics(shown).horizontalAdvance(text());
    // The pixel size scales by the ratio of room to need, with 8 as the floor: 48 × 200 / 300 = 32
    // for a 300-pixel text in a 200-pixel area. The needed > 0 test rules out a division by zero.
    if (needed > area.width() && needed > 0) {
        shown.setPixelSize(qMax(8, shown.pixelSize() * area.width() / needed));
    }
    painter.setFont(shown);
    painter.setPen(m_color);
    // Only this paint uses the shrunken copy of the font, and font() keeps the full size, so each
    // paint starts again from the full size.
    painter.drawText(area, int(QStyle::visualAlignment(layoutDirection(), alignment())), text());
}
