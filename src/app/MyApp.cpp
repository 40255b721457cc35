#include "app/MyApp.h"

#include "app/LoginPage.h"
#include "app/SetupScreen.h"
#include "app/SplashScreen.h"
#include "app/StoreProblemScreen.h"
#include "app/StoreProblemScreenState.h"
#include "core/Detached.h"
#include "data/DataEvents.h"
#include "platform/WindowManager.h"
#include "platform/WindowMode.h"
#include "sale/PosScreen.h"
#include "reports/ReportsScreen.h"
#include "settings/SettingsScreen.h"
#include "store/PreferencesStore.h"
#include "ui/AppFrame.h"
#include "ui/Navigator.h"
#include "ui/NoticeArea.h"
#include "ui/Theme.h"
#include "ui/Widgets.h"

#include <QGuiApplication>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

const QString MyApp::kTitle = QStringLiteral("General POS");

namespace {
// Long enough to be read and noted down by whoever is at the till.
constexpr std::chrono::milliseconds kDamagedStoreNotice{15000};
const QString kQueueSetAsideNotice = QStringLiteral(
    "تعذرت قراءة قائمة الطلبات المعلقة، فبدأت قائمة جديدة. حُفظ نصها كما هو في المفتاح: ");

// Start-up once the store is open: the operator hears of a damaged file set aside, then the
// splash opens.
void openSplash(AppFrame *frame)
{
    if (const QString kept = PreferencesStore::keptDamagedFile(); !kept.isEmpty()) {
        frame->notices()->show(Notice::bar(
            QStringLiteral(
                "ملف البيانات المحلية تالف، فبدأ البرنامج بملف جديد. حُفظ الملف التالف باسم: ") +
                kept,
            Theme::warning, kDamagedStoreNotice));
    }
    frame->navigator()->replace(Route::Splash);
}

// A store that cannot be opened (locked by another program, read-only, a folder in its place)
// must not end the process: the window says which file and why, and offers a retry. Every screen
// reads the store, so none opens before it is.
QCoro::Task<> openStoreThenSplash(QPointer<AppFrame> frame)
{
    auto opening = StoreProblemScreenState::openStore();
    const std::optional<StoreError> failure = co_await std::move(opening);
    if (!frame) {
        co_return;
    }
    if (!failure) {
        openSplash(frame);
        co_return;
    }
    auto *problem = new StoreProblemScreen;
    problem->state()->setFailure(PreferencesStore::instanceFilePath(), *failure);
    QObject::connect(problem->state(), &StoreProblemScreenState::opened, frame,
                     [frame]() { openSplash(frame); });
    frame->navigator()->replace(problem);
}
} // namespace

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
    auto *layout = Widgets::column(window);
    layout->addWidget(frame);
    frame->show();
    // A queue that could not be read was kept aside; whichever screen is up, the operator hears
    // where its text went.
    QObject::connect(&DataEvents::instance(), &DataEvents::queueSetAside, frame,
                     [frame](const QString &keptKey) {
                         frame->notices()->show(Notice::bar(kQueueSetAsideNotice + keptKey,
                                                            Theme::warning, kDamagedStoreNotice));
                     });
    // Opening the store first: a damaged file is set aside then, and the operator must hear of it.
    if (PreferencesStore::isInstanceOpen()) {
        openSplash(frame);
    } else {
        startDetached(openStoreThenSplash(frame),
                      QStringLiteral("The preferences store could not be opened: "));
    }
    return frame;
}
