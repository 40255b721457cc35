#include "net/ImageCache.h"

#include "core/Detached.h"
#include "core/DiagnosticLog.h"
#include "core/Error.h"
#include "core/OffThread.h"
#include "core/ServerAddress.h"
#include "net/HttpClient.h"

#include <QBuffer>
#include <QCache>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include <QCoro/QCoroNetworkReply>

namespace {

const QString kDiagnosticPrefix = QStringLiteral("Error loading image: ");
constexpr qint64 kDiskCacheBytes = 100 * 1024 * 1024;
constexpr qsizetype kMemoryCacheBytes = 64 * 1024 * 1024;

bool isWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

} // namespace

QImage ImageCache::decode(const QByteArray &bytes, int maxSide)
{
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly)) {
        return {};
    }
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // Readers that can decode at a smaller size (JPEG) then never hold the full picture.
    const QSize size = reader.size();
    if (size.isValid() && qMax(size.width(), size.height()) > maxSide) {
        reader.setScaledSize(
            size.scaled(maxSide, maxSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    }
    QImage image = reader.read();
    if (image.isNull()) {
        return {};
    }
    if (qMax(image.width(), image.height()) > maxSide) {
        image = image.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    // The formats the raster painter draws fastest.
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                         : QImage::Format_RGB32);
}

struct ImageCache::Private
{
    // A manager of its own rather than the HTTP client's: a screenful of pictures then queues
    // on its own connections (Qt opens at most six per host and manager) instead of delaying
    // order uploads and the reachability check, and the disk cache holds pictures only.
    QNetworkAccessManager manager;
    // Its own small pool too, so that a burst of pictures never waits ahead of other work on
    // the global pool.
    QThreadPool decoders;
    QCache<QString, QImage> images{kMemoryCacheBytes};
    QSet<QString> loading;
    QSet<QString> failed;
    std::chrono::milliseconds timeout = kLoadTimeout;
    qint64 maxBytes = kMaxPictureBytes;
};

ImageCache &ImageCache::instance()
{
    static ImageCache cache;
    return cache;
}

ImageCache::ImageCache() : d(std::make_unique<Private>())
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (!base.isEmpty()) {
        auto *disk = new QNetworkDiskCache(&d->manager);
        disk->setCacheDirectory(base + QStringLiteral("/images"));
        disk->setMaximumCacheSize(kDiskCacheBytes);
        d->manager.setCache(disk);
    }
    d->decoders.setMaxThreadCount(qBound(1, QThread::idealThreadCount() - 1, 2));
}

ImageCache::~ImageCache() = default;

QImage ImageCache::image(const QString &url)
{
    if (url.isEmpty()) {
        return {};
    }
    if (const QImage *found = d->images.object(url)) {
        return *found;
    }
    if (!d->loading.contains(url) && !d->failed.contains(url)) {
        startLoad(url);
    }
    return {};
}

ImageCache::Status ImageCache::status(const QString &url) const
{
    if (url.isEmpty()) {
        return Status::Unknown;
    }
    if (d->images.contains(url)) {
        return Status::Ready;
    }
    if (d->loading.contains(url)) {
        return Status::Loading;
    }
    return d->failed.contains(url) ? Status::Failed : Status::Unknown;
}

void ImageCache::clear()
{
    d->images.clear();
    d->failed.clear();
}

void ImageCache::forgetFailures()
{
    if (!d->failed.isEmpty()) {
        d->failed.clear();
        emit failuresForgotten();
    }
}

void ImageCache::setLoadTimeout(std::chrono::milliseconds timeout)
{
    d->timeout = timeout;
}

void ImageCache::setMaxPictureBytes(qint64 bytes)
{
    d->maxBytes = bytes;
}

void ImageCache::startLoad(const QString &url)
{
    d->loading.insert(url);
    if (!isWebAddress(QUrl(url))) {
        // The manager would also open local files and resources; a picture address never
        // names one. The answer still comes from the event loop, never inside image().
        logDiagnostic(kDiagnosticPrefix,
                      QStringLiteral("not a web address: ") + shownAddress(QUrl(url)));
        QMetaObject::invokeMethod(
            this, [this, url]() { finish(url, QImage()); }, Qt::QueuedConnection);
        return;
    }
    startDetached(load(url), kDiagnosticPrefix);
}

QCoro::Task<> ImageCache::load(QString url)
{
    QImage image;
    try {
        QNetworkRequest request{QUrl(url)};
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                             QNetworkRequest::PreferCache);
        // The coroutine resumes inside the reply's own finished signal, so the reply is deleted
        // at the next loop turn rather than under its emitter.
        struct DeleteLater
        {
            void operator()(QNetworkReply *reply) const { reply->deleteLater(); }
        };
        std::unique_ptr<QNetworkReply, DeleteLater> reply(d->manager.get(request));

        // The time-out covers the whole load, and the body is stopped as soon as it passes the
        // bound: an address that streams forever costs no more than one large picture.
        auto receiving = receiveBounded(reply.get(), d->timeout, d->maxBytes, {});
        QByteArray bytes = co_await std::move(receiving);
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid()) {
            throw NetworkError(reply->errorString() + QStringLiteral(": ") +
                               shownAddress(QUrl(url)));
        }
        if (status.toInt() != 200) {
            throw NetworkError(QStringLiteral("status %1 from %2")
                                   .arg(status.toInt())
                                   .arg(shownAddress(QUrl(url))));
        }
        reply.reset();

        auto decoding = runOffThread(
            &d->decoders, [bytes = std::move(bytes)]() { return decode(bytes, kMaxSide); });
        image = co_await std::move(decoding);
        if (image.isNull()) {
            throw PosError(QStringLiteral("not a picture: ") + shownAddress(QUrl(url)));
        }
    } catch (const std::exception &error) {
        logDiagnostic(kDiagnosticPrefix, errorText(error));
        image = QImage();
    }
    finish(url, image);
}

void ImageCache::finish(const QString &url, const QImage &image)
{
    d->loading.remove(url);
    if (image.isNull()) {
        d->failed.insert(url);
    } else {
        d->images.insert(url, new QImage(image), qMax<qsizetype>(1, image.sizeInBytes()));
    }
    emit finished(url);
}
