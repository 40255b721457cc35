// Takes the pictures of the screens shown in the README: runs the application against the
// reference store server with the sample catalogue, on a store of its own, and grabs the X
// display after each step. Usage: take-screenshots OUTPUT_FOLDER (on an X display, e.g. Xvfb).
#include "AppSocketPrinter.h"
#include "CupsScheduler.h"
#include "StoreServer.h"
#include "app/MyApp.h"
#include "core/Timings.h"
#include "data/DataService.h"
#include "platform/WindowManager.h"
#include "store/PreferencesStore.h"
#include "ui/AppFrame.h"
#include "ui/Navigator.h"
#include "ui/OverlayDialog.h"
#include "ui/QtTranslations.h"
#include "ui/Screen.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <cstdio>
#include <functional>

namespace {

AppFrame *frame = nullptr;
QString outputFolder;

Screen *current()
{
    return frame->navigator()->current();
}

bool waitFor(const std::function<bool()> &condition, int timeoutMs = 15000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QTest::qWait(20);
    }
    return true;
}

bool waitForScreen(const char *name)
{
    const bool reached =
        waitFor([name] { return current() && current()->objectName() == QLatin1String(name); });
    if (!reached) {
        std::fprintf(stderr, "the screen %s never came\n", name);
    }
    // Let layouts, pictures and focus settle before the picture.
    QTest::qWait(400);
    return reached;
}

void grab(const char *fileName)
{
    const QString path = QDir(outputFolder).filePath(QLatin1String(fileName));
    QGuiApplication::primaryScreen()->grabWindow(0).save(path);
    std::printf("%s\n", qPrintable(path));
}

// A key pressed on the keyboard: it goes where the focus is.
void typeKey(Qt::Key key)
{
    if (QWidget *focused = QApplication::focusWidget()) {
        QTest::keyClick(focused, key);
    }
}

