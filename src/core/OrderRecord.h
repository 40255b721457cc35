#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

// One finished order as a JSON object whose fields keep the order in which they were made.
// The upload body and the offline queue carry exactly json(); object() is for reading fields.
class OrderRecord
{
public:
    using Field = std::pair<QString, QJsonValue>;

    // Builds the record from its fields, in the given order.
    static OrderRecord fromFields(const QList<Field> &fields);
    // Takes an existing JSON object text as it stands; empty when it is not a JSON object.
    static std::optional<OrderRecord> fromJson(const QByteArray &json);

    const QByteArray &json() const { return m_json; }
    const QJsonObject &object() const { return m_object; }
    // The text form of `id`. Not unique on its own: the server takes an upload whose body is
    // identical to one it holds under that id as a resend, any other body as another order.
    QString id() const;

private:
    OrderRecord(QByteArray json, QJsonObject object);

    QByteArray m_json;
    QJsonObject m_object;
};
