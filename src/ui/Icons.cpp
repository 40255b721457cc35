/*
 * Renders a bundled SVG into a square image at the requested size times the pixel ratio and tints
 * it with the colour. The result is cached by name, colour, size and ratio for the life of the
 * process.
 */
#include "ui/Icons.h"

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

namespace Icons {

QPixmap pixmap(const QString &name, const QColor &color, int size, qreal devicePixelRatio)
{
    static QHash<QString, QPixmap> cache;
    const QString key = name % QLatin1Char('|') % color.name(QColor::HexArgb) % QLatin1Char('|')
                        % QString::number(size) % QLatin1Char('|')
                        % QString::number(devicePixelRatio);
    if (const auto found = cache.constFind(key); found != cache.constEnd()) {
        return *found;
    }
    QSvgRenderer renderer(QStringLiteral(":/icons/%1.svg").arg(name));
    // Failures are not cached, so each call tries again.
    if (!renderer.isValid() || size <= 0) {
        return {};
    }
    const int side = qRound(size * devicePixelRatio);
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        renderer.render(&painter);
        // SourceIn keeps the icon's alpha and replaces its colours, so every drawn pixel takes the
        // tint.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), color);
    }
    QPixmap result = QPixmap::fromImage(image);
    result.setDevicePixelRatio(devicePixelRatio);
    cache.insert(key, result);
    return result;
}

QIcon icon(const QString &name, const QColor &color)
{
    QIcon result;
    for (int size : {16, 20, 24, 32, 48}) {
        result.addPixmap(pixmap(name, color, size));
    }
    return result;
}

} // namespace Icons
