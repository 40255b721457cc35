/*
 * Tests OptionPicker, which reads a product's options, option limit, required flag, label and
 * price from JSON and tracks which options are picked and in what quantity. The static readers
 * maxOptionsOf and optionsOf are checked alone. A picker is then built from a product and a
 * starting quantity and toggled option by option. Its selection, notices, quantity and total are
 * compared with expected values. One test passes the picker's product, quantity and selection to
 * Cart::makeLine, requiring the dialog total to equal the cart line's unit price times the
 * quantity.
 */
#include "core/OptionPicker.h"
#include "core/Cart.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <limits>

namespace {

// Invalid or non-object text gives an empty object.
QJsonObject object(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

// Wraps a JSON value text as the maxOptions field of an otherwise empty product.
QJsonObject withMax(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(R"({"maxOptions":)") + json + "}").object();
}

using Pick = OptionPicker::Pick;

struct MaxCase
{
    const char *maxOptions; // JSON value, nullptr for absent
    int max;
};

void PrintTo(const MaxCase &c, std::ostream *os)
{
    *os << (c.maxOptions ? c.maxOptions : "absent");
}

class MaxOptions : public ::testing::TestWithParam<MaxCase>
{
};

TEST_P(MaxOptions, readsAWholeNumberOfAtLeastOne)
{
    const auto &c = GetParam();
    const QJsonObject product = c.maxOptions ? withMax(c.maxOptions) : QJsonObject();
    EXPECT_EQ(OptionPicker::maxOptionsOf(product), c.max);
}

// Traces: a missing, null, fractional, non-numeric, empty, zero, negative or boolean maxOptions
// reads as 1. A whole number counts whether given as a number, as 3.0 or as a string with blanks
// around it. "99999999999" is beyond int and reads as the largest int.
INSTANTIATE_TEST_SUITE_P(
    OptionPicker, MaxOptions,
    ::testing::Values(MaxCase{nullptr, 1}, MaxCase{"null", 1}, MaxCase{"3", 3}, MaxCase{"\"3\"", 3},
                      MaxCase{"\" 3 \"", 3}, MaxCase{"3.0", 3}, MaxCase{"2.5", 1},
                      MaxCase{"\"2.5\"", 1}, MaxCase{"\"three\"", 1}, MaxCase{"\"\"", 1},
                      MaxCase{"0", 1}, MaxCase{"-2", 1}, MaxCase{"\"-2\"", 1}, MaxCase{"true", 1},
                      MaxCase{"1", 1},
                      MaxCase{"\"99999999999\"", std::numeric_limits<int>::max()}));

TEST(OptionPickerReading, optionsMustBeAList)
{
    // A string or an object under options gives no options. Items of a list that are not objects
    // become empty objects and keep their places.
    EXPECT_TRUE(OptionPicker::optionsOf(object(R"({"options":"Cheese"})")).isEmpty());
    EXPECT_TRUE(OptionPicker::optionsOf(object(R"({"options":{"name":"Cheese"}})")).isEmpty());
    EXPECT_TRUE(OptionPicker::optionsOf(object(R"({})")).isEmpty());
    const QList<QJsonObject> options =
        OptionPicker::optionsOf(object(R"({"options":[{"name":"A","price":5},"B",null]})"));
    EXPECT_EQ(options, (QList<QJsonObject>{object(R"({"name":"A","price":5})"), QJsonObject(),
                                           QJsonObject()}));
}

struct ProductCase
{
    const char *product;
    bool required;
    const char *label;
    double basePrice;
};

void PrintTo(const ProductCase &c, std::ostream *os)
{
    *os << c.product;
}

class OptionPickerProduct : public ::testing::TestWithParam<ProductCase>
{
};

TEST_P(OptionPickerProduct, readsRequiredFlagLabelAndBasePrice)
{
    const auto &c = GetParam();
    const OptionPicker picker(object(c.product), 1);
    EXPECT_EQ(picker.isRequired(), c.required);
    EXPECT_EQ(picker.label(), QString::fromUtf8(c.label));
    EXPECT_DOUBLE_EQ(picker.basePrice(), c.basePrice);
    // With nothing picked, adding is allowed only when options are not required.
    EXPECT_EQ(picker.canAdd(), !c.required);
}

// Traces: "TRUE" and 1 count as required, while "1" and "False" do not. The Arabic translation
// wins over name; with neither, the label is "منتج", and an empty name stays empty. "1000.5" is
// read from a string, while "n/a" and null prices give 0.
INSTANTIATE_TEST_SUITE_P(
    OptionPicker, OptionPickerProduct,
    ::testing::Values(
        ProductCase{R"({"optionsRequired":true,"name":"Pizza","price":1000})", true, "Pizza", 1000},
        ProductCase{R"({"optionsRequired":"TRUE","translations":{"ar":"بيتزا"},"name":"Pizza",
                        "price":"1000.5"})",
                    true, "بيتزا", 1000.5},
        ProductCase{R"({"optionsRequired":1,"price":"n/a"})", true, "منتج", 0},
        ProductCase{R"({"optionsRequired":"False","name":"","price":null})", false, "", 0},
        ProductCase{R"({"optionsRequired":"1","name":"Pizza"})", false, "Pizza", 0},
        ProductCase{R"({"name":"Pizza"})", false, "Pizza", 0}));

