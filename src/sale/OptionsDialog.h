#pragma once

#include <QJsonObject>

class PosScreenState;
class QWidget;

// The dialog in which the cashier picks a product's options and its quantity, sees the running
// total and adds the product to the cart.
class OptionsDialog
{
public:
    // A product without options goes straight into the cart with the success notice; otherwise
    // the dialog opens over the frame `anchor` lives in. Returns without waiting for it to close.
    static void show(QWidget *anchor, PosScreenState *state, QJsonObject product, int defaultQty);
};
