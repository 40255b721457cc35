#pragma once

#include "core/Cart.h"
#include "sale/Zoom.h"

#include <QWidget>

#include <optional>

class PosScreenState;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

// The lines of the order being rung up, with their quantity controls, or a hint when there are
// none.
class CartList : public QWidget
{
    Q_OBJECT

public:
    CartList(PosScreenState *state, Zoom zoom, QWidget *parent = nullptr);

    void render();

private:
    QWidget *buildEmpty();
    QWidget *buildHeader();
    QWidget *buildRow(const QJsonObject &line, qsizetype index);

    PosScreenState *m_state;
    Zoom m_zoom;
    QStackedLayout *m_pages;
    QWidget *m_rows;
    QVBoxLayout *m_rowsLayout;
    Cart::Lines m_shown;
    std::optional<QString> m_shownBase;
    bool m_drawn = false;
};
