#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

// The faces shipped with the application, for the screens and for the printed receipt alike.
// Qt Gui only: the receipt is laid out without widgets.
namespace Fonts {

inline const QString family = QStringLiteral("Tajawal");
// Draws the letters Tajawal lacks: the Kurdish and Persian ones (گ چ ک ی ڕ ۆ ێ ە ...) and the
// Persian digits. Only those letters: a word keeps its joins across the two faces.
inline const QString fallbackFamily = QStringLiteral("Noto Sans Arabic");

// The font files compiled into the application, as resource paths.
QStringList files();

// Registers the Tajawal and Noto Sans Arabic faces shipped with the application. False when one
// could not be loaded; the toolkit then draws with its default family.
bool load();

// The application family, Noto Sans Arabic behind it, at a pixel size and weight.
QFont font(int pixelSize, QFont::Weight weight = QFont::Normal);

} // namespace Fonts
