#pragma once

#include "ui/Screen.h"

#include <QJsonObject>

class FlowLayout;
class LoginPageState;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

// The sign-in form and, under it, the remembered cashiers as cards for a sign-in in one tap.
class LoginPage : public Screen
{
    Q_OBJECT

public:
    explicit LoginPage(QWidget *parent = nullptr);

    LoginPageState *state() const { return m_state; }
    void focusInitial() override;

private:
    QWidget *buildForm();
    QWidget *buildProfileCard(const QJsonObject &account);
    void render();
    void renderProfiles();

    LoginPageState *m_state;
    QLineEdit *m_username;
    QLineEdit *m_password;
    QCheckBox *m_remember;
    QLabel *m_error;
    QPushButton *m_button;
    QLabel *m_profilesHeading;
    QWidget *m_profiles;
    FlowLayout *m_profilesLayout;
    QList<QJsonObject> m_shownProfiles;
};
