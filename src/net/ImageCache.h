#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>

class QNetworkAccessManager;

// Pictures by web address for the whole process: the bytes go through a disk cache, the decoded
// pictures stay in a bounded memory cache, and decoding runs off the UI thread. A failed address
// is remembered as failed until clear(). Used from the UI thread only.
class ImageCache : public QObject
{
    Q_OBJECT

public:
    enum class Status { Unknown, Loading, Ready, Failed };

    // How long one load may take as a whole before it counts as failed.
    static constexpr std::chrono::milliseconds kLoadTimeout{15000};
    // Pictures are decoded at most this many pixels on their long side.
    static constexpr int kMaxSide = 512;
    // A picture's bytes may hold at most this much; the download stops as soon as it passes it.
    static constexpr qint64 kMaxPictureBytes = 20LL * 1024 * 1024;

    static ImageCache &instance();

    // The decoded picture when it is in memory; otherwise starts loading it (once per address)
    // and gives a null image. An empty address gives a null image and loads nothing. Only http
    // and https addresses are loaded; any other address fails.
    QImage image(const QString &url);

    Status status(const QString &url) const;

    // Forgets every picture in memory and every failure (the disk cache stays). Loads under way
    // carry on and land as usual.
    void clear();

    // Forgets the failures only, so that every failed address loads again when next asked for
    // (after the connection comes back, for instance). Pictures in memory stay.
    void forgetFailures();

    // Tests shorten the whole-load time-out and lower the bound of the bytes; loads started
    // afterwards use them.
    void setLoadTimeout(std::chrono::milliseconds timeout);
    void setMaxPictureBytes(qint64 bytes);

    // The picture in `bytes`, at most `maxSide` pixels on its long side, in a format the raster
    // painter draws fast; a null image when the bytes are not a picture this build reads. Touches
    // nothing but its arguments, so it runs on any thread.
    static QImage decode(const QByteArray &bytes, int maxSide = kMaxSide);

signals:
    // The address has finished loading, successfully or not.
    void finished(const QString &url);
    // forgetFailures() ran: views that show a failure may ask again.
    void failuresForgotten();

private:
    ImageCache();
    ~ImageCache() override;
    void startLoad(const QString &url);
    QCoro::Task<> load(QString url);
    void finish(const QString &url, const QImage &image);

    struct Private;
    std::unique_ptr<Private> d;
};
