#include "core/JsonArrayText.h"
#include "core/OrderRecord.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

TEST(JsonArrayText, keepsEachElementExactlyAsWritten)
{
    // Strings with brackets, commas, quotes and escapes must not split an element.
    const QByteArray text = R"( [ {"id":2,"b":1,"a":"x, ] } [ \" \\"}, {"z":[1,{"y":"}"}],"a":null},
        "plain", 5 , [] ] )";
    const QList<QByteArray> elements = splitJsonArray(text);
    ASSERT_EQ(elements.size(), 5);
    EXPECT_EQ(elements[0], R"({"id":2,"b":1,"a":"x, ] } [ \" \\"})");
    EXPECT_EQ(elements[1], R"({"z":[1,{"y":"}"}],"a":null})");
    EXPECT_EQ(elements[2], R"("plain")");
    EXPECT_EQ(elements[3], "5");
    EXPECT_EQ(elements[4], "[]");

    const QByteArray joined = joinJsonArray(elements);
    EXPECT_EQ(QJsonDocument::fromJson(joined).array(), QJsonDocument::fromJson(text).array());
    EXPECT_EQ(splitJsonArray(joined), elements);
}

TEST(JsonArrayText, emptyArrays)
{
    EXPECT_TRUE(splitJsonArray("[]").isEmpty());
    EXPECT_TRUE(splitJsonArray(" [ \n ] ").isEmpty());
    EXPECT_EQ(joinJsonArray({}), "[]");
}

TEST(JsonArrayText, refusesWhatIsNotAnArray)
{
    for (const QByteArray &text : {QByteArray("{\"a\":1}"), QByteArray("[1,"), QByteArray(""),
                                  QByteArray("not json"), QByteArray("\"[]\"")}) {
        EXPECT_THROW(splitJsonArray(text), JsonFormatError) << text.constData();
        EXPECT_THROW(parseJsonArray(text), JsonFormatError) << text.constData();
    }
}

TEST(OrderRecord, keepsFieldsInTheOrderTheyWereMade)
{
    const OrderRecord order = OrderRecord::fromFields({
        {QStringLiteral("id"), QJsonValue(1734567890123.0)},
        {QStringLiteral("date"), QStringLiteral("2026-12-15T09:05:07.120")},
        {QStringLiteral("cashier"), QStringLiteral("أحمد")},
        {QStringLiteral("customerId"), QJsonValue(QJsonValue::Null)},
        {QStringLiteral("amountPaid"), 20000.0},
        {QStringLiteral("change"), 2500.5},
        {QStringLiteral("items"), QJsonArray{QJsonObject{{QStringLiteral("qty"), 2}}}},
    });
    EXPECT_EQ(order.json(),
              QByteArray(R"({"id":1734567890123,"date":"2026-12-15T09:05:07.120","cashier":")")
                  + QStringLiteral("أحمد").toUtf8()
                  + R"(","customerId":null,"amountPaid":20000,"change":2500.5,"items":[{"qty":2}]})");
    EXPECT_EQ(order.id(), QStringLiteral("1734567890123"));
    EXPECT_TRUE(order.object().value(QLatin1String("customerId")).isNull());

    const auto back = OrderRecord::fromJson(order.json());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->json(), order.json());
    EXPECT_EQ(back->object(), order.object());
}

TEST(OrderRecord, onlyObjectsAreOrders)
{
    EXPECT_FALSE(OrderRecord::fromJson("[1]").has_value());
    EXPECT_FALSE(OrderRecord::fromJson("{").has_value());
    EXPECT_EQ(OrderRecord::fromJson(R"({"id":"A-7"})")->id(), QStringLiteral("A-7"));
}

} // namespace
