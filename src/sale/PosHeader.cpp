/*
 * Builds the sale screen's header row and keeps it in step with PosScreenState. The constructor
 * lays out the title, the connection dot and text, the pending-orders badge and the action
 * buttons. Refresh, drawer and sign-out call state slots directly, while reports and settings are
 * re-emitted as the header's own signals for the owner to handle. The owner calls render after
 * state changes. Each call checks the administrator flag and the pending count again, and redoes
 * the connection part only when the online flag differs from what is shown.
 */
#include "sale/PosHeader.h"

#include "sale/PosScreenState.h"
#include "ui/ElidedLabel.h"
#include "ui/Icons.h"
#include "ui/Theme.h"
#include "ui/Widgets.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// The header's fixed texts, made once and reused on every render.
const QString kTitle = QStringLiteral("نظام المبيعات السريعة");
const QString kOnline = QStringLiteral("متصل");
const QString kOffline = QStringLiteral("غير متصل");
const QString kRefresh = QStringLiteral("تحديث البيانات");
const QString kReports = QStringLiteral("التقارير اليومية");
const QString kSignOut = QStringLiteral("خروج");
const QString kOpenDrawer = QStringLiteral("فتح الدرج");

// The indicator's filled circle.
class Dot : public QWidget
{
public:
    // Set by render before it calls update.
    QColor color;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        // The ellipse fills the widget, which the header fixes to a square of zoom(10).
        painter.drawEllipse(rect());
    }
};

// Text button with colours and zoomed padding from a style sheet. Each chained arg fills the
// lowest remaining placeholder: colours fill %1 and %2, then the vertical and horizontal padding
// fill %3 and %4. The hover background in %5 is the ground colour darkened by factor 108.
QPushButton *flatButton(const QString &text, const QColor &color, const QColor &ground,
                        const Zoom &zoom)
{
    auto *button = new QPushButton(text);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(zoom.font(12, QFont::Bold));
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none;"
                                         " border-radius: 8px; padding: %3px %4px; }"
                                         "QPushButton:hover { background: %5; }")
                              .arg(color.name(), ground.name())
                              .arg(zoom(8))
                              .arg(zoom(11))
                              .arg(ground.darker(108).name()));
    return button;
}
} // namespace

