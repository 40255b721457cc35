/*
 * Keeps the cashier's keypad text for a payment and reads it as the amount paid, falling back to
 * the order total while the text is empty. Also supplies helpers for the payment dialog:
 * whole-number display of amounts, customer lookup by name, and the customer's previous-debt line
 * and flag.
 */
#include "core/PaymentEntry.h"

#include "core/Money.h"
#include "core/Values.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

const QString kPreviousDebt = QStringLiteral("دين سابق: ");
const QString kZero = QStringLiteral("0");

// Gives nothing when the text does not parse or reads as infinite or NaN, so each caller picks its
// own fallback: the total in adjust, 0 in paid.
std::optional<double> readAmount(const QString &text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

} // namespace

void PaymentEntry::tapKey(const QString &key)
{
    if (key == kClearKey) {
        m_text.clear();
    } else if (key == kBackspaceKey) {
        m_text.chop(1);
    } else if (m_text == kZero && key != kZero && key != QLatin1String("000")) {
        m_text = key;
    } else {
        m_text += key;
    }
}

void PaymentEntry::adjust(double delta)
{
    // Unreadable text steps from the total, as empty text does: with total 12000, empty text and
    // delta 1000, the text becomes "13000".
    const double base = m_text.isEmpty() ? m_total : readAmount(m_text).value_or(m_total);
    m_text = wholeDigits(std::max(base + delta, 0.0));
}

double PaymentEntry::paid() const
{
    if (m_text.isEmpty()) {
        return m_total;
    }
    return readAmount(m_text).value_or(0.0);
}

QString wholeDigits(double value)
{
    // NaN and infinities print as "0".
    if (!std::isfinite(value)) {
        return kZero;
    }
    const double whole = std::trunc(value);
    // Beyond 2^63 a fixed-width cast would give garbage; such amounts still print as digits.
    if (std::fabs(whole) < 9.2e18) {
        return QString::number(static_cast<qint64>(whole));
    }
    return QString::number(whole, 'f', 0);
}

QList<QJsonObject> matchingCustomers(const QList<QJsonObject> &customers, const QString &typed)
{
    const QString needle = typed.trimmed().toLower();
    QList<QJsonObject> matches;
    if (needle.size() < 2) {
        return matches;
    }
    for (const QJsonObject &customer : customers) {
        if (textOrEmpty(customer.value(QLatin1String("name"))).toLower().contains(needle)) {
            matches.append(customer);
        }
    }
    return matches;
}

QString previousDebtLine(const QJsonObject &customer)
{
    return kPreviousDebt + textForm(customer.value(QLatin1String("totalDebt"))).value_or(kZero) +
           kCurrencySuffix;
}

bool owesDebt(const QJsonObject &customer)
{
    return decimalOr(customer.value(QLatin1String("totalDebt"))) > 0;
}
