#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

// The cash amount the cashier types on the payment dialog's keypad, read against the order
// total. The text holds digits only; while it is empty the cashier is taken to pay the exact
// total.
class PaymentEntry
{
public:
    explicit PaymentEntry(double total) : m_total(total) {}

    double total() const { return m_total; }
    const QString &text() const { return m_text; }

    // A keypad key: "0".."9", "000", kClearKey or kBackspaceKey. A lone "0" is replaced by the
    // next digit other than 0 (so 0 then 5 gives "5"), while 0 and 000 are appended to it.
    void tapKey(const QString &key);

    // Steps the amount by `delta` from the typed amount, or from the total while nothing readable
    // is typed; never below 0, and the fraction is dropped.
    void adjust(double delta);

    // The typed amount (0 when it does not read as a number), or the total while nothing is typed.
    double paid() const;
    double change() const { return paid() - m_total; }
    // Cash settles the order only when what is paid covers the total.
    bool allowsCash() const { return change() >= 0; }

    inline static const QString kClearKey = QStringLiteral("C");
    inline static const QString kBackspaceKey = QStringLiteral("backspace");

private:
    double m_total;
    QString m_text;
};

// The whole part of an amount, truncated toward zero, as plain digits (1234.6 gives "1234").
QString wholeDigits(double value);

// The customers, in list order, whose `name` (in text form, any letter case) contains the typed
// text trimmed, once that has at least 2 characters; none for a shorter text.
QList<QJsonObject> matchingCustomers(const QList<QJsonObject> &customers, const QString &typed);

// "دين سابق: " and the customer's `totalDebt` as received (0 when absent or null), then " د.ع".
QString previousDebtLine(const QJsonObject &customer);

// Whether `totalDebt` reads as an amount above 0 (unreadable counts as 0).
bool owesDebt(const QJsonObject &customer);
