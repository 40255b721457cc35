#pragma once

#include "core/OrderVocabulary.h"

#include <QByteArray>
#include <QImage>
#include <QJsonObject>
#include <QString>
#include <QStringList>

// The sale receipt's closing line.
inline const QString kReceiptClosingLine = QStringLiteral("شكراً لزيارتكم ونتشرف بخدمتكم دائماً");
// The QR text when no server address is known.
inline const QString kReceiptPlaceholderQr = QStringLiteral("https://pos.localhost/");

// Everything a receipt shows, gathered anew at every print. The defaults are the sale receipt's;
// the reprint from the reports changes the fields marked as such.
struct ReceiptInputs
{
    QJsonObject order;  // an order record, fields as made by the checkout or the server
    QString storeName;  // already "Store Name" when the setting is empty
    QString storePhone; // nothing printed when empty
    QImage logo;        // null: no logo
    bool showQr = true;
    QString qrText = kReceiptPlaceholderQr;
    QString paymentLabel;    // the receipt's payment word (its own spelling of cash)
    QString orderTypeText;   // the order's type, direct when it has none
    QString fallbackCashier; // printed when the order has no cashier

    // Reprint differences.
    bool showCustomerRow = true;
    bool showDeliveryBlock = true;
    QStringList cashBoxMethods =
        QStringList{OrderVocabulary::kCash} + OrderVocabulary::kOlderCashMethods;
    QString closingLine = kReceiptClosingLine;
};

namespace ReceiptDocument {

// The page width in points (80 mm).
constexpr double kPageWidth = 226.77;

// Lays the receipt out on one 80 mm page as tall as its content and returns the PDF bytes, with
// Tajawal Regular and Bold embedded, and Noto Sans Arabic for the letters Tajawal lacks (Kurdish
// and Persian ones). Throws PosError when the fonts are missing or the document cannot be
// written; nothing partial is returned.
QByteArray pdfBytes(const ReceiptInputs &inputs);

// A short Arabic page for trying a printer from the settings: its name and address, the time,
// ordinary and small text and a large amount, on the receipt's 80 mm page. Throws as pdfBytes.
QByteArray testPageBytes(const QString &printerName, const QString &address, const QString &time);

// The payment word of an order's `method`, with the receipt's spelling of cash.
QString paymentLabel(const QJsonObject &order);
// The order's type, or the direct type when it has none.
QString orderTypeText(const QJsonObject &order);
// The QR text from the server's base address: its user information (user name and password) and
// the admin API path dropped, no final "/"; the placeholder when the address is empty.
QString qrTextFor(const QString &baseUrl);

} // namespace ReceiptDocument
