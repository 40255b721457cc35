/*
 * Tests the raw-text JSON array helpers and OrderRecord. splitJsonArray returns each element's
 * bytes as written and joinJsonArray puts them back, and both directions must agree with
 * QJsonDocument. cutJsonArray divides an array's text at element borders into up to count pieces,
 * and parseJsonArrayPiece parses each piece. expectSameAsWholeParse requires the joined piece
 * elements to equal one whole parse, and requires cutting or piece parsing to fail exactly when
 * the text is not a non-empty array. The OrderRecord tests check that serialised fields keep the
 * order they were given in and survive a round trip.
 */
#include "core/JsonArrayText.h"
#include "core/OrderRecord.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include <random>

namespace {

TEST(JsonArrayText, keepsEachElementExactlyAsWritten)
{
    // Strings with brackets, commas, quotes and escapes must not split an element.
    const QByteArray text = R"( [ {"id":2,"b":1,"a":"x, ] } [ \" \\"}, {"z":[1,{"y":"}"}],"a":null},
        "plain", 5 , [] ] )";
    const QList<QByteArray> elements = splitJsonArray(text);
    ASSERT_EQ(elements.size(), 5);
    // Whitespace around an element is dropped, but the element's own text, escapes included, is
    // kept byte for byte.
    EXPECT_EQ(elements[0], R"({"id":2,"b":1,"a":"x, ] } [ \" \\"})");
    EXPECT_EQ(elements[1], R"({"z":[1,{"y":"}"}],"a":null})");
    EXPECT_EQ(elements[2], R"("plain")");
    EXPECT_EQ(elements[3], "5");
    EXPECT_EQ(elements[4], "[]");

    const QByteArray joined = joinJsonArray(elements);
    // The joined text parses to the same array as the original, and splitting it again yields the
    // same elements.
    EXPECT_EQ(QJsonDocument::fromJson(joined).array(), QJsonDocument::fromJson(text).array());
    EXPECT_EQ(splitJsonArray(joined), elements);
}

TEST(JsonArrayText, emptyArrays)
{
    EXPECT_TRUE(splitJsonArray("[]").isEmpty());
    EXPECT_TRUE(splitJsonArray(" [ \n ] ").isEmpty());
    // Joining no elements still gives a valid empty array.
    EXPECT_EQ(joinJsonArray({}), "[]");
}

TEST(JsonArrayText, refusesWhatIsNotAnArray)
{
    // An object, a truncated array, empty text, text that is not JSON, and a JSON string whose
    // content looks like an array. Split and parse must both throw JsonFormatError for each.
    for (const QByteArray &text : {QByteArray("{\"a\":1}"), QByteArray("[1,"), QByteArray(""),
                                   QByteArray("not json"), QByteArray("\"[]\"")}) {
        EXPECT_THROW(splitJsonArray(text), JsonFormatError) << text.constData();
        EXPECT_THROW(parseJsonArray(text), JsonFormatError) << text.constData();
    }
}

// A large list is cut at element borders and the pieces parsed apart. That must give exactly what
// one parse of the whole text gives, and fail exactly when it fails.
struct PieceCase
{
    const char *name;
    const char *text;
};

