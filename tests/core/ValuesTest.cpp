/*
 * Tests the small value helpers a till uses on served JSON: reading text, decimals and flags,
 * choosing a display label, formatting prices and amounts, and normalising a server address. Each
 * parameterised suite pairs an input with its expected result, and a local PrintTo names the input
 * in failure messages. The served helper feeds JSON scalars to the readers exactly as a parser
 * would give them, so numbers arrive as doubles and texts keep their quotes stripped but their
 * spaces intact.
 */
#include "core/Money.h"
#include "core/ServerAddress.h"
#include "core/Values.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// Values as they arrive in a served document, so numbers and texts are what a JSON parser gives.
QJsonValue served(const char *json)
{
    // A bare scalar is wrapped in brackets because Qt parses a document only when its top level is
    // an array or object; at(0) then takes the scalar back out. Malformed input gives an empty
    // array, so at(0) yields an undefined value.
    return QJsonDocument::fromJson(QByteArray("[") + json + "]").array().at(0);
}

struct TextFormCase
{
    const char *json;
    std::optional<const char *> text;
};

// Without this, gtest would print the parameter as raw bytes; printing the JSON names the failing
// case.
void PrintTo(const TextFormCase &c, std::ostream *os)
{
    *os << c.json;
}


class TextForm : public ::testing::TestWithParam<TextFormCase>
{
};

TEST_P(TextForm, rendersTheValueAsPlainText)
{
    const auto &c = GetParam();
    const auto text = textForm(served(c.json));
    ASSERT_EQ(text.has_value(), c.text.has_value()) << c.json;
    if (text) {
        EXPECT_EQ(*text, QString::fromUtf8(*c.text)) << c.json;
    }
}

// Whole numbers come out without a decimal point or exponent, even the thirteen-digit one. Texts
// keep their surrounding spaces, booleans read as "true", and null has no text form at all.
INSTANTIATE_TEST_SUITE_P(
    Values, TextForm,
    ::testing::Values(TextFormCase{"5", "5"}, TextFormCase{"\"5\"", "5"},
                      TextFormCase{"1500.5", "1500.5"}, TextFormCase{"-250", "-250"},
                      TextFormCase{"1734567890123", "1734567890123"},
                      TextFormCase{"0.1", "0.1"}, TextFormCase{"\" 12 \"", " 12 "},
                      TextFormCase{"true", "true"}, TextFormCase{"\"عربي\"", "عربي"},
                      TextFormCase{"null", std::nullopt}));

TEST(TextForm, absentFieldHasNoTextForm)
{
    // A missing key gives an undefined value, which, like null, has no text form; textOrEmpty
    // turns that absence into an empty string.
    EXPECT_FALSE(textForm(QJsonObject().value(QLatin1String("missing"))).has_value());
    EXPECT_EQ(textOrEmpty(QJsonValue(QJsonValue::Null)), QString());
}

struct DecimalCase
{
    const char *json;
    double expected; // with 0 as the fallback
};

class DecimalReading : public ::testing::TestWithParam<DecimalCase>
{
};

TEST_P(DecimalReading, readsNumbersAndNumericTexts)
{
    EXPECT_DOUBLE_EQ(decimalOr(served(GetParam().json)), GetParam().expected) << GetParam().json;
}

// Numeric texts are trimmed before reading, so " 20 " gives 20. Grouping commas, "nan", "inf",
// empty text, null and booleans all fall back to 0.
INSTANTIATE_TEST_SUITE_P(
    Values, DecimalReading,
    ::testing::Values(DecimalCase{"15", 15}, DecimalCase{"\"15\"", 15},
                      DecimalCase{"\"1500.5\"", 1500.5}, DecimalCase{"\" 20 \"", 20},
                      DecimalCase{"-50", -50}, DecimalCase{"\"abc\"", 0},
                      DecimalCase{"\"\"", 0}, DecimalCase{"null", 0},
                      DecimalCase{"\"1,500\"", 0}, DecimalCase{"\"nan\"", 0},
                      DecimalCase{"\"inf\"", 0}, DecimalCase{"true", 0}));

