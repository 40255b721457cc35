#pragma once

#include "sale/Zoom.h"

#include <QString>

class QAbstractButton;
class QEvent;
class QKeyEvent;
class QLabel;
class QWidget;

// Keys that press buttons. A button is given its key together with a small key cap that shows
// it, so the keys a dialog or the sale screen answers to are exactly the caps it shows, and a
// key does what a tap on its button does (nothing while the button is off or hidden).
namespace KeyCaps {

// The text a key cap shows for `key` ("F12", "Esc", "Enter", "1", "+", ...).
QString text(int key);

// A key cap on its own, for a layout.
QLabel *cap(const QString &text, const Zoom &zoom);

// Shows a cap inside `host`, at its end side: vertically centred, or in the top corner with
// Qt::AlignTop. It follows the host's size and lets taps through to it.
QLabel *show(QWidget *host, const QString &text, const Zoom &zoom,
             Qt::Alignment vertical = Qt::AlignVCenter);

// Makes `key` press `button`, without a cap (for a button that shows its cap beside it).
void bind(QAbstractButton *button, int key);

// bind() and show() together: the usual case.
QLabel *attach(QAbstractButton *button, int key, const Zoom &zoom,
               Qt::Alignment vertical = Qt::AlignVCenter);

// The key that a key press stands for: a digit of any script (a keypad's, an Arabic keyboard's)
// as Qt::Key_0 to Qt::Key_9, the keypad's Enter as Qt::Key_Return; Qt::Key_unknown while Ctrl,
// Alt or Meta is held, since no bound key takes them.
int keyOf(const QKeyEvent *event);

// The shown and enabled button inside `root` that `key` presses, or null.
QAbstractButton *buttonFor(const QWidget *root, int key);

// For a dialog's event(): accepts a shortcut override for a key that presses one of its buttons,
// so that the key reaches the dialog even where the screen behind has a shortcut on it. True
// when it did.
bool claimShortcut(const QWidget *root, QEvent *event);

// Clicks the button that the key press stands for; false when there is none. A held key that
// repeats presses nothing more.
bool press(QWidget *root, const QKeyEvent *event);

} // namespace KeyCaps
