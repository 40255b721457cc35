/*
 * Checks the payment entry of a sale through tables of cases: the text built from keypad taps, the
 * paid amount with change and cash permission, the ±250 steps, whole-number formatting, customer
 * search and the previous-debt line. Each row builds a fresh PaymentEntry with the sale total,
 * taps its keys in order and compares the results with the row. The PrintTo overloads let gtest
 * name a failing row by its keys or typed text. The customer tests share one JSON list with
 * missing, null, numeric and non-Latin names.
 */
#include "core/PaymentEntry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <gtest/gtest.h>

#include <vector>

namespace {

// --- Keypad ---

struct KeyCase
{
    // Key labels tapped in order: digit strings, "000", "backspace" and "C".
    std::vector<const char *> keys;
    const char *text;
};

// Shows a failing row as its key sequence instead of raw bytes.
void PrintTo(const KeyCase &c, std::ostream *os)
{
    for (const char *key : c.keys) {
        *os << key << ' ';
    }
}

class KeypadTaps : public ::testing::TestWithParam<KeyCase>
{
};

TEST_P(KeypadTaps, buildTheEntry)
{
    PaymentEntry entry(5000);
    for (const char *key : GetParam().keys) {
        entry.tapKey(QString::fromUtf8(key));
    }
    EXPECT_EQ(entry.text(), QString::fromUtf8(GetParam().text));
}

// A lone leading "0" gives way to the next digit ("0","5" gives "5") but stays before zero keys
// ("0","0" gives "00", "00","5" gives "005"). Backspace on an empty entry leaves it empty, and "C"
// clears everything.
INSTANTIATE_TEST_SUITE_P(
    PaymentEntry, KeypadTaps,
    ::testing::Values(KeyCase{{"0", "5"}, "5"}, KeyCase{{"0", "0"}, "00"},
                      KeyCase{{"0", "000"}, "0000"}, KeyCase{{"000"}, "000"},
                      KeyCase{{"000", "5"}, "0005"}, KeyCase{{"00", "5"}, "005"},
                      KeyCase{{"2", "5", "000"}, "25000"}, KeyCase{{"1", "2", "backspace"}, "1"},
                      KeyCase{{"backspace"}, ""}, KeyCase{{"7", "backspace", "backspace"}, ""},
                      KeyCase{{"9", "000", "C"}, ""}, KeyCase{{"C"}, ""},
                      KeyCase{{"0", "backspace", "7"}, "7"}, KeyCase{{"4", "C", "0", "9"}, "9"},
                      // No length limit.
                      KeyCase{{"9", "000", "000", "000", "000", "000", "000", "1"},
                              "90000000000000000001"}));

// --- What is paid ---

struct PaidCase
{
    double total;
    std::vector<const char *> keys;
    // Expected paid amount; change is paid minus total, negative when short.
    double paid;
    double change;
    // The rows tie this to change being zero or more: 1235 against 1234.6 allows cash, 1234 does
    // not.
    bool cash;
};

void PrintTo(const PaidCase &c, std::ostream *os)
{
    *os << c.total << " with";
    for (const char *key : c.keys) {
        *os << ' ' << key;
    }
}

class PaidAmount : public ::testing::TestWithParam<PaidCase>
{
};

TEST_P(PaidAmount, comesFromTheEntryOrTheTotal)
{
    const PaidCase &c = GetParam();
    PaymentEntry entry(c.total);
    for (const char *key : c.keys) {
        entry.tapKey(QString::fromUtf8(key));
    }
    // Change gets a tolerance because 1235 - 1234.6 is 0.4 only up to double rounding.
    EXPECT_DOUBLE_EQ(entry.paid(), c.paid);
    EXPECT_NEAR(entry.change(), c.change, 1e-9);
    EXPECT_EQ(entry.allowsCash(), c.cash);
}

// With no keys, or after "C", the total itself is paid. Typed digits are read as a whole amount,
// and "0","000" pays 0 rather than falling back to the total.
INSTANTIATE_TEST_SUITE_P(
    PaymentEntry, PaidAmount,
    ::testing::Values(PaidCase{100, {}, 100, 0, true}, PaidCase{1234.6, {}, 1234.6, 0, true},
                      PaidCase{100, {"5", "0"}, 50, -50, false},
                      PaidCase{1234.6, {"1", "2", "3", "4"}, 1234, -0.6, false},
                      PaidCase{1234.6, {"1", "2", "3", "5"}, 1235, 0.4, true},
                      PaidCase{100, {"1", "0", "0"}, 100, 0, true},
                      PaidCase{100, {"0", "000"}, 0, -100, false}, PaidCase{0, {"0"}, 0, 0, true},
                      PaidCase{100, {"5", "C"}, 100, 0, true}));

// A typed amount too long to read as a number pays nothing rather than infinity.
TEST(PaidAmount, anUnreadableEntryPaysNothing)
{
    PaymentEntry entry(100);
    // 400 nines lie far beyond the largest double (about 1.8e308), so the text cannot be read as a
    // finite number.
    for (int i = 0; i < 400; ++i) {
        entry.tapKey(QStringLiteral("9"));
    }
    EXPECT_DOUBLE_EQ(entry.paid(), 0);
    EXPECT_FALSE(entry.allowsCash());
    // The step starts from the total 100 instead of the unreadable text, giving 350.
    entry.adjust(250);
    EXPECT_EQ(entry.text(), QStringLiteral("350"));
}

// --- The +250 / -250 arrows ---

struct AdjustCase
{
    double total;
    std::vector<const char *> keys;
    double delta;
    const char *text;
};

void PrintTo(const AdjustCase &c, std::ostream *os)
{
    *os << c.total << " with";
    for (const char *key : c.keys) {
        *os << ' ' << key;
    }
    *os << " by " << c.delta;
}

class AdjustAmount : public ::testing::TestWithParam<AdjustCase>
{
};

TEST_P(AdjustAmount, stepsFromTheEntryOrTheTotal)
{
    const AdjustCase &c = GetParam();
    PaymentEntry entry(c.total);
    for (const char *key : c.keys) {
        entry.tapKey(QString::fromUtf8(key));
    }
    entry.adjust(c.delta);
    EXPECT_EQ(entry.text(), QString::fromUtf8(c.text));
}

// Without keys the step starts from the total and the result shows in whole units (1234.6 + 250
// gives "1484"). A result below zero shows as "0" (100 - 250). With keys the step starts from the
// typed value, so "0","0","7" + 250 gives "257". 1e20 prints in full digits without an exponent.
INSTANTIATE_TEST_SUITE_P(PaymentEntry, AdjustAmount,
                         ::testing::Values(AdjustCase{100, {}, -250, "0"},
                                           AdjustCase{1234.6, {}, 250, "1484"},
                                           AdjustCase{1234.6, {}, -250, "984"},
                                           AdjustCase{1000, {"3", "0", "0"}, 250, "550"},
                                           AdjustCase{1000, {"3", "0", "0"}, -250, "50"},
                                           AdjustCase{1000, {"1", "0", "0"}, -250, "0"},
                                           AdjustCase{1000, {"0"}, 250, "250"},
                                           AdjustCase{1000, {"0", "0", "7"}, 250, "257"},
                                           AdjustCase{0, {}, -250, "0"},
                                           AdjustCase{1e20, {}, 250, "100000000000000000000"}));

TEST(AdjustAmount, repeatedStepsAccumulateOnTheEntry)
{
    PaymentEntry entry(1000);
    // The second step adds to the text the first wrote: 1000 + 250 + 250 gives 1500.
    entry.adjust(250);
    entry.adjust(250);
    EXPECT_EQ(entry.text(), QStringLiteral("1500"));
    entry.adjust(-250);
    EXPECT_EQ(entry.text(), QStringLiteral("1250"));
    // Change is the stepped 1250 against the total 1000.
    EXPECT_DOUBLE_EQ(entry.change(), 250);
}

// The fraction is cut toward zero, so -0.5 shows as "0" rather than "-0", and large values get no
// exponent.
TEST(WholeDigits, truncatesTowardZero)
{
    EXPECT_EQ(wholeDigits(1234.6), QStringLiteral("1234"));
    EXPECT_EQ(wholeDigits(0.99), QStringLiteral("0"));
    EXPECT_EQ(wholeDigits(-0.5), QStringLiteral("0"));
    EXPECT_EQ(wholeDigits(-12.9), QStringLiteral("-12"));
    EXPECT_EQ(wholeDigits(12345678901234.0), QStringLiteral("12345678901234"));
}

// --- Customers ---

QList<QJsonObject> customerList()
{
    // The entries cover a numeric name, no name, a null name and a debt given as text, so search
    // must cope with each.
    QList<QJsonObject> list;
    for (const QJsonValue &value : QJsonDocument::fromJson(R"([
        {"id":1,"name":"Ali Hassan","totalDebt":0},
        {"id":2,"name":"ALIYA"},
        {"id":3,"name":"Omar","totalDebt":"15000"},
        {"id":4,"name":12345},
        {"id":5},
        {"id":6,"name":null},
        {"id":7,"name":"علي الكربلائي"}
    ])")
                                       .array()) {
        list.append(value.toObject());
    }
    return list;
}