TEST(DecimalReading, unreadableValueHasNoReadingAndTakesTheFallback)
{
    EXPECT_FALSE(readDecimal(served("\"abc\"")).has_value());
    EXPECT_DOUBLE_EQ(decimalOr(QJsonValue(), 1.0), 1.0);
    // A text reading 0 is a real reading, distinct from an absent one, so a zero price is not
    // taken for a failure.
    EXPECT_DOUBLE_EQ(*readDecimal(served("\"0\"")), 0.0);
}

struct FlagCase
{
    const char *json;
    bool set;
};

void PrintTo(const FlagCase &c, std::ostream *os)
{
    *os << c.json;
}


class FlagRule : public ::testing::TestWithParam<FlagCase>
{
};

TEST_P(FlagRule, onlyTrueOneOrTrueTextCount)
{
    EXPECT_EQ(isFlagSet(served(GetParam().json)), GetParam().set) << GetParam().json;
}

// Only true, the number 1, and the text "true" in any letter case set the flag. The text "1", the
// number 2 and a text with a leading space do not.
INSTANTIATE_TEST_SUITE_P(Values, FlagRule,
                         ::testing::Values(FlagCase{"true", true}, FlagCase{"1", true},
                                           FlagCase{"\"true\"", true}, FlagCase{"\"TRUE\"", true},
                                           FlagCase{"\"True\"", true}, FlagCase{"\"1\"", false},
                                           FlagCase{"false", false}, FlagCase{"0", false},
                                           FlagCase{"2", false}, FlagCase{"\"yes\"", false},
                                           FlagCase{"null", false}, FlagCase{"\" true\"", false}));

TEST(DisplayLabel, prefersArabicThenNameThenFallback)
{
    const auto object = [](const char *json) {
        return QJsonDocument::fromJson(json).object();
    };
    // The Arabic translation wins when it is a string. A null translation or an empty translations
    // object falls back to the name.
    EXPECT_EQ(displayLabel(object(R"({"name":"Tea","translations":{"ar":"شاي"}})"),
                           kProductFallbackLabel),
              QStringLiteral("شاي"));
    EXPECT_EQ(displayLabel(object(R"({"name":"Tea","translations":{}})"), kProductFallbackLabel),
              QStringLiteral("Tea"));
    EXPECT_EQ(displayLabel(object(R"({"name":"Tea","translations":{"ar":null}})"),
                           kProductFallbackLabel),
              QStringLiteral("Tea"));
    // A translations value that is not an object is ignored, and with no name the caller's
    // fallback constant is used.
    EXPECT_EQ(displayLabel(object(R"({"translations":"not an object"})"), kCategoryFallbackLabel),
              QStringLiteral("بدون اسم"));
    EXPECT_EQ(displayLabel(object(R"({})"), kProductFallbackLabel), QStringLiteral("منتج"));
    // A numeric name is shown as its text form.
    EXPECT_EQ(displayLabel(object(R"({"name":42})"), kProductFallbackLabel), QStringLiteral("42"));
}

struct PriceCase
{
    const char *json;
    const char *receipt;
};

class FormatPrice : public ::testing::TestWithParam<PriceCase>
{
};

TEST_P(FormatPrice, roundsHalvesAwayFromZeroAndGroupsDigits)
{
    EXPECT_EQ(formatPrice(served(GetParam().json)), QString::fromUtf8(GetParam().receipt))
        << GetParam().json;
}

// Halves round away from zero, so 2.5 gives 3 rather than 2 and -250.5 gives -251. 875.875 and
// 125.125 round to the nearest whole number. Rounding happens before grouping, so 999999.5 carries
// into a new group as 1,000,000. Numeric texts are read, and unreadable values print 0.
INSTANTIATE_TEST_SUITE_P(
    Money, FormatPrice,
    ::testing::Values(PriceCase{"1234567.5", "1,234,568"}, PriceCase{"950", "950"},
                      PriceCase{"1000", "1,000"}, PriceCase{"17500", "17,500"},
                      PriceCase{"875.875", "876"}, PriceCase{"125.125", "125"},
                      PriceCase{"0.5", "1"}, PriceCase{"2.5", "3"}, PriceCase{"-250.5", "-251"},
                      PriceCase{"-1234567", "-1,234,567"}, PriceCase{"\"4500\"", "4,500"},
                      PriceCase{"\"abc\"", "0"}, PriceCase{"null", "0"}, PriceCase{"0", "0"},
                      PriceCase{"999999.5", "1,000,000"}));

