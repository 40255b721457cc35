#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <chrono>

class ElidedLabel;
class QHBoxLayout;
class QLabel;
class QTimer;

struct Notice
{
    enum class Style {
        Bar,      // full width along the bottom edge
        Floating, // 320 wide, rounded and raised, centred near the bottom
    };

    QString text;
    QColor background;
    std::chrono::milliseconds duration{4000};
    Style style = Style::Bar;
    QString icon; // symbol name, floating notices only
    QColor iconColor;

    static Notice bar(QString text, QColor background, std::chrono::milliseconds duration);
    static Notice floating(QString text, QColor background, QString icon, QColor iconColor,
                           std::chrono::milliseconds duration);
};

// The notice shown at the bottom of the window. One at a time: a new one replaces the one showing.
// It belongs to the frame, so it stays up while screens change beneath it.
class NoticeArea : public QWidget
{
    Q_OBJECT

public:
    explicit NoticeArea(QWidget *frame);

    void show(const Notice &notice);
    void dismiss();

    bool isShowing() const { return m_showing; }
    const Notice &current() const { return m_notice; }

    // Positions the notice for the frame's rectangle.
    void placeIn(const QRect &frameRect);

signals:
    void shown(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void applyStyle();

    Notice m_notice;
    bool m_showing = false;
    QRect m_frameRect;
    QHBoxLayout *m_layout;
    QLabel *m_icon;
    ElidedLabel *m_text;
    QTimer *m_timer;
};
