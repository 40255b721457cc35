#pragma once

#include "ui/ScreenState.h"

#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

// Sign-in against the accounts downloaded from the server, and the remembered cashiers offered for
// a sign-in without a password.
class LoginPageState : public ScreenState
{
    Q_OBJECT

public:
    using ScreenState::ScreenState;

    static const QString kWrongCredentials;

    QString username() const { return m_username; }
    QString password() const { return m_password; }
    QString errorMessage() const { return m_errorMessage; }
    bool rememberMe() const { return m_rememberMe; }
    bool isLoading() const { return m_loading; }
    const QList<QJsonObject> &rememberedAccounts() const { return m_remembered; }

    void setUsername(const QString &text);
    void setPassword(const QString &text);
    void setRememberMe(bool remember);

    void loadRememberedCashiers();
    void login();
    void quickLogin(const QJsonObject &account);
    void removeSavedProfile(const QJsonObject &account);

signals:
    void signedIn();

private:
    QCoro::Task<> loadRememberedCashiersTask();
    QCoro::Task<> loginTask();
    QCoro::Task<> quickLoginTask(QJsonObject account);
    QCoro::Task<> removeSavedProfileTask(QJsonObject account);
    // Records the account as signed in (and its digest as remembered) and tells the screen if it
    // is still shown. The store is written even when the screen went away meanwhile.
    static QCoro::Task<> signIn(QPointer<LoginPageState> self, QJsonObject account, bool remember);
    void showError(const QString &message);

    QString m_username;
    QString m_password;
    QString m_errorMessage;
    bool m_rememberMe = false;
    QList<QJsonObject> m_remembered;
    bool m_loading = true;
};
