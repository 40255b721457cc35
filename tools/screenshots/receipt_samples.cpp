// Writes the receipts of a few sale lines in the scripts the shops use (Arabic with Latin
// options that wrap, Kurdish, Persian, digits inside Arabic text, a long Latin name) as PDF files,
// one per sample, for the pictures in docs/receipts/. Usage: receipt-samples OUTPUT_FOLDER
#include "receipt/ReceiptDocument.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>

#include <cstdio>

namespace {

// Sample text is written as UTF-8 literals; fromUtf8 keeps the Arabic, Kurdish and Persian letters
// whatever the local 8-bit codec is.
QString s(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// Builds one sale line with the name, price and qty keys that orderOf reads back for the totals.
QJsonObject line(const char *name, double price, int qty)
{
    return {{QStringLiteral("name"), s(name)},
            {QStringLiteral("price"), price},
            {QStringLiteral("qty"), qty}};
}

// file is the output name without ".pdf"; customer fills both customer_name and deliveryName.
struct Sample
{
    const char *file;
    QJsonArray items;
    const char *customer;
    const char *address;
};

// Every field but the items, customer and address is fixed, so the PDFs differ only in the text
// being tried.
QJsonObject orderOf(const Sample &sample)
{
    QJsonObject order{
        {QStringLiteral("id"), 1734567890123.0},
        {QStringLiteral("date"), QStringLiteral("2025-03-14T09:05:07")},
        {QStringLiteral("orderType"), s("توصيل")},
        {QStringLiteral("method"), QStringLiteral("Cash")},
        {QStringLiteral("cashier"), s("أحمد")},
        {QStringLiteral("customer_name"), s(sample.customer)},
        {QStringLiteral("deliveryName"), s(sample.customer)},
        {QStringLiteral("deliveryPhone"), QStringLiteral("07801112233")},
        {QStringLiteral("deliveryAddress"), s(sample.address)},
        {QStringLiteral("items"), sample.items},
    };
    // Sums price × qty over the lines; the first sample gives 9500 × 1 + 3000 × 2 = 15500. With no
    // discount, subTotal, total and amountPaid are all that sum and change is 0.
    double total = 0;
    for (const QJsonValue &item : sample.items) {
        total += item[QStringLiteral("price")].toDouble() * item[QStringLiteral("qty")].toDouble();
    }
    order.insert(QStringLiteral("subTotal"), total);
    order.insert(QStringLiteral("discountAmount"), 0);
    order.insert(QStringLiteral("total"), total);
    order.insert(QStringLiteral("amountPaid"), total);
    order.insert(QStringLiteral("change"), 0);
    return order;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: receipt-samples OUTPUT_FOLDER\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    // The mkpath result is not checked; a folder that cannot be made shows up as the first file
    // failing to open, with exit code 1.
    QDir().mkpath(folder.path());

    const Sample samples[] = {
        {"mixed-script-options",
         {line("برغر لحم ( Cheese، Bacon، Extra Sauce )", 9500, 1),
          line("بطاطا ( Large، Ketchup )", 3000, 2)},
         "علي (Ali) حسن",
         "أربيل، شارع 60 متري، قرب Family Mall، بناية 12"},
        {"kurdish-persian",
         {line("چای کوردی گەرم", 1000, 3), line("پیتزا بزرگ", 12000, 1),
          line("کێکی ماڵەوە", 2500, 2)},
         "ڕێژین کەریم",
         "سلێمانی، گەڕەکی سەرچنار، کۆڵانی ٤"},
        {"digits-and-latin",
         {line("بيبسي 330 مل × 6", 4500, 1),
          line("Chicken Caesar Salad with Parmesan and Croutons", 7000, 1),
          line("وجبة رقم 7 بسعر 5,000 د.ع", 5000, 2)},
         "Sara Ahmed",
         "بغداد، الكرادة، شارع 62، دار 14/3"},
    };
    for (const Sample &sample : samples) {
        ReceiptInputs inputs;
        inputs.order = orderOf(sample);
        inputs.storeName = s("مطعم الريف");
        inputs.storePhone = QStringLiteral("07701234567");
        inputs.qrText = QStringLiteral("https://shop.example/");
        // The payment label and order type text are derived from the order just built, through the
        // same ReceiptDocument helpers used for every receipt.
        inputs.paymentLabel = ReceiptDocument::paymentLabel(inputs.order);
        inputs.orderTypeText = ReceiptDocument::orderTypeText(inputs.order);
        QFile file(folder.filePath(QString::fromLatin1(sample.file) + QStringLiteral(".pdf")));
        // Stops at the first sample that cannot be written; the PDFs already written stay in the
        // folder.
        if (!file.open(QIODevice::WriteOnly) || file.write(ReceiptDocument::pdfBytes(inputs)) < 0) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
            return 1;
        }
        std::printf("%s\n", qPrintable(file.fileName()));
    }
    return 0;
}
