/*
 * Checks the Cart helpers that turn a product JSON object and a list of picked options into a cart
 * line, and the functions that merge, adjust, remove, total and reprice lines held in a
 * Cart::Lines list. Parameterised suites parse JSON text with the object and array helpers, call
 * cartKey, makeLine or repricedPrice, and compare the result with expected keys, labels and
 * prices. The CartAdd fixture builds a list with repeated Cart::add calls and reads back keys,
 * quantities and names. The cart_key is what add matches on: equal keys merge into one line and
 * different keys append a new one. So the key rules (sorted names, unnamed entries ignored) decide
 * when a line splits.
 */
#include "core/Cart.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <optional>

namespace {

// QJsonDocument::object() returns an empty object when the text does not parse or holds an array,
// so a malformed fixture shows up as a product with no fields.
QJsonObject object(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

// The array counterpart of object(): "[]" or unparsable text both give an empty QJsonArray, which
// callers treat as no options.
QJsonArray array(const char *json)
{
    return QJsonDocument::fromJson(json).array();
}

struct KeyCase
{
    const char *product;
    const char *options;
    const char *key;
};

// Lets gtest label a failing case by its inputs. The expected key is left out because the failure
// message already shows it.
void PrintTo(const KeyCase &c, std::ostream *os)
{
    *os << c.product << " + " << c.options;
}

class CartKey : public ::testing::TestWithParam<KeyCase>
{
};

TEST_P(CartKey, isTheIdThenTheSortedCountedOptionNames)
{
    const auto &c = GetParam();
    // The expected key is decoded from UTF-8 so the cases with Arabic option names compare as real
    // text and not as raw bytes.
    EXPECT_EQ(Cart::cartKey(object(c.product), array(c.options)), QString::fromUtf8(c.key));
}

// The id is written as given: 12 becomes "12", "A-7" stays text, and the 13-digit number is
// printed in full with no exponent. A product without an id leaves only the "_" separator. Option
// names are sorted, so both pick orders give "7_Bacon_Cheese". A numeric name 5 becomes "5" and is
// sorted as text, which puts "10" first.
INSTANTIATE_TEST_SUITE_P(
    Cart, CartKey,
    ::testing::Values(
        KeyCase{R"({"id":12})", "[]", "12_"}, KeyCase{R"({"id":"A-7"})", "[]", "A-7_"},
        KeyCase{R"({"id":1734567890123})", "[]", "1734567890123_"},
        KeyCase{R"({"name":"no id"})", "[]", "_"},
        KeyCase{R"({"id":7})", R"([{"name":"Cheese"},{"name":"Bacon"}])", "7_Bacon_Cheese"},
        KeyCase{R"({"id":7})", R"([{"name":"Bacon"},{"name":"Cheese"}])", "7_Bacon_Cheese"},
        // Code-unit order, not a locale's: capitals before small letters.
        KeyCase{R"({"id":7})", R"([{"name":"b"},{"name":"a"},{"name":"B"}])", "7_B_a_b"},
        KeyCase{R"({"id":7})", R"([{"name":"لحم"},{"name":"جبنة"}])", "7_جبنة_لحم"},
        KeyCase{R"({"id":7})", R"([{"name":5},{"name":"10"}])", "7_10_5"},
        // Entries without a name count for nothing; an empty name is still a name.
        KeyCase{R"({"id":7})", R"([{"price":500},{"name":null},"Cheese",3,{"name":"Bacon"}])",
                "7_Bacon"},
        KeyCase{R"({"id":7})", R"([{"name":""},{"name":"x"}])", "7__x"}));

struct PriceCase
{
    const char *product;
    const char *options;
    double price;
};

void PrintTo(const PriceCase &c, std::ostream *os)
{
    *os << c.product << " + " << c.options;
}

class LinePrice : public ::testing::TestWithParam<PriceCase>
{
};

// The parameterised cases call makeLine with quantity 1, so the price read back is the unit price.
TEST_P(LinePrice, isTheBasePricePlusTheCountedOptionPrices)
{
    const auto &c = GetParam();
    const QJsonObject line = Cart::makeLine(object(c.product), 1, array(c.options));
    // Asserting isDouble first shows that the line stores a JSON number even when the product's
    // price came as a string.
    ASSERT_TRUE(line.value(QLatin1String("price")).isDouble());
    EXPECT_DOUBLE_EQ(line.value(QLatin1String("price")).toDouble(), c.price);
}

// "1500.5" parses to 1500.5. An unparsable, absent or null base counts as 0, so "abc" with a 250
// option gives 250. In the mixed case, 1000 + 500 + "250" + "free" (0) + no price (0) = 1750.
// Entries without a name add nothing even if they carry a price. A negative option price
// subtracts: 1000 − 100 = 900.
INSTANTIATE_TEST_SUITE_P(
    Cart, LinePrice,
    ::testing::Values(
        PriceCase{R"({"id":1,"price":1000})", "[]", 1000},
        PriceCase{R"({"id":1,"price":"1500.5"})", "[]", 1500.5},
        PriceCase{R"({"id":1,"price":"abc"})", R"([{"name":"x","price":250}])", 250},
        PriceCase{R"({"id":1})", "[]", 0}, PriceCase{R"({"id":1,"price":null})", "[]", 0},
        PriceCase{R"({"id":1,"price":1000})",
                  R"([{"name":"a","price":500},{"name":"b","price":"250"},
                      {"name":"c","price":"free"},{"name":"d"}])",
                  1750},
        PriceCase{R"({"id":1,"price":1000})", R"([{"price":999},{"name":null,"price":999}])", 1000},
        PriceCase{R"({"id":1,"price":1000})", R"([{"name":"discount","price":-100}])", 900}));

