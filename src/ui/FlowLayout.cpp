/*
 * Places items in rows. arrange() first fills rows greedily using each item's size hint, then,
 * when told to apply, centres each row and centres each item within its row's height. setGeometry
 * applies the result, while heightForWidth runs it without moving anything to get the height. The
 * layout owns its items and deletes them when destroyed.
 */
#include "ui/FlowLayout.h"

#include <QWidget>

FlowLayout::FlowLayout(QWidget *parent, int horizontalSpacing, int verticalSpacing)
    : QLayout(parent), m_horizontalSpacing(horizontalSpacing), m_verticalSpacing(verticalSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    while (QLayoutItem *item = takeAt(0)) {
        delete item;
    }
}

void FlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size()) {
        return nullptr;
    }
    return m_items.takeAt(index);
}

QSize FlowLayout::sizeHint() const
{
    // Preferred and minimum size are both the largest minimum among the items, so a container can
    // shrink down to one item per row.
    return minimumSize();
}

QSize FlowLayout::minimumSize() const
{
    QSize size;
    for (const QLayoutItem *item : m_items) {
        size = size.expandedTo(item->minimumSize());
    }
    return size;
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect &rect, bool apply) const
{
    // Split into rows first, then place each row centred.
    QList<QList<QLayoutItem *>> rows;
    QList<int> rowWidths;
    QList<int> rowHeights;
    int used = 0;
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty()) {
            continue;
        }
        const int width = item->sizeHint().width();
        // The first item of a row goes in even when it is wider than the rect. Example: width 100,
        // spacing 10, widths 40, 40, 40: the second item fits at 90, but the third would need 140
        // and starts a new row.
        const bool fits = rows.isEmpty() || used + m_horizontalSpacing + width <= rect.width();
        if (rows.isEmpty() || !fits) {
            rows.append(QList<QLayoutItem *>());
            rowWidths.append(0);
            rowHeights.append(0);
            used = 0;
        }
        used += (rows.last().isEmpty() ? 0 : m_horizontalSpacing) + width;
        rows.last().append(item);
        rowWidths.last() = used;
        rowHeights.last() = qMax(rowHeights.last(), item->sizeHint().height());
    }

    const bool rightToLeft = parentWidget() && parentWidget()->layoutDirection() == Qt::RightToLeft;
    int y = rect.top();
    for (int r = 0; r < rows.size(); ++r) {
        if (apply) {
            // A row narrower than the rect is centred: a 90-wide row in 100 starts 5 in. A row
            // that is too wide starts at the left edge.
            int x = rect.left() + qMax(0, (rect.width() - rowWidths[r]) / 2);
            // Reading order: the first item of a row goes at the right in a right-to-left widget.
            QList<QLayoutItem *> ordered = rows[r];
            if (rightToLeft) {
                std::reverse(ordered.begin(), ordered.end());
            }
            for (QLayoutItem *item : ordered) {
                const QSize size = item->sizeHint();
                item->setGeometry(QRect(QPoint(x, y + (rowHeights[r] - size.height()) / 2), size));
                x += size.width() + m_horizontalSpacing;
            }
        }
        // Spacing is added only between rows, so the returned height is the rows' heights plus the
        // gaps.
        y += rowHeights[r] + (r + 1 < rows.size() ? m_verticalSpacing : 0);
    }
    return y - rect.top();
}
