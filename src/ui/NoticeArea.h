#pragma once

#include <QColor>
#include <QPointer>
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
    // A notice about the screen on top when it is shown ends when another screen comes on top,
    // so it never covers that screen's actions; the others stay over the next screen (the close
    // of a shift is told over the sign-in).
    enum class Scope { Screen, Window };
    Scope scope = Scope::Window;

    // A bar is about the window: it stays while screens change.
    static Notice bar(QString text, QColor background, std::chrono::milliseconds duration);
    // A floating notice is about the screen on top: it ends when that screen is left.
    static Notice floating(QString text, QColor background, QString icon, QColor iconColor,
                           std::chrono::milliseconds duration);
};

// The notice shown at the bottom of the window. One at a time: a new one replaces the one showing.
// It belongs to the frame, so a notice of the window stays up while screens change beneath it; a
// notice of a screen ends when that screen is no longer on top.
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

    // The screen now on top; a notice of the screen shown before ends.
    void setCurrentScreen(QWidget *screen);

signals:
    void shown(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void applyStyle();

    Notice m_notice;
    bool m_showing = false;
    QRect m_frameRect;
    QPointer<QWidget> m_currentScreen;
    QPointer<QWidget> m_owner; // the screen a notice of a screen belongs to
    QHBoxLayout *m_layout;
    QLabel *m_icon;
    ElidedLabel *m_text;
    QTimer *m_timer;
};
