#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>

class QApplication;

// The look every screen shares: the indigo light theme, the Tajawal family and the right-to-left
// direction. Sizes are logical pixels.
namespace Theme {

inline const QColor accent{0x4F, 0x46, 0xE5};
inline const QColor accentLight{0xE0, 0xE7, 0xFF};
inline const QColor accentDisabled{0xA5, 0xB4, 0xFC};
inline const QColor screenBackground{0xF3, 0xF4, 0xF6};
inline const QColor cardBackground{0xFF, 0xFF, 0xFF};
inline const QColor textDark{0x1F, 0x29, 0x37};
inline const QColor textGrey{0x6B, 0x72, 0x80};
inline const QColor border{0xD1, 0xD5, 0xDB};
// Thin rules and the frames of tiles and rows.
inline const QColor divider{0xE5, 0xE7, 0xEB};
// The ground of a chosen tile or row.
inline const QColor accentSoft{0xEE, 0xF2, 0xFF};
inline const QColor danger{0xEF, 0x44, 0x44};
inline const QColor errorText{0xDC, 0x26, 0x26};
inline const QColor warning{0xFF, 0x98, 0x00};
inline const QColor success{0x10, 0xB9, 0x81};
inline const QColor slate{0x1E, 0x29, 0x3B};
inline const QColor darkRed{0x7F, 0x1D, 0x1D};

inline const QString fontFamily = QStringLiteral("Tajawal");
// Draws the letters Tajawal lacks: the Kurdish and Persian ones (گ چ ک ی ڕ ۆ ێ ە ...) and the
// Persian digits. Only those letters: a word keeps its joins across the two faces.
inline const QString fallbackFamily = QStringLiteral("Noto Sans Arabic");

// The font files compiled into the application, as resource paths.
QStringList fontFiles();

// Registers the Tajawal and Noto Sans Arabic faces shipped with the application. False when one
// could not be loaded; the toolkit then draws with its default family.
bool loadFonts();

// Fonts, palette, style sheet and the right-to-left direction for the whole application.
void install(QApplication &app);

// The application family, Noto Sans Arabic behind it, at a pixel size and weight.
QFont font(int pixelSize, QFont::Weight weight = QFont::Normal);

} // namespace Theme