// The cases up to "empty array with spaces" are valid arrays. From "empty element" on, each is
// malformed or not an array, so the pieces must fail wherever the whole parse fails.
const PieceCase kPieceCases[] = {
    {"brackets and commas inside strings", R"(["a,b","[","]","{","}",",,,", "[1,2]"])"},
    {"escaped quotes and backslashes",
     R"(["\\", "\"", "\\\"", "a\\\\", ",", "\"],[\"", {"k\"":"\\,"}])"},
    {"unicode escapes",
     R"(["\u0041\u00e9", "\ud83d\ude00", "عربي", {"\u005b":"\u005d"}, "\u002c"])"},
    {"objects with tricky strings",
     R"([{"id":2,"a":"x, ] } [ \" \\"},{"z":[1,{"y":"}"}],"a":null},"plain",5,[],{}])"},
    {"nested arrays and objects", R"([[[1,2],[3]],[[4]],{"a":{"b":[5,6]}},[],[{}]])"},
    {"whitespace everywhere", " \n\t[ 1 ,\r\n 2 ,\t3 , { \"a\" : [ 1 , 2 ] } ] \n "},
    {"literals and numbers", "[true,false,null,-1.5e3,0,1E-2,\"\"]"},
    {"single element", R"([{"id":1,"name":"x,y"}])"},
    {"single number", "[7]"},
    {"empty array", "[]"},
    {"empty array with spaces", " [ \n ] "},
    {"empty element", "[1,,2]"},
    {"trailing comma", "[1,2,]"},
    {"leading comma", "[,1]"},
    {"missing comma", "[1 2,3]"},
    {"unclosed array", "[1,2"},
    {"no opening bracket", "1,2]"},
    {"bracket too many", "[1,2]]"},
    {"inner array unclosed", "[[1,2],3"},
    {"crossed brackets", R"([{"a":1],[2}])"},
    {"text after the array", "[1,2] x"},
    {"two arrays", "[1],[2]"},
    {"text before the array", "x [1,2]"},
    {"unterminated string", R"([1,"a,b])"},
    {"string ending in an escape", R"(["a\"])"},
    {"bad literal", "[tru,1]"},
    {"object missing a colon", R"([1,{"a" 1},2])"},
    {"leading zero", "[01,2]"},
    {"an object", R"({"a":[1,2]})"},
    {"a string", R"("[1,2]")"},
    {"nothing", ""},
    {"only spaces", "   "},
};

// Cuts and parses the pieces as the cached lists are read; nothing when that fails.
std::optional<QJsonArray> parsedInPieces(const QByteArray &text, qsizetype count)
{
    // cutJsonArray gives nothing for text it cannot cut, which counts as a failure like a failed
    // whole parse.
    const std::optional<QList<QByteArrayView>> pieces = cutJsonArray(QByteArrayView(text), count);
    if (!pieces) {
        return std::nullopt;
    }
    // No more pieces than count, with one piece allowed when count is below 1.
    EXPECT_LE(pieces->size(), std::max<qsizetype>(count, 1));
    QJsonArray joined;
    for (const QByteArrayView piece : *pieces) {
        // Each piece is parsed on its own, and one failing piece fails the whole list.
        const std::optional<QJsonArray> elements = parseJsonArrayPiece(piece);
        if (!elements) {
            return std::nullopt;
        }
        // Elements are appended in piece order, so the result compares equal to the whole array
        // only if the pieces keep the text's order.
        for (const QJsonValue &element : *elements) {
            joined.append(element);
        }
    }
    return joined;
}

void expectSameAsWholeParse(const QByteArray &utf8, qsizetype count)
{
    QJsonParseError error{};
    const QJsonDocument whole = QJsonDocument::fromJson(utf8, &error);
    // Valid means the text parsed without error and its top level is an array.
    const bool valid = error.error == QJsonParseError::NoError && whole.isArray();
    const std::optional<QJsonArray> pieces = parsedInPieces(utf8, count);
    // An empty array is the one valid text the pieces do not read: it is parsed whole.
    EXPECT_EQ(pieces.has_value(), valid && !whole.array().isEmpty());
    if (pieces) {
        EXPECT_EQ(*pieces, whole.array());
    }
    // An empty array is still expected to cut successfully, although its pieces are never parsed.
    if (valid && whole.array().isEmpty()) {
        EXPECT_TRUE(cutJsonArray(QByteArrayView(utf8), count).has_value());
    }
}

TEST(JsonArrayPieces, giveWhatTheWholeParseGivesAndFailWhenItFails)
{
    for (const PieceCase &c : kPieceCases) {
        // Counts reach 8, more than most cases have elements, e.g. eight pieces asked of "[7]".
        for (const qsizetype count : {1, 2, 3, 4, 8}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces: " + std::to_string(count));
            expectSameAsWholeParse(QByteArray(c.text), count);
        }
    }
}

