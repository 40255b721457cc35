/*
 * Small building blocks for the settings screen: section headings, captioned line edits, picture
 * thumbnails, a labelled switch and a zoom slider. The free functions build widgets from the
 * shared Theme and Widgets helpers without a parent, so the layout they are added to takes
 * ownership. SwitchTile is a checkable button that paints its own track, knob and text and mirrors
 * itself for right-to-left layouts. ZoomSlider works in tenths of the zoom factor, takes its range
 * from SettingsScreenState, and paints a percentage bubble over the handle while it is dragged.
 */
#include "settings/SettingsWidgets.h"

#include "settings/SettingsScreenState.h"
#include "ui/Icons.h"
#include "ui/Theme.h"
#include "ui/Widgets.h"

#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionSlider>
#include <QVBoxLayout>

#include <cmath>

namespace SettingsWidgets {

QWidget *heading(const QString &text, const QString &icon)
{
    auto *row = new QWidget;
    auto *layout = Widgets::row(row, 8);
    // An empty icon name gives a heading with text only; the title stretches to fill the row.
    if (!icon.isEmpty()) {
        layout->addWidget(Widgets::symbol(icon, Theme::accent, 24));
    }
    auto *title = Widgets::label(text, Theme::font(18, QFont::Bold), Theme::textDark);
    title->setObjectName(QStringLiteral("sectionHeading"));
    layout->addWidget(title, 1);
    return row;
}

QWidget *labelledField(const QString &caption, QLineEdit *field, const QString &icon,
                       bool leftToRight)
{
    auto *box = new QWidget;
    auto *column = Widgets::column(box, 6);
    column->addWidget(Widgets::label(caption, Theme::font(13, QFont::Medium), Theme::textGrey));
    if (leftToRight) {
        // leftToRight fixes the field's own direction, whatever the direction of the screen around
        // it.
        field->setLayoutDirection(Qt::LeftToRight);
    }
    if (!icon.isEmpty()) {
        // The icon sits at the field's start, so on a right-to-left field it shows on the right.
        field->addAction(Icons::icon(icon, Theme::textGrey), QLineEdit::LeadingPosition);
    }
    column->addWidget(field);
    return box;
}

bool fileExists(const QString &path)
{
    // An empty path is rejected before QFileInfo; directories and missing files count as absent.
    return !path.isEmpty() && QFileInfo(path).isFile();
}

QLabel *thumbnail(const QString &path, int size, const QString &symbol, const QColor &symbolColor,
                  const QColor &ground)
{
    auto *label = new QLabel;
    label->setFixedSize(size, size);
    label->setAlignment(Qt::AlignCenter);
    // The pixmap is built in device pixels so it stays sharp on scaled screens; size 48 at ratio
    // 1.5 gives 72 × 72.
    const qreal ratio = label->devicePixelRatioF();
    const int radius = 8;

    QImage picture;
    if (fileExists(path)) {
        QImageReader reader(path);
        // Auto-transform applies the image's orientation metadata, so a sideways photo shows
        // upright.
        reader.setAutoTransform(true);
        picture = reader.read();
    }
    // A missing or unreadable file falls back to a symbol, three fifths of the label's size, on a
    // rounded coloured ground.
    if (picture.isNull()) {
        label->setObjectName(QStringLiteral("thumbnailSymbol"));
        label->setStyleSheet(
            QStringLiteral("background: %1; border-radius: %2px;").arg(ground.name()).arg(radius));
        label->setPixmap(Icons::pixmap(symbol, symbolColor, size * 3 / 5, ratio));
        return label;
    }

    const QSize pixels(int(std::ceil(size * ratio)), int(std::ceil(size * ratio)));
    // Expanding fills the whole square and the centred crop below cuts off the rest; a 200 × 100
    // picture for 72 × 72 becomes 144 × 72, cropped from x 36.
    const QImage covering =
        picture.scaled(pixels, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    QPixmap rounded(pixels);
    rounded.fill(Qt::transparent);
    {
        QPainter painter(&rounded);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(pixels)), radius * ratio, radius * ratio);
        painter.setClipPath(clip);
        const QPoint offset((covering.width() - pixels.width()) / 2,
                            (covering.height() - pixels.height()) / 2);
        painter.drawImage(QPoint(0, 0), covering, QRect(offset, pixels));
    }
    // Setting the ratio after painting makes the label show the pixmap at size logical pixels.
    rounded.setDevicePixelRatio(ratio);
    label->setObjectName(QStringLiteral("thumbnailPicture"));
    label->setPixmap(rounded);
    return label;
}

} // namespace SettingsWidgets

