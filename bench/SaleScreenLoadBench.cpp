// What a large cached catalogue costs the sale screen: the time from creating the screen to the
// grid shown, and the longest time the event loop stood still meanwhile, measured by a probe
// timer that records its own lateness. Offscreen; no server (the catalogue is already cached).
// Prints one table row per catalogue size.
#include "Finish.h"
#include "GeneratedCatalogue.h"

#include "core/DiagnosticLog.h"
#include "data/PreferenceKeys.h"
#include "pos/PosScreen.h"
#include "pos/PosScreenState.h"
#include "store/PreferencesStore.h"
#include "ui/AppFrame.h"
#include "ui/Navigator.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QListView>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <cstdio>

namespace {

// Ticks every 5 ms and keeps the largest gap between two ticks beyond the period.
class StallProbe
{
public:
    StallProbe()
    {
        m_timer.setInterval(5);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout,
                         [this] { m_longest = std::max(m_longest, m_clock.restart() - 5); });
        m_clock.start();
        m_timer.start();
    }
    qint64 longestMs() const { return m_longest; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

void waitUntil(const std::function<bool()> &condition)
{
    while (!condition()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

void measure(int count)
{
    QTemporaryDir dir;
    PreferencesStore::openInstanceAt(dir.filePath(QStringLiteral("prefs.sqlite")));
    finish(PreferencesStore::instance().setString(PreferenceKeys::products,
                                                  QString::fromUtf8(generatedProducts(count))));

    QWidget window;
    window.resize(1280, 720);
    auto *frame = new AppFrame(&window);
    frame->resize(1280, 720);
    window.show();

    StallProbe probe;
    QElapsedTimer clock;
    clock.start();
    auto *screen = new PosScreen;
    frame->navigator()->replace(screen);
    screen->state()->toggleBrowser(); // the grid is on screen
    waitUntil([&] {
        auto *grid = screen->findChild<QListView *>(QStringLiteral("productGrid"));
        return !screen->state()->isLoading() && grid && grid->isVisible() &&
               grid->model()->rowCount() == count;
    });
    const qint64 coldLoad = clock.elapsed();
    const qint64 coldStall = probe.longestMs();

    // A reload as the header's refresh button starts it, with the grid up.
    StallProbe reloadProbe;
    clock.restart();
    screen->state()->loadData();
    waitUntil([&] { return !screen->state()->isLoading(); });
    const qint64 reload = clock.elapsed();

    std::printf("| %7d | %10lld | %14lld | %9lld | %16lld |\n", count, coldLoad, coldStall, reload,
                reloadProbe.longestMs());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    Theme::install(app);
    setDiagnosticSink([](const QString &) {});
    std::printf("| products | cold load ms | longest stall ms | reload ms | reload stall ms |\n");
    std::printf("|---|---|---|---|---|\n");
    for (const int count : {1000, 10000, 100000}) {
        measure(count);
    }
    return 0;
}
