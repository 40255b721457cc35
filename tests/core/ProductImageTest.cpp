/*
 * Checks how productImageUrl joins an optional server base address with a product record's image
 * path. Each row gives the base, the record as JSON and the expected address. The base is brought
 * to end in one "api/", while one leading "/" and then one "api/" are stripped from the path.
 * `img` is used only when `image` is absent or null. An empty or absent base, or an empty path,
 * gives an empty result.
 */
#include "core/ProductImage.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

struct ImageCase
{
    // No value means no base at all, which differs from an empty text; both give an empty address.
    std::optional<const char *> base;
    const char *record;
    const char *url;
};

void PrintTo(const ImageCase &c, std::ostream *os)
{
    *os << (c.base ? *c.base : "no base") << " + " << c.record;
}

class ProductImageUrl : public ::testing::TestWithParam<ImageCase>
{
};

TEST_P(ProductImageUrl, isTheServerRootThenApiThenTheBarePath)
{
    const auto &c = GetParam();
    const std::optional<QString> base =
        c.base ? std::optional<QString>(QString::fromUtf8(*c.base)) : std::nullopt;
    EXPECT_EQ(productImageUrl(base, QJsonDocument::fromJson(c.record).object()),
              QString::fromUtf8(c.url));
}

// The address every equivalent base and path pair in the first rows must produce.
const char *const kRoot = "http://shop.local/pos/api/uploads/a.png";

// The raw strings decode to a literal backslash before each slash, which is read as a plain slash.
// In `a\\/b.png` only the last backslash pairs with the slash, leaving `a\/b.png`. A base ending
// in "API", "api/v2" or "myapi" still gets "api/" appended.
INSTANTIATE_TEST_SUITE_P(
    ProductImage, ProductImageUrl,
    ::testing::Values(
        // Every base ending with every path start gives the same address.
        ImageCase{"http://shop.local/pos/api/", R"({"image":"uploads/a.png"})", kRoot},
        ImageCase{"http://shop.local/pos/api", R"({"image":"uploads/a.png"})", kRoot},
        ImageCase{"http://shop.local/pos/", R"({"image":"uploads/a.png"})", kRoot},
        ImageCase{"http://shop.local/pos", R"({"image":"uploads/a.png"})", kRoot},
        ImageCase{"http://shop.local/pos/api/", R"({"image":"/uploads/a.png"})", kRoot},
        ImageCase{"http://shop.local/pos/api/", R"({"image":"api/uploads/a.png"})", kRoot},
        ImageCase{"http://shop.local/pos/", R"({"image":"/api/uploads/a.png"})", kRoot},
        // Slashes escaped by a JSON writer.
        ImageCase{"http://shop.local/pos/api/", R"({"image":"\\/api\\/uploads\\/a.png"})", kRoot},
        ImageCase{"http://shop.local/pos/api/", R"({"image":"a\\\\/b.png"})",
                  "http://shop.local/pos/api/a\\/b.png"},
        // Only one leading "/" and then one "api/" are removed.
        ImageCase{"http://shop.local/pos/api/", R"({"image":"//a.png"})",
                  "http://shop.local/pos/api//a.png"},
        ImageCase{"http://shop.local/pos/api/", R"({"image":"api/api/a.png"})",
                  "http://shop.local/pos/api/api/a.png"},
        ImageCase{"http://shop.local/pos/api/", R"({"image":"API/a.png"})",
                  "http://shop.local/pos/api/API/a.png"},
        // The base's ending is matched case-sensitively and only at its very end.
        ImageCase{"http://shop.local/API/", R"({"image":"a.png"})",
                  "http://shop.local/API/api/a.png"},
        ImageCase{"http://shop.local/api/v2/", R"({"image":"a.png"})",
                  "http://shop.local/api/v2/api/a.png"},
        ImageCase{"http://shop.local/myapi/", R"({"image":"a.png"})",
                  "http://shop.local/myapi/api/a.png"},
        // A full web address is not recognised.
        ImageCase{"http://shop.local/api/", R"({"image":"https://cdn.example/a.png"})",
                  "http://shop.local/api/https://cdn.example/a.png"},
        // `img` only when `image` is absent or null.
        ImageCase{"http://shop.local/api/", R"({"img":"b.png"})", "http://shop.local/api/b.png"},
        ImageCase{"http://shop.local/api/", R"({"image":null,"img":"b.png"})",
                  "http://shop.local/api/b.png"},
        ImageCase{"http://shop.local/api/", R"({"image":"a.png","img":"b.png"})",
                  "http://shop.local/api/a.png"},
        ImageCase{"http://shop.local/api/", R"({"image":"","img":"b.png"})", ""},
        ImageCase{"http://shop.local/api/", R"({"name":"no picture"})", ""},
        // No base address: no picture at all.
        ImageCase{"", R"({"image":"a.png"})", ""},
        ImageCase{std::nullopt, R"({"image":"a.png"})", ""}));

} // namespace
