// An order body as the reference store server receives it (any bytes), read as the server reads
// it and, when taken, listed as pos_orders.json lists it. The input is the body itself.
//
// Invariants: the strict reading never crashes or recurses without bound; a body it takes is
// nested at most 64 levels and reads in Qt; an order the server takes has a non-empty id and no
// error (and the other way round); and its listing, one level deeper, is strict JSON again and
// reads in Qt as a list of one object that says what the body said, plus the stamp.

#include "FuzzSupport.h"

#include "OrderJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string body(reinterpret_cast<const char *>(data), size);
    const auto strict = storeserver::strictJsonError(body);
    const storeserver::ParsedOrder order = storeserver::parseOrder(body);
    FUZZ_CHECK(order.id.empty() != order.error.empty());
    if (!order.error.empty())
        return 0;
    FUZZ_CHECK(!strict);

    QJsonParseError error{};
    const QJsonDocument alone = QJsonDocument::fromJson(QByteArray::fromStdString(body), &error);
    FUZZ_CHECK(error.error == QJsonParseError::NoError && alone.isObject());

    const std::string stamp = "2024-12-15 12:06:40";
    std::string listing = "[";
    FUZZ_CHECK(storeserver::appendListedOrder(listing, body, stamp));
    listing += ']';
    FUZZ_CHECK(!storeserver::strictJsonError(listing, storeserver::kMaxOrderDepth + 1));
    const QJsonDocument listed =
        QJsonDocument::fromJson(QByteArray::fromStdString(listing), &error);
    FUZZ_CHECK(error.error == QJsonParseError::NoError && listed.isArray());
    FUZZ_CHECK(listed.array().size() == 1 && listed.array().at(0).isObject());
    QJsonObject entry = listed.array().at(0).toObject();
    FUZZ_CHECK(entry.value(QStringLiteral("datetime_baghdad")) ==
               QJsonValue(QString::fromStdString(stamp)));
    // The order's own fields, unless it named one "datetime_baghdad" itself.
    QJsonObject sent = alone.object();
    if (!sent.contains(QStringLiteral("datetime_baghdad"))) {
        entry.remove(QStringLiteral("datetime_baghdad"));
        FUZZ_CHECK(QJsonDocument(entry).toJson() == QJsonDocument(sent).toJson());
    }
    return 0;
}
