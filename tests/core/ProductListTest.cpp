/*
 * Checks ProductList, a searchable catalogue read from a JSON array, against plain walks over Qt's
 * own JSON objects. All answers are positions in the list. find wants exact text equality with
 * barcode, id, name or the Arabic translation. findById uses JSON value equality of ids.
 * inCategory wants cat_id or category equal to the text. Fixed tables pin edge cases, and seeded
 * catalogues of 20000 products compare every answer with findByWalk or a linear scan. Other tests
 * cover unusual texts, refusal with Qt's message, shared copies and element texts, and rereading
 * an edited catalogue against an earlier list.
 */
#include "core/ProductList.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

namespace {

// Qt's reading of the array with only object elements kept, the reference the positions are
// compared against. A text that is not an array gives an empty list.
QList<QJsonObject> catalogue(const char *json)
{
    QList<QJsonObject> list;
    for (const QJsonValue &value : QJsonDocument::fromJson(json).array()) {
        if (value.isObject()) {
            list.append(value.toObject());
        }
    }
    return list;
}

// Each product says by its `pos` which position the search should give.
const char *const kCatalogue = R"([
    {"pos":0,"id":1,"barcode":"6251001","name":"Tea","translations":{"ar":"شاي"}},
    {"pos":1,"id":15,"barcode":6251002,"name":"Coffee"},
    {"pos":2,"id":"C-3","name":"Shared","translations":{"ar":"مشترك"}},
    {"pos":3,"id":4,"barcode":"Shared","name":"Later barcode"},
    {"pos":4,"id":5,"barcode":"","name":"Blank barcode"},
    {"pos":5,"id":6,"barcode":null,"name":null,"translations":{"ar":null}},
    {"pos":6,"id":7,"name":"Not translated","translations":"شاي بالحليب"},
    {"pos":7,"id":8,"barcode":" 777 ","name":"Padded barcode"},
    {"pos":8,"id":9.5,"name":"Fraction id"},
    {"pos":9,"id":10,"barcode":"6251001","name":"Duplicate barcode"},
    {"pos":10,"id":11,"name":"Milk","translations":{"ar":"حليب","en":"Cow milk"}}
])";

struct SearchCase
{
    const char *query;
    // Expected position in the list, or none when no product matches.
    std::optional<qsizetype> position;
};

void PrintTo(const SearchCase &c, std::ostream *os)
{
    *os << '"' << c.query << '"';
}

class ProductSearch : public ::testing::TestWithParam<SearchCase>
{
};

TEST_P(ProductSearch, findsTheFirstProductWithAnExactlyEqualField)
{
    const auto &c = GetParam();
    const QList<QJsonObject> products = catalogue(kCatalogue);
    const QString query = QString::fromUtf8(c.query);
    // Parsing the text, building from Qt's objects and the plain walk must all give the same
    // answer.
    EXPECT_EQ(ProductList::parse(kCatalogue).find(query), c.position);
    EXPECT_EQ(ProductList::fromObjects(products).find(query), c.position);
    EXPECT_EQ(findByWalk(products, query), c.position);
}

// A number matches only its plain decimal form: "15" finds id 15, while "015" and "15.0" do not,
// and 9.5 is found as "9.5". The first match in list order wins, so "6251001" finds position 0
// over the duplicate at 9. The empty text finds the blank barcode, and "6" finds the product whose
// other fields are null.
INSTANTIATE_TEST_SUITE_P(
    ProductList, ProductSearch,
    ::testing::Values(SearchCase{"6251001", 0}, SearchCase{"6251002", 1}, SearchCase{"15", 1},
                      SearchCase{"1", 0}, SearchCase{"Tea", 0}, SearchCase{"شاي", 0},
                      SearchCase{"Coffee", 1},
                      // A name in an earlier product wins over a barcode in a later one.
                      SearchCase{"Shared", 2}, SearchCase{"C-3", 2}, SearchCase{"مشترك", 2},
                      SearchCase{"", 4}, SearchCase{"9.5", 8}, SearchCase{"حليب", 10},
                      // Exact only: letter case, parts, blanks and other languages do not match.
                      SearchCase{"tea", std::nullopt}, SearchCase{"TEA", std::nullopt},
                      SearchCase{"Te", std::nullopt}, SearchCase{"Tea ", std::nullopt},
                      SearchCase{"777", std::nullopt}, SearchCase{" 777 ", 7},
                      SearchCase{"Cow milk", std::nullopt}, SearchCase{"015", std::nullopt},
                      SearchCase{"15.0", std::nullopt},
                      // Null fields and an Arabic name outside an object match nothing.
                      SearchCase{"null", std::nullopt}, SearchCase{"شاي بالحليب", std::nullopt},
                      SearchCase{"6", 5}));

