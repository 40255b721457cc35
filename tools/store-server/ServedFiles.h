#pragma once

// Which files of the data folder the store server hands out: the five catalogue documents at
// its top and pictures anywhere below it, and nothing else. A data folder is often a working
// folder: editor back-ups (users.json~), version control (.git/config), notes and the order
// database itself may lie in it.

#include <string>
#include <string_view>

namespace storeserver {

// categories.json, products.json, discounts.json, customers_debts.json or users.json.
bool isCatalogueDocument(std::string_view name);

// A picture by its extension, in any letter case: png, jpg, jpeg, gif, webp, bmp or svg.
bool isPictureName(std::string_view name);

// `name` (relative to the data folder, as asked for) may be served: a catalogue document or a
// picture, on a plain relative path: no empty, "." or ".." segment, no segment that starts with
// a dot (hidden files, .git/...), no backslash, control character or NUL. Whether the file
// exists, and where a link inside the folder leads, is for the caller to check.
bool isServableName(std::string_view name);

// The Content-Type of a servable name.
std::string contentTypeFor(std::string_view name);

} // namespace storeserver
