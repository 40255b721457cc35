/*
 * Tests the navigator of a shown AppFrame as a stack of screens. replace swaps the top screen, and
 * the old one is deleted later from the event loop. push gives an awaitable that completes with
 * the value later passed to pop, and resetTo leaves one screen and answers any waiting push with
 * an invalid QVariant. pop never removes the last screen, and routes build their screens from
 * factories passed to registerRoute. pushAndRecord runs a small coroutine that stores the push
 * result in an optional, so tests can wait for it to arrive.
 */
#include "TestScreens.h"

#include "core/Error.h"
#include "ui/Navigator.h"

#include <QTest>

#include <optional>

namespace {

// Members are initialised in declaration order, so frame exists before nav is read from it; each
// test gets a fresh shown frame.
class NavigatorTest : public ::testing::Test
{
protected:
    std::unique_ptr<AppFrame> frame = shownFrame();
    Navigator *nav = frame->navigator();

    // Pushes and records the result once the pushed screen leaves.
    void pushAndRecord(Screen *screen, std::optional<QVariant> &result)
    {
        // A captureless lambda whose inputs are parameters: a coroutine copies its parameters into
        // its frame, while captures would live in the lambda object that dies when pushAndRecord
        // returns.
        auto task = [](Navigator *n, Screen *s, std::optional<QVariant> *out) -> QCoro::Task<> {
            auto pushing = n->push(s);
            *out = co_await std::move(pushing);
        };
        // The coroutine runs up to its co_await at once; result is written only when the pushed
        // screen is popped or reset away, so the optional must outlive that moment.
        auto running = task(nav, screen, &result);
        (void)running;
    }
};

TEST_F(NavigatorTest, ReplaceDiscardsTheScreenForGood)
{
    auto *first = new PlainScreen(QStringLiteral("first"));
    nav->replace(first);
    // QPointer becomes null when its object is deleted, so the test can watch the deferred
    // deletion without touching freed memory.
    QPointer<PlainScreen> firstAlive(first);
    QPointer<ScreenState> firstState(first->state());

    nav->replace(new PlainScreen(QStringLiteral("second")));

    EXPECT_EQ(nav->depth(), 1);
    EXPECT_EQ(nav->current()->objectName(), QStringLiteral("second"));
    // The state stops counting as shown at once; the widget goes from the event loop.
    ASSERT_TRUE(firstState);
    EXPECT_FALSE(firstState->isShown());
    TRY_VERIFY(firstAlive.isNull());
    // With one screen left, pop leaves the second screen where it is.
    nav->pop();
    EXPECT_EQ(nav->current()->objectName(), QStringLiteral("second"));
}

TEST_F(NavigatorTest, PushCompletesWithWhatPopGives)
{
    nav->replace(new PlainScreen(QStringLiteral("sale")));
    std::optional<QVariant> result;
    pushAndRecord(new PlainScreen(QStringLiteral("settings")), result);
    EXPECT_EQ(nav->depth(), 2);
    EXPECT_EQ(nav->current()->objectName(), QStringLiteral("settings"));

    // The value given to pop becomes the result of the matching push, here true.
    nav->pop(true);
    EXPECT_EQ(nav->current()->objectName(), QStringLiteral("sale"));
    EXPECT_TRUE(nav->current()->isVisible());
    // The result reaches the optional through the coroutine, so it is waited for rather than
    // checked at once.
    TRY_VERIFY(result.has_value());
    EXPECT_EQ(*result, QVariant(true));
}

TEST_F(NavigatorTest, ResetLeavesOneScreenAndAnswersWaitingPushesWithNothing)
{
    nav->replace(new PlainScreen(QStringLiteral("sale")));
    std::optional<QVariant> result;
    auto *reports = new PlainScreen(QStringLiteral("reports"));
    pushAndRecord(reports, result);
    // Taken while reports is still on the stack, before resetTo discards it.
    QPointer<ScreenState> reportsState(reports->state());

    nav->resetTo(new PlainScreen(QStringLiteral("login")));

    EXPECT_EQ(nav->depth(), 1);
    EXPECT_EQ(nav->current()->objectName(), QStringLiteral("login"));
    EXPECT_FALSE(reportsState->isShown());
    TRY_VERIFY(result.has_value());
    // An invalid QVariant is how a push cut short by resetTo is answered, unlike any value a pop
    // passes.
    EXPECT_FALSE(result->isValid());
}

TEST_F(NavigatorTest, PopNeverEmptiesTheStack)
{
    nav->replace(new PlainScreen(QStringLiteral("only")));
    nav->pop(1);
    EXPECT_EQ(nav->depth(), 1);
    EXPECT_EQ(nav->current()->objectName(), QStringLiteral("only"));
}

TEST_F(NavigatorTest, RoutesMakeTheirScreens)
{
    // replace(Route) calls this factory to build its screen.
    registerRoute(Route::Reports, [] { return new PlainScreen(QStringLiteral("reports")); });
    nav->replace(Route::Reports);
    EXPECT_EQ(nav->current()->objectName(), QStringLiteral("reports"));
    // Settings is given no factory here, so createScreen throws instead of returning a screen.
    EXPECT_THROW(createScreen(Route::Settings), PosError);
}

} // namespace
