#pragma once

#include "ui/Screen.h"

class QLabel;
class QPushButton;
class StoreProblemScreenState;

// Shown instead of the splash when the preferences store cannot be opened: the file, the reason
// and a retry button.
class StoreProblemScreen : public Screen
{
    Q_OBJECT

public:
    explicit StoreProblemScreen(QWidget *parent = nullptr);

    StoreProblemScreenState *state() const { return m_state; }
    void focusInitial() override;

private:
    void render();

    StoreProblemScreenState *m_state;
    QLabel *m_reason;
    QLabel *m_file;
    QLabel *m_detail;
    QPushButton *m_retry;
};
