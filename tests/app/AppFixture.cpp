/*
 * Test fixture that points preferences at a temporary database, shortens the global timings and
 * data timeouts, registers routes and shows a 1280x720 host window. The app itself starts lazily
 * in openAt() or through startApp(). The destructor removes the window and puts the global timings
 * and timeouts back to their defaults for later tests.
 */
#include "AppFixture.h"

#include "app/MyApp.h"
#include "core/Timings.h"
#include "data/DataService.h"
#include "support/Await.h"

using namespace std::chrono_literals;

AppFixture::AppFixture()
{
    PreferencesStore::openInstanceAt(m_dir.file(QStringLiteral("prefs.sqlite")));
    Timings &timings = Timings::current();
    timings.splashAnimation = 100ms;
    timings.splashWait = 50ms;
    timings.noticeBar = 3s;
    DataService::timeouts() = {1500ms, 1500ms, 1500ms};
    MyApp::registerRoutes();

    m_window = std::make_unique<QWidget>();
    m_window->resize(1280, 720);
    m_window->show();
}

void AppFixture::startApp()
{
    m_frame = MyApp::start(m_window.get());
}

AppFixture::~AppFixture()
{
    // The window goes first, taking the app's widgets under it, before the pause.
    m_window.reset();
    // Let deferred deletions and detached sequences settle before the store goes away.
    QTest::qWait(20);
    Timings::current() = {};
    DataService::timeouts() = {};
}

void AppFixture::openAt(Route route)
{
    // The app starts on first use, so tests can change settings before it runs.
    if (!m_frame) {
        startApp();
    }
    nav()->resetTo(route);
}

void AppFixture::syncWith(const QString &baseUrl)
{
    runTask(DataService::saveBaseUrl(baseUrl));
    // On failure, ASSERT_TRUE returns only from this helper, not from the calling test.
    ASSERT_TRUE(runTask(DataService::syncData()));
}

void AppFixture::serveUsers(const QByteArray &usersJson)
{
    m_server->setDataFile("users.json", usersJson.toStdString());
}
