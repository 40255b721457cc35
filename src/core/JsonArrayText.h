#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QList>

#include "core/Error.h"

// Qt's JSON objects do not keep the order of their keys. Orders must reach the server with their
// fields in the order they were made, also after a stay in the offline queue, so the queue keeps
// each element as the exact JSON text it was given and only the array around them is rebuilt.

class JsonFormatError : public PosError
{
public:
    using PosError::PosError;
};

// The elements of a JSON array text, each as its own compact-or-not JSON text, in order.
// Throws JsonFormatError when the text is not a JSON array.
QList<QByteArray> splitJsonArray(const QByteArray &arrayText);

// The JSON array text holding these element texts, in order.
QByteArray joinJsonArray(const QList<QByteArray> &elements);

// The JSON array that the text holds; throws JsonFormatError when it holds anything else.
QJsonArray parseJsonArray(const QByteArray &arrayText);