TEST(ProductSearch, emptyCatalogueFindsNothing)
{
    EXPECT_EQ(ProductList().find(QString()), std::nullopt);
    EXPECT_EQ(ProductList::parse("[]").find(QStringLiteral("1")), std::nullopt);
    EXPECT_EQ(ProductList::fromObjects({}).find(QStringLiteral("1")), std::nullopt);
    EXPECT_EQ(findByWalk({}, QString()), std::nullopt);
}

struct IdCase
{
    const char *id; // JSON value, or nullptr for an absent id
    std::optional<qsizetype> position;
};

void PrintTo(const IdCase &c, std::ostream *os)
{
    *os << (c.id ? c.id : "absent");
}

class ProductById : public ::testing::TestWithParam<IdCase>
{
};

TEST_P(ProductById, comparesIdsAsJsonValues)
{
    const auto &c = GetParam();
    const char *const text = R"([
        {"name":"no id"},
        {"id":null},
        {"id":"5"},
        {"id":5},
        {"id":5.0},
        {"id":0},
        {"id":"x"},
        {"id":1734567890123},
        {"id":0.1},
        {"id":true}
    ])";
    // Wrapping the id text in brackets lets Qt read a bare scalar such as 5 or "x" as the array's
    // first element.
    const QJsonValue id = c.id ? QJsonDocument::fromJson(QByteArray("[") + c.id + "]").array().at(0)
                               : QJsonValue(QJsonValue::Undefined);
    EXPECT_EQ(ProductList::parse(text).findById(id), c.position);
    EXPECT_EQ(ProductList::fromObjects(catalogue(text)).findById(id), c.position);
}

// 5, 5.0 and 5e0 are one number, different from the text "5", and -0 equals 0. A number never
// equals its digits as text. Null and absent ids match nothing, so the first two products are
// never found.
INSTANTIATE_TEST_SUITE_P(
    ProductList, ProductById,
    ::testing::Values(IdCase{"\"5\"", 2}, IdCase{"5", 3}, IdCase{"5.0", 3}, IdCase{"5e0", 3},
                      IdCase{"0", 5}, IdCase{"-0", 5}, IdCase{"\"x\"", 6},
                      IdCase{"1734567890123", 7}, IdCase{"\"1734567890123\"", std::nullopt},
                      IdCase{"0.1", 8}, IdCase{"true", 9}, IdCase{"\"X\"", std::nullopt},
                      IdCase{"6", std::nullopt},
                      // A product without an id cannot be told apart from another one.
                      IdCase{"null", std::nullopt}, IdCase{nullptr, std::nullopt}));

// A large catalogue where the same texts turn up in different fields of different products, as
// numbers and as numeric texts, with missing, null and blank fields. Half the values come from a
// small pool (heavy collisions), half from a wide one (first seen anywhere in the list).
QList<QJsonObject> generatedCatalogue(int count, std::mt19937 &random)
{
    // Draws from the small pool collide often; the wide pool spreads over 20001 values.
    std::uniform_int_distribution<int> common(0, 300);
    std::uniform_int_distribution<int> rare(0, 20000);
    std::uniform_int_distribution<int> shape(0, 9);
    const auto value = [&]() -> QJsonValue {
        // On average half the values come from the small pool.
        const int n = shape(random) < 5 ? common(random) : rare(random);
        // Digit text is twice as likely as the other forms. Shapes 8 and 9 fall to default and
        // leave the field out.
        switch (shape(random)) {
        case 0:
            return n;
        case 1:
        case 2:
            return QString::number(n);
        case 3:
            return QStringLiteral("P%1").arg(n);
        case 4:
            return QStringLiteral("منتج %1").arg(n);
        case 5:
            return QString();
        case 6:
            return QJsonValue(QJsonValue::Null);
        case 7:
            return n + 0.5;
        default:
            return QJsonValue(QJsonValue::Undefined);
        }
    };
    // An Undefined value means the field stays absent, so nothing is inserted.
    const auto put = [&](QJsonObject &target, const char *field) {
        const QJsonValue v = value();
        if (!v.isUndefined()) {
            target.insert(QLatin1String(field), v);
        }
    };
    QList<QJsonObject> products;
    products.reserve(count);
    for (int i = 0; i < count; ++i) {
        QJsonObject product;
        put(product, "barcode");
        put(product, "id");
        put(product, "name");
        // Of the ten shapes, three give no translations, three a text in place of an object, and
        // four an object whose ar may itself be absent.
        switch (shape(random) % 4) {
        case 0:
            break;
        case 1:
            product.insert(QLatin1String("translations"), QStringLiteral("not an object"));
            break;
        default: {
            QJsonObject translations;
            put(translations, "ar");
            product.insert(QLatin1String("translations"), translations);
        }
        }
        products.append(product);
    }
    return products;
}

