#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

class QPainter;

// A picture from a web address (through the process's image cache) or from a local file, drawn
// to cover or to fit its area. An empty address, and by choice a failed load, shows the grey
// picture symbol instead. Corners stay square: callers clip for rounded ones.
class NetworkImage : public QWidget
{
    Q_OBJECT

public:
    enum class Fit { Cover, Contain };
    enum class OnFailure { Placeholder, Nothing };

    explicit NetworkImage(Fit fit, OnFailure onFailure = OnFailure::Placeholder,
                          QWidget *parent = nullptr);

    // Starts loading at once; the widget repaints when the picture arrives.
    void setUrl(const QString &url);
    // Reads the file now; a missing or unreadable file shows the picture symbol.
    void setLocalFile(const QString &path);
    QString url() const { return m_url; }

    // What the widget draws now (tests read it).
    enum class Shown { Placeholder, Picture, Loading, Nothing };
    Shown shown() const;

    // Draws `image` into `area` covering it (cropped) or fitting it whole.
    static void paintImage(QPainter &painter, const QRect &area, const QImage &image, Fit fit);
    // The grey picture symbol centred in `area` on a light grey ground.
    static void paintPlaceholder(QPainter &painter, const QRect &area);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The picture to draw now, if any; asks the cache (and so may start a load).
    QImage currentPicture();
    // `picture` smoothly scaled to the size it is drawn at, kept while neither changes.
    QImage scaledFor(const QImage &picture, const QRect &area);

    Fit m_fit;
    OnFailure m_onFailure;
    QString m_url;
    QImage m_local;
    bool m_isLocal = false;
    // The loaded picture, held so that the memory cache may drop it without a reload here.
    QImage m_network;
    QImage m_scaled;
    qint64 m_scaledFrom = 0;
    QSize m_scaledTo;
};
