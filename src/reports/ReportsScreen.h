#pragma once

#include "ui/Screen.h"

// Today's sales, the debtors, receipt reprints and the close of the cashier shift.
class ReportsScreen : public Screen
{
    Q_OBJECT

public:
    explicit ReportsScreen(QWidget *parent = nullptr);
};
