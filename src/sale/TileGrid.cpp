/*
 * Replaces QListView's per-row icon-mode layout with arithmetic on one Layout: the tile size from
 * the delegate's hint for row 0, the tiles per row that fit the viewport width, and the number of
 * tile rows. layout() is worked out afresh on each call from the model, delegate, spacing and
 * viewport width, so nothing is cached. tileRect() turns a row number into a viewport rectangle
 * and indexAt() turns a point back into a row; painting, scrolling, selection and keyboard moves
 * are built on these two. Only the vertical scroll bar moves; the horizontal one is held at zero.
 */
#include "sale/TileGrid.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

TileGrid::TileGrid(QWidget *parent) : QListView(parent)
{
    setViewMode(QListView::IconMode);
    setMovement(QListView::Static);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setUniformItemSizes(true);
}

TileGrid::Layout TileGrid::layout() const
{
    Layout layout;
    const QAbstractItemModel *items = model();
    // rows holds the model's item count here and becomes the number of tile rows further down;
    // with no items or no delegate the layout stays one column with an empty tile.
    layout.rows = items ? items->rowCount(rootIndex()) : 0;
    if (layout.rows == 0 || !itemDelegate()) {
        return layout;
    }
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    // Only row 0 is measured; every tile is taken to be this size.
    layout.tile = itemDelegate()->sizeHint(option, items->index(0, modelColumn(), rootIndex()));
    // A row starts `spacing` in, puts `spacing` after every tile and leaves the viewport's last
    // pixel free, as QListView's own layout does.
    const int step = layout.tile.width() + spacing();
    const int room = viewport()->width() - 1 - spacing();
    // Worked example: tile width 150, spacing 10, viewport 800 gives step 160 and room 800 - 1 -
    // 10 = 789, so 789 / 160 = 4 columns. A viewport narrower than one step still gets 1 column.
    layout.columns = step > 0 ? std::max(1, room / step) : 1;
    // Ceiling division: 10 products in 4 columns give (10 + 3) / 4 = 3 tile rows, the last one
    // holding 2.
    layout.rows = (layout.rows + layout.columns - 1) / layout.columns;
    return layout;
}

QRect TileGrid::tileRect(const Layout &layout, int row) const
{
    const int column = row % layout.columns;
    const int line = row / layout.columns;
    QRect rect(spacing() + column * (layout.tile.width() + spacing()),
               spacing() + line * (layout.tile.height() + spacing()) - verticalOffset(),
               layout.tile.width(), layout.tile.height());
    if (isRightToLeft()) {
        // Mirrored about the viewport: with width 800, left 10 and width 150 the tile moves to
        // 640, so column 0 stands at the right edge.
        rect.moveLeft(viewport()->width() - rect.left() - rect.width());
    }
    return rect;
}

int TileGrid::contentsHeight(const Layout &layout) const
{
    // Spacing above the first line and after each line; no rows gives 0 rather than a lone
    // spacing.
    return layout.rows == 0 ? 0 : spacing() + layout.rows * (layout.tile.height() + spacing());
}

QRect TileGrid::visualRect(const QModelIndex &index) const
{
    // Indexes from another parent, column or model get an empty rectangle, which makes scrollTo()
    // do nothing.
    if (!index.isValid() || index.parent() != rootIndex() || index.column() != modelColumn() ||
        index.model() != model()) {
        return {};
    }
    return tileRect(layout(), index.row());
}

QModelIndex TileGrid::indexAt(const QPoint &point) const
{
    const Layout grid = layout();
    if (grid.rows == 0) {
        return {};
    }
    // Undoes the mirroring of tileRect(): a pixel at x right to left is read as width - 1 - x,
    // which maps the mirrored tile exactly back onto its unmirrored span.
    const int x = isRightToLeft() ? viewport()->width() - 1 - point.x() : point.x();
    const int y = point.y() + verticalOffset();
    const int stepX = grid.tile.width() + spacing();
    const int stepY = grid.tile.height() + spacing();
    // Points in the leading spacing fall before the first tile; the step checks also keep the
    // divisions below from dividing by zero.
    if (x < spacing() || y < spacing() || stepX <= 0 || stepY <= 0) {
        return {};
    }
    const int column = (x - spacing()) / stepX;
    const int line = (y - spacing()) / stepY;
    // The gaps between tiles belong to no tile.
    if (column >= grid.columns || (x - spacing()) % stepX >= grid.tile.width() ||
        (y - spacing()) % stepY >= grid.tile.height()) {
        return {};
    }
    // Worked out in 64 bits so line times columns cannot overflow before the comparison; the last
    // line may be partly filled, hence the check against the count.
    const qint64 row = qint64(line) * grid.columns + column;
    if (row >= model()->rowCount(rootIndex())) {
        return {};
    }
    return model()->index(int(row), modelColumn(), rootIndex());
}