// The texts a product can be typed as, and texts that come close to them without being equal.
void collectQueries(const QJsonObject &product, QStringList &hits, QStringList &nearMisses)
{
    // A translations field that is not an object reads as an empty object, so its ar is undefined
    // and adds no query.
    QList<QJsonValue> values;
    for (const char *field : {"barcode", "id", "name"}) {
        values.append(product.value(QLatin1String(field)));
    }
    values.append(
        product.value(QLatin1String("translations")).toObject().value(QLatin1String("ar")));
    for (const QJsonValue &v : std::as_const(values)) {
        if (v.isString()) {
            hits.append(v.toString());
            nearMisses.append(v.toString() + QLatin1Char(' '));
            // One character longer than the original, so it never matches this field, though it
            // may match another product.
            nearMisses.append(v.toString().toLower() + QStringLiteral("x"));
        } else if (v.isDouble()) {
            // Default number formatting gives texts like "15" or "20000.5" that are expected to
            // match, while two fixed decimals ("15.00") are expected not to.
            hits.append(QString::number(v.toDouble()));
            nearMisses.append(QString::number(v.toDouble(), 'f', 2));
        }
    }
}

// Sorting gives the seeded shuffle a fixed starting order, so the sample depends only on which
// distinct texts there are. mid returns fewer texts when there are fewer than count.
QStringList sample(QStringList texts, qsizetype count, std::mt19937 &random)
{
    texts.sort();
    texts.removeDuplicates();
    std::shuffle(texts.begin(), texts.end(), random);
    return texts.mid(0, count);
}

// The list's text as a server would send it, indented: the parser must find every element's
// borders among the blanks.
QByteArray textOf(const QList<QJsonObject> &products)
{
    QJsonArray array;
    for (const QJsonObject &product : products) {
        array.append(product);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

TEST(ProductListGenerated, agreesWithTheWalkForEveryQuery)
{
    // A fixed seed keeps the catalogue and queries the same on every run.
    std::mt19937 random(20240611);
    const QList<QJsonObject> products = generatedCatalogue(20000, random);
    const ProductList index = ProductList::parse(textOf(products));
    // The parsed list must hold exactly Qt's objects before its search answers are compared.
    ASSERT_EQ(index.toList(), products);

    QStringList hits;
    QStringList nearMisses;
    for (const QJsonObject &product : products) {
        collectQueries(product, hits, nearMisses);
    }
    // A sample keeps the walk affordable; the last products' texts make sure that answers far
    // down the list are compared too.
    QStringList queries = sample(hits, 250, random) + sample(nearMisses, 80, random);
    // The last 20 products' texts go straight into the queries; their near misses are dropped.
    for (qsizetype i = products.size() - 20; i < products.size(); ++i) {
        QStringList unused;
        collectQueries(products.at(i), queries, unused);
    }
    // Edge texts: the empty text blank fields hold, a blank, JSON literal words, bare prefixes,
    // 0.5 from the smallest half value, and 20001 just beyond the wide pool.
    queries << QString() << QStringLiteral(" ") << QStringLiteral("null") << QStringLiteral("true")
            << QStringLiteral("P") << QStringLiteral("منتج") << QStringLiteral("0.5")
            << QStringLiteral("20001") << QStringLiteral("P20001");

    int found = 0;
    int notFound = 0;
    for (const QString &query : std::as_const(queries)) {
        const auto expected = findByWalk(products, query);
        ASSERT_EQ(index.find(query), expected) << query.toStdString();
        (expected ? found : notFound) += 1;
    }
    // Both kinds of answer must have been compared for the check to mean anything.
    EXPECT_GT(found, 200);
    // A threshold below the 80 sampled near misses, since some of them still hit another product.
    EXPECT_GT(notFound, 80);
}

TEST(ProductListGenerated, findByIdAgreesWithValueEquality)
{
    std::mt19937 random(7);
    const QList<QJsonObject> products = generatedCatalogue(20000, random);
    const ProductList index = ProductList::parse(textOf(products));

    QList<QJsonValue> productIds;
    for (const QJsonObject &product : products) {
        productIds.append(product.value(QLatin1String("id")));
    }
    // Reference answer: the first product whose id equals the value under QJsonValue equality,
    // with null and absent ids never matching.
    const auto linear = [&](const QJsonValue &id) -> std::optional<qsizetype> {
        if (id.isNull() || id.isUndefined()) {
            return std::nullopt;
        }
        for (qsizetype i = 0; i < productIds.size(); ++i) {
            if (productIds.at(i) == id) {
                return i;
            }
        }
        return std::nullopt;
    };

    // Empty text, null and undefined probe the edges. Then come 0 to 49, common in the small pool,
    // and random numbers up to 20100, each as a number, a half value, digit text and P text.
    QList<QJsonValue> ids{QJsonValue(QString()), QJsonValue(QJsonValue::Null),
                          QJsonValue(QJsonValue::Undefined)};
    std::uniform_int_distribution<int> pick(0, 20100);
    for (int i = 0; i < 150; ++i) {
        const int n = i < 50 ? i : pick(random);
        ids << QJsonValue(n) << QJsonValue(n + 0.5) << QJsonValue(QString::number(n))
            << QJsonValue(QStringLiteral("P%1").arg(n));
    }
    for (const QJsonValue &id : std::as_const(ids)) {
        ASSERT_EQ(index.findById(id), linear(id))
            << QJsonDocument(QJsonArray{id}).toJson(QJsonDocument::Compact).toStdString();
    }
}

struct FilterCase
{
    const char *category;
    QList<qsizetype> positions;
};

void PrintTo(const FilterCase &c, std::ostream *os)
{
    *os << '"' << c.category << '"';
}

class ProductsInCategory : public ::testing::TestWithParam<FilterCase>
{
};

// "all" keeps every product, even those without a category. Otherwise cat_id or category must be
// the same JSON text, so the number 5, 5.0 and " 5" never count for "5", and "ALL" is an ordinary
// category.
TEST_P(ProductsInCategory, keepsListOrderAndComparesValuesWithoutConversion)
{
    const char *const text = R"([
        {"id":0,"cat_id":"5"},
        {"id":1,"cat_id":5},
        {"id":2,"cat_id":"7","category":"5"},
        {"id":3},
        {"id":4,"category":"7"},
        {"id":5,"cat_id":" 5"},
        {"id":6,"cat_id":null,"category":5.0},
        {"id":7,"cat_id":"all"},
        {"id":8,"cat_id":""}
    ])";
    const QString category = QString::fromUtf8(GetParam().category);
    EXPECT_EQ(ProductList::parse(text).inCategory(category), GetParam().positions);
    EXPECT_EQ(ProductList::fromObjects(catalogue(text)).inCategory(category), GetParam().positions);
}

