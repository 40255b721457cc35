// The products document's text as the server sends it, read by the sale screen's parser. It must
// take exactly the texts Qt's parser takes, hold exactly Qt's objects, and refuse the others.

#include "FuzzSupport.h"

#include "core/ProductList.h"

#include <QJsonObject>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    const bool qtTakesIt = error.error == QJsonParseError::NoError && document.isArray();
    try {
        const ProductList list = ProductList::parse(text);
        FUZZ_CHECK(qtTakesIt);
        QList<QJsonObject> objects;
        for (const QJsonValue &element : document.array()) {
            if (element.isObject()) {
                objects.append(element.toObject());
            }
        }
        FUZZ_CHECK(list.toList() == objects);
        for (qsizetype i = 0; i < objects.size(); ++i) {
            const QJsonValue id = objects.at(i).value(QLatin1String("id"));
            const auto found = list.findById(id);
            FUZZ_CHECK(!found || *found <= i);
            const QString name = objects.at(i).value(QLatin1String("name")).toString();
            FUZZ_CHECK(list.find(name) == findByWalk(objects, name));
        }
    } catch (const JsonFormatError &) {
        FUZZ_CHECK(!qtTakesIt);
    }
    return 0;
}
