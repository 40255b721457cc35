/*
 * Builds small theme-styled widgets and margin-free layouts, plus PowerButton, a close button laid
 * over a screen. Most of the look comes from properties matched by the application style sheet
 * ("surface", "kind"); text colours and rules use a per-widget sheet instead. PowerButton is
 * created only through addTo, parents itself to the screen and places itself again each time that
 * screen is resized.
 */
#include "ui/Widgets.h"

#include "platform/WindowManager.h"
#include "platform/WindowMode.h"
#include "ui/Icons.h"
#include "ui/Theme.h"

#include <QBoxLayout>
#include <QEvent>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QLabel>

namespace Widgets {

QFrame *card(QWidget *parent)
{
    auto *frame = new QFrame(parent);
    frame->setProperty("surface", QStringLiteral("card"));
    // The effect is parented to the frame, and setGraphicsEffect hands it to the frame; the shadow
    // falls 4 px down with a 24 px blur.
    auto *shadow = new QGraphicsDropShadowEffect(frame);
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 4);
    shadow->setColor(Theme::cardShadow);
    frame->setGraphicsEffect(shadow);
    return frame;
}

QLabel *label(const QString &text, const QFont &font, const QColor &color)
{
    auto *label = new QLabel(text);
    label->setFont(font);
    setTextColor(label, color);
    return label;
}

void setTextColor(QWidget *widget, const QColor &color)
{
    // This replaces any style sheet already on the widget, not only its colour.
    widget->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
}

QLabel *symbol(const QString &icon, const QColor &color, int size, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // The pixmap is rendered at the label's device pixel ratio when it is created, so the symbol
    // is drawn at device resolution.
    label->setPixmap(Icons::pixmap(icon, color, size, label->devicePixelRatioF()));
    label->setFixedSize(size, size);
    return label;
}

QPushButton *primaryButton(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setProperty("kind", QStringLiteral("primary"));
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(48);
    return button;
}

QWidget *rule(const QColor &color)
{
    auto *line = new QWidget;
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(color.name()));
    return line;
}

namespace {
template <typename Box> Box *edgeToEdge(QWidget *parent, int spacing)
{
    auto *box = new Box(parent);
    box->setContentsMargins(0, 0, 0, 0);
    // The default of -1 keeps the style's spacing; zero or more sets it.
    if (spacing >= 0) {
        box->setSpacing(spacing);
    }
    return box;
}
} // namespace

QHBoxLayout *row(QWidget *parent, int spacing)
{
    return edgeToEdge<QHBoxLayout>(parent, spacing);
}

QVBoxLayout *column(QWidget *parent, int spacing)
{
    return edgeToEdge<QVBoxLayout>(parent, spacing);
}

} // namespace Widgets

void PowerButton::addTo(QWidget *screen)
{
    // In legacy window mode nothing is created; otherwise the button belongs to the screen, so the
    // caller keeps no pointer.
    if (!WindowMode::isLegacyWindows()) {
        new PowerButton(screen);
    }
}

PowerButton::PowerButton(QWidget *screen) : QPushButton(screen)
{
    setObjectName(QStringLiteral("powerButton"));
    setProperty("kind", QStringLiteral("power"));
    setCursor(Qt::PointingHandCursor);
    setFixedSize(44, 44);
    setIcon(Icons::icon(QStringLiteral("power_settings_new"), Theme::onFill));
    setIconSize(QSize(24, 24));
    setToolTip(QStringLiteral("إغلاق"));
    connect(this, &QPushButton::clicked, this, [] { WindowManager::instance().close(); });
    // Resize events of the screen reach eventFilter, which calls place() again.
    screen->installEventFilter(this);
    place();
    // Raised above siblings created before it; siblings added later are stacked above it.
    raise();
}

bool PowerButton::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        place();
    }
    return QPushButton::eventFilter(watched, event);
}

void PowerButton::place()
{
    // The physical top right corner, whatever the text direction.
    constexpr int margin = 16;
    // Example: on a 1280 px wide screen a 44 px button goes to x = 1280 - 44 - 16 = 1220, y = 16.
    move(parentWidget()->width() - width() - margin, margin);
}
