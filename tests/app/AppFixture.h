#pragma once

#include "store/PreferencesStore.h"
#include "support/LocalStoreServer.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/Try.h"
#include "ui/AppFrame.h"
#include "ui/Navigator.h"
#include "ui/Screen.h"

#include <QWidget>

#include <memory>

// A window with the application's frame on a fresh store, the reference server on a free port,
// and durations short enough for tests.
class AppFixture : public ::testing::Test
{
protected:
    AppFixture();
    ~AppFixture() override;

    PreferencesStore &store() { return PreferencesStore::instance(); }
    Navigator *nav() const { return m_frame->navigator(); }
    Screen *current() const { return nav()->current(); }
    QString currentName() const { return current() ? current()->objectName() : QString(); }

    // Builds the frame in the window as start-up does; the splash screen opens.
    void startApp();
    // Starts the application and puts the given screen alone in the frame.
    void openAt(Route route);
    // Stores an address and downloads the catalogue from it, as a finished setup leaves it.
    void syncWith(const QString &baseUrl);
    // Replaces the server's users document.
    void serveUsers(const QByteArray &usersJson);

    // A widget of the current screen by object name; fails the test when there is none.
    template <typename W>
    W *find(const QString &name) const
    {
        W *widget = current() ? current()->findChild<W *>(name) : nullptr;
        EXPECT_NE(widget, nullptr) << name.toStdString();
        return widget;
    }

    TempDir m_dir;
    LocalStoreServer m_server;
    LogCapture m_log;
    std::unique_ptr<QWidget> m_window;
    AppFrame *m_frame = nullptr;
};