INSTANTIATE_TEST_SUITE_P(ProductList, ProductsInCategory,
                         ::testing::Values(FilterCase{"all", {0, 1, 2, 3, 4, 5, 6, 7, 8}},
                                           FilterCase{"5", {0, 2}}, FilterCase{"7", {2, 4}},
                                           FilterCase{" 5", {5}}, FilterCase{"ALL", {}},
                                           FilterCase{"9", {}}, FilterCase{"", {8}}));

TEST(ProductsInCategory, emptyCatalogue)
{
    // Even the all-categories filter of an empty list is empty.
    EXPECT_TRUE(ProductList().inCategory(kAllCategories).isEmpty());
    EXPECT_TRUE(ProductList::parse("[]").inCategory(QStringLiteral("5")).isEmpty());
}

// Texts that take the parser off its fast road: each product must still be exactly Qt's object of
// the same element, and search and filter must answer as the walks over Qt's objects do.
struct TextCase
{
    const char *name;
    const char *text;
};

void PrintTo(const TextCase &c, std::ostream *os)
{
    *os << c.name;
}

class ProductListText : public ::testing::TestWithParam<TextCase>
{
};

TEST_P(ProductListText, holdsQtsObjectsAndAnswersAsTheWalks)
{
    const QByteArray text(GetParam().text);
    const QList<QJsonObject> expected = catalogue(GetParam().text);
    const ProductList list = ProductList::parse(text);
    ASSERT_EQ(list.toList(), expected);
    // The empty text, "5" and "x" are queried besides every field value of the expected objects.
    QStringList queries{QString(), QStringLiteral("5"), QStringLiteral("x")};
    QList<QJsonValue> ids{QJsonValue(5), QJsonValue(QStringLiteral("5"))};
    for (const QJsonObject &product : expected) {
        for (const char *field : {"barcode", "id", "name", "cat_id", "category"}) {
            const QJsonValue value = product.value(QLatin1String(field));
            ids.append(value);
            if (value.isString()) {
                queries.append(value.toString());
            } else if (value.isDouble()) {
                // Seventeen significant digits let a double's text reproduce its value exactly.
                queries.append(QString::number(value.toDouble(), 'g', 17));
            }
        }
        queries.append(product.value(QLatin1String("translations"))
                           .toObject()
                           .value(QLatin1String("ar"))
                           .toString());
    }
    for (const QString &query : std::as_const(queries)) {
        EXPECT_EQ(list.find(query), findByWalk(expected, query)) << query.toStdString();
        QList<qsizetype> members;
        for (qsizetype i = 0; i < expected.size(); ++i) {
            const QJsonObject &p = expected.at(i);
            // Reference filter: the query as a JSON text equal to either category field.
            if (p.value(QLatin1String("cat_id")) == QJsonValue(query) ||
                p.value(QLatin1String("category")) == QJsonValue(query)) {
                members.append(i);
            }
        }
        // The all-categories text is skipped because inCategory keeps every product for it, which
        // this walk does not.
        if (query != kAllCategories) {
            EXPECT_EQ(list.inCategory(query), members) << query.toStdString();
        }
    }
    for (const QJsonValue &id : std::as_const(ids)) {
        std::optional<qsizetype> first;
        // Null and undefined ids have no answer, so the loop does not run for them.
        for (qsizetype i = 0; i < expected.size() && !first && !id.isNull() && !id.isUndefined();
             ++i) {
            if (expected.at(i).value(QLatin1String("id")) == id) {
                first = i;
            }
        }
        EXPECT_EQ(list.findById(id), first)
            << QJsonDocument(QJsonArray{id}).toJson(QJsonDocument::Compact).toStdString();
    }
}

