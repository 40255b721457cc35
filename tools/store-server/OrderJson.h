#pragma once

// The strict reading of an uploaded order's text. What the server stores it lists again in
// pos_orders.json, one level deeper (inside the list), spliced in as it arrived; so it takes only
// text that every reader takes: the application (Qt's QJsonDocument, whose nesting limit is
// 1024 levels), Python's json module, jq, browsers.

#include <optional>
#include <string>
#include <string_view>

namespace storeserver {

// Deepest nesting of objects and arrays an order may have; the order object itself is level 1.
constexpr int kMaxOrderDepth = 64;

// Nothing when `text` is one JSON value by RFC 8259 with blanks around it at most, in UTF-8
// (no byte-order mark, no overlong forms, no surrogates, no escaped lone surrogate), with no raw
// control character inside a text, nested at most `maxDepth` levels deep. Otherwise the
// reason, in a few words.
std::optional<std::string> strictJsonError(std::string_view text, int maxDepth = kMaxOrderDepth);

// An uploaded order as the server reads it.
struct ParsedOrder
{
    std::string id;    // the id's text form ("1734567890123", "A-7"); empty when unusable
    std::string error; // why the body is no order; empty when it is one
};

// Reads an upload: strict JSON (above), an object, with an id that is a non-empty text or a
// number. Integers keep every digit and integral numbers have no exponent, so that
// 1734567890123 and 1734567890123.0 are the same id.
ParsedOrder parseOrder(const std::string &body);

// Appends a stored order to a pos_orders.json list being written: its text as it arrived, with
// "datetime_baghdad":`stamp` spliced in before its closing brace. Appends nothing and returns
// false for a text that is not a strict JSON object (one an earlier server took).
bool appendListedOrder(std::string &listing, std::string_view body, std::string_view stamp);

} // namespace storeserver