TEST(CartLine, copiesTheProductAndLabelsTheOptionsInPickingOrder)
{
    // The product's own qty of 99 is there to show that the quantity argument, not the product
    // field, ends up on the line.
    const QJsonObject product = object(
        R"({"id":7,"name":"Burger","barcode":"6251","cat_id":"3","price":2000,"stock":4,
            "qty":99,"translations":{"ar":"برجر","en":"Burger EN"}})");
    const QJsonArray options = array(
        R"([{"name":"Cheese","price":500,"group":"extra"},{"name":"Bacon","price":1000},
            {"price":300,"note":"unnamed"}])");

    const QJsonObject line = Cart::makeLine(product, 2, options);

    // The key sorts the names (Bacon before Cheese) while the displayed name below keeps the order
    // they were picked in.
    EXPECT_EQ(line.value(QLatin1String("cart_key")).toString(), QStringLiteral("7_Bacon_Cheese"));
    EXPECT_EQ(line.value(QLatin1String("name")).toString(),
              QStringLiteral("Burger ( Cheese, Bacon )"));
    // The "ar" label gets the same option suffix, but joined with the Arabic comma instead of ",
    // ". The "en" entry is copied untouched.
    EXPECT_EQ(line.value(QLatin1String("translations")).toObject(),
              object(R"j({"ar":"برجر ( Cheese، Bacon )","en":"Burger EN"})j"));
    // 2000 base + 500 + 1000 = 3500; the unnamed 300 entry is not counted.
    EXPECT_DOUBLE_EQ(line.value(QLatin1String("price")).toDouble(), 3500);
    EXPECT_EQ(line.value(QLatin1String("qty")).toInt(), 2);
    // The options stay exactly as picked, the unnamed entry included.
    EXPECT_EQ(line.value(QLatin1String("selected_options")).toArray(), options);
    // Every other field of the product is carried along.
    EXPECT_EQ(line.value(QLatin1String("id")), QJsonValue(7));
    EXPECT_EQ(line.value(QLatin1String("barcode")).toString(), QStringLiteral("6251"));
    EXPECT_EQ(line.value(QLatin1String("stock")).toInt(), 4);
    EXPECT_EQ(line.value(QLatin1String("cat_id")).toString(), QStringLiteral("3"));
}

struct LabelCase
{
    const char *product;
    const char *name;
    const char *translations;
};

void PrintTo(const LabelCase &c, std::ostream *os)
{
    *os << c.product;
}

class LineLabels : public ::testing::TestWithParam<LabelCase>
{
};

TEST_P(LineLabels, fallBackToNameThenEmptyText)
{
    const auto &c = GetParam();
    // An empty option list is passed, so only the product's name and translations decide the
    // labels.
    const QJsonObject line = Cart::makeLine(object(c.product), 1, {});
    EXPECT_EQ(line.value(QLatin1String("name")).toString(), QString::fromUtf8(c.name));
    EXPECT_EQ(line.value(QLatin1String("translations")).toObject(), object(c.translations));
    // selected_options is written as an empty array even when no options were picked, so readers
    // can rely on the key being present.
    EXPECT_EQ(line.value(QLatin1String("selected_options")), QJsonValue(QJsonArray()));
}