// Each text takes another road through the parser: blanks and newlines, non-object elements,
// escapes in keys and texts, integers beyond 64 bits or needing a double, repeated keys, and
// fields holding arrays or objects.
INSTANTIATE_TEST_SUITE_P(
    ProductList, ProductListText,
    ::testing::Values(
        TextCase{"compact", R"([{"id":1,"name":"a"},{"id":2,"name":"b","cat_id":"x"}])"},
        TextCase{"blanksAndNewlines", "\r\n [\n\t{ \"id\" : 1 , \"name\" : \"a\" } ,\n\n"
                                      "  { \"id\":2 }\t\r\n ] \n"},
        TextCase{"otherElementsSkipped",
                 R"([1,"text",{"id":1},null,[{"id":9}],{"id":2,"barcode":"5"},true])"},
        TextCase{"escapedKeysAndTexts",
                 R"([{"bar\u0063ode":"\u0035","name":"\"q\"\\\/","cat_id":"\u0078"},)"
                 R"({"id":"\ud83d\ude00","translations":{"\u0061r":"\u0634\u0627\u064a"}}])"},
        // Integers beyond 64 bits: the fast parser refuses them, Qt reads them as doubles.
        TextCase{"hugeInteger",
                 R"([{"id":123456789012345678901234567890,"name":"x"},{"id":5,"name":"y"}])"},
        TextCase{"largeNumbers", R"([{"id":18446744073709551615},{"id":9223372036854775807},)"
                                 R"({"id":-9223372036854775808},{"id":9007199254740993},)"
                                 R"({"id":1e300},{"barcode":-0.0},{"barcode":2.5e-7}])"},
        // Qt keeps one of repeated keys; which one is for Qt to say.
        TextCase{"repeatedKeys", R"([{"id":1,"name":"a","name":"x","cat_id":"5","cat_id":"x"},)"
                                 R"({"id":2,"translations":{"ar":"a"},"translations":{"ar":"5"}},)"
                                 R"({"id":3,"translations":{"ar":"b","ar":"x"}}])"},
        TextCase{"structuredFields", R"([{"id":[1,2],"name":{"a":1},"barcode":[]},)"
                                     R"({"id":{"k":"v"},"translations":{"ar":[true]}},)"
                                     R"({"id":true,"name":false,"barcode":null}])"},
        TextCase{"empty", "[]"}));

TEST(ProductListText, aTextThatIsNoListIsRefusedWithQtsMessage)
{
    // Refused texts: empty, an object, an unclosed list, a trailing comma, text after the list, a
    // JSON string, a leading zero and a misspelled literal.
    for (const char *text :
         {"", "{}", "[", "[1,]", "[{\"id\":1}] x", "\"[]\"", "[01]", "[{\"id\":tru}]"}) {
        EXPECT_THROW(ProductList::parse(text), JsonFormatError) << text;
    }
}

