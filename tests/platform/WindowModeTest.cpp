/*
 * Tests WindowMode's choice of a legacy window. isLegacyVersion takes a function that returns the
 * OS version text and answers true for Windows 7 or 8 in any letter case, and also when that
 * function throws; decide stores an answer that isLegacyWindows returns, and readOsVersionText
 * reads this machine's text.
 */
#include "core/Error.h"
#include "platform/WindowMode.h"

#include <gtest/gtest.h>

namespace {

struct VersionCase
{
    const char *versionText;
    bool legacy;
};

void PrintTo(const VersionCase &c, std::ostream *os)
{
    *os << c.versionText;
}

class LegacyVersionTest : public ::testing::TestWithParam<VersionCase>
{
};

TEST_P(LegacyVersionTest, LowerCasedTextNamingWindows7Or8IsLegacy)
{
    const QString text = QString::fromUtf8(GetParam().versionText);
    // The lambda captures text by reference; it stays alive for the whole call.
    EXPECT_EQ(WindowMode::isLegacyVersion([&] { return text; }), GetParam().legacy);
}

INSTANTIATE_TEST_SUITE_P(
    VersionTexts, LegacyVersionTest,
    ::testing::Values(VersionCase{"Windows 7 Professional", true},
                      VersionCase{"Windows 8.1 Pro", true}, VersionCase{"WINDOWS 8", true},
                      VersionCase{"microsoft windows 7 ultimate", true},
                      VersionCase{"Windows 10 Pro", false}, VersionCase{"Windows 11 Home", false},
                      VersionCase{"Debian GNU/Linux 12 (bookworm)", false},
                      // No blank between the words: not the product name the test looks for.
                      VersionCase{"Windows7", false}));

TEST(WindowModeTest, AFailingVersionReadChoosesTheLegacyWindow)
{
    // A reader that throws PosError must give true, not let the exception escape.
    EXPECT_TRUE(WindowMode::isLegacyVersion(
        []() -> QString { throw PosError(QStringLiteral("no version text")); }));
}

TEST(WindowModeTest, DecideKeepsTheAnswerForTheProcess)
{
    // Each decide replaces the stored answer, so the second call turns it back off.
    WindowMode::decide([] { return QStringLiteral("Windows 8"); });
    EXPECT_TRUE(WindowMode::isLegacyWindows());
    WindowMode::decide([] { return QStringLiteral("Windows 10"); });
    EXPECT_FALSE(WindowMode::isLegacyWindows());
}

TEST(WindowModeTest, ThisMachineReportsAVersionText)
{
    // Depends on the machine running the tests; only checks that some non-blank text comes back.
    EXPECT_FALSE(WindowMode::readOsVersionText().trimmed().isEmpty());
}

} // namespace
