// Starts the application's window as the program does, on the X display it is given, waits until
// the window is shown and the first-run screen has come, then prints the window's and the screen's
// geometry and saves a picture of the whole screen. Usage: kiosk-window-probe PICTURE.png
#include "app/MyApp.h"
#include "ui/AppFrame.h"
#include "ui/Navigator.h"
#include "ui/Screen.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: kiosk-window-probe PICTURE.png\n");
        return 2;
    }
    Theme::install(app);
    AppFrame *frame = MyApp::start(MyApp::configureWindow());
    QWidget *window = QApplication::topLevelWidgets().value(0);
    for (QWidget *candidate : QApplication::topLevelWidgets()) {
        if (candidate->isVisible()) {
            window = candidate;
        }
    }
    if (!window || !QTest::qWaitForWindowExposed(window, 20000)) {
        std::fprintf(stderr, "the window was never shown\n");
        return 1;
    }
    // Whatever the display does with the window happens in its own time: wait for the geometry to
    // settle on the screen's, or for a long while when it never does.
    const QRect screen = window->screen()->geometry();
    QDeadlineTimer deadline(5000);
    while (window->geometry() != screen && !deadline.hasExpired()) {
        QTest::qWait(50);
    }
    // The picture shows the server address screen that a new till opens on, after the splash.
    QDeadlineTimer setup(20000);
    while (!setup.hasExpired() &&
           !(frame->navigator()->current() &&
             frame->navigator()->current()->objectName() == QLatin1String("setupScreen"))) {
        QTest::qWait(50);
    }
    QTest::qWait(500);
    const QRect area = window->geometry();
    std::printf("window %d %d %d %d\n", area.x(), area.y(), area.width(), area.height());
    std::printf("screen %d %d %d %d\n", screen.x(), screen.y(), screen.width(), screen.height());
    const bool saved = window->screen()->grabWindow(0).save(QString::fromLocal8Bit(argv[1]));
    std::fflush(stdout);
    return saved ? 0 : 1;
}
