// The sample catalogue is what people see when they run the application, and the field
// variants it carries are what the application's reader must cope with.
#include "ServerTestSupport.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace {

// Parses a file in the sample directory and records a failure without stopping the test when the
// file does not parse or is not an array. In that case the result is an empty array.
QJsonArray loadArray(const QString &name)
{
    QJsonParseError error{};
    const auto document = QJsonDocument::fromJson(
        QByteArray::fromStdString(readFile(sampleDir() + u'/' + name)), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError)
        << name.toStdString() << ": " << error.errorString().toStdString();
    EXPECT_TRUE(document.isArray()) << name.toStdString();
    return document.array();
}

// A missing key or a value that is not a string gives an empty string.
QString text(const QJsonObject &object, const char *key)
{
    return object.value(QLatin1String(key)).toString();
}

// Numbers or numeric texts, as the server is allowed to send amounts.
bool isAmount(const QJsonValue &value, double *amount = nullptr)
{
    bool ok = value.isDouble();
    double number = value.toDouble();
    if (value.isString())
        number = value.toString().toDouble(&ok);
    if (amount)
        *amount = number;
    return ok;
}

// A numeric id is written out as an integer, so 7 and "7" give the same text.
QString idText(const QJsonValue &id)
{
    return id.isString() ? id.toString() : QString::number(id.toInteger());
}

// Reads the image key when present, else img. A leading "/api/" is cut off so the path resolves
// inside the sample directory; for example, "/api/pics/x.png" becomes "pics/x.png".
QString picturePath(const QJsonObject &product)
{
    QString path =
        product.contains(QLatin1String("image")) ? text(product, "image") : text(product, "img");
    if (path.startsWith(QLatin1String("/api/")))
        path.remove(0, 5);
    return path;
}

TEST(SampleCatalogue, FilesAreJsonWithArabicLeftUnescaped)
{
    const char *files[] = {"categories.json", "products.json", "customers_debts.json", "users.json",
                           "discounts.json"};
    for (const char *file : files) {
        SCOPED_TRACE(file);
        const QString name = QString::fromLatin1(file);
        loadArray(name);
        const std::string raw = readFile(sampleDir() + u'/' + name);
        EXPECT_EQ(raw.find("\\u0"), std::string::npos);
        if (name != QLatin1String("discounts.json")) {
            EXPECT_TRUE(QString::fromStdString(raw).contains(
                QRegularExpression(QStringLiteral("[\\x{0600}-\\x{06FF}]"))));
        }
    }
}

// Requires at least six categories, each with a text id and a non-empty name. Every category with
// translations needs a non-empty ar entry, and at least one category must lack translations.
TEST(SampleCatalogue, CategoriesHaveTextIdsAndArabicNamesButOne)
{
    const QJsonArray categories = loadArray(QStringLiteral("categories.json"));
    EXPECT_GE(categories.size(), 6);
    QSet<QString> ids;
    int untranslated = 0;
    for (const auto &value : categories) {
        const QJsonObject category = value.toObject();
        SCOPED_TRACE(text(category, "name").toStdString());
        EXPECT_TRUE(category.value(QLatin1String("id")).isString());
        ids.insert(text(category, "id"));
        EXPECT_FALSE(text(category, "name").isEmpty());
        if (!category.contains(QLatin1String("translations"))) {
            ++untranslated;
        } else {
            EXPECT_FALSE(category.value(QLatin1String("translations"))
                             .toObject()
                             .value(QLatin1String("ar"))
                             .toString()
                             .isEmpty());
        }
    }
    // The set is as large as the array only when no id repeats.
    EXPECT_EQ(ids.size(), categories.size());
    EXPECT_GE(untranslated, 1);
}