// Option prices appear as a number, a numeric string, an unreadable string and not at all. The
// product is required and has no maxOptions, so at most one option can be picked.
const char *const kBurger = R"({"id":7,"name":"Burger","translations":{"ar":"برجر"},
    "price":1000,"optionsRequired":true,"options":[
        {"name":"Cheese","price":250,"group":"extra"},
        {"name":"Bacon","price":"500"},
        {"name":"Egg","price":"free"},
        {"name":"Onion"}]})";

TEST(OptionPickerPicking, singleChoiceReplacesThePreviousPick)
{
    OptionPicker picker(object(kBurger), 1);
    ASSERT_EQ(picker.maxOptions(), 1);
    const QList<QJsonObject> &options = picker.options();

    EXPECT_EQ(picker.toggle(options.at(0)), Pick::Added);
    // With a limit of 1, a second pick replaces the first instead of being refused.
    EXPECT_EQ(picker.toggle(options.at(1)), Pick::Replaced);
    EXPECT_EQ(picker.selection(), QJsonArray{options.at(1)});
    EXPECT_FALSE(picker.isPicked(options.at(0)));
    EXPECT_TRUE(picker.isPicked(options.at(1)));

    EXPECT_EQ(picker.toggle(options.at(1)), Pick::Removed);
    EXPECT_TRUE(picker.selection().isEmpty());
    // Unpicking the only option leaves nothing, and a required product then cannot be added.
    EXPECT_FALSE(picker.canAdd());
}

TEST(OptionPickerPicking, refusesPicksBeyondTheMaximumUntilOneIsUnpicked)
{
    QJsonObject product = object(kBurger);
    // maxOptions given as the string "3" is read as 3.
    product.insert(QLatin1String("maxOptions"), QStringLiteral("3"));
    OptionPicker picker(product, 1);
    const QList<QJsonObject> &options = picker.options();

    EXPECT_EQ(picker.toggle(options.at(0)), Pick::Added);
    EXPECT_EQ(picker.toggle(options.at(1)), Pick::Added);
    EXPECT_EQ(picker.toggle(options.at(2)), Pick::Added);
    // The fourth pick is refused and the selection stays at three, with the notice giving the
    // limit.
    EXPECT_EQ(picker.toggle(options.at(3)), Pick::LimitReached);
    EXPECT_EQ(picker.limitNotice(), QStringLiteral("الحد الأقصى للخيارات هو 3"));
    EXPECT_EQ(picker.selection().size(), 3);

    EXPECT_EQ(picker.toggle(options.at(1)), Pick::Removed);
    // Unpicking frees a slot, and the option refused before is appended after the remaining picks.
    EXPECT_EQ(picker.toggle(options.at(3)), Pick::Added);
    // Picking order, and each entry a whole copy of the option.
    EXPECT_EQ(picker.selection(), (QJsonArray{options.at(0), options.at(2), options.at(3)}));
    // Fields other than name and price, such as group, stay in the picked entry.
    EXPECT_EQ(picker.selection().at(0).toObject().value(QLatin1String("group")).toString(),
              QStringLiteral("extra"));
}

