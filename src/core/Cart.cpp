#include "core/Cart.h"

#include "core/Values.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

const QLatin1String kKey("cart_key");
const QLatin1String kName("name");
const QLatin1String kTranslations("translations");
const QLatin1String kArabic("ar");
const QLatin1String kPrice("price");
const QLatin1String kQty("qty");
const QLatin1String kSelectedOptions("selected_options");

// An option counts towards a line only when it is an object with a `name` that is present and
// not null; anything else stays in `selected_options` but adds no name and no price.
bool isCounted(const QJsonValue &entry)
{
    if (!entry.isObject()) {
        return false;
    }
    const QJsonValue name = entry.toObject().value(kName);
    return !name.isUndefined() && !name.isNull();
}

struct CountedOptions
{
    QStringList names; // in picking order
    double priceSum = 0.0;
};

CountedOptions countOptions(const QJsonArray &options)
{
    CountedOptions counted;
    for (const QJsonValue &entry : options) {
        if (!isCounted(entry)) {
            continue;
        }
        const QJsonObject option = entry.toObject();
        counted.names.append(textOrEmpty(option.value(kName)));
        counted.priceSum += decimalOr(option.value(kPrice));
    }
    return counted;
}

QString keyFrom(const QJsonObject &product, QStringList names)
{
    // QString's ordering compares UTF-16 code units, which keeps the key independent of the
    // order in which the options were picked.
    std::sort(names.begin(), names.end());
    return textOrEmpty(product.value(QLatin1String("id"))) + QLatin1Char('_') +
           names.join(QLatin1Char('_'));
}

// Whole quantities stay integers in the record so that they serialise without a fraction.
QJsonValue quantityValue(double qty)
{
    constexpr double kMaxExact = 9007199254740992.0; // 2^53
    if (std::trunc(qty) == qty && std::fabs(qty) <= kMaxExact) {
        return QJsonValue(static_cast<qint64>(qty));
    }
    return QJsonValue(qty);
}

} // namespace

namespace Cart {

QString cartKey(const QJsonObject &product, const QJsonArray &selectedOptions)
{
    return keyFrom(product, countOptions(selectedOptions).names);
}

QJsonObject makeLine(const QJsonObject &product, int qty, const QJsonArray &selectedOptions)
{
    const CountedOptions counted = countOptions(selectedOptions);

    QString arabicLabel = displayLabel(product, QString());
    QString name = textOrEmpty(product.value(kName));
    if (!counted.names.isEmpty()) {
        arabicLabel +=
            QStringLiteral(" ( ") + counted.names.join(QStringLiteral("، ")) + QStringLiteral(" )");
        name +=
            QStringLiteral(" ( ") + counted.names.join(QStringLiteral(", ")) + QStringLiteral(" )");
    }

    QJsonObject translations = product.value(kTranslations).toObject();
    translations.insert(kArabic, arabicLabel);

    QJsonObject line = product;
    line.insert(kKey, keyFrom(product, counted.names));
    line.insert(kName, name);
    line.insert(kTranslations, translations);
    line.insert(kPrice, decimalOr(product.value(kPrice)) + counted.priceSum);
    line.insert(kQty, qty);
    line.insert(kSelectedOptions, selectedOptions);
    return line;
}

void add(Lines &lines, const QJsonObject &product, int qty, const QJsonArray &selectedOptions)
{
    const QString key = cartKey(product, selectedOptions);
    for (QJsonObject &line : lines) {
        const QJsonValue lineKey = line.value(kKey);
        if (lineKey.isString() && lineKey.toString() == key) {
            line.insert(kQty, quantityValue(quantityOf(line) + qty));
            return;
        }
    }
    lines.append(makeLine(product, qty, selectedOptions));
}

void updateQty(Lines &lines, qsizetype index, int delta)
{
    if (index < 0 || index >= lines.size()) {
        return;
    }
    const double qty = quantityOf(lines.at(index)) + delta;
    if (qty <= 0) {
        lines.removeAt(index);
        return;
    }
    lines[index].insert(kQty, quantityValue(qty));
}

void remove(Lines &lines, qsizetype index)
{
    if (index >= 0 && index < lines.size()) {
        lines.removeAt(index);
    }
}

double quantityOf(const QJsonObject &line)
{
    const QJsonValue qty = line.value(kQty);
    return qty.isDouble() ? qty.toDouble() : 1.0;
}

double unitPriceOf(const QJsonObject &line)
{
    return decimalOr(line.value(kPrice));
}

double subtotal(const Lines &lines)
{
    double sum = 0.0;
    for (const QJsonObject &line : lines) {
        sum += unitPriceOf(line) * quantityOf(line);
    }
    return sum;
}

double repricedPrice(const QJsonObject &product, const QJsonObject &line)
{
    // The same options that priced the line when it was added: an entry without a name never
    // counted, so it must not start counting at a refresh.
    return decimalOr(product.value(kPrice)) +
           countOptions(line.value(kSelectedOptions).toArray()).priceSum;
}

} // namespace Cart
