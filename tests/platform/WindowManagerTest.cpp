/*
 * Tests the process-wide WindowManager singleton on the window that ensureInitialized() provides:
 * title-bar style, title, visibility, full screen, maximising, the restored and maximized signals,
 * and closing. Each test calls ensureInitialized() before using the window, and the fixture closes
 * it after every test.
 */
#include "platform/WindowManager.h"

#include "support/Try.h"

#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

class WindowManagerTest : public ::testing::Test
{
protected:
    // Closing after each test keeps one test's window changes from reaching the next; the last
    // test shows close destroys the window.
    ~WindowManagerTest() override { WindowManager::instance().close(); }
    WindowManager &manager = WindowManager::instance();
};

TEST_F(WindowManagerTest, ConfiguresTheWindowInStartUpOrder)
{
    manager.ensureInitialized();
    QWidget *window = manager.window();
    ASSERT_NE(window, nullptr);
    manager.setSize(QSize(1280, 720));
    manager.setTitleBarStyle(WindowManager::TitleBarStyle::Hidden);
    manager.setTitle(QStringLiteral("نظام الكاشير العام - POS"));
    manager.center();
    manager.show();
    manager.focus();
    manager.setFullScreen(true);

    EXPECT_TRUE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("نظام الكاشير العام - POS"));
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(manager.isFullScreen());

    manager.setFullScreen(false);
    EXPECT_FALSE(manager.isFullScreen());
}

TEST_F(WindowManagerTest, NormalTitleBarAndMaximisedForTheLegacyMode)
{
    manager.ensureInitialized();
    manager.setTitleBarStyle(WindowManager::TitleBarStyle::Normal);
    manager.show();
    manager.maximize();
    EXPECT_FALSE(manager.window()->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(manager.window()->windowState().testFlag(Qt::WindowMaximized));
}

TEST_F(WindowManagerTest, TellsWhenTheWindowComesBackFromMinimised)
{
    manager.ensureInitialized();
    manager.show();
    QSignalSpy restored(&manager, &WindowManager::restored);
    QSignalSpy maximized(&manager, &WindowManager::maximized);
    manager.minimize();
    EXPECT_EQ(restored.count(), 0);
    manager.maximize();
    // Maximising from minimised emits restored once along with maximized; minimising alone emits
    // neither.
    EXPECT_EQ(restored.count(), 1);
    EXPECT_EQ(maximized.count(), 1);
}

TEST_F(WindowManagerTest, CloseEndsTheWindow)
{
    manager.ensureInitialized();
    QPointer<QWidget> window = manager.window();
    manager.show();
    manager.close();
    // QPointer turns null once the widget is deleted, which may happen later through the event
    // loop, so the test waits.
    TRY_VERIFY(window.isNull());
}

} // namespace