// With no translations object, "ar" is filled from the name. An absent or null name gives "" in
// both places. A translations value that is a plain string is ignored and "ar" falls back to the
// name. An explicit empty "ar" is kept as "" and is not replaced by the name.
INSTANTIATE_TEST_SUITE_P(
    Cart, LineLabels,
    ::testing::Values(
        LabelCase{R"({"id":1,"name":"Tea"})", "Tea", R"({"ar":"Tea"})"},
        LabelCase{R"({"id":1})", "", R"({"ar":""})"},
        LabelCase{R"({"id":1,"name":null,"translations":{"ar":null}})", "", R"({"ar":""})"},
        LabelCase{R"({"id":1,"name":"Tea","translations":"شاي"})", "Tea", R"({"ar":"Tea"})"},
        LabelCase{R"({"id":1,"name":"Tea","translations":{"ar":""}})", "Tea", R"({"ar":""})"}));

class CartAdd : public ::testing::Test
{
protected:
    // The burger has a numeric id and price, and the tea a string id and a string price. Both
    // kinds go through the same add and merge path.
    QJsonObject burger = object(R"({"id":7,"name":"Burger","price":2000})");
    QJsonObject tea = object(R"({"id":"T1","name":"Tea","price":"500"})");
    // The two arrays hold the same named options in opposite orders, so they must produce one key.
    QJsonArray cheeseThenBacon =
        array(R"([{"name":"Cheese","price":500},{"name":"Bacon","price":1000}])");
    QJsonArray baconThenCheese =
        array(R"([{"name":"Bacon","price":1000},{"name":"Cheese","price":500}])");
    Cart::Lines lines;

    // Collects each line's cart_key in list order, so one comparison checks both which lines
    // merged and the order they were appended in.
    QStringList keys() const
    {
        QStringList result;
        for (const QJsonObject &line : lines) {
            result.append(line.value(QLatin1String("cart_key")).toString());
        }
        return result;
    }
};

TEST_F(CartAdd, sameProductWithoutOptionsMergesIntoOneLine)
{
    Cart::add(lines, burger, 1);
    Cart::add(lines, burger, 1);
    ASSERT_EQ(keys(), QStringList{QStringLiteral("7_")});
    EXPECT_EQ(Cart::quantityOf(lines.at(0)), 2);
}

TEST_F(CartAdd, sameOptionsInAnotherOrderMergeAndAnotherSetMakesANewLine)
{
    Cart::add(lines, burger, 1, cheeseThenBacon);
    Cart::add(lines, burger, 1, baconThenCheese);
    // Cheese alone gives the key "7_Cheese", which differs from "7_Bacon_Cheese", so a second
    // burger line is appended rather than merged.
    Cart::add(lines, burger, 1, array(R"([{"name":"Cheese","price":500}])"));
    Cart::add(lines, tea, 1);
    EXPECT_EQ(keys(), (QStringList{QStringLiteral("7_Bacon_Cheese"), QStringLiteral("7_Cheese"),
                                   QStringLiteral("T1_")}));
    EXPECT_EQ(Cart::quantityOf(lines.at(0)), 2);
    // The first pick order names the line.
    EXPECT_EQ(lines.at(0).value(QLatin1String("name")).toString(),
              QStringLiteral("Burger ( Cheese, Bacon )"));
}

TEST_F(CartAdd, mergeAddsTheQuantityAndLeavesTheRestOfTheLine)
{
    Cart::add(lines, burger, 2, cheeseThenBacon);
    QJsonObject repriced = burger;
    repriced.insert(QLatin1String("price"), 9999);
    repriced.insert(QLatin1String("name"), QStringLiteral("Renamed"));
    // The second add uses a changed price and name to show that a merge does not rebuild the
    // existing line.
    Cart::add(lines, repriced, 3, baconThenCheese);

    ASSERT_EQ(lines.size(), 1);
    // Quantities add, 2 + 3 = 5. The unit price stays the first line's 2000 + 500 + 1000 = 3500
    // and not 9999 plus options.
    EXPECT_EQ(Cart::quantityOf(lines.at(0)), 5);
    EXPECT_DOUBLE_EQ(Cart::unitPriceOf(lines.at(0)), 3500);
    EXPECT_EQ(lines.at(0).value(QLatin1String("name")).toString(),
              QStringLiteral("Burger ( Cheese, Bacon )"));
    EXPECT_EQ(lines.at(0).value(QLatin1String("selected_options")).toArray(), cheeseThenBacon);
}

