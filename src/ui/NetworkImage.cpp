/*
 * Shows a picture from one of two sources: a local file, read and downscaled at once, or an
 * address whose image comes from the shared ImageCache. The cache is asked when the address is set
 * and again on paints while no picture is held, and its signals trigger repaints. Each paint draws
 * the current picture, smoothly pre-scaled to its drawn size and kept until either changes.
 * Without a picture, shown() chooses between the placeholder symbol and a plain grey ground.
 */
#include "ui/NetworkImage.h"

#include "net/ImageCache.h"
#include "ui/Icons.h"
#include "ui/Theme.h"

#include <QImageReader>
#include <QPainter>

namespace {

constexpr qreal kSymbolShare = 0.45;

// A missing, unreadable or undecodable file gives a null image; nothing here throws.
QImage readLocalPicture(const QString &path)
{
    if (path.isEmpty()) {
        return {};
    }
    QImageReader reader(path);
    reader.setAutoTransform(true);
    // When the header gives the size, the reader decodes straight at the reduced size; the check
    // after reading scales down what it could not. expandedTo keeps a very thin picture at least
    // one pixel on each side.
    const int maxSide = ImageCache::kMaxSide;
    const QSize size = reader.size();
    if (size.isValid() && qMax(size.width(), size.height()) > maxSide) {
        reader.setScaledSize(
            size.scaled(maxSide, maxSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    }
    QImage image = reader.read();
    if (!image.isNull() && qMax(image.width(), image.height()) > maxSide) {
        image = image.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return image;
}

// The size, in the area's units, at which the whole picture is drawn.
QSizeF drawnSize(const QSize &picture, const QSize &area, NetworkImage::Fit fit)
{
    // Example: a 200 by 100 picture in a 50 by 50 area is 100 by 50 when covering and 50 by 25
    // when fitting.
    return QSizeF(picture).scaled(QSizeF(area), fit == NetworkImage::Fit::Cover
                                                    ? Qt::KeepAspectRatioByExpanding
                                                    : Qt::KeepAspectRatio);
}

} // namespace

NetworkImage::NetworkImage(Fit fit, OnFailure onFailure, QWidget *parent)
    : QWidget(parent), m_fit(fit), m_onFailure(onFailure)
{
    connect(&ImageCache::instance(), &ImageCache::finished, this, [this](const QString &url) {
        // Local pictures and other addresses ignore the signal. A failure leaves m_network
        // unchanged but still repaints, so shown() can switch to the failure look.
        if (m_isLocal || url != m_url) {
            return;
        }
        ImageCache &cache = ImageCache::instance();
        if (cache.status(url) == ImageCache::Status::Ready) {
            m_network = cache.image(url);
        }
        update();
    });
    // The next paint asks the cache again, which loads the address afresh.
    connect(&ImageCache::instance(), &ImageCache::failuresForgotten, this,
            qOverload<>(&QWidget::update));
}

void NetworkImage::setUrl(const QString &url)
{
    // Setting the same address while already in network mode does nothing; leaving local mode
    // always reloads.
    if (!m_isLocal && url == m_url) {
        return;
    }
    m_isLocal = false;
    m_local = QImage();
    m_url = url;
    m_network = ImageCache::instance().image(url);
    update();
}

void NetworkImage::setLocalFile(const QString &path)
{
    m_isLocal = true;
    m_url.clear();
    m_network = QImage();
    m_local = readLocalPicture(path);
    update();
}

NetworkImage::Shown NetworkImage::shown() const
{
    if (m_isLocal) {
        return m_local.isNull() ? Shown::Placeholder : Shown::Picture;
    }
    if (m_url.isEmpty()) {
        return Shown::Placeholder;
    }
    // A held picture counts even when the cache has since dropped it.
    if (!m_network.isNull()) {
        return Shown::Picture;
    }
    switch (ImageCache::instance().status(m_url)) {
    case ImageCache::Status::Ready:
        return Shown::Picture;
    case ImageCache::Status::Failed:
        return m_onFailure == OnFailure::Placeholder ? Shown::Placeholder : Shown::Nothing;
    case ImageCache::Status::Loading:
    case ImageCache::Status::Unknown:
        break;
    }
    // Unknown too: the cache forgot the address, and the next paint loads it again.
    return Shown::Loading;
}

void NetworkImage::paintImage(QPainter &painter, const QRect &area, const QImage &image, Fit fit)
{
    if (image.isNull() || area.isEmpty()) {
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF source(image.size());
    if (fit == Fit::Cover) {
        // The largest centred part of the picture that has the area's proportions.
        const QSizeF part = QSizeF(area.size()).scaled(source, Qt::KeepAspectRatio);
        const QRectF from(
            QPointF((source.width() - part.width()) / 2, (source.height() - part.height()) / 2),
            part);
        painter.drawImage(QRectF(area), image, from);
    } else {
        QRectF to(QPointF(), drawnSize(image.size(), area.size(), fit));
        to.moveCenter(QRectF(area).center());
        painter.drawImage(to, image, QRectF(QPointF(), source));
    }
    painter.restore();
}

void NetworkImage::paintPlaceholder(QPainter &painter, const QRect &area)
{
    painter.fillRect(area, Theme::pictureBackground);
    // Example: a 100 by 80 area gives a symbol 36 pixels square.
    const int side = qRound(kSymbolShare * qMin(area.width(), area.height()));
    if (side <= 0) {
        return;
    }
    // Rendered at the device's pixel ratio so the symbol stays sharp on high-density screens.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap symbol =
        Icons::pixmap(QStringLiteral("image"), Theme::pictureSymbol, side, ratio);
    painter.drawPixmap(
        QPoint(area.x() + (area.width() - side) / 2, area.y() + (area.height() - side) / 2),
        symbol);
}

QImage NetworkImage::currentPicture()
{
    if (m_isLocal) {
        return m_local;
    }
    // The cache is asked only while nothing is held; once found, the picture is kept here.
    if (m_network.isNull() && !m_url.isEmpty()) {
        m_network = ImageCache::instance().image(m_url);
    }
    return m_network;
}

QImage NetworkImage::scaledFor(const QImage &picture, const QRect &area)
{
    // The painter's own transform is bilinear, which turns a picture shrunk several times into
    // grain; a smooth scale once per size looks right and costs nothing on later paints.
    const QSize target =
        (drawnSize(picture.size(), area.size(), m_fit) * devicePixelRatioF()).toSize();
    // This only shrinks: if the target is as large as the picture in either direction, the picture
    // is used as it is. Example: 1000 by 500 fitted into 100 by 100 at ratio 2 gives a target of
    // 200 by 100, scaled once.
    if (target.isEmpty() || target.width() >= picture.width() ||
        target.height() >= picture.height()) {
        return picture;
    }
    // A different image has a different cacheKey, so a new picture of the same size is also
    // rescaled.
    if (m_scaledFrom != picture.cacheKey() || m_scaledTo != target) {
        m_scaled = picture.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        m_scaledFrom = picture.cacheKey();
        m_scaledTo = target;
    }
    return m_scaled;
}

void NetworkImage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect area = rect();
    const QImage picture = currentPicture();
    if (!picture.isNull()) {
        paintImage(painter, area, scaledFor(picture, area), m_fit);
        return;
    }
    switch (shown()) {
    case Shown::Placeholder:
        paintPlaceholder(painter, area);
        break;
    case Shown::Loading:
    case Shown::Nothing:
    // Picture with no image here means the cache reports Ready but returned none, so only the
    // ground is drawn.
    case Shown::Picture:
        painter.fillRect(area, Theme::pictureBackground);
        break;
    }
}
