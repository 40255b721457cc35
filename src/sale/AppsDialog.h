#pragma once

#include <QCoro/QCoroTask>

class PosScreenState;
class QWidget;

// The delivery apps configured in the settings, one tile each; a tap ties the order to that app.
class AppsDialog
{
public:
    // Opens the dialog over the frame `anchor` lives in and completes when it has closed.
    static QCoro::Task<> show(QWidget *anchor, PosScreenState *state);
};
