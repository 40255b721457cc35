#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>

#include <QWidget>

// The one top-level window of the application and what the screens may ask of it. Each call
// completes before it returns.
class WindowManager : public QObject
{
    Q_OBJECT

public:
    enum class TitleBarStyle { Normal, Hidden };

    static WindowManager &instance();

    // Creates the window (once); the frame is put into it later.
    void ensureInitialized();
    QWidget *window() const { return m_window; }

    void setSize(QSize size);
    void setTitleBarStyle(TitleBarStyle style);
    void setTitle(const QString &title);
    void center();
    void show();
    void focus();
    void maximize();
    // Full screen also without a window manager: the window then takes the screen's geometry.
    void setFullScreen(bool fullScreen);
    bool isFullScreen() const;
    void minimize();
    void close();

signals:
    // The window came back from being minimised.
    void restored();
    void maximized();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    WindowManager() = default;

    QPointer<QWidget> m_window;
};