TEST_F(CartAdd, mergeCountsAnAbsentQuantityAsOne)
{
    Cart::add(lines, burger, 1);
    // Removing qty simulates a stored line that never had one.
    lines[0].remove(QLatin1String("qty"));
    Cart::add(lines, burger, 4);
    // The missing qty counts as 1, so 1 + 4 gives 5, stored as an integer JSON value.
    EXPECT_EQ(lines.at(0).value(QLatin1String("qty")), QJsonValue(5));
}

TEST_F(CartAdd, zeroOrNegativeQuantitiesAreNotRefused)
{
    // add does not check the quantity: 0 and −2 each append a line with that quantity, and the two
    // products stay separate because their keys differ.
    Cart::add(lines, burger, 0);
    Cart::add(lines, tea, -2);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(Cart::quantityOf(lines.at(0)), 0);
    EXPECT_EQ(Cart::quantityOf(lines.at(1)), -2);
}

TEST_F(CartAdd, anUnnamedOptionIsKeptButDoesNotSplitTheLine)
{
    // The option without a name gives the key "7_", the same as a plain burger, so the next add
    // merges into this line.
    Cart::add(lines, burger, 1, array(R"([{"price":700,"note":"no name"}])"));
    Cart::add(lines, burger, 1);
    ASSERT_EQ(keys(), QStringList{QStringLiteral("7_")});
    EXPECT_EQ(Cart::quantityOf(lines.at(0)), 2);
    // The unnamed option's 700 is not in the price and not in the name, yet the stored options
    // still hold that one entry.
    EXPECT_DOUBLE_EQ(Cart::unitPriceOf(lines.at(0)), 2000);
    EXPECT_EQ(lines.at(0).value(QLatin1String("name")).toString(), QStringLiteral("Burger"));
    EXPECT_EQ(lines.at(0).value(QLatin1String("selected_options")).toArray().size(), 1);
}

struct QtyCase
{
    const char *qty; // JSON for the line's qty, or nullptr for none
    qsizetype index;
    int delta;
    std::optional<double> result; // nullopt: the line is gone
};

void PrintTo(const QtyCase &c, std::ostream *os)
{
    *os << "qty " << (c.qty ? c.qty : "absent") << " at " << c.index << " delta " << c.delta;
}

class UpdateQty : public ::testing::TestWithParam<QtyCase>
{
};

TEST_P(UpdateQty, addsTheDeltaAndRemovesAtZeroOrBelow)
{
    const auto &c = GetParam();
    // Three lines so the tests can check that updateQty touches only the middle one and keeps its
    // neighbours in place.
    const QJsonObject first = object(R"({"cart_key":"1_","price":10,"qty":1})");
    QJsonObject middle = object(R"({"cart_key":"2_","price":20})");
    if (c.qty) {
        // Wrapping the qty text in brackets makes any JSON scalar, such as 2 or −3, parse as an
        // array element, which is then stored on the line.
        middle.insert(QLatin1String("qty"),
                      QJsonDocument::fromJson(QByteArray("[") + c.qty + "]").array().at(0));
    }
    const QJsonObject last = object(R"({"cart_key":"3_","price":30,"qty":3})");
    Cart::Lines lines{first, middle, last};

    Cart::updateQty(lines, c.index, c.delta);

    // Indices 3 and −1 are outside the three-line list and must leave it exactly as it was.
    if (c.index != 1) {
        EXPECT_EQ(lines, (Cart::Lines{first, middle, last}));
    } else if (c.result) {
        ASSERT_EQ(lines.size(), 3);
        EXPECT_EQ(lines.at(1).value(QLatin1String("qty")).toDouble(), *c.result);
        EXPECT_EQ(lines.at(0), first);
        EXPECT_EQ(lines.at(2), last);
    } else {
        // A result of nullopt means the middle line was dropped and the other two kept their
        // order.
        EXPECT_EQ(lines, (Cart::Lines{first, last}));
    }
}

