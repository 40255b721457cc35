#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

// The symbols shipped with the application (Material Design icons, filled), tinted on demand.
namespace Icons {

// `name` is the file name without ".svg" (for example "point_of_sale"). An unknown name gives an
// empty pixmap.
QPixmap pixmap(const QString &name, const QColor &color, int size, qreal devicePixelRatio = 1.0);
QIcon icon(const QString &name, const QColor &color);

} // namespace Icons
