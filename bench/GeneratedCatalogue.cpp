/*
 * Builds deterministic store documents as compact JSON bytes for the benchmarks: products,
 * categories, discounts, customers, users and a queue of pending orders. Every value comes from
 * the loop index and a revision number, so equal arguments always give equal bytes, and another
 * revision changes prices, sort keys, percents, debts and user names. writeCatalogue writes the
 * five catalogue documents through writeFile, which replaces each file whole and throws on any
 * failure. The only shared state is the constant word tables.
 */
#include "GeneratedCatalogue.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QString>
#include <QStringList>

#include <array>
#include <stdexcept>

namespace {

constexpr int kCategories = 24;

const std::array<QString, 12> kNouns = {
    QStringLiteral("شاي"),    QStringLiteral("قهوة"),  QStringLiteral("عصير"),
    QStringLiteral("برجر"),   QStringLiteral("بيتزا"), QStringLiteral("سلطة"),
    QStringLiteral("كيك"),    QStringLiteral("حليب"),  QStringLiteral("خبز"),
    QStringLiteral("شوكولا"), QStringLiteral("ماء"),   QStringLiteral("أرز"),
};
const std::array<QString, 8> kQualities = {
    QStringLiteral("بالحليب"), QStringLiteral("مشوي"),     QStringLiteral("طازج"),
    QStringLiteral("كبير"),    QStringLiteral("عائلي"),    QStringLiteral("بالجبن"),
    QStringLiteral("بارد"),    QStringLiteral("بالفواكه"),
};

// The noun cycles every 12 products and the quality every 144; the trailing number keeps names
// unique. For example, i = 25 takes noun 1 and quality 2 and ends in "26".
QString arabicName(int i)
{
    return kNouns[size_t(i) % kNouns.size()] + u' ' +
           kQualities[size_t(i / 12) % kQualities.size()] + u' ' + QString::number(i + 1);
}

QByteArray compact(const QJsonArray &array)
{
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    // A short write counts as a failure too. If no commit happens, QSaveFile discards its
    // temporary file and the old file at the path stays as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        throw std::runtime_error("cannot write " + path.toStdString());
    }
}

} // namespace

QByteArray generatedProducts(int count, int revision)
{
    QJsonArray products;
    for (int i = 0; i < count; ++i) {
        // A new revision moves the price of every hundredth product.
        const int price = 250 * (i % 40 + 1) + (i % 100 == 0 ? 50 * revision : 0);
        QJsonObject product{
            {QStringLiteral("id"), i + 1},
            {QStringLiteral("barcode"), QString::number(6260000000000LL + i)},
            {QStringLiteral("name"), QStringLiteral("Product %1").arg(i + 1)},
            {QStringLiteral("translations"), QJsonObject{{QStringLiteral("ar"), arabicName(i)}}},
            {QStringLiteral("price"),
             i % 3 == 0 ? QJsonValue(QString::number(price)) : QJsonValue(price)},
            {QStringLiteral("image"),
             QStringLiteral("uploads/products/p%1.png").arg(i % 18 + 1, 2, 10, QLatin1Char('0'))},
            {QStringLiteral("cat_id"), QString::number(i % kCategories + 1)},
        };
        // Option prices are also mixed: one is a number and one is a text.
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
    return compact(products);
}

QByteArray generatedCategories(int revision)
{
    QJsonArray categories;
    for (int i = 0; i < kCategories; ++i) {
        categories.append(QJsonObject{
            {QStringLiteral("id"), QString::number(i + 1)},
            {QStringLiteral("name"), QStringLiteral("Category %1").arg(i + 1)},
            {QStringLiteral("translations"),
             QJsonObject{{QStringLiteral("ar"), QString(kNouns[size_t(i) % kNouns.size()] + u' ' +
                                                        QString::number(i + 1))}}},
            {QStringLiteral("sort"), i + revision},
        });
    }
    return compact(categories);
}

QByteArray generatedDiscounts(int revision)
{
    QJsonArray discounts;
    for (int i = 0; i < 20; ++i) {
        discounts.append(QJsonObject{{QStringLiteral("code"), QStringLiteral("SAVE%1").arg(i + 1)},
                                     {QStringLiteral("percent"), (i + revision) % 30 + 5}});
    }
    return compact(discounts);
}

QByteArray generatedCustomers(int count, int revision)
{
    // One customer with an account for every hundred products, at least ten.
    QJsonArray customers;
    // For example, 1000 products give 10 customers and 100000 give 1000.
    for (int i = 0; i < std::max(10, count / 100); ++i) {
        customers.append(
            QJsonObject{{QStringLiteral("id"), i + 1},
                        {QStringLiteral("name"), QStringLiteral("زبون %1").arg(i + 1)},
                        {QStringLiteral("totalDebt"), (i * 1750 + revision * 250) % 90000}});
    }
    return compact(customers);
}

QByteArray generatedUsers(int revision)
{
    // The passwords stay put across revisions: only the names change.
    QJsonArray users;
    for (int i = 0; i < 4; ++i) {
        users.append(QJsonObject{
            {QStringLiteral("username"), QStringLiteral("cashier%1").arg(i + 1)},
            {QStringLiteral("password"), QStringLiteral("secret-%1").arg(i + 1)},
            {QStringLiteral("role"), i == 0 ? QStringLiteral("admin") : QStringLiteral("cashier")},
            {QStringLiteral("name"), QStringLiteral("كاشير %1 (%2)").arg(i + 1).arg(revision)},
        });
    }
    return compact(users);
}

void writeCatalogue(const QString &folder, int count, int revision)
{
    // mkpath creates any missing parent folders; an existing folder is not an error.
    QDir().mkpath(folder);
    const QDir dir(folder);
    // Files are replaced one at a time. If a later write throws, the earlier files already hold
    // the new revision.
    writeFile(dir.filePath(QStringLiteral("categories.json")), generatedCategories(revision));
    writeFile(dir.filePath(QStringLiteral("products.json")), generatedProducts(count, revision));
    writeFile(dir.filePath(QStringLiteral("discounts.json")), generatedDiscounts(revision));
    writeFile(dir.filePath(QStringLiteral("customers_debts.json")),
              generatedCustomers(count, revision));
    writeFile(dir.filePath(QStringLiteral("users.json")), generatedUsers(revision));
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
    return compact(orders);
}
