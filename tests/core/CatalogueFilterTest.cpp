/*
 * Checks productsInCategory, which returns the positions of matching products in list order. The
 * "all" category returns every position. Any other text matches a product whose cat_id or category
 * is that exact string. A numeric 5 or 5.0 never matches "5", and there is no trimming or case
 * folding.
 */
#include "core/CatalogueFilter.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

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

TEST_P(ProductsInCategory, keepsListOrderAndComparesValuesWithoutConversion)
{
    QList<QJsonObject> products;
    for (const QJsonValue &value : QJsonDocument::fromJson(R"([
        {"id":0,"cat_id":"5"},
        {"id":1,"cat_id":5},
        {"id":2,"cat_id":"7","category":"5"},
        {"id":3},
        {"id":4,"category":"7"},
        {"id":5,"cat_id":" 5"},
        {"id":6,"cat_id":null,"category":5.0},
        {"id":7,"cat_id":"all"},
        {"id":8,"cat_id":""}
    ])")
                                       .array()) {
        products.append(value.toObject());
    }
    EXPECT_EQ(productsInCategory(products, QString::fromUtf8(GetParam().category)),
              GetParam().positions);
}

// "5" matches position 0 (cat_id) and position 2 (category), and "7" matches 2 (cat_id) and 4
// (category). " 5" matches only its exact twin. "ALL" matches nothing. The empty text matches only
// the empty cat_id, not the product with no category fields.
INSTANTIATE_TEST_SUITE_P(CatalogueFilter, ProductsInCategory,
                         ::testing::Values(FilterCase{"all", {0, 1, 2, 3, 4, 5, 6, 7, 8}},
                                           FilterCase{"5", {0, 2}}, FilterCase{"7", {2, 4}},
                                           FilterCase{" 5", {5}}, FilterCase{"ALL", {}},
                                           FilterCase{"9", {}}, FilterCase{"", {8}}));

TEST(ProductsInCategory, emptyCatalogue)
{
    // An empty catalogue gives an empty result for both the all-categories value and a specific
    // category.
    EXPECT_TRUE(productsInCategory({}, kAllCategories).isEmpty());
    EXPECT_TRUE(productsInCategory({}, QStringLiteral("5")).isEmpty());
}

} // namespace