struct SearchCase
{
    const char *typed;
    std::vector<int> ids;
};

void PrintTo(const SearchCase &c, std::ostream *os)
{
    *os << '"' << c.typed << '"';
}

class CustomerSearch : public ::testing::TestWithParam<SearchCase>
{
};

TEST_P(CustomerSearch, matchesNamesInListOrder)
{
    QList<int> ids;
    for (const QJsonObject &customer :
         matchingCustomers(customerList(), QString::fromUtf8(GetParam().typed))) {
        ids.append(customer.value(QLatin1String("id")).toInt());
    }
    EXPECT_EQ(ids, QList<int>(GetParam().ids.begin(), GetParam().ids.end()));
}

// Matching ignores case and surrounding blanks and finds parts of a name ("i h", "hassan"). It
// needs more than one character, so "a" finds nothing. A number name is matched by its digits
// ("23" finds 12345), and a null name does not match the word "null".
INSTANTIATE_TEST_SUITE_P(PaymentEntry, CustomerSearch,
                         ::testing::Values(SearchCase{"al", {1, 2}}, SearchCase{"AL", {1, 2}},
                                           SearchCase{"  aL  ", {1, 2}}, SearchCase{"i h", {1}},
                                           SearchCase{"hassan", {1}}, SearchCase{"a", {}},
                                           SearchCase{"  a  ", {}}, SearchCase{"", {}},
                                           SearchCase{"23", {4}}, SearchCase{"null", {}},
                                           SearchCase{"علي", {7}}, SearchCase{"zz", {}}));

