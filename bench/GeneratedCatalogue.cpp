#include "GeneratedCatalogue.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

QByteArray generatedProducts(int count)
{
    QJsonArray products;
    for (int i = 0; i < count; ++i) {
        QJsonObject product{
            {QStringLiteral("id"), i + 1},
            {QStringLiteral("barcode"), QString::number(6260000000000LL + i)},
            {QStringLiteral("name"), QStringLiteral("Product %1").arg(i + 1)},
            {QStringLiteral("translations"),
             QJsonObject{{QStringLiteral("ar"), QStringLiteral("منتج رقم %1").arg(i + 1)}}},
            {QStringLiteral("price"), i % 3 == 0 ? QJsonValue(QString::number(250 * (i % 40 + 1)))
                                                 : QJsonValue(250 * (i % 40 + 1))},
            {QStringLiteral("image"), QStringLiteral("uploads/products/p%1.png").arg(i % 42 + 1)},
            {QStringLiteral("cat_id"), QString::number(i % 12 + 1)},
        };
        if (i % 10 == 0) {
            product.insert(QStringLiteral("hasOptions"), true);
            product.insert(QStringLiteral("maxOptions"), 3);
            product.insert(
                QStringLiteral("options"),
                QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("حجم كبير")},
                                       {QStringLiteral("price"), 500}},
                           QJsonObject{{QStringLiteral("name"), QStringLiteral("إضافة جبن")},
                                       {QStringLiteral("price"), QStringLiteral("250")}}});
        }
        products.append(product);
    }
    return QJsonDocument(products).toJson(QJsonDocument::Compact);
}

QByteArray generatedQueue(int count)
{
    QJsonArray orders;
    for (int i = 0; i < count; ++i) {
        QJsonArray items;
        for (int line = 0; line < 4; ++line) {
            items.append(
                QJsonObject{{QStringLiteral("id"), line + 1},
                            {QStringLiteral("name"), QStringLiteral("شاي (كبير)")},
                            {QStringLiteral("price"), 1500},
                            {QStringLiteral("qty"), 2},
                            {QStringLiteral("cart_key"), QStringLiteral("%1_كبير").arg(line)}});
        }
        orders.append(
            QJsonObject{{QStringLiteral("id"), 1734567890123.0 + i},
                        {QStringLiteral("date"), QStringLiteral("2026-12-15T10:00:00.000")},
                        {QStringLiteral("cashier"), QStringLiteral("سارة")},
                        {QStringLiteral("total"), 12000},
                        {QStringLiteral("items"), items}});
    }
    return QJsonDocument(orders).toJson(QJsonDocument::Compact);
}