TEST(AmountText, truncatesTowardZeroWithoutSeparators)
{
    // Unlike formatPrice, the fraction is cut off rather than rounded: 1500.5 gives 1500 and
    // -250.9 gives -250. No group separators are used, and the currency suffix follows a space.
    EXPECT_EQ(amountText(12500.75), QStringLiteral("12500 د.ع"));
    EXPECT_EQ(amountText(1500.5), QStringLiteral("1500 د.ع"));
    EXPECT_EQ(amountText(-250.9), QStringLiteral("-250 د.ع"));
    EXPECT_EQ(amountText(0), QStringLiteral("0 د.ع"));
    EXPECT_EQ(amountText(1234567), QStringLiteral("1234567 د.ع"));
}

struct BaseUrlCase
{
    const char *typed;
    std::optional<const char *> stored;
};

void PrintTo(const BaseUrlCase &c, std::ostream *os)
{
    *os << '"' << c.typed << '"';
}


class NormaliseBaseUrl : public ::testing::TestWithParam<BaseUrlCase>
{
};

TEST_P(NormaliseBaseUrl, addsSchemeAndFinalSlash)
{
    const auto stored = normaliseBaseUrl(QString::fromUtf8(GetParam().typed));
    ASSERT_EQ(stored.has_value(), GetParam().stored.has_value()) << GetParam().typed;
    if (stored) {
        EXPECT_EQ(*stored, QString::fromUtf8(*GetParam().stored));
    }
}

INSTANTIATE_TEST_SUITE_P(
    ServerAddress, NormaliseBaseUrl,
    ::testing::Values(BaseUrlCase{"shop.local/pos/api", "http://shop.local/pos/api/"},
                      BaseUrlCase{"  https://shop.local/api/  ", "https://shop.local/api/"},
                      BaseUrlCase{"HTTP://shop.local/api", "http://HTTP://shop.local/api/"},
                      BaseUrlCase{"http://127.0.0.1:8080/api", "http://127.0.0.1:8080/api/"},
                      BaseUrlCase{"\t\n", std::nullopt}, BaseUrlCase{"", std::nullopt}));

struct RootCase
{
    const char *base;
    const char *root;
};

class ServerRoot : public ::testing::TestWithParam<RootCase>
{
};

TEST_P(ServerRoot, dropsFinalApiThenFinalSlash)
{
    EXPECT_EQ(serverRoot(QString::fromUtf8(GetParam().base)), QString::fromUtf8(GetParam().root));
}

// Only a whole final segment spelled "api" in lower case is dropped, so "API", "myapi" and
// "api/v2" keep their text. Any final slash goes in every case. Nothing is trimmed, so a trailing
// newline blocks both steps.
INSTANTIATE_TEST_SUITE_P(
    ServerAddress, ServerRoot,
    ::testing::Values(RootCase{"http://h/shop/api/", "http://h/shop"},
                      RootCase{"http://h/shop/api", "http://h/shop"},
                      RootCase{"http://h/shop/", "http://h/shop"},
                      RootCase{"http://h/shop", "http://h/shop"},
                      RootCase{"http://h/API/", "http://h/API"},
                      RootCase{"http://h/api/v2/", "http://h/api/v2"},
                      RootCase{"http://h/myapi/", "http://h/myapi"},
                      RootCase{"http://h/shop/api\n", "http://h/shop/api\n"},
                      RootCase{"http://h/shop/api/\n", "http://h/shop/api/\n"}));

TEST(CacheBusting, isTheCurrentEpochMilliseconds)
{
    // The clock is read before and after the call, so the value must fall between two readings of
    // the same millisecond clock.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    bool ok = false;
    const qint64 value = cacheBustingValue().toLongLong(&ok);
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    ASSERT_TRUE(ok);
    EXPECT_GE(value, before);
    EXPECT_LE(value, after);
}

} // namespace
