/*
 * Shows one notice at a time over the bottom of the frame, either as a full-width bar or as a
 * fixed-width floating card with a shadow and an optional icon. show() restyles, places and raises
 * the area and restarts its timer, whose timeout dismisses the notice; a newer notice replaces the
 * current one. The frame passes its rect to placeIn on resize, and the navigator reports screen
 * changes, which end screen-scoped notices.
 */
#include "ui/NoticeArea.h"

#include "ui/ElidedLabel.h"
#include "ui/Icons.h"
#include "ui/Theme.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

namespace {
constexpr int kFloatingWidth = 320;
constexpr int kFloatingRadius = 12;
constexpr int kFloatingBottomGap = 24;
} // namespace

Notice Notice::bar(QString text, QColor background, std::chrono::milliseconds duration)
{
    Notice notice;
    notice.text = std::move(text);
    notice.background = background;
    notice.duration = duration;
    return notice;
}

Notice Notice::floating(QString text, QColor background, QString icon, QColor iconColor,
                        std::chrono::milliseconds duration)
{
    Notice notice = bar(std::move(text), background, duration);
    notice.style = Style::Floating;
    // A floating notice belongs to the screen that is showing when it appears.
    notice.scope = Scope::Screen;
    notice.icon = std::move(icon);
    notice.iconColor = iconColor;
    return notice;
}

NoticeArea::NoticeArea(QWidget *frame)
    : QWidget(frame), m_layout(new QHBoxLayout(this)), m_icon(new QLabel(this)),
      m_text(new ElidedLabel(this)), m_timer(new QTimer(this))
{
    // Lets the frame show through around the floating card's rounded corners.
    setAttribute(Qt::WA_TranslucentBackground);
    m_text->setColor(Theme::onFill);
    m_layout->addWidget(m_icon, 0, Qt::AlignVCenter);
    m_layout->addWidget(m_text, 1);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &NoticeArea::dismiss);
    hide();
}

void NoticeArea::show(const Notice &notice)
{
    m_notice = notice;
    m_showing = true;
    // Only screen-scoped notices record an owner, which setCurrentScreen compares against.
    m_owner = notice.scope == Notice::Scope::Screen ? m_currentScreen : nullptr;
    applyStyle();
    // Before the first placeIn no frame rect is stored, so the parent's rect is used.
    placeIn(m_frameRect.isValid() ? m_frameRect : parentWidget()->rect());
    QWidget::show();
    raise();
    update();
    m_timer->start(notice.duration);
    emit shown(notice.text);
}

void NoticeArea::dismiss()
{
    m_timer->stop();
    m_showing = false;
    hide();
}

void NoticeArea::setCurrentScreen(QWidget *screen)
{
    m_currentScreen = screen;
    if (m_showing && m_notice.scope == Notice::Scope::Screen && m_owner != screen) {
        dismiss();
    }
}

void NoticeArea::applyStyle()
{
    const bool floating = m_notice.style == Notice::Style::Floating;
    if (floating) {
        m_layout->setContentsMargins(14, 10, 14, 10);
        m_layout->setSpacing(8);
        m_text->setFont(Theme::font(13, QFont::Bold));
        m_text->setMaximumLines(2);
        m_text->setAlignment(Qt::AlignCenter);
        // setGraphicsEffect deletes the effect it replaces, so restyling does not pile up shadows.
        auto *shadow = new QGraphicsDropShadowEffect(this);
        shadow->setBlurRadius(12);
        shadow->setOffset(0, 6);
        shadow->setColor(Theme::noticeShadow);
        setGraphicsEffect(shadow);
    } else {
        m_layout->setContentsMargins(16, 14, 16, 14);
        m_layout->setSpacing(0);
        m_text->setFont(Theme::font(14));
        m_text->setMaximumLines(3);
        m_text->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
        setGraphicsEffect(nullptr);
    }
    m_text->setText(m_notice.text);
    const bool withIcon = floating && !m_notice.icon.isEmpty();
    m_icon->setVisible(withIcon);
    if (withIcon) {
        m_icon->setPixmap(
            Icons::pixmap(m_notice.icon, m_notice.iconColor, 20, devicePixelRatioF()));
    }
}

void NoticeArea::placeIn(const QRect &frameRect)
{
    m_frameRect = frameRect;
    // The rect is kept even while hidden, so the next show() places the notice for the current
    // frame size.
    if (!m_showing) {
        return;
    }
    if (m_notice.style == Notice::Style::Floating) {
        // Height for the fixed width, falling back to the size hint when the layout reports none.
        const int height = m_layout->heightForWidth(kFloatingWidth) > 0
                               ? m_layout->heightForWidth(kFloatingWidth)
                               : m_layout->sizeHint().height();
        // Centred horizontally, with its bottom 24 pixels above the frame's bottom.
        setGeometry(frameRect.center().x() - kFloatingWidth / 2,
                    frameRect.bottom() - kFloatingBottomGap - height, kFloatingWidth, height);
    } else {
        const int width = frameRect.width();
        const int height = m_layout->heightForWidth(width) > 0 ? m_layout->heightForWidth(width)
                                                               : m_layout->sizeHint().height();
        // QRect::bottom is one less than top plus height, hence the + 1. Example: a frame 600 tall
        // at top 0 and a bar 60 tall give y 540.
        setGeometry(frameRect.left(), frameRect.bottom() + 1 - height, width, height);
    }
}

void NoticeArea::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_notice.background);
    if (m_notice.style == Notice::Style::Floating) {
        painter.drawRoundedRect(rect(), kFloatingRadius, kFloatingRadius);
    } else {
        painter.drawRect(rect());
    }
}
