#pragma once

#include <QJsonValue>
#include <QString>
#include <QStringList>

// The words of an order, each held once: the values that orders store (and that the server and
// older records carry), and the words the receipt and the reports show for them. The stored values
// are part of the order record the server reads; none of them may change.
namespace OrderVocabulary {

// Payment methods, as the payment dialog reports them and the order's `method` stores them.
inline const QString kCash = QStringLiteral("Cash");
inline const QString kCard = QStringLiteral("Card");
inline const QString kDeferred = QStringLiteral("Deferred"); // on account for a customer
// Cash as older records stored it (values, not display words). The sale receipt still prints their
// cash box; a reprint prints it for kCash only.
inline const QStringList kOlderCashMethods{QStringLiteral("نقد"), QStringLiteral("نقدى")};

// Order types, as the sale screen holds them and the order's `orderType` stores them.
inline const QString kDirect = QStringLiteral("مباشر");
inline const QString kDelivery = QStringLiteral("توصيل");
inline const QString kApps = QStringLiteral("تطبيقات");
// An app order stores this followed by the app's name ("تطبيق طلبات"), not kApps.
inline const QString kAppOrderPrefix = QStringLiteral("تطبيق ");

// The words shown for a payment method.
inline const QString kDeferredWord = QStringLiteral("آجل");
inline const QString kCardWord = QStringLiteral("بطاقة");
// Cash has two spellings on purpose: receipts already printed carry the receipt's, and shops
// compare their daily reports by the reports'. Each caller names its own; do not unify them.
inline const QString kReceiptCashWord = QStringLiteral("نقدى");
inline const QString kReportsCashWord = QStringLiteral("نقدي");

// The word for an order's `method`: kDeferredWord for exactly kDeferred, kCardWord for exactly
// kCard, and `cashWord` for anything else (cash, another letter case, a number, absent).
QString paymentWord(const QJsonValue &method, const QString &cashWord);

} // namespace OrderVocabulary