// 2 − 1 = 1 stays, and 1 − 1 = 0 removes the line. An absent qty counts as 1, so +1 gives 2 and −1
// gives 0, which removes it. 0 + 1 = 1 stays, while −3 + 1 = −2 is still at or below zero and
// removes it. Out-of-range indices do nothing.
INSTANTIATE_TEST_SUITE_P(Cart, UpdateQty,
                         ::testing::Values(QtyCase{"2", 1, -1, 1},
                                           QtyCase{"1", 1, -1, std::nullopt}, QtyCase{"1", 1, 1, 2},
                                           QtyCase{"5", 1, 1, 6}, QtyCase{nullptr, 1, 1, 2},
                                           QtyCase{nullptr, 1, -1, std::nullopt},
                                           QtyCase{"0", 1, 1, 1}, QtyCase{"-3", 1, 1, std::nullopt},
                                           QtyCase{"2", 3, -1, std::nullopt},
                                           QtyCase{"2", -1, -1, std::nullopt}));

TEST(CartRemove, removesTheLineWhateverItsQuantity)
{
    const QJsonObject a = object(R"({"cart_key":"1_","qty":5})");
    const QJsonObject b = object(R"({"cart_key":"2_","qty":1})");
    Cart::Lines lines{a, b};
    // Indices 5 and −1 are out of range and ignored. Index 0 then removes the line even though its
    // qty is 5.
    Cart::remove(lines, 5);
    Cart::remove(lines, -1);
    EXPECT_EQ(lines, (Cart::Lines{a, b}));
    Cart::remove(lines, 0);
    EXPECT_EQ(lines, Cart::Lines{b});
}

TEST(CartSubtotal, sumsPriceTimesQuantityWithAbsentQuantityAsOne)
{
    // An empty list totals 0.
    EXPECT_DOUBLE_EQ(Cart::subtotal({}), 0);
    const Cart::Lines lines{object(R"({"price":1250.75,"qty":3})"), object(R"({"price":"100"})"),
                            object(R"({"price":"n/a","qty":4})"), object(R"({"qty":2})")};
    // 1250.75 × 3 = 3752.25, and "100" with no qty counts once. "n/a" × 4 and the missing price ×
    // 2 both contribute 0, so the sum is 3852.25.
    EXPECT_DOUBLE_EQ(Cart::subtotal(lines), 3752.25 + 100);
}

struct RepriceCase
{
    const char *product;
    const char *selectedOptions;
    double price;
};

void PrintTo(const RepriceCase &c, std::ostream *os)
{
    *os << c.product << " + " << c.selectedOptions;
}

class Reprice : public ::testing::TestWithParam<RepriceCase>
{
};

TEST_P(Reprice, takesTheCurrentBasePriceAndKeepsTheLinesOptionPrices)
{
    const auto &c = GetParam();
    // The line's stored price of 1234 is stale on purpose. The result must ignore it and use the
    // product's current price.
    QJsonObject line = object(R"({"id":7,"price":1234,"qty":2})");
    line.insert(QLatin1String("selected_options"), array(c.selectedOptions));
    EXPECT_DOUBLE_EQ(Cart::repricedPrice(object(c.product), line), c.price);
}

// "2500" + 500 + "250" + an option without a price (0) = 3250, and "soon" counts as 0 so the
// result is 500. A product without a price gives 0. The unnamed 700 entry stays out, so 2000 + 100
// = 2100.
INSTANTIATE_TEST_SUITE_P(
    Cart, Reprice,
    ::testing::Values(
        RepriceCase{R"({"id":7,"price":2500})", "[]", 2500},
        RepriceCase{R"({"id":7,"price":"2500"})",
                    R"([{"name":"a","price":500},{"name":"b","price":"250"},{"name":"c"}])", 3250},
        RepriceCase{R"({"id":7,"price":"soon"})", R"([{"name":"a","price":500}])", 500},
        RepriceCase{R"({"id":7})", "[]", 0},
        // An entry that never counted when the line was made does not start counting now.
        RepriceCase{R"({"id":7,"price":2000})", R"([{"price":700},{"name":"a","price":100}])",
                    2100}));

TEST(Reprice, agreesWithTheLineAsFirstMade)
{
    const QJsonObject product = object(R"({"id":7,"price":"1999.5"})");
    // The string "x" and the unnamed 40 entry are skipped on both paths. The line's unit price is
    // 1999.5 + 0.25 + 1000 = 2999.75, and repricing with the same product must give the same
    // number.
    const QJsonArray options = array(R"([{"name":"a","price":"0.25"},{"price":40},"x",
                                         {"name":"b","price":1000}])");
    const QJsonObject line = Cart::makeLine(product, 1, options);
    EXPECT_DOUBLE_EQ(Cart::repricedPrice(product, line), Cart::unitPriceOf(line));
}

} // namespace