struct DebtCase
{
    const char *customer;
    const char *line;
    bool owes;
};

void PrintTo(const DebtCase &c, std::ostream *os)
{
    *os << c.customer;
}

class PreviousDebt : public ::testing::TestWithParam<DebtCase>
{
};

TEST_P(PreviousDebt, showsTheDebtAsReceived)
{
    // The line shows totalDebt as received: text kept verbatim with its blanks or letters, and
    // absent, null or 0 shown as 0. owesDebt holds only for a value above zero, so "-300", "abc"
    // and "" owe nothing while " 42 " does.
    const QJsonObject customer = QJsonDocument::fromJson(GetParam().customer).object();
    EXPECT_EQ(previousDebtLine(customer), QString::fromUtf8(GetParam().line));
    EXPECT_EQ(owesDebt(customer), GetParam().owes);
}

INSTANTIATE_TEST_SUITE_P(
    PaymentEntry, PreviousDebt,
    ::testing::Values(DebtCase{R"({"name":"A"})", "دين سابق: 0 د.ع", false},
                      DebtCase{R"({"totalDebt":null})", "دين سابق: 0 د.ع", false},
                      DebtCase{R"({"totalDebt":0})", "دين سابق: 0 د.ع", false},
                      DebtCase{R"({"totalDebt":15000})", "دين سابق: 15000 د.ع", true},
                      DebtCase{R"({"totalDebt":"15000"})", "دين سابق: 15000 د.ع", true},
                      DebtCase{R"({"totalDebt":2500.5})", "دين سابق: 2500.5 د.ع", true},
                      DebtCase{R"({"totalDebt":" 42 "})", "دين سابق:  42  د.ع", true},
                      DebtCase{R"({"totalDebt":"-300"})", "دين سابق: -300 د.ع", false},
                      DebtCase{R"({"totalDebt":"abc"})", "دين سابق: abc د.ع", false},
                      DebtCase{R"({"totalDebt":""})", "دين سابق:  د.ع", false}));

} // namespace
