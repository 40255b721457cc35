#include "app/MyApp.h"
#include "ui/Theme.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("GeneralPos"));
    QCoreApplication::setApplicationName(QStringLiteral("general-pos"));
    Theme::install(app);

    MyApp::start(MyApp::configureWindow());
    return app.exec();
}
