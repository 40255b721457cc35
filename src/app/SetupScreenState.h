#pragma once

#include "ui/ScreenState.h"

#include <QString>

#include <QCoro/QCoroTask>

// First run: the operator types the store server's address; it is stored, the catalogue is
// downloaded once, and the sign-in screen follows whether or not the server answered.
class SetupScreenState : public ScreenState
{
    Q_OBJECT

public:
    using ScreenState::ScreenState;

    QString urlText() const { return m_urlText; }
    bool isBusy() const { return m_busy; }
    QString errorMessage() const { return m_errorMessage; }

    void setUrlText(const QString &text);

    // Puts a stored address into the field.
    void loadSavedUrl();
    // Stores the typed address and syncs; the button and Enter both start it.
    void saveUrl();

signals:
    // The save sequence is over; `synced` tells whether the first download reached the server.
    void saved(bool synced);

private:
    QCoro::Task<> loadSavedUrlTask();
    QCoro::Task<> saveUrlTask();

    QString m_urlText;
    bool m_busy = false;
    QString m_errorMessage;
};