template <typename W> W *child(const char *name)
{
    return current()->findChild<W *>(QLatin1String(name));
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: take-screenshots OUTPUT_FOLDER\n");
        return 2;
    }
    outputFolder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(outputFolder);
    QApplication::setQuitOnLastWindowClosed(false);
    Theme::install(app);
    QtTranslations::installArabic(app);

    QTemporaryDir storeDir;
    PreferencesStore::openInstanceAt(storeDir.filePath(QStringLiteral("preferences.sqlite")));
    storeserver::StoreServer server({"127.0.0.1", 0, STORE_SERVER_SAMPLE_DIR, ""});
    server.start();
    const QString address = QString::fromStdString(server.baseUrl());
    // A receipt printer of its own, so the sale ends as it does in a shop.
    CupsScheduler printing;
    AppSocketPrinter printer;
    printing.addRawQueue(QStringLiteral("Receipts"), printer.deviceUri());
    printing.setDefault(QStringLiteral("Receipts"));

    frame = MyApp::start(MyApp::configureWindow());

    // The splash near the end of its entrance (it leaves about when the entrance ends).
    QTest::qWait(int(Timings::current().splashAnimation.count()) - 250);
    grab("splash.png");

    bool ok = waitForScreen("setupScreen");
    QTest::keyClicks(child<QLineEdit>("urlField"), address.chopped(1));
    QTest::qWait(100);
    grab("setup.png");
    QTest::keyClick(child<QLineEdit>("urlField"), Qt::Key_Return);

    ok = ok && waitForScreen("loginPage");
    QTest::keyClicks(child<QLineEdit>("usernameField"), QStringLiteral("cashier"));
    QTest::keyClicks(child<QLineEdit>("passwordField"), QStringLiteral("1234"));
    child<QCheckBox>("rememberBox")->setChecked(true);
    QTest::qWait(100);
    grab("login.png");
    QTest::keyClick(child<QLineEdit>("passwordField"), Qt::Key_Return);

    // The sale screen: a few scans, a discount code and the product browser.
    ok = ok && waitForScreen("posScreen");
    ok = ok && waitFor([] { return child<QLineEdit>("searchField") != nullptr; });
    QTest::qWait(3500); // the indicator turns green after the first checks
    for (const char *code : {"6260012000113", "6260012000175", "6260012000304", "6260012000304"}) {
        QTest::keyClicks(child<QLineEdit>("searchField"), QLatin1String(code));
        QTest::keyClick(child<QLineEdit>("searchField"), Qt::Key_Return);
        QTest::qWait(150);
    }
    QTest::keyClicks(child<QLineEdit>("discountField"), QStringLiteral("save10"));
    QTest::mouseClick(child<QToolButton>("browseButton"), Qt::LeftButton);
    QTest::qWait(1500); // pictures
    grab("sale.png");

    // A product with options, typed with a quantity of 2.
    child<QLineEdit>("quantityField")->setText(QStringLiteral("2"));
    child<QLineEdit>("quantityField")->textEdited(QStringLiteral("2"));
    QTest::keyClicks(child<QLineEdit>("searchField"), QStringLiteral("2000000000022"));
    QTest::keyClick(child<QLineEdit>("searchField"), Qt::Key_Return);
    ok = ok && waitFor([] { return OverlayDialog::topmost(frame) != nullptr; });
    QTest::qWait(600);
    if (auto *dialog = OverlayDialog::topmost(frame)) {
        // The second size, by its key.
        typeKey(Qt::Key_2);
        QTest::qWait(200);
        grab("options-dialog.png");
        dialog->close({});
    }
    QTest::qWait(300);

    // The delivery apps.
    for (QWidget *button : current()->findChildren<QWidget *>(QStringLiteral("orderTypeButton"))) {
        if (button->property("orderType").toString() == QStringLiteral("تطبيقات")) {
            QTest::mouseClick(button, Qt::LeftButton);
        }
    }
    ok = ok && waitFor([] { return OverlayDialog::topmost(frame) != nullptr; });
    QTest::qWait(400);
    grab("apps-dialog.png");
    OverlayDialog::topmost(frame)->close({});
    QTest::qWait(300);

    // Payment in cash from the keyboard: F12, 20,000 typed, F12 again, then the receipt.
    typeKey(Qt::Key_F12);
    ok = ok && waitFor([] { return OverlayDialog::topmost(frame) != nullptr; });
    if (OverlayDialog::topmost(frame)) {
        for (const Qt::Key key : {Qt::Key_2, Qt::Key_0, Qt::Key_0, Qt::Key_0, Qt::Key_0}) {
            typeKey(key);
        }
        QTest::qWait(300);
        grab("payment-dialog.png");
        typeKey(Qt::Key_F12);
    }
    ok = ok && waitFor([&printer] { return !printer.jobs().isEmpty(); });
    QTest::qWait(300);
    grab("order-done.png");
    if (!printer.jobs().isEmpty()) {
        QFile receipt(QDir(outputFolder).filePath(QStringLiteral("receipt.pdf")));
        ok = ok && receipt.open(QIODevice::WriteOnly) && receipt.write(printer.jobs().first()) > 0;
    }
    QTest::qWait(2500); // the notice goes

    // The day's report with the order just taken, then the close of the shift.
    QTest::mouseClick(child<QPushButton>("reportsButton"), Qt::LeftButton);
    ok = ok && waitForScreen("reportsScreen");
    ok = ok && waitFor([] { return child<QPushButton>("closeCashierButton") != nullptr; });
    QTest::qWait(300);
    grab("reports.png");
    QTest::mouseClick(child<QPushButton>("closeCashierButton"), Qt::LeftButton);
    ok = ok && waitFor([] { return OverlayDialog::topmost(frame) != nullptr; });
    QTest::qWait(400);
    grab("close-cashier.png");
    if (auto *dialog = OverlayDialog::topmost(frame)) {
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("confirmCloseButton")),
                          Qt::LeftButton);
    }
    ok = ok && waitForScreen("loginPage");
    grab("close-cashier-done.png");
    QTest::qWait(4500); // the notice goes
    grab("login-remembered.png");

    // The settings as an administrator sees them.
    QTest::keyClicks(child<QLineEdit>("usernameField"), QStringLiteral("admin"));
    QTest::keyClicks(child<QLineEdit>("passwordField"), QStringLiteral("admin123"));
    child<QCheckBox>("rememberBox")->setChecked(false);
    QTest::keyClick(child<QLineEdit>("passwordField"), Qt::Key_Return);
    ok = ok && waitForScreen("posScreen");
    ok = ok && waitFor([] { return child<QPushButton>("settingsButton") != nullptr; });
    QTest::mouseClick(child<QPushButton>("settingsButton"), Qt::LeftButton);
    ok = ok && waitForScreen("settingsScreen");
    ok = ok && waitFor([] { return child<QLineEdit>("storeNameField") != nullptr; });
    QTest::qWait(600);
    grab("settings.png");

    // Selling while the server is away: the indicator turns red and the header counts the orders
    // waiting for upload.
    server.stop();
    frame->navigator()->resetTo(Route::Sale);
    ok = ok && waitForScreen("posScreen");
    for (const double id : {1765950000001.0, 1765950000002.0, 1765950000003.0}) {
        QCoro::waitFor(DataService::saveOrder(OrderRecord::fromFields(
            {{QStringLiteral("id"), id}, {QStringLiteral("total"), 3500.0}})));
    }
    ok = ok && waitFor([] {
             auto *badge = child<QLabel>("pendingOrdersBadge");
             auto *connection = child<QLabel>("connectionText");
             return badge && badge->isVisible() && connection &&
                    connection->text() == QStringLiteral("غير متصل");
         });
    QTest::qWait(300);
    grab("sale-offline.png");

    // The first-run path when the server cannot be reached: the orange notice over sign-in.
    frame->navigator()->resetTo(Route::Setup);
    ok = ok && waitForScreen("setupScreen");
    child<QLineEdit>("urlField")->clear();
    QTest::keyClicks(child<QLineEdit>("urlField"), address.chopped(1));
    QTest::keyClick(child<QLineEdit>("urlField"), Qt::Key_Return);
    ok = ok && waitForScreen("loginPage");
    grab("setup-offline-notice.png");

    WindowManager::instance().close();
    return ok ? 0 : 1;
}
