#pragma once

#include "ui/ScreenState.h"

#include <QEasingCurve>

#include <QCoro/QCoroTask>

class QVariantAnimation;

// The splash plays its entrance while it reads the stored server address, waits, and then tells
// its screen where to go.
class SplashScreenState : public ScreenState
{
    Q_OBJECT

public:
    enum class Destination { Setup, Login };
    Q_ENUM(Destination)

    explicit SplashScreenState(QObject *parent = nullptr);
    ~SplashScreenState() override;

    // Starts the animation and the routing sequence; the screen calls it once it listens.
    void start();

    // The eased value that scales and fades the content: slightly below 0 at first, above 1 just
    // before the end, 1 when settled.
    double animationValue() const;
    // The controller's own linear progress, 0 to 1.
    double progress() const;

    // Ease-in-out-back: the cubic Bézier through (0.68, -0.55) and (0.265, 1.55).
    static QEasingCurve easeInOutBack();

signals:
    void routeTo(SplashScreenState::Destination destination);

private:
    QCoro::Task<> initializeApp();

    QVariantAnimation *m_controller;
    QEasingCurve m_animation;
};
