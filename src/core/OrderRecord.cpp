/*
 * Keeps an order's JSON object text beside its parsed QJsonObject, so that fields can be read
 * while the exact text, with its field order, is what gets stored and sent. fromFields writes that
 * text itself, field by field, using Qt's encoder for each key and value.
 */
#include "core/OrderRecord.h"

#include "core/Values.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// The JSON text of one value, written by Qt's encoder (a one-element array, brackets dropped).
QByteArray encodeValue(const QJsonValue &value)
{
    QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // Dropping the first and last byte removes the array's brackets, so a key comes out as a
    // quoted, escaped JSON string.
    return text.mid(1, text.size() - 2);
}

} // namespace

OrderRecord::OrderRecord(QByteArray json, QJsonObject object)
    : m_json(std::move(json)), m_object(std::move(object))
{
}

OrderRecord OrderRecord::fromFields(const QList<Field> &fields)
{
    QByteArray json = "{";
    QJsonObject object;
    for (const auto &[key, value] : fields) {
        // A size above 1 means a field follows the opening brace already, so a comma is needed
        // first.
        if (json.size() > 1) {
            json += ',';
        }
        json += encodeValue(key) + ':' + encodeValue(value);
        object.insert(key, value);
    }
    json += '}';
    return OrderRecord(std::move(json), std::move(object));
}

std::optional<OrderRecord> OrderRecord::fromJson(const QByteArray &json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    // Only the whitespace around the text is dropped; everything inside is kept as given.
    return OrderRecord(json.trimmed(), document.object());
}

QString OrderRecord::id() const
{
    return textOrEmpty(m_object.value(QLatin1String("id")));
}