TEST(OptionPickerPicking, theNameIsTheIdentityOfAnOption)
{
    // Two options share the name Cheese, one has no name and one has a null name.
    const OptionPicker reference(object(R"({"maxOptions":5,"options":[
        {"name":"Cheese","price":250},{"name":"Cheese","price":999},
        {"price":10},{"name":null,"price":20}]})"),
                                 1);
    // A copy is toggled with the reference's option objects, which works because picks are matched
    // by name.
    OptionPicker picker = reference;
    const QList<QJsonObject> &options = reference.options();

    picker.toggle(options.at(0));
    // Another entry with the same name counts as picked, and unpicking it removes both.
    EXPECT_TRUE(picker.isPicked(options.at(1)));
    // Toggling the other Cheese entry counts as unpicking and empties the selection.
    EXPECT_EQ(picker.toggle(options.at(1)), Pick::Removed);
    EXPECT_TRUE(picker.selection().isEmpty());

    // Entries without a name all read as the empty name.
    picker.toggle(options.at(2));
    EXPECT_TRUE(picker.isPicked(options.at(3)));
}

struct QuantityCase
{
    int start;
    int plus;
    int minus;
    int result;
};

void PrintTo(const QuantityCase &c, std::ostream *os)
{
    *os << "start " << c.start << " +" << c.plus << " -" << c.minus;
}

class OptionPickerQuantity : public ::testing::TestWithParam<QuantityCase>
{
};

TEST_P(OptionPickerQuantity, minusStopsAtOneAndPlusHasNoLimit)
{
    const auto &c = GetParam();
    OptionPicker picker(object(kBurger), c.start);
    for (int i = 0; i < c.plus; ++i) {
        picker.increment();
    }
    for (int i = 0; i < c.minus; ++i) {
        picker.decrement();
    }
    EXPECT_EQ(picker.quantity(), c.result);
}

// Traces: decrement lowers the quantity only while it is above 1. Thus 3 minus 5 steps gives 1,
// while 0 and -2 stay as they are. Increment adds 1 from any start, e.g. -2 gives -1, and stops at
// the largest int.
INSTANTIATE_TEST_SUITE_P(OptionPicker, OptionPickerQuantity,
                         ::testing::Values(QuantityCase{1, 0, 1, 1}, QuantityCase{3, 0, 1, 2},
                                           QuantityCase{3, 0, 5, 1}, QuantityCase{1, 150, 0, 151},
                                           QuantityCase{0, 0, 1, 0}, QuantityCase{-2, 0, 3, -2},
                                           QuantityCase{0, 1, 0, 1}, QuantityCase{-2, 1, 0, -1},
                                           QuantityCase{std::numeric_limits<int>::max(), 1, 0,
                                                        std::numeric_limits<int>::max()}));

