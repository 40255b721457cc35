#include "app/MyApp.h"
#include "core/Memory.h"
#include "ui/QtTranslations.h"
#include "ui/Theme.h"

#include <QApplication>

int main(int argc, char **argv)
{
    keepLargeBuffersApart();
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("GeneralPos"));
    QCoreApplication::setApplicationName(QStringLiteral("general-pos"));
    // Lets the desktop tie the window to the installed menu entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("general-pos"));
    Theme::install(app);
    QtTranslations::installArabic(app);

    MyApp::start(MyApp::configureWindow());
    return app.exec();
}