void TileGrid::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    const QRect rect = visualRect(index);
    if (!rect.isValid()) {
        return;
    }
    QScrollBar *bar = verticalScrollBar();
    const QRect area = viewport()->rect();
    // The tile comes into view with the gaps above and below it.
    const int top = rect.top() + verticalOffset() - spacing();
    const int toBottom = rect.bottom() + verticalOffset() + spacing() + 1 - area.height();
    switch (hint) {
    case PositionAtTop:
        bar->setValue(top);
        break;
    case PositionAtBottom:
        bar->setValue(toBottom);
        break;
    case PositionAtCenter:
        bar->setValue(rect.top() + verticalOffset() - (area.height() - rect.height()) / 2);
        break;
    case EnsureVisible:
        // The bar only moves when the tile sticks out, upward to show its top or downward to show
        // its bottom; setValue clamps to the range set in updateGeometries(), so the first and
        // last lines never scroll past the content.
        if (rect.top() < area.top()) {
            bar->setValue(top);
        } else if (rect.bottom() > area.bottom()) {
            bar->setValue(toBottom);
        }
        break;
    }
}

void TileGrid::doItemsLayout()
{
    // Nothing to place one by one: the view's own layout of each row is left out.
    QAbstractItemView::doItemsLayout();
}

void TileGrid::updateGeometries()
{
    // Worked example: 13 tile rows 100 high with spacing 10 give a height of 10 + 13 * 110 = 1440;
    // a 600 pixel viewport gets range 0 to 840 with a page step of 600.
    QAbstractItemView::updateGeometries();
    const int height = contentsHeight(layout());
    QScrollBar *bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    bar->setRange(0, std::max(0, height - viewport()->height()));
    // A range of 0 to 0 keeps the grid from scrolling sideways, in line with horizontalOffset()
    // returning 0.
    horizontalScrollBar()->setRange(0, 0);
}

void TileGrid::resizeEvent(QResizeEvent *event)
{
    // A resize changes the tiles per row at once; there is no per-row layout to delay.
    QAbstractItemView::resizeEvent(event);
    // The scroll range depends on the tiles per row, which a width change alters, so it is reset
    // here at once.
    updateGeometries();
}

void TileGrid::scrollContentsBy(int dx, int dy)
{
    // Moves the viewport's pixels instead of repainting all of it; the horizontal delta is flipped
    // right to left to match the mirrored tiles.
    viewport()->scroll(isRightToLeft() ? -dx : dx, dy);
}

int TileGrid::horizontalOffset() const
{
    return 0;
}

int TileGrid::verticalOffset() const
{
    // The scroll bar's value is the only offset; tileRect() subtracts it and indexAt() adds it
    // back.
    return verticalScrollBar()->value();
}

QModelIndex TileGrid::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers)
{
    const QAbstractItemModel *items = model();
    const int count = items ? items->rowCount(rootIndex()) : 0;
    if (count == 0) {
        return {};
    }
    const Layout grid = layout();
    // With no current index, moves count from row 0.
    const int current = currentIndex().isValid() ? currentIndex().row() : 0;
    // A page is the lines of tile height that fit the viewport, at least one, times the columns: a
    // 600 pixel viewport with tiles 100 high and 4 columns pages by 24 rows.
    const int page =
        std::max(1, viewport()->height() / std::max(1, grid.tile.height())) * grid.columns;
    int next = current;
    switch (cursorAction) {
    case MoveLeft:
        // Left and right swap right to left, since column 0 then stands at the right; these steps
        // run on through line ends because rows are consecutive.
        next = current + (isRightToLeft() ? 1 : -1);
        break;
    case MoveRight:
        next = current + (isRightToLeft() ? -1 : 1);
        break;
    case MoveUp:
        next = current - grid.columns;
        break;
    case MoveDown:
        next = current + grid.columns;
        break;
    case MovePageUp:
        next = current - page;
        break;
    case MovePageDown:
        next = current + page;
        break;
    case MoveHome:
        next = 0;
        break;
    case MoveEnd:
        next = count - 1;
        break;
    case MoveNext:
        next = current + 1;
        break;
    case MovePrevious:
        next = current - 1;
        break;
    }
    // Clamped into the rows: moving up from row 2 with 4 columns gives -2, which lands on row 0
    // instead of nowhere.
    return items->index(std::clamp(next, 0, count - 1), modelColumn(), rootIndex());
}

