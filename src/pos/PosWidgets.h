#pragma once

#include "pos/Zoom.h"

#include <QColor>
#include <QString>

class QLineEdit;
class QPushButton;
class QWidget;

// Building blocks that the sale screen's regions share.
namespace PosWidgets {

// A text field whose text follows the zoom factor (the application style sheet fixes it
// otherwise).
void styleField(QLineEdit *field, const Zoom &zoom);

// The field inside a holder that shows `caption` on the field's top border, like a form label
// that stays visible while the field holds text.
QWidget *captioned(QLineEdit *field, const QString &caption, const Zoom &zoom);

// A filled button with rounded corners.
QPushButton *filledButton(const QString &text, const QColor &ground, const QColor &textColor,
                          const Zoom &zoom, int fontSize = 15);

// A thin horizontal rule.
QWidget *rule(const QColor &color);

} // namespace PosWidgets
