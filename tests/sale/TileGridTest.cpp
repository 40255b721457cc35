/*
 * Checks that TileGrid places, scrolls and hit-tests tiles exactly as a plain QListView in icon
 * mode does. Both views are set up alike by setUp, sharing one model and one fixed-size delegate,
 * and are compared at three scroll positions on the scroll range, on sampled visualRects, and on
 * indexAt over a grid of points. Finally scrollTo must bring a far tile, a middle one and the
 * first one wholly into view.
 */
#include "sale/TileGrid.h"

#include <QApplication>
#include <QScrollBar>
#include <QStringListModel>
#include <QStyledItemDelegate>

#include <gtest/gtest.h>

namespace {

// A delegate that gives every item the same size, so both views lay out identical tiles.
class FixedTiles : public QStyledItemDelegate
{
public:
    explicit FixedTiles(QSize tile) : m_tile(tile) {}
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        return m_tile;
    }

private:
    QSize m_tile;
};

// Views as the product browser sets them up, in icon mode both.
void setUp(QListView &view, QAbstractItemModel &model, QStyledItemDelegate &delegate,
           Qt::LayoutDirection direction, int spacing, QSize size)
{
    view.setLayoutDirection(direction);
    view.setViewMode(QListView::IconMode);
    view.setMovement(QListView::Static);
    view.setFlow(QListView::LeftToRight);
    view.setWrapping(true);
    view.setResizeMode(QListView::Adjust);
    view.setUniformItemSizes(true);
    view.setSpacing(spacing);
    view.setFrameShape(QFrame::NoFrame);
    view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    view.setModel(&model);
    view.setItemDelegate(&delegate);
    view.resize(size);
    view.show();
    // QListView lays its rows out once the event loop turns.
    QApplication::sendPostedEvents();
    QApplication::processEvents();
    // Forces the layout now, so the comparisons below read final positions.
    view.doItemsLayout();
}

// Rows is the number of model items, not of grid rows.
struct GridCase
{
    const char *name;
    Qt::LayoutDirection direction;
    QSize tile;
    int spacing;
    int width;
    int rows;
};

void PrintTo(const GridCase &c, std::ostream *os)
{
    *os << c.name;
}

class TileGridTest : public ::testing::TestWithParam<GridCase>
{
};

// The grid puts every tile where QListView puts it, scrolls over the same height and finds the
// same tile under a point, without laying out each row.
TEST_P(TileGridTest, placesTilesWhereTheIconListViewDoes)
{
    const GridCase &c = GetParam();
    QStringList rows;
    for (int i = 0; i < c.rows; ++i) {
        rows.append(QString::number(i));
    }
    QStringListModel model(rows);
    FixedTiles delegate(c.tile);
    QListView reference;
    TileGrid grid;
    setUp(reference, model, delegate, c.direction, c.spacing, QSize(c.width, 500));
    setUp(grid, model, delegate, c.direction, c.spacing, QSize(c.width, 500));
    // Equal viewports ensure that any difference below comes from the layout, not from the widget
    // sizes.
    ASSERT_EQ(grid.viewport()->size(), reference.viewport()->size());

    // 0, 1 and 377 cover the top, a one-pixel offset and an arbitrary position between tile edges.
    for (const int scroll : {0, 1, 377}) {
        reference.verticalScrollBar()->setValue(scroll);
        grid.verticalScrollBar()->setValue(scroll);
        ASSERT_EQ(grid.verticalScrollBar()->maximum(), reference.verticalScrollBar()->maximum());
        ASSERT_EQ(grid.verticalScrollBar()->value(), reference.verticalScrollBar()->value());
        // Samples the first eight rows, the middle and the last two; rows beyond a small model are
        // skipped.
        for (const int row : {0, 1, 2, 3, 4, 5, 6, 7, c.rows / 2, c.rows - 2, c.rows - 1}) {
            if (row < 0 || row >= c.rows) {
                continue;
            }
            const QModelIndex index = model.index(row);
            ASSERT_EQ(grid.visualRect(index), reference.visualRect(index))
                << "row " << row << " scrolled " << scroll;
        }
        // Probes a point every 5 pixels across and every 7 down, which covers both the tiles and
        // the gaps between them.
        for (int y = 0; y < 500; y += 7) {
            for (int x = 0; x < grid.viewport()->width(); x += 5) {
                ASSERT_EQ(grid.indexAt(QPoint(x, y)), reference.indexAt(QPoint(x, y)))
                    << x << "," << y << " scrolled " << scroll;
            }
        }
    }

    // A tile scrolled to, far down or back up, is wholly in view.
    for (const int row : {c.rows - 1, c.rows / 2, 0}) {
        const QModelIndex index = model.index(row);
        grid.scrollTo(index);
        const QRect rect = grid.visualRect(index);
        EXPECT_GE(rect.top(), 0) << "row " << row;
        EXPECT_LE(rect.bottom(), grid.viewport()->height() - 1) << "row " << row;
        EXPECT_EQ(grid.indexAt(rect.center()), index);
    }
}

// Covers both layout directions, zero spacing, a row that just fits and one a pixel too narrow, a
// view narrower than one tile, and fewer tiles than fill one row.
INSTANTIATE_TEST_SUITE_P(
    TileGrid, TileGridTest,
    ::testing::Values(GridCase{"rightToLeft", Qt::RightToLeft, {136, 160}, 12, 640, 1000},
                      GridCase{"leftToRight", Qt::LeftToRight, {136, 160}, 12, 640, 1000},
                      GridCase{"oneRowFullExactly", Qt::RightToLeft, {100, 90}, 10, 451, 13},
                      GridCase{"onePixelShort", Qt::RightToLeft, {100, 90}, 10, 450, 13},
                      GridCase{"narrowerThanATile", Qt::LeftToRight, {300, 120}, 12, 200, 9},
                      GridCase{"fewerTilesThanARow", Qt::RightToLeft, {80, 80}, 12, 900, 3},
                      GridCase{"noSpacing", Qt::LeftToRight, {64, 75}, 0, 500, 500}));

// An empty model must give no index under any point, no scroll range, and still paint.
TEST(TileGrid, anEmptyModelHasNoTilesAndNothingToScroll)
{
    QStringListModel model;
    FixedTiles delegate(QSize(100, 100));
    TileGrid grid;
    setUp(grid, model, delegate, Qt::RightToLeft, 12, QSize(400, 300));
    EXPECT_FALSE(grid.indexAt(QPoint(50, 50)).isValid());
    EXPECT_EQ(grid.verticalScrollBar()->maximum(), 0);
    EXPECT_FALSE(grid.grab().isNull());
}

} // namespace