TEST(SampleCatalogue, EveryProductHasABarcodeAPriceACategoryAndAPicture)
{
    QSet<QString> categoryIds;
    for (const auto &category : loadArray(QStringLiteral("categories.json")))
        categoryIds.insert(text(category.toObject(), "id"));

    const QJsonArray products = loadArray(QStringLiteral("products.json"));
    EXPECT_GE(products.size(), 40);
    // Barcodes must be exactly thirteen digits; a numeric barcode is first printed as an integer.
    const QRegularExpression thirteenDigits(QStringLiteral("^\\d{13}$"));
    QSet<QString> ids;
    QSet<QString> barcodes;
    for (const auto &value : products) {
        const QJsonObject product = value.toObject();
        SCOPED_TRACE(text(product, "name").toStdString());
        EXPECT_FALSE(text(product, "name").isEmpty());
        ids.insert(idText(product.value(QLatin1String("id"))));

        const QJsonValue barcode = product.value(QLatin1String("barcode"));
        const QString code =
            barcode.isString() ? barcode.toString() : QString::number(barcode.toInteger());
        EXPECT_TRUE(thirteenDigits.match(code).hasMatch()) << code.toStdString();
        barcodes.insert(code);

        double price = 0;
        EXPECT_TRUE(isAmount(product.value(QLatin1String("price")), &price));
        EXPECT_GT(price, 0);

        // The category comes from cat_id, else category, and must be the text id of a listed
        // category.
        const QJsonValue category = product.contains(QLatin1String("cat_id"))
                                        ? product.value(QLatin1String("cat_id"))
                                        : product.value(QLatin1String("category"));
        EXPECT_TRUE(categoryIds.contains(category.toString())) << category.toString().toStdString();

        const QFileInfo picture(sampleDir() + u'/' + picturePath(product));
        // ASSERT ends the test at the first missing picture, because the next checks read that
        // file.
        ASSERT_TRUE(picture.isFile()) << picture.filePath().toStdString();
        // Each picture must be at most 8 KiB and begin with the eight-byte PNG signature.
        EXPECT_LE(picture.size(), 8 * 1024);
        EXPECT_EQ(readFile(picture.filePath()).substr(0, 8), "\x89PNG\r\n\x1a\n");

        for (const auto &option : product.value(QLatin1String("options")).toArray()) {
            EXPECT_FALSE(text(option.toObject(), "name").isEmpty());
            EXPECT_TRUE(isAmount(option.toObject().value(QLatin1String("price"))));
        }
    }
    // Ids and barcodes must both be distinct across all products.
    EXPECT_EQ(ids.size(), products.size());
    EXPECT_EQ(barcodes.size(), products.size());
}

TEST(SampleCatalogue, ProductsCarryEveryFieldVariant)
{
    // Each flag records that at least one product shows that variant, and all fourteen must be
    // seen somewhere in the catalogue.
    struct Seen
    {
        bool textId = false, numberBarcode = false, textPrice = false, imgKey = false,
             categoryKey = false, apiPicture = false, untranslated = false, hasOptionsTrue = false,
             hasOptionsText = false, hasOptionsOne = false, optionalOptions = false,
             requiredSingle = false, upToThree = false, textOptionPrice = false;
    } seen;
    for (const auto &value : loadArray(QStringLiteral("products.json"))) {
        const QJsonObject p = value.toObject();
        const QJsonValue hasOptions = p.value(QLatin1String("hasOptions"));
        seen.textId |= p.value(QLatin1String("id")).isString();
        seen.numberBarcode |= p.value(QLatin1String("barcode")).isDouble();
        seen.textPrice |= p.value(QLatin1String("price")).isString();
        seen.imgKey |= p.contains(QLatin1String("img"));
        seen.categoryKey |= p.contains(QLatin1String("category"));
        // Only the image key is checked for the "/api/" prefix; img values are not.
        seen.apiPicture |= text(p, "image").startsWith(QLatin1String("/api/"));
        seen.untranslated |= !p.contains(QLatin1String("translations"));
        // hasOptions is matched in three forms: the boolean true, the text "true" and the number
        // 1.
        seen.hasOptionsTrue |= hasOptions == QJsonValue(true);
        seen.hasOptionsText |= hasOptions == QJsonValue(QStringLiteral("true"));
        seen.hasOptionsOne |= hasOptions == QJsonValue(1);
        // Only a missing hasOptions key skips the option checks; a present key with any value,
        // even false, goes on to them.
        if (hasOptions.isUndefined())
            continue;
        // A missing optionsRequired reads as false and a missing maxOptions as 0, so a product
        // with neither counts as having optional options.
        const bool required = p.value(QLatin1String("optionsRequired")).toBool();
        const int maxOptions = p.value(QLatin1String("maxOptions")).toInt();
        seen.optionalOptions |= !required;
        seen.requiredSingle |= required && maxOptions == 1;
        seen.upToThree |= maxOptions == 3;
        for (const auto &option : p.value(QLatin1String("options")).toArray())
            seen.textOptionPrice |= option.toObject().value(QLatin1String("price")).isString();
    }
    EXPECT_TRUE(seen.textId);
    EXPECT_TRUE(seen.numberBarcode);
    EXPECT_TRUE(seen.textPrice);
    EXPECT_TRUE(seen.imgKey);
    EXPECT_TRUE(seen.categoryKey);
    EXPECT_TRUE(seen.apiPicture);
    EXPECT_TRUE(seen.untranslated);
    EXPECT_TRUE(seen.hasOptionsTrue);
    EXPECT_TRUE(seen.hasOptionsText);
    EXPECT_TRUE(seen.hasOptionsOne);
    EXPECT_TRUE(seen.optionalOptions);
    EXPECT_TRUE(seen.requiredSingle);
    EXPECT_TRUE(seen.upToThree);
    EXPECT_TRUE(seen.textOptionPrice);
}