TEST(ProductListText, copiesShareTheirDataAndTextsComeAsTheyWere)
{
    const QByteArray text = R"([ {"id":1,  "name":"a"} , {"id":2} ])";
    const ProductList list = ProductList::parse(text);
    // A copy shares the data; a second parse of the same text does not.
    const ProductList copy = list;
    EXPECT_TRUE(copy.isSharedWith(list));
    EXPECT_FALSE(ProductList::parse(text).isSharedWith(list));
    // textAt gives an element's bytes as they stand in the text, inner blanks included, without
    // the blanks and commas around it.
    EXPECT_EQ(list.textAt(0), QByteArrayView(R"({"id":1,  "name":"a"})"));
    EXPECT_EQ(list.textAt(1), QByteArrayView(R"({"id":2})"));
    // Out-of-range positions give an empty text and an empty object.
    EXPECT_TRUE(list.textAt(2).isEmpty());
    EXPECT_EQ(list.at(2), QJsonObject());
    EXPECT_EQ(list.at(-1), QJsonObject());

    // Also when the list is long enough to be read in pieces on several cores.
    QList<QByteArray> elements;
    for (int i = 0; i < 4000; ++i) {
        // Names hold commas, brackets and braces, and tags hold a "]" inside a text, so element
        // borders cannot be found by counting brackets alone.
        elements.append(R"({"id":)" + QByteArray::number(i) + R"(,  "name":"a, [b] {c}",)" +
                        R"( "tags":[1,{"x":"]"}]})");
    }
    const QByteArray longText = "[ " + elements.join(" ,\n ") + " ]";
    const ProductList longList = ProductList::parse(longText);
    ASSERT_EQ(longList.size(), elements.size());
    // The first, second, a middle and the last element check borders at both ends and along the
    // list.
    for (const qsizetype i : {qsizetype(0), qsizetype(1), qsizetype(1999), qsizetype(3999)}) {
        EXPECT_EQ(longList.textAt(i), QByteArrayView(elements.at(i)));
    }
}

// A catalogue as shops' servers send it, with what can mislead a reader that trusts equal bytes:
// texts holding brackets, commas, quotes and escapes, values that are no products between the
// products, nested options, repeated keys (read through Qt) and both category fields.
QByteArray shopCatalogue(int count)
{
    // Each product has an id, a barcode of 62 followed by its index, a name with escaped quotes
    // and brackets, an Arabic name, a price from 250 to 1750 and a cat_id from 0 to 4.
    QList<QByteArray> elements;
    for (int i = 0; i < count; ++i) {
        const QByteArray n = QByteArray::number(i);
        QByteArray product = R"({"id":)" + n + R"(,"barcode":"62)" + n + R"(","name":"P)" + n +
                             R"( \"big\", [x] {y}","translations":{"ar":"منتج )" + n +
                             R"("},"price":)" + QByteArray::number(250 * (i % 7 + 1)) +
                             R"(,"cat_id":")" + QByteArray::number(i % 5) + R"(")";
        // Every fourth product gets options whose name text looks like JSON structure.
        if (i % 4 == 0) {
            product += R"(,"options":[{"name":"},{\"id\":)" + n + R"(","price":"250"}])";
        }
        // Every ninth also gets a category c0 to c2.
        if (i % 9 == 0) {
            product += R"(,"category":"c)" + QByteArray::number(i % 3) + R"(")";
        }
        // Every 97th repeats the name key.
        if (i % 97 == 0) {
            product += R"(,"name":"repeated)" + n + R"(")";
        }
        elements.append(product + '}');
        // After products 7, 57, 107 and so on comes a value that is no product: 12.5 when i % 100
        // is 7, otherwise a text with a comma and a brace.
        if (i % 50 == 7) {
            elements.append(i % 100 == 7 ? QByteArray("12.5") : QByteArray(R"("note, {x}")"));
        }
    }
    // Newlines between elements give the ",\n{" pattern that the edits search for.
    return "[\n" + elements.join(",\n") + "\n]\n";
}

// Both lists hold the same products, found and filtered alike.
void expectSameList(const ProductList &actual, const ProductList &expected, std::mt19937 &random)
{
    // Element texts must match one by one before any query is compared.
    ASSERT_EQ(actual.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(actual.textAt(i), expected.textAt(i)) << i;
    }
    // max keeps the range valid for an empty list, where the loop below does not run.
    std::uniform_int_distribution<qsizetype> pick(0, std::max<qsizetype>(0, expected.size() - 1));
    for (int sampled = 0; sampled < 40 && !expected.isEmpty(); ++sampled) {
        const QJsonObject product = expected.at(pick(random));
        QStringList queries;
        QStringList nearMisses;
        collectQueries(product, queries, nearMisses);
        for (const QString &query : std::as_const(queries) + nearMisses) {
            ASSERT_EQ(actual.find(query), expected.find(query)) << query.toStdString();
        }
        const QJsonValue id = product.value(QLatin1String("id"));
        ASSERT_EQ(actual.findById(id), expected.findById(id));
    }
    // Categories 0 and 3 come from cat_id, c1 and c2 from category, 9 belongs to no product, and
    // all keeps every product.
    for (const char *category : {"0", "3", "c1", "c2", "9", "all"}) {
        ASSERT_EQ(actual.inCategory(QString::fromLatin1(category)),
                  expected.inCategory(QString::fromLatin1(category)))
            << category;
    }
}

struct Edit
{
    const char *name;
    std::function<QByteArray(QByteArray)> apply;
    bool shared; // the list read against the earlier one takes its search tables over
};