// --- SwitchTile ---

namespace {
constexpr int kTrackWidth = 44;
constexpr int kTrackHeight = 24;
} // namespace

SwitchTile::SwitchTile(const QString &title, QWidget *parent) : QAbstractButton(parent)
{
    setText(title);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFont(Theme::font(15));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize SwitchTile::sizeHint() const
{
    // Width is the text plus the track and 24 pixels of margins; the height is fixed at 48.
    return {fontMetrics().horizontalAdvance(text()) + kTrackWidth + 24, 48};
}

void SwitchTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool rtl = layoutDirection() == Qt::RightToLeft;

    // The switch sits at the end of the row: on the left in a right-to-left screen.
    const int trackX = rtl ? 4 : width() - kTrackWidth - 4;
    const QRectF track(trackX, (height() - kTrackHeight) / 2.0, kTrackWidth, kTrackHeight);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? Theme::accent : Theme::border);
    painter.drawRoundedRect(track, kTrackHeight / 2.0, kTrackHeight / 2.0);
    const qreal knob = kTrackHeight - 6;
    // "On" moves the knob toward the end of the row.
    const bool knobAtLeft = isChecked() == rtl;
    // Left-to-right and on puts the knob at the right; right-to-left and on puts it at the left.
    const qreal knobX = knobAtLeft ? track.left() + 3 : track.right() - 3 - knob;
    painter.setBrush(Theme::onFill);
    painter.drawEllipse(QRectF(knobX, track.top() + 3, knob, knob));

    painter.setPen(Theme::textDark);
    painter.setFont(font());
    // The text takes the rest of the width, leaving the track and a gap on its side.
    const QRect textArea = rtl ? QRect(kTrackWidth + 16, 0, width() - kTrackWidth - 20, height())
                               : QRect(4, 0, width() - kTrackWidth - 20, height());
    painter.drawText(textArea, Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft), text());
}

// --- ZoomSlider ---

ZoomSlider::ZoomSlider(QWidget *parent) : QSlider(Qt::Horizontal, parent)
{
    // Positions are tenths of the zoom factor, so 0.8 to 1.5 becomes 8 to 15 and each step is 0.1.
    setRange(positionFor(SettingsScreenState::kMinZoom),
             positionFor(SettingsScreenState::kMaxZoom));
    setSingleStep(1);
    // A page step of one keeps clicks on the groove to the same 0.1 steps.
    setPageStep(1);
    setTickPosition(QSlider::NoTicks);
    // Room above the groove for the percentage label.
    setMinimumHeight(72);
    setCursor(Qt::PointingHandCursor);
}

int ZoomSlider::positionFor(double zoom)
{
    // Rounding rather than cutting off keeps 1.1 × 10, which can come out just below 11, at 11.
    return int(std::lround(zoom * 10));
}

void ZoomSlider::paintEvent(QPaintEvent *event)
{
    QSlider::paintEvent(event);
    // The bubble is drawn only while the handle is held.
    if (!isSliderDown()) {
        return;
    }
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect handle =
        style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    const QString text =
        QString::number(SettingsScreenState::zoomPercent(zoomAt(sliderPosition()))) +
        QStringLiteral("%");
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(Theme::font(13, QFont::Bold));
    const int bubbleWidth = painter.fontMetrics().horizontalAdvance(text) + 16;
    QRect bubble(0, 0, bubbleWidth, 24);
    bubble.moveCenter(QPoint(handle.center().x(), 0));
    // The bubble sits 4 pixels above the handle but never above the widget's top, and the next
    // line keeps it within the widget's width.
    bubble.moveTop(qMax(0, handle.top() - bubble.height() - 4));
    bubble.moveLeft(qBound(0, bubble.left(), width() - bubbleWidth));
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::accent);
    painter.drawRoundedRect(bubble, 6, 6);
    painter.setPen(Theme::onFill);
    painter.drawText(bubble, Qt::AlignCenter, text);
}