TEST(SampleCatalogue, DiscountsCustomersAndUsers)
{
    const QJsonArray discounts = loadArray(QStringLiteral("discounts.json"));
    // Exactly three discounts, each with a percent above 0 and at most 100; at least one code must
    // be a number and at least one percent a text.
    EXPECT_EQ(discounts.size(), 3);
    bool numberCode = false;
    bool textPercent = false;
    for (const auto &value : discounts) {
        const QJsonObject discount = value.toObject();
        double percent = -1;
        EXPECT_TRUE(isAmount(discount.value(QLatin1String("percent")), &percent));
        EXPECT_GT(percent, 0);
        EXPECT_LE(percent, 100);
        numberCode |= discount.value(QLatin1String("code")).isDouble();
        textPercent |= discount.value(QLatin1String("percent")).isString();
    }
    EXPECT_TRUE(numberCode);
    EXPECT_TRUE(textPercent);

    bool inDebt = false;
    bool clear = false;
    bool textDebt = false;
    // At least one customer must be in debt, one must owe exactly 0, and one must have the debt
    // stored as a text.
    for (const auto &value : loadArray(QStringLiteral("customers_debts.json"))) {
        const QJsonObject customer = value.toObject();
        EXPECT_FALSE(text(customer, "name").isEmpty());
        double debt = -1;
        EXPECT_TRUE(isAmount(customer.value(QLatin1String("totalDebt")), &debt));
        inDebt |= debt > 0;
        clear |= debt == 0;
        textDebt |= customer.value(QLatin1String("totalDebt")).isString();
    }
    EXPECT_TRUE(inDebt);
    EXPECT_TRUE(clear);
    EXPECT_TRUE(textDebt);

    // Maps usernames to roles, with a repeated username keeping its last role. The admin user must
    // have the admin role and the cashier user the cashier role.
    QMap<QString, QString> roles;
    for (const auto &value : loadArray(QStringLiteral("users.json"))) {
        const QJsonObject user = value.toObject();
        EXPECT_FALSE(text(user, "password").isEmpty());
        EXPECT_FALSE(text(user, "name").isEmpty());
        roles.insert(text(user, "username"), text(user, "role"));
    }
    EXPECT_EQ(roles.value(QStringLiteral("admin")), QStringLiteral("admin"));
    EXPECT_EQ(roles.value(QStringLiteral("cashier")), QStringLiteral("cashier"));
}

} // namespace
