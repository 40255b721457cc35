#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonArray>
#include <QList>

#include <optional>

#include "core/Error.h"

// Qt's JSON objects do not keep the order of their keys. Orders must reach the server with their
// fields in the order they were made, also after a stay in the offline queue, so the queue keeps
// each element as the exact JSON text it was given and only the array around them is rebuilt.

class JsonFormatError : public PosError
{
public:
    using PosError::PosError;
};

// The only whitespace JSON allows; anything else around the brackets is left to the parser.
inline bool isJsonSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The elements of a JSON array text, each as its own compact-or-not JSON text, in order.
// Throws JsonFormatError when the text is not a JSON array.
QList<QByteArray> splitJsonArray(const QByteArray &arrayText);

// The JSON array text holding these element texts, in order.
QByteArray joinJsonArray(const QList<QByteArray> &elements);

// The JSON array that the text holds; throws JsonFormatError when it holds anything else.
QJsonArray parseJsonArray(const QByteArray &arrayText);

// A large array is parsed faster in pieces on several cores. The text between the outer brackets
// is cut at top-level commas (outside strings and nested values) into at most `count` pieces of
// about equal length, in order. Nothing when the text is not shaped `[ ... ]` (with JSON
// whitespace around) or its strings and brackets do not close; the whole-text parse then decides.
// The text is UTF-8 (a downloaded or stored document, never converted to UTF-16).
std::optional<QList<QByteArrayView>> cutJsonArray(QByteArrayView arrayText, qsizetype count);

// The elements of a piece made by cutJsonArray (or of the text between an array's brackets), in
// order, each without the blanks around it, found as the cut finds its commas. An empty piece
// gives one empty element. Nothing when a string or a bracket in the piece does not close.
std::optional<QList<QByteArrayView>> topLevelElements(QByteArrayView piece);

// The length of the object or array that `text` starts with, up to its closing bracket, found as
// the cut finds its brackets (it is not checked to be JSON). Nothing when `text` does not start
// with a bracket or the value does not close in it.
std::optional<qsizetype> nestedValueLength(QByteArrayView text);

// The elements of one piece made by cutJsonArray. Nothing when the piece is not a non-empty,
// comma-separated list of JSON values. The whole text parses exactly when it cuts and every piece
// parses, and then its elements are the pieces' elements joined in order; the one exception is
// the empty array, whose single empty piece does not parse (a text in one piece is parsed whole).
std::optional<QJsonArray> parseJsonArrayPiece(QByteArrayView piece);
