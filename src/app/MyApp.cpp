#include "app/MyApp.h"

#include "app/LoginPage.h"
#include "app/SetupScreen.h"
#include "app/SplashScreen.h"
#include "platform/WindowManager.h"
#include "platform/WindowMode.h"
#include "pos/PosScreen.h"
#include "reports/ReportsScreen.h"
#include "settings/SettingsScreen.h"
#include "ui/AppFrame.h"
#include "ui/Navigator.h"

#include <QGuiApplication>
#include <QVBoxLayout>
#include <QWidget>

const QString MyApp::kTitle = QStringLiteral("General POS");

QWidget *MyApp::configureWindow()
{
    WindowMode::decide();
    const bool legacy = WindowMode::isLegacyWindows();

    WindowManager &window = WindowManager::instance();
    window.ensureInitialized();
    window.setSize(QSize(1280, 720));
    window.setTitleBarStyle(legacy ? WindowManager::TitleBarStyle::Normal
                                   : WindowManager::TitleBarStyle::Hidden);
    window.setTitle(QStringLiteral("نظام الكاشير العام - POS"));
    window.center();
    window.show();
    window.focus();
    if (legacy) {
        window.maximize();
    } else {
        window.setFullScreen(true);
    }
    return window.window();
}

void MyApp::registerRoutes()
{
    registerRoute(Route::Splash, [] { return new SplashScreen; });
    registerRoute(Route::Setup, [] { return new SetupScreen; });
    registerRoute(Route::Login, [] { return new LoginPage; });
    registerRoute(Route::Sale, [] { return new PosScreen; });
    registerRoute(Route::Reports, [] { return new ReportsScreen; });
    registerRoute(Route::Settings, [] { return new SettingsScreen; });
}

AppFrame *MyApp::start(QWidget *window)
{
    registerRoutes();
    auto *frame = new AppFrame(window);
    // The window's title is the shop-facing one; the application's own name goes to assistive
    // technology (a display name would be appended to the window title by the platform).
    frame->setAccessibleName(kTitle);
    // The whole stack, dialogs included, lays out right to left.
    frame->setLayoutDirection(Qt::RightToLeft);
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(frame);
    frame->show();
    frame->navigator()->replace(Route::Splash);
    return frame;
}
