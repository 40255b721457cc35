#pragma once

#include "sale/Zoom.h"

#include <QWidget>

class PosScreenState;
class QLineEdit;
class QPushButton;
class QToolButton;

// The search field where the scanner types, the quantity for the next addition, the add button
// and the button that shows or hides the product browser.
class SearchBar : public QWidget
{
    Q_OBJECT

public:
    SearchBar(PosScreenState *state, Zoom zoom, QWidget *parent = nullptr);

    // The key that puts the focus in the search field; its cap shows inside the field.
    static constexpr QKeyCombination kFindKey = Qt::CTRL | Qt::Key_F;

    void render();

    QLineEdit *searchField() const { return m_search; }
    QLineEdit *quantityField() const { return m_quantity; }

private:
    void submit();

    PosScreenState *m_state;
    QLineEdit *m_search;
    QLineEdit *m_quantity;
    QToolButton *m_browse;
    int m_shownBrowser = -1;
};
