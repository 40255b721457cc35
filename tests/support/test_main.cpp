// Every test binary runs its cases inside a Qt application so that timers, sockets and
// coroutines have an event loop to run on. Widget tests get a whole GUI application with the
// application's own theme and fonts.
#ifdef POS_WIDGET_TESTS
#include "ui/Theme.h"

#include <QApplication>
#endif
#include <QCoreApplication>
#include <QLocale>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <ctime>

int main(int argc, char **argv)
{
    // Every run reads dates in the shop's time zone and texts in UTF-8, whoever starts it.
    qputenv("TZ", "Asia/Baghdad");
    qputenv("LC_ALL", "C.UTF-8");
    tzset();
#ifdef POS_WIDGET_TESTS
    // Screens are drawn offscreen unless the caller asks for a display (test discovery too).
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    Theme::install(app);
    // A test that closes its window must not end the run.
    QApplication::setQuitOnLastWindowClosed(false);
#else
    QCoreApplication app(argc, argv);
#endif
    QCoreApplication::setOrganizationName(QStringLiteral("GeneralPosTests"));
    QCoreApplication::setApplicationName(QStringLiteral("general-pos-tests"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QStandardPaths::setTestModeEnabled(true);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