void PrintTo(const Edit &edit, std::ostream *os)
{
    *os << edit.name;
}

// The text with `from`, found at or after the product whose id is `id`, replaced by `to`.
std::function<QByteArray(QByteArray)> replaceIn(int id, QByteArray from, QByteArray to)
{
    // The search for from starts at the product's own text, so the first occurrence at or after it
    // is replaced. When from is missing the result is the text "not found", which is no JSON list.
    return [=](QByteArray text) {
        const qsizetype product =
            text.indexOf(QByteArray(R"({"id":)" + QByteArray::number(id) + ','));
        const qsizetype at = text.indexOf(from, product);
        return at < 0 ? QByteArray("not found") : text.replace(at, from.size(), to);
    };
}

class ProductListReread : public ::testing::TestWithParam<Edit>
{
};

// A catalogue read against the list of its earlier text is the list a whole reading gives, and
// takes the earlier list's search tables over exactly when no product's search texts or
// categories changed.
TEST_P(ProductListReread, givesTheListOfAWholeReading)
{
    // previous reads the original text. reread reads the edit against it and must equal the whole
    // reading of the edit.
    const QByteArray before = shopCatalogue(1000);
    const ProductList previous = ProductList::parse(before);
    const QByteArray after = GetParam().apply(before);
    ASSERT_NE(after, before);
    const ProductList whole = ProductList::parse(after);
    const ProductList reread = ProductList::parse(after, previous);
    std::mt19937 random(5);
    expectSameList(reread, whole, random);
    EXPECT_EQ(reread.sharesSearchTablesWith(previous), GetParam().shared);
    // Reading against previous must leave previous as it was.
    EXPECT_EQ(previous.textAt(500), ProductList::parse(before).textAt(500));
}

// Edits inside prices and options keep the tables shared, even when a price changes type or
// length. A barcode turning from "62500" into 62500 still shares, since its text form is the same,
// but a cat_id turning into a number does not. Changed blanks or values between products, changed
// search texts or categories, and added or removed products all lead to new tables.
INSTANTIATE_TEST_SUITE_P(
    ProductList, ProductListReread,
    ::testing::Values(
        Edit{"priceInTheMiddle", replaceIn(500, R"("price":)", R"("price":9)"), true},
        Edit{"priceShorter", replaceIn(501, R"("price":500)", R"("price":5)"), true},
        Edit{"priceOfTheFirstProduct", replaceIn(0, R"("price":250)", R"("price":"275")"), true},
        Edit{"priceOfTheLastProduct", replaceIn(999, R"("price":)", R"("price":1)"), true},
        Edit{"optionsOfAProduct", replaceIn(500, R"("price":"250"}])", R"("price":"300"},{}])"),
             true},
        Edit{"textInsideAnOption", replaceIn(504, R"({\"id\":)", R"(]\"],{\"id\":)"), true},
        // What lies between the products must stay as it was for them to be taken over.
        Edit{"blanksBetweenProducts", replaceIn(500, ",\n{", " ,\n\t \r\n{"), false},
        Edit{"valueBetweenProductsChanged", replaceIn(507, R"("note, {x}")", "[1,{}]"), false},
        Edit{"valueBetweenProductsRemoved", replaceIn(507, ",\n\"note, {x}\"", ""), false},
        Edit{"nameChanged", replaceIn(500, R"("name":"P500)", R"("name":"Q500)"), false},
        // The same text form: the product is found by the same texts.
        Edit{"barcodeBecomesANumber", replaceIn(500, R"("barcode":"62500")", R"("barcode":62500)"),
             true},
        Edit{"barcodeChanged", replaceIn(500, R"("barcode":"62500")", R"("barcode":"62501")"),
             false},
        Edit{"arabicNameChanged", replaceIn(500, "منتج 500", "منتج ٥٠٠"), false},
        Edit{"categoryChanged", replaceIn(500, R"("cat_id":"0")", R"("cat_id":"1")"), false},
        Edit{"categoryBecomesANumber", replaceIn(500, R"("cat_id":"0")", R"("cat_id":0)"), false},
        Edit{"repeatedNameChanged", replaceIn(485, R"("name":"repeated485")", R"("name":"r")"),
             false},
        Edit{"productInserted", replaceIn(500, R"({"id":500,)", R"({"id":"new"},{"id":500,)"),
             false},
        Edit{"productRemoved",
             [](QByteArray text) {
                 // Cuts from product 500 to the start of 501, dropping the product and the comma
                 // after it.
                 const qsizetype from = text.indexOf(R"({"id":500,)");
                 return text.remove(from, text.indexOf(R"({"id":501,)") - from);
             },
             false},
        Edit{"valueInsertedBetweenProducts", replaceIn(500, R"({"id":500,)", R"("x",{"id":500,)"),
             false},
        Edit{"pricesFarApart",
             [](QByteArray text) {
                 // Three price edits far apart still keep the tables shared.
                 for (const int id : {990, 500, 10}) {
                     text = replaceIn(id, R"("price":)", R"("price":1)")(text);
                 }
                 return text;
             },
             true},
        // Reading a seventh of the products one by one would cost more than reading them all.
        Edit{"manyPricesChanged",
             [](QByteArray text) { return text.replace(R"("price":2)", R"("price":3)"); }, false},
        Edit{"listEmptied", [](QByteArray) { return QByteArray("[]"); }, false}));

