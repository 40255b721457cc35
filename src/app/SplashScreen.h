#pragma once

#include "ui/Screen.h"

class SplashScreenState;
class QTimer;

// The first screen: the title grows and fades in on indigo while the application decides where to
// go, then the splash replaces itself with the setup or the sign-in screen.
class SplashScreen : public Screen
{
    Q_OBJECT

public:
    explicit SplashScreen(QWidget *parent = nullptr);
    ~SplashScreen() override;

    SplashScreenState *state() const { return m_state; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    SplashScreenState *m_state;
    QTimer *m_spinnerTicker;
    int m_spinnerAngle = 0;
};
