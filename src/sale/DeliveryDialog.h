#pragma once

#include <QCoro/QCoroTask>

class PosScreenState;
class QWidget;

// The recipient's address, telephone and name for a delivery by the store.
class DeliveryDialog
{
public:
    // Opens the dialog over the frame `anchor` lives in and completes when it has closed. Saving
    // with an address and a telephone makes the order a delivery; cancelling changes nothing.
    static QCoro::Task<> show(QWidget *anchor, PosScreenState *state);
};
