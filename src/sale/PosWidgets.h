#pragma once

#include "sale/Zoom.h"
#include "ui/OverlayDialog.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <QCoro/QCoroTask>

class PosScreenState;
class QLineEdit;
class QPainter;
class QRect;
class QPushButton;
class QWidget;

// Building blocks that the sale screen's regions share.
namespace PosWidgets {

// Shows `panel` as a dialog of the sale screen and completes with its result: the focus keeper
// holds off while it is open, and the search field gets the focus back `focusDelayMs` after it
// closes, however it closes.
QCoro::Task<QVariant> openDialog(QWidget *anchor, QPointer<PosScreenState> state, QWidget *panel,
                                 OverlayDialog::Dismiss dismiss, int focusDelayMs);

// A text field whose text follows the zoom factor (the application style sheet fixes it
// otherwise).
void styleField(QLineEdit *field, const Zoom &zoom);

// The field inside a holder that shows `caption` on the field's top border, like a form label
// that stays visible while the field holds text.
QWidget *captioned(QLineEdit *field, const QString &caption, const Zoom &zoom);

// A filled button with rounded corners; at least `fixedHeight` high when one is given, with the
// text inside that height whatever the zoom.
QPushButton *filledButton(const QString &text, const QColor &ground, const QColor &textColor,
                          const Zoom &zoom, int fontSize = 15, int fixedHeight = 0);

// The rounded box of something the cashier can choose: an accent border 2 wide on
// `chosenGround` when chosen, else a `border` line 1 wide on white.
void paintChoiceBox(QPainter &painter, const QRect &rect, bool chosen, const QColor &border,
                    const QColor &chosenGround, qreal radius);

} // namespace PosWidgets
