/*
 * Tests the discount-code helpers. normaliseCode turns typed text into a lookup key, and
 * findByCode and percentFor search a list of discount records parsed from JSON by that key. The
 * lookup cases pair each typed text with the percent expected, where 0 also means no match, and
 * check that a clean lookup writes nothing to the log. The percent cases look up X1 in one or two
 * records and check clamping to the range 0 to 100. They also check that an unreadable percent
 * gives 0 plus exactly one diagnostic line naming the code as the record writes it.
 */
#include "core/Discounts.h"

#include "support/LogCapture.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

// Parses a JSON array text into objects. Elements that are not objects become empty objects
// through toObject, and text that is not an array gives an empty list.
QList<QJsonObject> discounts(const char *json)
{
    QList<QJsonObject> list;
    for (const QJsonValue &value : QJsonDocument::fromJson(json).array()) {
        list.append(value.toObject());
    }
    return list;
}

TEST(DiscountCode, typedTextIsUpperCasedThenTrimmed)
{
    EXPECT_EQ(Discounts::normaliseCode(QStringLiteral("  summer10 ")), QStringLiteral("SUMMER10"));
    EXPECT_EQ(Discounts::normaliseCode(QStringLiteral("\tSale\n")), QStringLiteral("SALE"));
    // Arabic letters have no case, so only the trailing blank is removed.
    EXPECT_EQ(Discounts::normaliseCode(QStringLiteral("رمضان ")), QStringLiteral("رمضان"));
    // Text of blanks only trims to nothing.
    EXPECT_EQ(Discounts::normaliseCode(QStringLiteral("   ")), QString());
}

// percent doubles as the match flag: 0 means the key is expected to find no record.
struct LookupCase
{
    const char *typed;
    double percent;
};

// Lets gtest show the typed text, quoted, in test names and failure messages.
void PrintTo(const LookupCase &c, std::ostream *os)
{
    *os << '"' << c.typed << '"';
}

class DiscountLookup : public ::testing::TestWithParam<LookupCase>
{
protected:
    // Records cover a code with a leading blank, a numeric code, two codes differing only in case,
    // a missing and a null code, an empty code, and a percent above 100 given as a string.
    const QList<QJsonObject> m_discounts = discounts(R"([
        {"code":"Summer10","percent":10},
        {"code":" PAD","percent":90},
        {"code":15,"percent":"15"},
        {"code":"twice","percent":12.5},
        {"code":"TWICE","percent":50},
        {"percent":70},
        {"code":null,"percent":71},
        {"code":"","percent":5},
        {"code":"big","percent":"150"}
    ])");
};

TEST_P(DiscountLookup, firstRecordWhoseUpperCasedCodeEqualsTheTypedKey)
{
    const auto &c = GetParam();
    // Captures log output for the test's duration; a lookup that finds a readable percent must log
    // nothing.
    LogCapture log;
    const QString key = Discounts::normaliseCode(QString::fromUtf8(c.typed));
    EXPECT_DOUBLE_EQ(Discounts::percentFor(m_discounts, key), c.percent);
    // findByCode must find a record exactly when percentFor is nonzero. This holds for these
    // records because none that matches has percent 0.
    EXPECT_EQ(Discounts::findByCode(m_discounts, key).has_value(), c.percent != 0);
    EXPECT_TRUE(log.lines().isEmpty());
}

// Traces: "Twice" becomes TWICE and matches the earlier "twice" record (12.5), not the later
// "TWICE" (50). "15" matches the numeric code 15 and reads its string percent. "" and "   " both
// normalise to the empty key and match the empty code (5). "big" reads "150" and clamps it to 100.
INSTANTIATE_TEST_SUITE_P(
    Discounts, DiscountLookup,
    ::testing::Values(LookupCase{"summer10", 10}, LookupCase{"  SUMMER10  ", 10},
                      LookupCase{"summer1", 0}, LookupCase{"summer10x", 0},
                      // The record's own blanks are not removed, the typed ones are.
                      LookupCase{"pad", 0}, LookupCase{" pad", 0}, LookupCase{"15", 15},
                      LookupCase{"Twice", 12.5}, LookupCase{"", 5}, LookupCase{"   ", 5},
                      // A record without a code matches nothing, not even the word null.
                      LookupCase{"null", 0}, LookupCase{"big", 100}));

