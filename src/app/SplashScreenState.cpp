/*
 * Drives the splash entrance and the start-up routing. A QVariantAnimation runs linearly from 0 to
 * 1 over the configured duration, and each frame calls an empty `update` so that listeners
 * repaint. `animationValue` maps that progress through an ease-in-out-back curve. `initializeApp`
 * starts the animation, reads the stored address and always waits the full splash time. It then
 * emits `routeTo` with Login when a non-blank address exists, and Setup otherwise.
 */
#include "app/SplashScreenState.h"

#include "core/Detached.h"
#include "core/DiagnosticLog.h"
#include "core/Error.h"
#include "core/Timings.h"
#include "data/DataService.h"

#include <QPointF>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>

#include <QCoro/QCoroTimer>

SplashScreenState::SplashScreenState(QObject *parent)
    : ScreenState(parent), m_controller(new QVariantAnimation(this)), m_animation(easeInOutBack())
{
    m_controller->setStartValue(0.0);
    m_controller->setEndValue(1.0);
    m_controller->setDuration(int(Timings::current().splashAnimation.count()));
    // The empty `update` carries no change. It only announces that `animationValue` moved.
    connect(m_controller, &QVariantAnimation::valueChanged, this, [this] { update([] {}); });
}

SplashScreenState::~SplashScreenState()
{
    // The controller goes first; its frame ticker (the toolkit's animation timer) stops with it.
    m_controller->stop();
    delete m_controller;
}

QEasingCurve SplashScreenState::easeInOutBack()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    // The segment starts at (0, 0). Control points with y of −0.55 and 1.55 make the value dip
    // below 0 early and rise above 1 before ending at (1, 1).
    curve.addCubicBezierSegment(QPointF(0.68, -0.55), QPointF(0.265, 1.55), QPointF(1.0, 1.0));
    return curve;
}

void SplashScreenState::start()
{
    startDetached(initializeApp(), QStringLiteral("خطأ في بدء التطبيق: "));
}

double SplashScreenState::progress() const
{
    // When stopped, a current time of 0 means the animation never ran, giving 0.0. Any later stop
    // is treated as finished, giving 1.0.
    if (m_controller->state() == QAbstractAnimation::Stopped) {
        return m_controller->currentTime() > 0 ? 1.0 : 0.0;
    }
    return m_controller->currentValue().toDouble();
}

double SplashScreenState::animationValue() const
{
    return m_animation.valueForProgress(progress());
}

QCoro::Task<> SplashScreenState::initializeApp()
{
    QPointer<SplashScreenState> self(this);
    m_controller->start();

    bool addressPresent = false;
    try {
        auto reading = DataService::getBaseUrl();
        const std::optional<QString> address = co_await std::move(reading);
        // A stored address made only of spaces counts as absent.
        addressPresent = address && !address->trimmed().isEmpty();
    } catch (const std::exception &error) {
        // The setup screen is where an unreadable store shows itself to the operator.
        logDiagnostic(QStringLiteral("خطأ في قراءة رابط السيرفر: "), errorText(error));
    }

    // Precise, so the splash never leaves before its full wait.
    QTimer wait;
    wait.setTimerType(Qt::PreciseTimer);
    wait.setSingleShot(true);
    wait.start(Timings::current().splashWait);
    // The wait starts after the read, so the splash lasts the read time plus `splashWait`.
    co_await wait;

    if (!stillShown(self)) {
        co_return;
    }
    emit self->routeTo(addressPresent ? Destination::Login : Destination::Setup);
}
