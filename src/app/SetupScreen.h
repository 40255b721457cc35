#pragma once

#include "ui/Screen.h"

class QLabel;
class QLineEdit;
class QPushButton;
class SetupScreenState;
class Spinner;

// Where the operator types the store server's address on first run.
class SetupScreen : public Screen
{
    Q_OBJECT

public:
    explicit SetupScreen(QWidget *parent = nullptr);

    SetupScreenState *state() const { return m_state; }
    void focusInitial() override;

    static const QString kOfflineNotice;

private:
    void render();

    SetupScreenState *m_state;
    QLineEdit *m_field;
    QLabel *m_error;
    QPushButton *m_button;
    Spinner *m_spinner;
};