void TileGrid::setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command)
{
    if (!selectionModel()) {
        return;
    }
    // The tiles a press or a drag touches: the rows under the rectangle's corners and between.
    const QModelIndex first = indexAt(rect.topLeft());
    const QModelIndex last = indexAt(rect.bottomRight());
    QItemSelection selection;
    if (first.isValid() && last.isValid()) {
        selection.select(
            model()->index(std::min(first.row(), last.row()), modelColumn(), rootIndex()),
            model()->index(std::max(first.row(), last.row()), modelColumn(), rootIndex()));
    } else if (first.isValid() || last.isValid()) {
        const QModelIndex one = first.isValid() ? first : last;
        selection.select(one, one);
    }
    selectionModel()->select(selection, command);
}

QRegion TileGrid::visualRegionForSelection(const QItemSelection &selection) const
{
    QRegion region;
    const QRect visible = viewport()->rect();
    const Layout grid = layout();
    // Ranges under other parents are skipped; each row of a kept range is tested against the
    // viewport and only visible tiles join the region.
    for (const QItemSelectionRange &range : selection) {
        if (range.parent() != rootIndex()) {
            continue;
        }
        for (int row = range.top(); row <= range.bottom(); ++row) {
            const QRect rect = tileRect(grid, row);
            if (rect.intersects(visible)) {
                region += rect;
            }
        }
    }
    return region;
}

QSize TileGrid::viewportSizeHint() const
{
    const Layout grid = layout();
    // As wide as the columns that fit now, plus the leading spacing, and as tall as all the tile
    // rows.
    return QSize(spacing() + grid.columns * (grid.tile.width() + spacing()), contentsHeight(grid));
}

void TileGrid::paintEvent(QPaintEvent *event)
{
    const Layout grid = layout();
    // Nothing to paint, and the line step below needs a real tile height.
    if (grid.rows == 0 || grid.tile.isEmpty()) {
        return;
    }
    // The rows of tiles the damaged area crosses, and in them every tile.
    const QRect damaged = event->rect();
    const int stepY = grid.tile.height() + spacing();
    // Worked example: damaged top 0, offset 250, spacing 10, step 110 gives first line (0 + 250 -
    // 10) / 110 = 2; damaged bottom 599 gives (599 + 250 - 10) / 110 = 7, clamped to the last tile
    // row.
    const int firstLine = std::max(0, (damaged.top() + verticalOffset() - spacing()) / stepY);
    const int lastLine =
        std::min(grid.rows - 1, (damaged.bottom() + verticalOffset() - spacing()) / stepY);
    const int count = model()->rowCount(rootIndex());

    QStyleOptionViewItem option;
    initViewItemOption(&option);
    // The base state is kept so each tile starts from it and one tile's selected flag is not
    // carried to the next.
    const QStyle::State state = option.state;
    const QItemSelectionModel *selections = selectionModel();
    QPainter painter(viewport());
    for (int line = firstLine; line <= lastLine; ++line) {
        for (int column = 0; column < grid.columns; ++column) {
            const int row = line * grid.columns + column;
            // The last line may be partly filled.
            if (row >= count) {
                break;
            }
            option.rect = tileRect(grid, row);
            if (!option.rect.intersects(damaged)) {
                continue;
            }
            const QModelIndex index = model()->index(row, modelColumn(), rootIndex());
            option.state = state;
            if (selections && selections->isSelected(index)) {
                option.state |= QStyle::State_Selected;
            }
            // itemDelegateForIndex() honours a delegate set for a row or column ahead of the
            // view's own.
            itemDelegateForIndex(index)->paint(&painter, option, index);
        }
    }
}
