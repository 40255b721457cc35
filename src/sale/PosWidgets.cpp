/*
 * Builds and paints the small widgets the sale screen shares. openDialog runs an overlay dialog as
 * a coroutine: it raises the state's dialog flag on entry, then clears it and asks for the search
 * focus once the dialog's result arrives. styleField and filledButton set per-widget style sheets
 * whose sizes come from the zoom factor. captioned wraps a field in a holder and attaches a
 * CaptionPlacer, an event filter that re-centres the caption on the field's top border whenever
 * the field moves or resizes. paintChoiceBox draws a rounded box whose stroke stays inside the
 * given rectangle.
 */
#include "sale/PosWidgets.h"

#include "sale/PosScreenState.h"
#include "ui/Theme.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace PosWidgets {

namespace {
// Keeps the caption over the field's top border, at the start (right) side.
class CaptionPlacer : public QObject
{
public:
    // Parented to the caption, so it is deleted with the label; it then watches the field's own
    // events.
    CaptionPlacer(QLabel *caption, QLineEdit *field)
        : QObject(caption), m_caption(caption), m_field(field)
    {
        field->installEventFilter(this);
    }

    // Centres the caption vertically on the field's top edge, 12 px in from the start side: in
    // right-to-left, a field spanning 0..299 with an 80 px caption puts it at x = 299 - 12 - 80 =
    // 207. adjustSize runs first so that width and height match the current text and font. raise
    // keeps the label above the field.
    void place()
    {
        m_caption->adjustSize();
        const QRect box = m_field->geometry();
        const int x =
            m_field->isRightToLeft() ? box.right() - 12 - m_caption->width() : box.left() + 12;
        m_caption->move(x, box.top() - m_caption->height() / 2);
        m_caption->raise();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_field &&
            (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
            place();
        }
        // Returning false lets the field still handle its own resize and move.
        return false;
    }

private:
    QLabel *m_caption;
    QLineEdit *m_field;
};
} // namespace

QCoro::Task<QVariant> openDialog(QWidget *anchor, QPointer<PosScreenState> state, QWidget *panel,
                                 OverlayDialog::Dismiss dismiss, int focusDelayMs)
{
    // The state must be alive when this is called; only the part after the await checks for that.
    state->setDialogOpen(true);
    auto opening = OverlayDialog::open(anchor, panel, dismiss);
    QVariant result = co_await std::move(opening);
    // The dialog can outlive the screen state, and QPointer is then null, so the reset and the
    // refocus are skipped.
    if (state) {
        state->setDialogOpen(false);
        state->focusSearchLater(focusDelayMs);
    }
    co_return result;
}

void styleField(QLineEdit *field, const Zoom &zoom)
{
    field->setFont(zoom.font(15));
    // The focused rule takes one pixel off the vertical padding and off each horizontal one.
    field->setStyleSheet(QStringLiteral("QLineEdit { font-size: %1px; padding: %2px 12px; }"
                                        "QLineEdit:focus { padding: %3px 11px; }")
                             .arg(zoom(15))
                             .arg(zoom(12))
                             .arg(zoom(12) - 1));
}

QWidget *captioned(QLineEdit *field, const QString &caption, const Zoom &zoom)
{
    auto *holder = new QWidget;
    auto *layout = new QVBoxLayout(holder);
    // The top margin leaves room for the half of the caption that sticks out above the field.
    const int overhang = zoom(8);
    layout->setContentsMargins(0, overhang, 0, 0);
    layout->addWidget(field);
    auto *label = new QLabel(caption, holder);
    label->setObjectName(QStringLiteral("fieldCaption"));
    label->setFont(zoom.font(12));
    label->setStyleSheet(QStringLiteral("color: %1; background: %2; padding: 0 4px;")
                             .arg(Theme::textGrey.name(), Theme::screenBackground.name()));
    // Owned by the label, as its constructor sets the parent.
    new CaptionPlacer(label, field);
    return holder;
}

QPushButton *filledButton(const QString &text, const QColor &ground, const QColor &textColor,
                          const Zoom &zoom, int fontSize, int fixedHeight)
{
    auto *button = new QPushButton(text);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(zoom.font(fontSize, QFont::Bold));
    // With a fixed height a large zoom enlarges the text, not the button.
    const int verticalPadding = fixedHeight > 0 ? 4 : zoom(12);
    if (fixedHeight > 0) {
        // Only a minimum: the layout may still make the button taller.
        button->setMinimumHeight(fixedHeight);
    }
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none;"
                                         " border-radius: 10px; padding: %3px %4px; }"
                                         "QPushButton:hover { background: %5; }"
                                         "QPushButton:disabled { background: %6;"
                                         " color: %7; }")
                              .arg(textColor.name(), ground.name())
                              .arg(verticalPadding)
                              .arg(zoom(18))
                              .arg(ground.darker(110).name(), Theme::disabledBackground.name(),
                                   Theme::disabledText.name()));
    return button;
}

void paintChoiceBox(QPainter &painter, const QRect &rect, bool chosen, const QColor &border,
                    const QColor &chosenGround, qreal radius)
{
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal pen = chosen ? 2 : 1;
    // Pulls the rectangle in by half the pen so the whole stroke stays inside rect: a chosen box
    // with pen 2 shrinks by 1 on every side.
    const QRectF area = QRectF(rect).adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2);
    painter.setPen(QPen(chosen ? Theme::accent : border, pen));
    painter.setBrush(chosen ? chosenGround : Theme::cardBackground);
    painter.drawRoundedRect(area, radius, radius);
}

} // namespace PosWidgets
