#pragma once

#include "receipt/ReceiptDocument.h"

#include <QJsonObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

class QWidget;

// A copy of an invoice's receipt, printed again from the day's report.
namespace ReceiptReprint {

inline const QString kCopyClosingLine = QStringLiteral("شكراً لزيارتكم (نسخة معاد طباعتها)");

// The sale receipt's inputs for `order` (as the server returned it), marked as a copy: no customer
// row, no delivery block, the cash box only for OrderVocabulary::kCash, the placeholder QR text
// and the copy's closing line. `cashierName` stands in for an order without a cashier. The logo
// download waits as long as it takes.
QCoro::Task<ReceiptInputs> copyInputs(QJsonObject order, QString cashierName);

// Prints the copy on each saved default printer, one after the other (a saved name resolved to its
// printer as the sale's printing does), or through the
// system print dialog (over `dialogParent`) when none is saved. Throws at the first failure, so a
// failing printer stops the ones after it.
QCoro::Task<> printCopy(QJsonObject order, QString cashierName, QPointer<QWidget> dialogParent);

} // namespace ReceiptReprint
