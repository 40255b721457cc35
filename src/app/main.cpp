#include "app/MyApp.h"
#include "platform/WindowManager.h"
#include "platform/WindowMode.h"
#include "ui/Theme.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("GeneralPos"));
    QCoreApplication::setApplicationName(QStringLiteral("general-pos"));
    Theme::install(app);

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

    MyApp::start(window.window());
    return app.exec();
}
