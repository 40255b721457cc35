#pragma once

#include <QString>

class AppFrame;
class QWidget;

// The root of the application: the frame inside the window, the routes between the screens, and
// the splash screen as the first of them.
class MyApp
{
public:
    MyApp() = delete;

    static const QString kTitle;

    // Start-up before the frame: decides the window mode from the operating system's version
    // text and configures the one window (size, title bar, title, centred, shown, focused, then
    // maximised on the legacy versions, else full screen). Returns the window.
    static QWidget *configureWindow();

    // Makes every route known (the sale, reports and settings screens register theirs too).
    static void registerRoutes();

    // Builds the frame inside `window` and opens the splash screen.
    static AppFrame *start(QWidget *window);
};
