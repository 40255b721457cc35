#include "core/JsonArrayText.h"

#include <QJsonDocument>
#include <QJsonParseError>

QJsonArray parseJsonArray(const QByteArray &arrayText)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(arrayText, &error);
    if (error.error != QJsonParseError::NoError) {
        throw JsonFormatError(QStringLiteral("invalid JSON: ") + error.errorString());
    }
    if (!document.isArray()) {
        throw JsonFormatError(QStringLiteral("JSON value is not an array"));
    }
    return document.array();
}

QList<QByteArray> splitJsonArray(const QByteArray &arrayText)
{
    // Let Qt's parser decide validity; the scan below then only has to find element borders.
    const QJsonArray array = parseJsonArray(arrayText);

    QList<QByteArray> elements;
    qsizetype i = arrayText.indexOf('[') + 1;
    qsizetype start = i;
    int depth = 0;
    bool inString = false;
    for (; i < arrayText.size(); ++i) {
        const char c = arrayText.at(i);
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            ++depth;
        } else if (c == '}' || (c == ']' && depth > 0)) {
            --depth;
        } else if (depth == 0 && (c == ',' || c == ']')) {
            const QByteArray element = arrayText.mid(start, i - start).trimmed();
            if (!element.isEmpty()) {
                elements.append(element);
            }
            start = i + 1;
            if (c == ']') {
                break;
            }
        }
    }
    Q_ASSERT(elements.size() == array.size());
    return elements;
}

QByteArray joinJsonArray(const QList<QByteArray> &elements)
{
    QByteArray text = "[";
    for (qsizetype i = 0; i < elements.size(); ++i) {
        if (i > 0) {
            text += ',';
        }
        text += elements.at(i);
    }
    text += ']';
    return text;
}
