/*
 * Decides which names under the data folder may be served and with what Content-Type.
 * isServableName refuses absolute paths, backslashes and control bytes, then checks each
 * slash-separated segment, and only then accepts a catalogue document or a picture extension.
 * contentTypeFor maps json and picture extensions to types, and lowerExtension serves both.
 */
#include "ServedFiles.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace storeserver {

namespace {

// Matched against the whole name, so "sub/products.json" is no catalogue document: these are
// served only at the folder's top.
constexpr std::array<std::string_view, 5> kDocuments = {
    "categories.json", "products.json", "discounts.json", "customers_debts.json", "users.json"};

constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kPictureTypes = {{
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"bmp", "image/bmp"},
    {"svg", "image/svg+xml"},
}};

// Only the last segment's final dot counts: "a.b/c" has no extension, "x.tar.PNG" gives "png", and
// "photo." gives an empty one.
std::string lowerExtension(std::string_view name)
{
    const auto slash = name.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
    const auto dot = last.rfind('.');
    if (dot == std::string_view::npos)
        return {};
    std::string extension(last.substr(dot + 1));
    for (char &c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

} // namespace

bool isCatalogueDocument(std::string_view name)
{
    return std::find(kDocuments.begin(), kDocuments.end(), name) != kDocuments.end();
}

bool isPictureName(std::string_view name)
{
    const std::string extension = lowerExtension(name);
    return std::any_of(kPictureTypes.begin(), kPictureTypes.end(),
                       [&](const auto &type) { return type.first == extension; });
}

bool isServableName(std::string_view name)
{
    if (name.empty() || name.front() == '/')
        return false;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f || c == '\\')
            return false;
    }
    // Splits on every slash, so "a//b" and a trailing slash, as in "pics/", yield an empty segment
    // and are refused.
    size_t start = 0;
    for (;;) {
        const size_t end = name.find('/', start);
        const std::string_view segment = name.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // Empty, ".", ".." and every hidden name start with a dot or are empty.
        if (segment.empty() || segment.front() == '.')
            return false;
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    // The last segment is not empty here, so a picture has a name before its extension only
    // when it does not start with the dot, which is refused above.
    return isCatalogueDocument(name) || isPictureName(name);
}

std::string contentTypeFor(std::string_view name)
{
    // Any .json name gets the JSON type, though isServableName admits only the five documents.
    if (lowerExtension(name) == "json")
        return "application/json; charset=utf-8";
    const std::string extension = lowerExtension(name);
    for (const auto &[known, type] : kPictureTypes) {
        if (known == extension)
            return std::string(type);
    }
    // Reached for a name with no known extension, including one without a dot.
    return "application/octet-stream";
}

} // namespace storeserver
