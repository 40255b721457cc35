/*
 * Holds the state of the options dialog for one product. The constructor reads the product's
 * options, limit, label and base price once; after that, taps go through toggle, which keeps
 * m_selection within m_max, and the quantity buttons go through increment and decrement. Picks are
 * matched by option name, not by the whole object. total and addedNotice read the selection
 * through countsInCart, so a picked option without a name changes neither of them.
 */
#include "core/OptionPicker.h"

#include "core/Values.h"

#include <QStringList>

#include <limits>

namespace {

const QLatin1String kName("name");
const QLatin1String kPrice("price");

} // namespace

// m_product is declared first, so it has already been moved in when the later initializers read
// it; putting another field before it would make those initializers read an empty object.
OptionPicker::OptionPicker(QJsonObject product, int defaultQty)
    : m_product(std::move(product)), m_options(optionsOf(m_product)),
      m_required(isFlagSet(m_product.value(QLatin1String("optionsRequired")))),
      m_max(maxOptionsOf(m_product)), m_label(displayLabel(m_product, kProductFallbackLabel)),
      m_basePrice(decimalOr(m_product.value(kPrice))), m_quantity(defaultQty)
{
}

QList<QJsonObject> OptionPicker::optionsOf(const QJsonObject &product)
{
    const QJsonValue options = product.value(QLatin1String("options"));
    QList<QJsonObject> list;
    if (!options.isArray()) {
        return list;
    }
    const QJsonArray array = options.toArray();
    list.reserve(array.size());
    for (const QJsonValue &entry : array) {
        list.append(entry.toObject());
    }
    return list;
}

int OptionPicker::maxOptionsOf(const QJsonObject &product)
{
    const std::optional<QString> text = textForm(product.value(QLatin1String("maxOptions")));
    if (!text) {
        return 1;
    }
    // Only whole numbers read; "2.5" or "three" fall back to a single choice.
    bool ok = false;
    // Blanks around the text are dropped before it is read, so " 3 " gives 3, while "2.5" fails to
    // read and gives 1.
    const qlonglong value = text->trimmed().toLongLong(&ok, 10);
    if (!ok || value < 1) {
        return 1;
    }
    // A value beyond int, such as 5000000000, is capped at the int maximum instead of wrapping.
    return value > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                                   : static_cast<int>(value);
}

QString OptionPicker::nameOf(const QJsonObject &option)
{
    return textOrEmpty(option.value(kName));
}

double OptionPicker::priceOf(const QJsonObject &option)
{
    return decimalOr(option.value(kPrice));
}

// The cart's rule; the dialog's rows, total and notice follow it so that they agree with the line
// the cart makes.
bool OptionPicker::countsInCart(const QJsonObject &option)
{
    const QJsonValue name = option.value(kName);
    return !name.isUndefined() && !name.isNull();
}

// Two options with the same name count as one pick. Any option without a name matches any other
// nameless pick, since both names read as empty.
bool OptionPicker::isPicked(const QJsonObject &option) const
{
    const QString name = nameOf(option);
    for (const QJsonValue &entry : m_selection) {
        if (nameOf(entry.toObject()) == name) {
            return true;
        }
    }
    return false;
}

// Removal drops every selected entry that shares the tapped option's name. With a limit of 1, a
// new pick takes the place of the old one instead of being refused. With a limit of 3 and three
// picks, a fourth tap returns LimitReached and leaves the selection as it was.
OptionPicker::Pick OptionPicker::toggle(const QJsonObject &option)
{
    if (isPicked(option)) {
        const QString name = nameOf(option);
        QJsonArray kept;
        for (const QJsonValue &entry : m_selection) {
            if (nameOf(entry.toObject()) != name) {
                kept.append(entry);
            }
        }
        m_selection = kept;
        return Pick::Removed;
    }
    if (m_max == 1) {
        const bool hadPick = !m_selection.isEmpty();
        m_selection = QJsonArray{option};
        return hadPick ? Pick::Replaced : Pick::Added;
    }
    if (m_selection.size() >= m_max) {
        return Pick::LimitReached;
    }
    m_selection.append(option);
    return Pick::Added;
}

void OptionPicker::increment()
{
    // Stops at the int maximum so that repeated taps cannot overflow.
    if (m_quantity < std::numeric_limits<int>::max()) {
        ++m_quantity;
    }
}

void OptionPicker::decrement()
{
    if (m_quantity > 1) {
        --m_quantity;
    }
}

double OptionPicker::total() const
{
    double unit = m_basePrice;
    for (const QJsonValue &entry : m_selection) {
        const QJsonObject option = entry.toObject();
        if (countsInCart(option)) {
            unit += priceOf(option);
        }
    }
    // Base 1000 with picks priced 250 and 500 at quantity 2 gives (1000 + 250 + 500) × 2 = 3500.
    return unit * m_quantity;
}

bool OptionPicker::canAdd() const
{
    return !(m_required && m_selection.isEmpty());
}

QString OptionPicker::addedNotice() const
{
    QStringList names;
    for (const QJsonValue &entry : m_selection) {
        const QJsonObject option = entry.toObject();
        if (countsInCart(option)) {
            names.append(nameOf(option));
        }
    }
    QString notice = QStringLiteral("تمت إضافة ") + m_label;
    // With no counted names the notice is the label alone, without empty brackets.
    if (!names.isEmpty()) {
        notice += QStringLiteral(" ( ") + names.join(QStringLiteral("، ")) + QStringLiteral(" )");
    }
    return notice;
}

QString OptionPicker::limitNotice() const
{
    return QStringLiteral("الحد الأقصى للخيارات هو ") + QString::number(m_max);
}