PosHeader::PosHeader(PosScreenState *state, Zoom zoom, QWidget *parent)
    : QWidget(parent), m_state(state), m_dot(new Dot), m_connection(new QLabel),
      m_pendingBadge(new QLabel)
{
    setObjectName(QStringLiteral("posHeader"));
    auto *column = Widgets::column(this, 12);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);

    // The title gives way first when a large zoom leaves the actions little room.
    auto *title = new ElidedLabel;
    title->setObjectName(QStringLiteral("headerTitle"));
    title->setText(kTitle);
    title->setFont(zoom.font(24, QFont::Black));
    title->setColor(Theme::accent);
    title->setMaximumLines(1);
    title->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    // Together with stretch 1 this makes the title absorb, and elide away, whatever width the
    // buttons leave.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(title, 1);

    m_dot->setObjectName(QStringLiteral("connectionDot"));
    m_dot->setFixedSize(zoom(10), zoom(10));
    // Zero offset turns the shadow into a halo around the dot; render gives it a colour.
    auto *glow = new QGraphicsDropShadowEffect(m_dot);
    glow->setOffset(0, 0);
    glow->setBlurRadius(zoom(8));
    m_dot->setGraphicsEffect(glow);
    row->addWidget(m_dot);
    m_connection->setObjectName(QStringLiteral("connectionText"));
    m_connection->setFont(zoom.font(13, QFont::Bold));
    row->addWidget(m_connection);
    m_pendingBadge->setObjectName(QStringLiteral("pendingOrdersBadge"));
    m_pendingBadge->setFont(zoom.font(11, QFont::Bold));
    m_pendingBadge->setStyleSheet(
        QStringLiteral("QLabel { color: %1; background: %2; border: 1px solid %3;"
                       " border-radius: %4px; padding: %5px %6px; }")
            .arg(Theme::pendingText.name(), Theme::pendingSoft.name(), Theme::pendingBorder.name())
            .arg(zoom(9))
            .arg(zoom(2))
            .arg(zoom(6)));
    // Hidden until render finds at least one pending order.
    m_pendingBadge->hide();
    row->addWidget(m_pendingBadge);
    row->addSpacing(zoom(8));

    auto *refresh = flatButton(kRefresh, Theme::accent, Theme::accentLight, zoom);
    refresh->setObjectName(QStringLiteral("refreshButton"));
    connect(refresh, &QPushButton::clicked, m_state, &PosScreenState::loadData);
    row->addWidget(refresh);

    auto *reports = flatButton(kReports, Theme::accent, Theme::accentLight, zoom);
    reports->setObjectName(QStringLiteral("reportsButton"));
    connect(reports, &QPushButton::clicked, this, &PosHeader::reportsRequested);
    row->addWidget(reports);

    // Only an administrator opens the drawer without a sale; shown once the state knows.
    m_drawer = flatButton(kOpenDrawer, Theme::accent, Theme::accentLight, zoom);
    m_drawer->setObjectName(QStringLiteral("openDrawerButton"));
    m_drawer->setIcon(Icons::icon(QStringLiteral("point_of_sale"), Theme::accent));
    m_drawer->setIconSize(QSize(zoom(18), zoom(18)));
    // Only the starting visibility; render sets it again on every call, since the administrator
    // flag can change after construction.
    m_drawer->setVisible(m_state->isAdministrator());
    connect(m_drawer, &QPushButton::clicked, m_state, &PosScreenState::openCashDrawer);
    row->addWidget(m_drawer);

    // Icon-only button: empty text, with the tooltip as its label.
    auto *settings = flatButton(QString(), Theme::accent, Theme::accentLight, zoom);
    settings->setObjectName(QStringLiteral("settingsButton"));
    settings->setIcon(Icons::icon(QStringLiteral("settings"), Theme::accent));
    settings->setIconSize(QSize(zoom(20), zoom(20)));
    settings->setToolTip(QStringLiteral("الإعدادات"));
    connect(settings, &QPushButton::clicked, this, &PosHeader::settingsRequested);
    row->addWidget(settings);

    auto *signOut = flatButton(kSignOut, Theme::danger, Theme::dangerSoft, zoom);
    signOut->setObjectName(QStringLiteral("signOutButton"));
    signOut->setIcon(Icons::icon(QStringLiteral("logout"), Theme::danger));
    signOut->setIconSize(QSize(zoom(18), zoom(18)));
    connect(signOut, &QPushButton::clicked, m_state, &PosScreenState::signOut);
    row->addWidget(signOut);

    column->addLayout(row);
    // One-pixel rule under the row, in the divider colour.
    auto *rule = new QWidget;
    rule->setFixedHeight(1);
    rule->setStyleSheet(QStringLiteral("background: %1;").arg(Theme::divider.name()));
    column->addWidget(rule);
}

void PosHeader::render()
{
    m_drawer->setVisible(m_state->isAdministrator());
    const int pending = m_state->pendingOrderCount();
    m_pendingBadge->setVisible(pending > 0);
    if (pending > 0) {
        // Text is updated only while the badge shows; when hidden it keeps the last count unseen.
        m_pendingBadge->setText(QStringLiteral("طلبات معلقة: ") + QString::number(pending));
    }

    const bool online = m_state->isOnline();
    // m_shownOnline starts at -1, which matches neither 0 nor 1, so the first render always paints
    // the indicator. Later calls skip the work while the flag is unchanged.
    if (int(online) == m_shownOnline) {
        return;
    }
    m_shownOnline = int(online);
    const QColor color = online ? Theme::success : Theme::danger;
    // m_dot is always created as a Dot in the constructor, so the cast matches the object.
    static_cast<Dot *>(m_dot)->color = color;
    if (auto *glow = qobject_cast<QGraphicsDropShadowEffect *>(m_dot->graphicsEffect())) {
        QColor soft = color;
        // The halo uses the indicator colour at alpha 150 of 255, softer than the dot itself.
        soft.setAlpha(150);
        glow->setColor(soft);
    }
    m_dot->update();
    m_connection->setText(online ? kOnline : kOffline);
    Widgets::setTextColor(m_connection, color);
}