TEST(JsonArrayPieces, aLargeListIsCutIntoAboutEqualPiecesInOrder)
{
    QByteArray text = "[";
    for (int i = 0; i < 3000; ++i) {
        // Each of the 3000 elements has escaped quotes, a backslash, brackets and braces in its
        // name, plus a "]" inside a nested string, so a cut that misreads a string lands off an
        // element border.
        text += (i > 0 ? "," : "") + QByteArray(R"({"id":)") + QByteArray::number(i) +
                R"(,"name":"\"a\", [b] {c}\\","tags":[1,{"x":"]"}]})";
    }
    text += "]";
    for (const qsizetype count : {2, 3, 4}) {
        SCOPED_TRACE(count);
        const auto pieces = cutJsonArray(QByteArrayView(text), count);
        ASSERT_TRUE(pieces.has_value());
        // With far more elements than pieces, exactly count pieces come back.
        EXPECT_EQ(pieces->size(), count);
        for (const QByteArrayView piece : *pieces) {
            // Each piece exceeds half an even share. For count 4, each piece is over one eighth of
            // the text.
            EXPECT_GT(piece.size(), text.size() / count / 2);
        }
        expectSameAsWholeParse(text, count);
    }
}

// Long strings are passed over several bytes at a time: an escape, a quote or a backslash run
// must be seen wherever it falls within those bytes, also at the very end of the text.
TEST(JsonArrayPieces, longStringsCutAndSplitTheSameWhereverTheirEscapesFall)
{
    // a and b together stay 17 bytes long while a grows by one byte a round. This shifts every
    // escape one byte further each round.
    for (int pad = 0; pad < 18; ++pad) {
        const QByteArray a(pad, 'a');
        const QByteArray b(17 - pad, 'b');
        // Four elements. The first is a string with an escaped quote, brackets and an escaped
        // backslash. The second is an object whose key ends in an escaped backslash and an escaped
        // quote, and whose value holds a unicode escape and "],". The third is an Arabic string.
        // The last is a string that ends in an escaped backslash just before the closing quote and
        // bracket.
        const QByteArray text = "[\"" + a + R"(\",[{\\)" + b + "\",{\"" + b + R"(\\\"":")" + a +
                                R"(\u00e9],"},"عربي)" + a + "\",\"" + a + "\\\\\"]";
        SCOPED_TRACE(text.toStdString());
        const QJsonArray whole = parseJsonArray(text);
        ASSERT_EQ(whole.size(), 4);
        // splitJsonArray must read the same four elements as the whole parse.
        EXPECT_EQ(splitJsonArray(text).size(), whole.size());
        for (const qsizetype count : {1, 2, 3, 4}) {
            expectSameAsWholeParse(text, count);
        }
        // Cut short inside its last string, the text is no list.
        expectSameAsWholeParse(text.chopped(2), 2);
    }
}