TEST(OptionPickerTotal, isBasePlusPickedPricesTimesQuantity)
{
    QJsonObject product = object(kBurger);
    product.insert(QLatin1String("maxOptions"), 4);
    OptionPicker picker(product, 3);
    const QList<QJsonObject> options = picker.options();
    // Nothing picked: 1000 base times quantity 3 is 3000.
    EXPECT_DOUBLE_EQ(picker.total(), 3000);
    picker.toggle(options.at(0));
    picker.toggle(options.at(1));
    // (1000 + 250 + 500) × 3 is 5250, with Bacon's "500" read from a string.
    EXPECT_DOUBLE_EQ(picker.total(), 5250);
    // Unreadable and absent prices count as 0.
    picker.toggle(options.at(2));
    picker.toggle(options.at(3));
    EXPECT_DOUBLE_EQ(picker.total(), 5250);

    OptionPicker fractional(object(R"({"price":"1000.5","maxOptions":2,
        "options":[{"name":"a","price":0.25}]})"),
                            2);
    fractional.toggle(fractional.options().at(0));
    // (1000.5 + 0.25) × 2 is 2001.5.
    EXPECT_DOUBLE_EQ(fractional.total(), 2001.5);
}

TEST(OptionPickerTotal, agreesWithTheCartLineItBecomes)
{
    // An entry without a name is left out of the cart line's price, so the total leaves it out
    // too; otherwise the dialog would show more than the cart charges.
    OptionPicker picker(object(R"({"id":9,"price":1000,"maxOptions":4,"options":[
        {"name":"Cheese","price":250},{"price":700},{"name":null,"price":300},
        {"name":"Bacon","price":"500"}]})"),
                        2);
    // Picks Cheese, the unnamed 700 entry and Bacon, so the unnamed pick is in the selection.
    for (int pick : {0, 1, 3}) {
        ASSERT_EQ(picker.toggle(picker.options().at(pick)), Pick::Added);
    }
    const QJsonObject line =
        Cart::makeLine(picker.product(), picker.quantity(), picker.selection());
    EXPECT_DOUBLE_EQ(picker.total(), Cart::unitPriceOf(line) * picker.quantity());
    // (1000 + 250 + 500) × 2 is 3500, the unnamed 700 left out.
    EXPECT_DOUBLE_EQ(picker.total(), 3500);
}

struct NoticeCase
{
    const char *product;
    std::vector<int> picks;
    const char *notice;
};

void PrintTo(const NoticeCase &c, std::ostream *os)
{
    *os << c.product;
}

class OptionPickerNotice : public ::testing::TestWithParam<NoticeCase>
{
};

TEST_P(OptionPickerNotice, namesThePickedOptionsInPickingOrder)
{
    const auto &c = GetParam();
    // Built with quantity 1. Without maxOptions the limit is 1, so each case with several picks
    // sets a larger maxOptions.
    OptionPicker picker(object(c.product), 1);
    for (int pick : c.picks) {
        // Toggle results are not checked here, only the notice they lead to.
        picker.toggle(picker.options().at(pick));
    }
    EXPECT_EQ(picker.addedNotice(), QString::fromUtf8(c.notice));
}

// Traces: with no picks the notice is "تمت إضافة" and the label alone. Picked names follow in
// picking order inside "( )", joined by "، ", with the numeric name shown as 5. An unnamed pick is
// left out, and when only unnamed options are picked the parentheses are dropped.
INSTANTIATE_TEST_SUITE_P(
    OptionPicker, OptionPickerNotice,
    ::testing::Values(
        NoticeCase{
            R"({"translations":{"ar":"برجر"},"options":[{"name":"جبنة"}]})", {}, "تمت إضافة برجر"},
        NoticeCase{R"({"translations":{"ar":"برجر"},"maxOptions":3,
                       "options":[{"name":"جبنة"},{"name":"لحم"},{"name":5}]})",
                   {1, 0, 2},
                   "تمت إضافة برجر ( لحم، جبنة، 5 )"},
        NoticeCase{R"({"options":[{"name":"Large"}]})", {0}, "تمت إضافة منتج ( Large )"},
        NoticeCase{R"({"name":"Tea","maxOptions":2,"options":[{"price":5},{"name":"Mint"}]})",
                   {0, 1},
                   "تمت إضافة Tea ( Mint )"},
        NoticeCase{R"({"name":"Tea","options":[{"price":5}]})", {0}, "تمت إضافة Tea"}));

} // namespace
