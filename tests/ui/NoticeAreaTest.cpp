/*
 * Tests the frame's NoticeArea. A bar spans the frame's bottom edge and hides when its time runs
 * out, and a floating notice is 320 wide, centred and above the bottom. Showing a notice replaces
 * the current one and restarts the time from the new notice's duration. A floating notice shown
 * over a screen ends as soon as that screen is covered, replaced or popped, while a bar outlives
 * any screen change.
 */
#include "TestScreens.h"

#include "ui/Navigator.h"
#include "ui/NoticeArea.h"
#include "ui/Theme.h"

#include <QTest>

#include <functional>

using namespace std::chrono_literals;

namespace {

// Each test gets a fresh 1280 x 720 frame.
class NoticeAreaTest : public ::testing::Test
{
protected:
    std::unique_ptr<AppFrame> frame = shownFrame();
    NoticeArea *notices = frame->notices();
};

TEST_F(NoticeAreaTest, ABarRunsAlongTheBottomUntilItsTimeIsUp)
{
    // 150 ms keeps the wait for expiry short.
    notices->show(Notice::bar(QStringLiteral("تم الحفظ"), Theme::warning, 150ms));
    ASSERT_TRUE(notices->isShowing());
    EXPECT_TRUE(notices->isVisible());
    EXPECT_EQ(notices->geometry().width(), frame->width());
    // A bar sits flush with the frame's bottom edge.
    EXPECT_EQ(notices->geometry().bottom(), frame->rect().bottom());
    EXPECT_EQ(notices->current().background, Theme::warning);
    // Waits for the time to run out, after which the area is hidden too.
    TRY_VERIFY(!notices->isShowing());
    EXPECT_FALSE(notices->isVisible());
}

TEST_F(NoticeAreaTest, ANewNoticeReplacesTheOneShowingAndGetsItsFullTime)
{
    notices->show(Notice::bar(QStringLiteral("الأول"), Theme::warning, 200ms));
    // 120 ms into the first notice's 200 ms.
    QTest::qWait(120);
    notices->show(Notice::bar(QStringLiteral("الثاني"), Theme::success, 200ms));
    EXPECT_EQ(notices->current().text, QStringLiteral("الثاني"));
    QTest::qWait(120);
    // 240 ms after the first was shown: the second one still has time left.
    EXPECT_TRUE(notices->isShowing());
    TRY_VERIFY(!notices->isShowing());
}

TEST_F(NoticeAreaTest, ANoticeStaysUpWhileTheScreenBeneathChanges)
{
    frame->navigator()->replace(new PlainScreen(QStringLiteral("sale")));
    notices->show(Notice::bar(QStringLiteral("تم إغلاق الكاشير"), Theme::success, 5s));
    frame->navigator()->resetTo(new PlainScreen(QStringLiteral("login")));
    // One short turn of the event loop, so any hiding queued by the reset would already have
    // happened.
    QTest::qWait(10);
    EXPECT_TRUE(notices->isShowing());
    EXPECT_TRUE(notices->isVisible());
}

// How the sale screen can be left while its notice shows.
struct LeavingCase
{
    const char *name;
    // Takes the stack off the sale screen in one way; it runs with sale on top of home.
    std::function<void(Navigator *)> leave;
};

TEST_F(NoticeAreaTest, ANoticeOfAScreenEndsWhenAnotherScreenComesOnTop)
{
    // Three ways the sale screen stops being on top: covered by a push, replaced, or popped.
    const LeavingCase cases[] = {
        {"reports pushed over the sale",
         [](Navigator *nav) {
             auto pushing = nav->push(new PlainScreen(QStringLiteral("reports")));
             (void)pushing;
         }},
        {"sale replaced by the sign-in",
         [](Navigator *nav) { nav->replace(new PlainScreen(QStringLiteral("login"))); }},
        {"back to the screen below", [](Navigator *nav) { nav->pop(); }},
    };
    for (const LeavingCase &c : cases) {
        Navigator *nav = frame->navigator();
        // resetTo clears whatever the previous case left, so each case starts from home with sale
        // pushed over it.
        nav->resetTo(new PlainScreen(QStringLiteral("home")));
        auto pushing = nav->push(new PlainScreen(QStringLiteral("sale")));
        (void)pushing;
        // Floating, so it is tied to the sale screen that is on top.
        notices->show(Notice::floating(QStringLiteral("تم حفظ الطلب"), Theme::noticeBackground,
                                       QStringLiteral("check_circle"), Theme::success, 5s));
        ASSERT_TRUE(notices->isShowing()) << c.name;
        c.leave(nav);
        // Nothing of it is left over the next screen's actions.
        EXPECT_FALSE(notices->isShowing()) << c.name;
        EXPECT_FALSE(notices->isVisible()) << c.name;
    }
}

TEST_F(NoticeAreaTest, ANoticeOfAScreenStaysWhileThatScreenStaysOnTop)
{
    Navigator *nav = frame->navigator();
    nav->replace(new PlainScreen(QStringLiteral("sale")));
    notices->show(Notice::floating(QStringLiteral("تمت إضافة شاي"), Theme::noticeBackground,
                                   QStringLiteral("check_circle"), Theme::success, 5s));
    QTest::qWait(20);
    // Still showing after a turn of the loop, since sale stayed on top.
    EXPECT_TRUE(notices->isShowing());
    // A bar shown after it is about the window and outlives the screen.
    notices->show(Notice::bar(QStringLiteral("تم إغلاق الكاشير"), Theme::success, 5s));
    nav->resetTo(new PlainScreen(QStringLiteral("login")));
    // The bar replaced the floating notice, so the reset does not end it.
    EXPECT_TRUE(notices->isShowing());
}

TEST_F(NoticeAreaTest, AFloatingNoticeIsCentredAndThreeHundredTwentyWide)
{
    notices->show(Notice::floating(QStringLiteral("تمت إضافة شاي"), Theme::noticeBackground,
                                   QStringLiteral("check_circle"), Theme::success, 2s));
    const QRect area = notices->geometry();
    EXPECT_EQ(area.width(), 320);
    EXPECT_NEAR(area.center().x(), frame->rect().center().x(), 1);
    // A floating notice stays clear of the bottom edge, unlike a bar.
    EXPECT_LT(area.bottom(), frame->rect().bottom());
}

} // namespace