// Edits that leave no JSON list are refused as a whole reading refuses them, with its message.
TEST(ProductListReread, refusesWhatAWholeReadingRefuses)
{
    const QByteArray before = shopCatalogue(1000);
    const ProductList previous = ProductList::parse(before);
    // Each edit breaks the JSON near product 500 or at either end of the list.
    const QList<std::pair<const char *, QByteArray>> edits{
        {"quoteInAPrice", replaceIn(500, R"("price":)", R"("price":")")(before)},
        {"commaRemoved", replaceIn(500, ",\n{", "\n{")(before)},
        {"commaDoubled", replaceIn(500, ",\n{", ",,\n{")(before)},
        {"trailingComma", replaceIn(999, "}\n]", "},\n]")(before)},
        {"leadingComma", replaceIn(0, "[\n{", "[,\n{")(before)},
        {"closingBracketGone", replaceIn(999, "}\n]", "}\n")(before)},
        {"textAfterTheList", before + "x"},
        {"openingBracketGone", before.mid(1)},
        {"braceInAPrice", replaceIn(500, R"("price":)", R"("price":{)")(before)},
    };
    for (const auto &[name, text] : edits) {
        // The whole reading's message, which the reread must repeat.
        QString wholeMessage;
        try {
            ProductList::parse(text);
        } catch (const JsonFormatError &error) {
            wholeMessage = error.message();
        }
        // Each edit must really be refused by the whole reading.
        ASSERT_FALSE(wholeMessage.isEmpty()) << name;
        try {
            ProductList::parse(text, previous);
            ADD_FAILURE() << name << " was read";
        } catch (const JsonFormatError &error) {
            EXPECT_EQ(error.message(), wholeMessage) << name;
        }
    }
}

// Random small edits of JSON's own characters, each one alone and then in pairs near one
// another: whatever a whole reading makes of the text, the reading against the earlier list makes
// too, including a quote that turns what follows it from text into structure.
TEST(ProductListReread, agreesWithAWholeReadingAfterRandomEdits)
{
    const QByteArray before = shopCatalogue(400);
    const ProductList previous = ProductList::parse(before);
    std::mt19937 random(20261217);
    // Characters that make or break JSON structure, plus digits, a letter, a minus, a blank and a
    // backslash.
    const QByteArray alphabet = R"("{}[],:\ 09a-)";
    std::uniform_int_distribution<qsizetype> position(0, before.size() - 1);
    std::uniform_int_distribution<int> op(0, 2);
    std::uniform_int_distribution<qsizetype> letter(0, alphabet.size() - 1);
    // A second edit lands 1 to 40 bytes after the first.
    std::uniform_int_distribution<qsizetype> near(1, 40);
    int read = 0;
    for (int round = 0; round < 600; ++round) {
        QByteArray text = before;
        qsizetype at = position(random);
        // Even rounds make one edit, odd rounds two.
        for (int edit = 0; edit < 1 + round % 2; ++edit) {
            // Keeps the position inside a text that a removal shortened or a step moved past the
            // end.
            at = std::min(at, text.size() - 1);
            switch (op(random)) {
            case 0:
                text.insert(at, alphabet[letter(random)]);
                break;
            case 1:
                text.remove(at, 1);
                break;
            default:
                text[at] = alphabet[letter(random)];
            }
            at += near(random);
        }
        std::optional<ProductList> whole;
        QString refusal;
        try {
            whole = ProductList::parse(text);
        } catch (const JsonFormatError &error) {
            refusal = error.message();
        }
        try {
            const ProductList reread = ProductList::parse(text, previous);
            // A reread that succeeds where the whole reading refused fails the round; the opposite
            // case is checked in the catch.
            ASSERT_TRUE(whole) << "round " << round << " read what a whole reading refuses";
            expectSameList(reread, *whole, random);
            ++read;
        } catch (const JsonFormatError &error) {
            ASSERT_FALSE(whole) << "round " << round << " refused: " << error.what();
            EXPECT_EQ(error.message(), refusal);
        }
    }
    // Both outcomes must have been compared for the check to mean anything.
    EXPECT_GT(read, 50);
}

} // namespace
