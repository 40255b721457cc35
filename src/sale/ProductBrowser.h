#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class PosScreenState;
class ProductGridModel;
class ProductTileDelegate;
class QHBoxLayout;
class QLabel;
class QListView;
class QPushButton;
class QScrollArea;
class QStackedLayout;
class QToolButton;
class QVBoxLayout;

// The sale screen's touch panel for picking products: a bar of category chips over a grid of
// product tiles. The grid is one list view over a model with a painting delegate, so a catalogue
// of any size costs the same per frame.
class ProductBrowser : public QWidget
{
    Q_OBJECT

public:
    explicit ProductBrowser(PosScreenState *state, QWidget *parent = nullptr);
    ~ProductBrowser() override;

    // Brings the panel up to date with the state. Cheap when the catalogue, the categories, the
    // selection and the zoom are as last drawn.
    void render();

    // The size every tile has now (tests read it).
    QSize tileSize() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildHeader(QVBoxLayout *column);
    void buildCategoryBar(QVBoxLayout *column);
    void buildGrid(QVBoxLayout *column);
    void applyZoom();
    void rebuildChips();
    void markSelectedChip();
    void updateTileSize();

    PosScreenState *m_state;
    QLabel *m_title = nullptr;
    QToolButton *m_close = nullptr;
    QScrollArea *m_categoryBar = nullptr;
    QWidget *m_chipRow = nullptr;
    QHBoxLayout *m_chipLayout = nullptr;
    QList<QPushButton *> m_chips;
    QStackedLayout *m_gridStack = nullptr;
    QListView *m_grid = nullptr;
    QLabel *m_empty = nullptr;
    ProductGridModel *m_model = nullptr;
    ProductTileDelegate *m_delegate = nullptr;

    // What is drawn now, to tell whether a render has anything to do.
    std::optional<double> m_drawnZoom;
    QList<QJsonObject> m_drawnCategories;
    std::optional<QString> m_drawnSelection;
};
