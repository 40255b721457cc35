#pragma once

#include <QListView>

// A grid of tiles that all have the size the delegate gives the first row, in rows that wrap at
// the viewport's width, as QListView lays out such tiles in icon mode (the same places, right to
// left too). Where a tile stands follows from its row number, so laying out, painting and finding
// a tapped tile cost the same at 100 products as at 100,000; QListView walks every row at each
// layout, which at that size holds the event loop for a frame or more, twice when the grid is
// first shown.
class TileGrid : public QListView
{
    Q_OBJECT

public:
    explicit TileGrid(QWidget *parent = nullptr);

    QRect visualRect(const QModelIndex &index) const override;
    QModelIndex indexAt(const QPoint &point) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    void doItemsLayout() override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection &selection) const override;
    QSize viewportSizeHint() const override;

private:
    // The tile size, the tiles per row and the rows, as they stand now.
    struct Layout
    {
        QSize tile;
        int columns = 1;
        int rows = 0;
    };
    Layout layout() const;
    // Where the tile of a row stands in the viewport, scrolled and, right to left, mirrored: the
    // one layout of a paint serves every tile it paints.
    QRect tileRect(const Layout &layout, int row) const;
    int contentsHeight(const Layout &layout) const;
};
