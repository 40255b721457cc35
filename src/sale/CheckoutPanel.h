#pragma once

#include "sale/Zoom.h"

#include <QWidget>

class PosScreenState;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

// The column that sums the order up and ends it: cashier, order type, discount code, amounts,
// clear and pay.
class CheckoutPanel : public QWidget
{
    Q_OBJECT

public:
    CheckoutPanel(PosScreenState *state, Zoom zoom, QWidget *parent = nullptr);

    void render();

    QLineEdit *discountField() const { return m_discountField; }
    QPushButton *payButton() const { return m_pay; }

    // The keys of the panel's buttons (pay, clear and the three order types), each shown as a
    // key cap on its button.
    static QList<int> keys();

signals:
    // The pay button, with the total shown.
    void payRequested(double total);

private:
    QWidget *buildOrderTypeBtn(const QString &label, const QString &icon, const QString &type,
                               int key);
    QWidget *amountRow(const QString &label, QLabel *amount, bool emphasised);

    PosScreenState *m_state;
    Zoom m_zoom;
    QLabel *m_cashier;
    QList<QPushButton *> m_typeButtons;
    QFrame *m_discountBox;
    QLineEdit *m_discountField;
    QLabel *m_percent;
    QLabel *m_subtotal;
    QLabel *m_discount;
    QLabel *m_total;
    QPushButton *m_pay;
    int m_shownApplied = -1;
};
