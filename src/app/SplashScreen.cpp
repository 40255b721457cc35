/*
 * Paints the whole splash in `paintEvent` rather than with child widgets. It draws an accent fill,
 * then a card with an icon, the title, the subtitle and a spinner arc, all scaled and faded about
 * the centre by the state's eased value. Two sources trigger repaints: the state's changed signal
 * on each animation frame, and a 16 ms timer that advances the spinner angle. The state's
 * `routeTo` is mapped to the sign-in or setup route.
 */
#include "app/SplashScreen.h"

#include "app/SplashScreenState.h"
#include "ui/Icons.h"
#include "ui/Navigator.h"
#include "ui/Spinner.h"
#include "ui/Theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QTimer>

namespace {
const QString kTitle = QStringLiteral("نظام الكاشير والمبيعات");
const QString kSubtitle = QStringLiteral("إدارة نقاط البيع السريعة");
constexpr int kIconSize = 100;
constexpr int kCardPadding = 24;
constexpr int kCardRadius = 24;
constexpr int kSpinnerSize = 36;

QFont titleFont()
{
    QFont font = Theme::font(36, QFont::Black);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    return font;
}
} // namespace

SplashScreen::SplashScreen(QWidget *parent)
    : Screen(parent), m_state(new SplashScreenState(this)), m_spinnerTicker(new QTimer(this))
{
    setObjectName(QStringLiteral("splashScreen"));
    watchState(m_state);
    // `qOverload` picks the no-argument `QWidget::update` from its overloads.
    connect(m_state, &ScreenState::changed, this, qOverload<>(&QWidget::update));
    connect(m_state, &SplashScreenState::routeTo, this, [this](SplashScreenState::Destination to) {
        if (Navigator *nav = navigator()) {
            nav->replace(to == SplashScreenState::Destination::Login ? Route::Login : Route::Setup);
        }
    });
    // 16 ms gives about 60 spinner frames a second.
    m_spinnerTicker->setInterval(16);
    connect(m_spinnerTicker, &QTimer::timeout, this, [this] {
        m_spinnerAngle = Spinner::nextAngle(m_spinnerAngle);
        update();
    });
    m_spinnerTicker->start();
    m_state->start();
}

SplashScreen::~SplashScreen()
{
    m_spinnerTicker->stop();
    // The state is deleted explicitly here, before the base destructor deletes the remaining
    // children.
    delete m_state;
}

void SplashScreen::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), Theme::accent);

    const double value = m_state->animationValue();
    // Before the animation starts, or while the back-easing dips below zero, only the background
    // is drawn. A negative scale would mirror the content.
    if (value <= 0.0) {
        return;
    }

    const QFont title = titleFont();
    const QFont subtitle = Theme::font(16);
    const QFontMetrics titleMetrics(title);
    const QFontMetrics subtitleMetrics(subtitle);
    // The card is 100 + 2 × 24 = 148 px. The column is 148 + 32 + title height + 8 + subtitle
    // height + 48 + 36, matching the gaps added to `y` below.
    const int card = kIconSize + 2 * kCardPadding;
    const int columnHeight =
        card + 32 + titleMetrics.height() + 8 + subtitleMetrics.height() + 48 + kSpinnerSize;

    // The column grows around the centre of the screen and fades in with the same value.
    const QPointF centre = QRectF(rect()).center();
    painter.translate(centre);
    painter.scale(value, value);
    painter.translate(-centre);
    // The eased value can rise above 1 near the end. Scale may overshoot for the bounce, but
    // opacity is clamped to the range 0 to 1.
    painter.setOpacity(qBound(0.0, value, 1.0));

    // The column starts half its height above the centre, so it is vertically centred.
    int y = int(centre.y()) - columnHeight / 2;
    const int cx = int(centre.x());

    QPainterPath cardPath;
    cardPath.addRoundedRect(QRectF(cx - card / 2.0, y, card, card), kCardRadius, kCardRadius);
    painter.fillPath(cardPath, Theme::cardBackground);
    painter.drawPixmap(cx - kIconSize / 2, y + kCardPadding,
                       Icons::pixmap(QStringLiteral("point_of_sale"), Theme::accent, kIconSize,
                                     devicePixelRatioF()));
    y += card + 32;

    painter.setPen(Theme::onFill);
    painter.setFont(title);
    // Each text line spans the full width and is centred, so no width measurement is needed.
    painter.drawText(QRect(0, y, width(), titleMetrics.height()), Qt::AlignCenter, kTitle);
    y += titleMetrics.height() + 8;

    painter.setFont(subtitle);
    QColor faded(Theme::onFill);
    // The subtitle uses the same colour at 70 % alpha.
    faded.setAlphaF(0.7f);
    painter.setPen(faded);
    painter.drawText(QRect(0, y, width(), subtitleMetrics.height()), Qt::AlignCenter, kSubtitle);
    y += subtitleMetrics.height() + 48;

    Spinner::paintArc(painter, QRectF(cx - kSpinnerSize / 2.0, y, kSpinnerSize, kSpinnerSize),
                      Theme::onFill, 4, m_spinnerAngle);
}
