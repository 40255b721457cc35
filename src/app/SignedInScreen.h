#pragma once

#include "ui/Screen.h"

class QLabel;

// Stands where the sale screen will be: says who is signed in and offers the sign-out.
class SignedInScreen : public Screen
{
    Q_OBJECT

public:
    explicit SignedInScreen(QWidget *parent = nullptr);

    QString cashierName() const;

private:
    void signOut();

    QLabel *m_name;
};
