#pragma once

// What the catalogue sync and the readers of the cached lists share inside the data service:
// the parsers of a list's text, and the lists a sync parsed, kept for the screen.

#include "core/JsonArrayText.h"
#include "core/ProductList.h"

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

// The same bytes object, not merely equal bytes: an O(1) test that no one replaced the value.
bool isSameText(const std::optional<QByteArray> &current, const QByteArray &remembered);

// The records parsed from a text that a sync stored, kept until the screen asks for that key's
// records while the store still holds that very text: the list is parsed once, not again.
struct ParsedText
{
    QByteArray stored;
    QList<QJsonObject> records;
};

QHash<QString, ParsedText> &parsedByKey();

// The same for the product list, which the screen holds as compact records.
struct ParsedProducts
{
    QByteArray stored;
    ProductList list;
};

ParsedProducts &parsedProducts();

// The product list of a text, parsed on a worker, against the list last parsed while anyone still
// holds it; throws JsonFormatError when the text is not a JSON array.
QCoro::Task<ProductList> parseProducts(QByteArray text);

// The JSON array of a text, parsed on a worker; throws JsonFormatError when it holds anything
// else.
QCoro::Task<QJsonArray> parseList(QByteArray text);

// The objects of a JSON array text (its other elements skipped), a large one parsed in pieces on
// all cores; throws JsonFormatError when the text is not a JSON array.
QCoro::Task<QList<QJsonObject>> parseRecords(QByteArray text);