TEST(DiscountLookup, emptyKeyMatchesNothingWithoutAnEmptyCode)
{
    // Without a record whose code is empty, the empty key finds nothing, and an empty list gives 0
    // for any key.
    EXPECT_DOUBLE_EQ(Discounts::percentFor(discounts(R"([{"code":"A","percent":10}])"), {}), 0);
    EXPECT_DOUBLE_EQ(Discounts::percentFor({}, QStringLiteral("A")), 0);
}

struct PercentCase
{
    const char *discount;
    double percent;
    // Whether exactly one diagnostic line is expected rather than none.
    bool logged;
};

void PrintTo(const PercentCase &c, std::ostream *os)
{
    *os << c.discount;
}

class DiscountPercent : public ::testing::TestWithParam<PercentCase>
{
};

TEST_P(DiscountPercent, unreadablePercentGivesNoDiscountAndOneDiagnosticLine)
{
    const auto &c = GetParam();
    LogCapture log;
    const QList<QJsonObject> list = discounts(c.discount);
    // The key X1 matches the records' lower-case code x1 because their codes are upper-cased
    // before comparing.
    EXPECT_DOUBLE_EQ(Discounts::percentFor(list, QStringLiteral("X1")), c.percent);
    if (c.logged) {
        // ASSERT stops the test before at(0) could be read from an empty list.
        ASSERT_EQ(log.lines().size(), 1);
        EXPECT_TRUE(log.lines().at(0).startsWith(QStringLiteral("خطأ في قراءة نسبة الخصم: ")))
            << log.lines().at(0).toStdString();
        // The diagnostic names the code as the record wrote it, in lower case.
        EXPECT_TRUE(log.lines().at(0).contains(QStringLiteral("x1")));
    } else {
        EXPECT_TRUE(log.lines().isEmpty());
    }
}

// Traces: " 7.5 " is trimmed and read as 7.5. 150, "100.5" and 1e308 clamp to 100, and -10 clamps
// to 0. "abc", "15%", a missing percent and a null percent each give 0 and one log line. In the
// last case the first matching record is broken, so its failure stands and the second record's 20
// is never used.
INSTANTIATE_TEST_SUITE_P(
    Discounts, DiscountPercent,
    ::testing::Values(PercentCase{R"([{"code":"x1","percent":"15"}])", 15, false},
                      PercentCase{R"([{"code":"x1","percent":" 7.5 "}])", 7.5, false},
                      PercentCase{R"([{"code":"x1","percent":0}])", 0, false},
                      // A code can neither make the total negative nor raise it.
                      PercentCase{R"([{"code":"x1","percent":150}])", 100, false},
                      PercentCase{R"([{"code":"x1","percent":"100.5"}])", 100, false},
                      PercentCase{R"([{"code":"x1","percent":-10}])", 0, false},
                      PercentCase{R"([{"code":"x1","percent":1e308}])", 100, false},
                      PercentCase{R"([{"code":"x1","percent":"abc"}])", 0, true},
                      PercentCase{R"([{"code":"x1","percent":"15%"}])", 0, true},
                      PercentCase{R"([{"code":"x1"}])", 0, true},
                      PercentCase{R"([{"code":"x1","percent":null}])", 0, true},
                      // Only the matching record is read: a broken one elsewhere is no error.
                      PercentCase{R"([{"code":"other","percent":"abc"},
                                      {"code":"x1","percent":20}])",
                                  20, false},
                      PercentCase{R"([{"code":"x1","percent":"abc"},
                                      {"code":"x1","percent":20}])",
                                  0, true}));

} // namespace
