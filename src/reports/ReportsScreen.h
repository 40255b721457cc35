#pragma once

#include "ui/Screen.h"

#include <QCoro/QCoroTask>

class QStackedWidget;
class QWidget;
class ReportsScreenState;

// Today's sales, the debtors, receipt reprints and the close of the cashier shift.
class ReportsScreen : public Screen
{
    Q_OBJECT

public:
    explicit ReportsScreen(QWidget *parent = nullptr);

    ReportsScreenState *state() const { return m_state; }

    static const QString kTitle;

private:
    QWidget *buildTitleBar();
    QWidget *buildCard();
    QWidget *buildSummaryColumn();
    QWidget *buildInvoiceColumn();
    void render();
    // The confirmation before the shift is closed; true when the cashier said yes.
    QCoro::Task<bool> confirmClose();

    ReportsScreenState *m_state;
    QStackedWidget *m_body;
    QWidget *m_loadingPage;
    QWidget *m_contentPage;
    QWidget *m_card = nullptr;
};
