#pragma once

#include "fonts/Fonts.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>

class QApplication;

// The look every screen shares: the indigo light theme, the Tajawal family and the right-to-left
// direction. Sizes are logical pixels.
namespace Theme {

// Colours by the part they play. Every colour the screens draw comes from here, so that two
// screens that mean the same thing look the same.

inline const QColor accent{0x4F, 0x46, 0xE5};
// The accent under the pointer.
inline const QColor accentHover{0x43, 0x38, 0xCA};
inline const QColor accentLight{0xE0, 0xE7, 0xFF};
inline const QColor accentDisabled{0xA5, 0xB4, 0xFC};
// The ground of a chosen tile or row.
inline const QColor accentSoft{0xEE, 0xF2, 0xFF};

inline const QColor screenBackground{0xF3, 0xF4, 0xF6};
// Cards and what sits on them: fields, rows, boxes, keys.
inline const QColor cardBackground{0xFF, 0xFF, 0xFF};
// A region set into a card: forms, list headers, footers, the product grid.
inline const QColor insetBackground{0xF9, 0xFA, 0xFB};
// A white control or row under the pointer.
inline const QColor hoverBackground{0xF9, 0xFA, 0xFB};
// The sale screen's side panels: the checkout panel and the payment keypad.
inline const QColor panelBackground{0xF8, 0xFA, 0xFC};
// Where a picture goes while it loads or when there is none, and the symbol drawn there.
inline const QColor pictureBackground{0xF3, 0xF4, 0xF6};
inline const QColor pictureSymbol{0x9C, 0xA3, 0xAF};
// The large symbol of an empty list.
inline const QColor emptySymbol{0xD1, 0xD5, 0xDB};
// A button that cannot be used now, and its text.
inline const QColor disabledBackground{0xD1, 0xD5, 0xDB};
inline const QColor disabledText{0xF9, 0xFA, 0xFB};
// The ground of neutral buttons and badges: a dialog's cancel, the options' limit.
inline const QColor neutralSoft{0xF3, 0xF4, 0xF6};
// A neutral button among coloured ones: the payment's way back to cash.
inline const QColor neutralButton{0xE5, 0xE7, 0xEB};

inline const QColor textDark{0x1F, 0x29, 0x37};
inline const QColor textGrey{0x6B, 0x72, 0x80};
// The text of a choice that is not chosen (the order types).
inline const QColor choiceText{0x37, 0x41, 0x51};
// The digits of the payment keypad.
inline const QColor keypadText{0x11, 0x18, 0x27};
// Text, symbols and marks drawn on a filled colour: buttons, title bars, notices, a switch's knob.
inline const QColor onFill{0xFF, 0xFF, 0xFF};
// The ground of a key cap, slightly see-through so that it sits on white and on colour alike.
inline const QColor keyCapBackground{0xFF, 0xFF, 0xFF, 235};

inline const QColor border{0xD1, 0xD5, 0xDB};
// Thin rules and the frames of tiles and rows.
inline const QColor divider{0xE5, 0xE7, 0xEB};
// The line between the rows of a list.
inline const QColor rowDivider{0xF3, 0xF4, 0xF6};
inline const QColor scrollHandle{0xCB, 0xD5, 0xE1};
inline const QColor scrollHandleHover{0x94, 0xA3, 0xB8};

inline const QColor danger{0xEF, 0x44, 0x44};
inline const QColor dangerHover{0xDC, 0x26, 0x26};
// The ground of a button or badge that removes, closes or is required, and its stronger hover.
inline const QColor dangerSoft{0xFE, 0xE2, 0xE2};
inline const QColor dangerSoftHover{0xFE, 0xCA, 0xCA};
// Text on dangerSoft.
inline const QColor dangerText{0xB9, 0x1C, 0x1C};
inline const QColor errorText{0xDC, 0x26, 0x26};
inline const QColor warning{0xFF, 0x98, 0x00};
inline const QColor success{0x10, 0xB9, 0x81};
// The ground of a button that adds.
inline const QColor successSoft{0xD1, 0xFA, 0xE5};
// The box of money given back.
inline const QColor successPanel{0xEC, 0xFD, 0xF5};
inline const QColor successPanelBorder{0xA7, 0xF3, 0xD0};
// An optional choice's badge, and its text.
inline const QColor infoSoft{0xDB, 0xEA, 0xFE};
inline const QColor infoText{0x1D, 0x4E, 0xD8};
// Orders waiting for the server: the header's badge.
inline const QColor pendingText{0x92, 0x40, 0x0E};
inline const QColor pendingSoft{0xFE, 0xF3, 0xC7};
inline const QColor pendingBorder{0xF5, 0x9E, 0x0B};
// Paying later: its buttons, the box of the amount owed and the debtors' rows.
inline const QColor deferred{0xF5, 0x9E, 0x0B};
inline const QColor deferredPanel{0xFF, 0xFB, 0xEB};
inline const QColor deferredPanelBorder{0xFD, 0xE6, 0x8A};
inline const QColor deferredText{0xB4, 0x53, 0x09};

// The ground of notices and tooltips, and of an error notice.
inline const QColor noticeBackground{0x1E, 0x29, 0x3B};
inline const QColor errorNoticeBackground{0x7F, 0x1D, 0x1D};
// The card payment button shares the notices' dark ground.
inline const QColor cardPayment = noticeBackground;

// Shadows, and the barrier behind a dialog.
inline const QColor cardShadow{0, 0, 0, 30};
inline const QColor buttonShadow{0, 0, 0, 20};
inline const QColor chosenShadow{0x4F, 0x46, 0xE5, 90};
inline const QColor noticeShadow{0, 0, 0, 90};
inline const QColor barrier{0, 0, 0, 138};

// Fonts, palette, style sheet and the right-to-left direction for the whole application.
void install(QApplication &app);

// The application family, Noto Sans Arabic behind it, at a pixel size and weight.
using Fonts::font;

} // namespace Theme
