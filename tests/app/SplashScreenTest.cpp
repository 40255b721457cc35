/*
 * Tests start-up through the splash screen: which screen it routes to from the stored address, how
 * long it waits, that a replaced or deleted splash routes nowhere, the shape of its easing curve,
 * and what happens when the store file is damaged. Each test shortens or lengthens
 * Timings::current().splashWait before it starts the app, and finds the screen it reached through
 * the fixture's navigator.
 */
#include "AppFixture.h"

#include "app/MyApp.h"
#include "app/SplashScreen.h"
#include "app/SplashScreenState.h"
#include "core/Timings.h"
#include "data/PreferenceKeys.h"
#include "support/Await.h"

#include "ui/NoticeArea.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

using namespace std::chrono_literals;

namespace {

struct RoutingCase
{
    const char *label;
    // nullopt means nothing is written, which differs from storing a blank text.
    std::optional<const char *> storedAddress;
    const char *expectedScreen;
};

void PrintTo(const RoutingCase &c, std::ostream *os)
{
    *os << c.label;
}

class SplashRoutingTest : public AppFixture, public ::testing::WithParamInterface<RoutingCase>
{
};

TEST_P(SplashRoutingTest, GoesToSignInOnlyWhenAnAddressIsStored)
{
    if (GetParam().storedAddress) {
        runTask(
            store().set(PreferenceKeys::apiBaseUrl, QString::fromUtf8(*GetParam().storedAddress)));
    }
    startApp();
    // Straight after startApp the splash is current; the routing only happens once its wait has
    // passed.
    EXPECT_EQ(currentName(), QStringLiteral("splashScreen"));
    TRY_VERIFY(currentName() != QStringLiteral("splashScreen"));
    EXPECT_EQ(currentName(), QString::fromUtf8(GetParam().expectedScreen));
    // The splash cannot be returned to.
    EXPECT_EQ(nav()->depth(), 1);
}

// A blank address counts as none. A present address leads to sign-in even though nothing listens
// on port 1, so routing does not contact the server.
INSTANTIATE_TEST_SUITE_P(StoredAddresses, SplashRoutingTest,
                         ::testing::Values(RoutingCase{"absent", std::nullopt, "setupScreen"},
                                           RoutingCase{"blank", "   ", "setupScreen"},
                                           RoutingCase{"present", "http://127.0.0.1:1/api/",
                                                       "loginPage"}),
                         [](const auto &info) { return std::string(info.param.label); });

TEST_F(AppFixture, SplashWaitsAfterReadingTheAddress)
{
    Timings::current().splashWait = 300ms;
    QElapsedTimer clock;
    clock.start();
    startApp();
    TRY_VERIFY(currentName() == QStringLiteral("setupScreen"));
    // The elapsed time is at least the configured wait, which shows that the wait runs in full
    // after the address is read.
    EXPECT_GE(clock.elapsed(), 300);
}

TEST_F(AppFixture, ADiscardedSplashRoutesNowhere)
{
    Timings::current().splashWait = 200ms;
    startApp();
    auto *stand = new Screen;
    stand->setObjectName(QStringLiteral("stand-in"));
    // The splash is replaced while its wait runs; when the wait ends it must not change the screen
    // that took its place.
    nav()->replace(stand);
    QTest::qWait(400);
    EXPECT_EQ(currentName(), QStringLiteral("stand-in"));
    EXPECT_EQ(nav()->depth(), 1);
}

TEST_F(AppFixture, ASplashDeletedDuringItsWaitRoutesNowhere)
{
    Timings::current().splashWait = 200ms;
    openAt(Route::Login);
    {
        // This splash is made outside the navigator and destroyed after 20 ms, well before its 200
        // ms wait ends; the sign-in page must stay alone.
        SplashScreen orphan;
        QTest::qWait(20);
    }
    QTest::qWait(400);
    EXPECT_EQ(currentName(), QStringLiteral("loginPage"));
    EXPECT_EQ(nav()->depth(), 1);
}

TEST_F(AppFixture, SplashContentGrowsOvershootsAndSettles)
{
    const QEasingCurve curve = SplashScreenState::easeInOutBack();
    EXPECT_DOUBLE_EQ(curve.valueForProgress(0.0), 0.0);
    // Worked out by hand from the control points: at half time the content is at 0.607.
    EXPECT_NEAR(curve.valueForProgress(0.5), 0.607, 0.01);
    EXPECT_DOUBLE_EQ(curve.valueForProgress(1.0), 1.0);
    // 101 samples from 0 to 1. The curve must dip below -0.05 near the start and rise above 1.05
    // near the end, which is the overshoot on both sides.
    double lowest = 1.0;
    double highest = 0.0;
    for (int i = 0; i <= 100; ++i) {
        lowest = std::min(lowest, curve.valueForProgress(i / 100.0));
        highest = std::max(highest, curve.valueForProgress(i / 100.0));
    }
    EXPECT_LT(lowest, -0.05);
    EXPECT_GT(highest, 1.05);

    // With a 2 s wait, the animation has time to reach full progress while the splash is still
    // current.
    Timings::current().splashWait = 2s;
    startApp();
    auto *splash = qobject_cast<SplashScreen *>(current());
    ASSERT_NE(splash, nullptr);
    TRY_VERIFY(splash->state()->progress() >= 1.0);
    EXPECT_DOUBLE_EQ(splash->state()->animationValue(), 1.0);
}

TEST_F(AppFixture, ADamagedStoreIsSetAsideAndTheOperatorIsToldOnStartUp)
{
    const QString path = m_dir.file(QStringLiteral("damaged.sqlite"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // 8192 bytes of one repeated byte, which is not a valid database file.
        file.write(QByteArray(8192, '\x07'));
    }
    PreferencesStore::openInstanceAt(path);
    startApp();

    // The damaged file is kept under a new path rather than deleted. That path is named both in
    // the notice bar and in the captured log.
    const QString kept = PreferencesStore::keptDamagedFile();
    ASSERT_FALSE(kept.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(kept));
    NoticeArea *notices = m_frame->notices();
    ASSERT_TRUE(notices->isShowing());
    EXPECT_TRUE(notices->current().text.contains(kept));
    EXPECT_EQ(notices->current().style, Notice::Style::Bar);
    EXPECT_TRUE(m_log.lines().join(QLatin1Char('\n')).contains(kept));
    // The fresh store has no address, so start-up goes on to the setup screen as on a new till.
    TRY_VERIFY(currentName() == QStringLiteral("setupScreen"));
}

} // namespace