// Long lists are cut sixty-four bytes at a time: strings full of brackets, commas and escapes
// (escaped quotes, runs of backslashes of either parity, on both sides of a block's edge), quotes
// on both sides of a block's edge, nesting, and texts cut short or with a bracket too many, which
// must fail exactly when the whole parse fails.
TEST(JsonArrayPieces, longListsCutAsTheWholeParseReadsThem)
{
    // A fixed seed makes every run build the same texts, so a failure repeats.
    std::mt19937 random(20261217);
    const char *const fragments[] = {"[",
                                     "]",
                                     "{",
                                     "}",
                                     ",",
                                     "عربي",
                                     " ",
                                     "x",
                                     ",,",
                                     "]}",
                                     "{[",
                                     "\\\"",
                                     "\\\\",
                                     "\\/",
                                     "\\u0634",
                                     "\\\\\\\"",
                                     "\\\\\\\\\\\\\\\\",
                                     "\\\",\\\""};
    // Gives a value from 0 to below - 1.
    const auto pick = [&](int below) { return int(random() % unsigned(below)); };
    for (int round = 0; round < 40; ++round) {
        QByteArray text = "[";
        // Each round has five more elements than the last, starting at 20.
        for (int e = 0; e < 20 + round * 5; ++e) {
            QByteArray string;
            for (int k = pick(12); k > 0; --k) {
                string += fragments[pick(int(std::size(fragments)))];
            }
            text += e > 0 ? "," : "";
            // Four element shapes: a bare string; an object holding the string twice with a nested
            // array; a number; and an array of the string and an object.
            switch (pick(4)) {
            case 0:
                text += '"' + string + '"';
                break;
            case 1:
                text += "{\"k" + QByteArray::number(e) + "\":\"" + string +
                        "\",\"n\":[1,{\"a\":\"" + string + "\"},[]]}";
                break;
            case 2:
                // e * 1.5 gives whole numbers for even e and fractions for odd e, e.g. 3 and 4.5.
                text += QByteArray::number(e * 1.5);
                break;
            default:
                text += "[\"" + string + "\",{\"b\":null}]";
                break;
            }
        }
        text += "]";
        SCOPED_TRACE(text.toStdString());
        for (const qsizetype count : {2, 3, 5, 8}) {
            expectSameAsWholeParse(text, count);
        }
        // Keeps two thirds of the text and closes it with "]". Wherever that cut lands, the pieces
        // must succeed or fail as the whole parse does.
        expectSameAsWholeParse(text.left(text.size() * 2 / 3) + "]", 3);
        QByteArray stray = text;
        // Inserts a stray "]" at an index from 1 to size - 2, never before the opening bracket.
        // Inside a string it leaves the text valid, elsewhere it breaks it.
        stray.insert(pick(int(text.size() - 2)) + 1, ']');
        expectSameAsWholeParse(stray, 3);
    }
}

TEST(OrderRecord, keepsFieldsInTheOrderTheyWereMade)
{
    // The fields are given in an order that is not sorted, and json() must keep it even though
    // QJsonObject itself keeps keys sorted.
    const OrderRecord order = OrderRecord::fromFields({
        {QStringLiteral("id"), QJsonValue(1734567890123.0)},
        {QStringLiteral("date"), QStringLiteral("2026-12-15T09:05:07.120")},
        {QStringLiteral("cashier"), QStringLiteral("أحمد")},
        {QStringLiteral("customerId"), QJsonValue(QJsonValue::Null)},
        {QStringLiteral("amountPaid"), 20000.0},
        {QStringLiteral("change"), 2500.5},
        {QStringLiteral("items"), QJsonArray{QJsonObject{{QStringLiteral("qty"), 2}}}},
    });
    // Whole-number doubles are written without a fraction, e.g. 20000.0 as 20000, while 2500.5
    // keeps its fraction.
    EXPECT_EQ(order.json(),
              QByteArray(R"({"id":1734567890123,"date":"2026-12-15T09:05:07.120","cashier":")") +
                  QStringLiteral("أحمد").toUtf8() +
                  R"(","customerId":null,"amountPaid":20000,"change":2500.5,"items":[{"qty":2}]})");
    // A numeric id reads as its full decimal text, with no exponent.
    EXPECT_EQ(order.id(), QStringLiteral("1734567890123"));
    EXPECT_TRUE(order.object().value(QLatin1String("customerId")).isNull());

    // Parsing the text back must reproduce both the exact bytes and the object.
    const auto back = OrderRecord::fromJson(order.json());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->json(), order.json());
    EXPECT_EQ(back->object(), order.object());
}

TEST(OrderRecord, onlyObjectsAreOrders)
{
    // An array and truncated text give no record, and a string id is kept as it stands.
    EXPECT_FALSE(OrderRecord::fromJson("[1]").has_value());
    EXPECT_FALSE(OrderRecord::fromJson("{").has_value());
    EXPECT_EQ(OrderRecord::fromJson(R"({"id":"A-7"})")->id(), QStringLiteral("A-7"));
}

} // namespace
