#include "platform/WindowManager.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <QWindowStateChangeEvent>

WindowManager &WindowManager::instance()
{
    static WindowManager *manager = new WindowManager;
    return *manager;
}

void WindowManager::ensureInitialized()
{
    if (m_window) {
        return;
    }
    m_window = new QWidget;
    m_window->setAttribute(Qt::WA_DeleteOnClose);
    m_window->installEventFilter(this);
}

void WindowManager::setSize(QSize size)
{
    ensureInitialized();
    m_window->resize(size);
}

void WindowManager::setTitleBarStyle(TitleBarStyle style)
{
    ensureInitialized();
    m_window->setWindowFlag(Qt::FramelessWindowHint, style == TitleBarStyle::Hidden);
}

void WindowManager::setTitle(const QString &title)
{
    ensureInitialized();
    m_window->setWindowTitle(title);
}

void WindowManager::center()
{
    ensureInitialized();
    QScreen *screen = m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        return;
    }
    QRect frame = m_window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    m_window->move(frame.topLeft());
}

void WindowManager::show()
{
    ensureInitialized();
    m_window->show();
}

void WindowManager::focus()
{
    ensureInitialized();
    m_window->raise();
    m_window->activateWindow();
}

void WindowManager::maximize()
{
    ensureInitialized();
    m_window->showMaximized();
}

void WindowManager::setFullScreen(bool fullScreen)
{
    ensureInitialized();
    if (fullScreen) {
        m_window->showFullScreen();
        // Full screen is a request to the window manager; a kiosk till often runs X without one,
        // and the window would keep its size in the middle of a black screen. Taking the screen's
        // whole area is what a manager that grants the request does too.
        QScreen *screen =
            m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen();
        // Through the platform window: the widget's own setGeometry would end its full-screen
        // state.
        if (screen && m_window->windowHandle() && m_window->geometry() != screen->geometry()) {
            m_window->windowHandle()->setGeometry(screen->geometry());
        }
    } else {
        m_window->showNormal();
    }
}

bool WindowManager::isFullScreen() const
{
    return m_window && m_window->isFullScreen();
}

void WindowManager::minimize()
{
    ensureInitialized();
    m_window->showMinimized();
}

void WindowManager::close()
{
    if (m_window) {
        m_window->close();
    }
}

bool WindowManager::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::WindowStateChange) {
        const auto *change = static_cast<QWindowStateChangeEvent *>(event);
        const Qt::WindowStates now = m_window->windowState();
        if (change->oldState().testFlag(Qt::WindowMinimized) &&
            !now.testFlag(Qt::WindowMinimized)) {
            emit restored();
        }
        if (!change->oldState().testFlag(Qt::WindowMaximized) &&
            now.testFlag(Qt::WindowMaximized)) {
            emit maximized();
        }
    }
    return QObject::eventFilter(watched, event);
}
