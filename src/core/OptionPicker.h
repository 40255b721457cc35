#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

// What the options dialog decides while it is open: which of the product's options are picked,
// within its limits, the quantity and the running total.
class OptionPicker
{
public:
    // What a tap did: Replaced when a single choice took the place of an earlier pick,
    // LimitReached when the selection was already full and nothing changed.
    enum class Pick { Added, Removed, Replaced, LimitReached };

    OptionPicker(QJsonObject product, int defaultQty);

    // The product's `options` when it is a list (entries that are not objects read as empty
    // objects); an empty list for anything else.
    static QList<QJsonObject> optionsOf(const QJsonObject &product);
    // `maxOptions` as a whole number: a JSON whole number or a text of digits; absent,
    // unreadable or written with a fraction gives 1; below 1 becomes 1.
    static int maxOptionsOf(const QJsonObject &product);

    const QJsonObject &product() const { return m_product; }
    const QList<QJsonObject> &options() const { return m_options; }
    bool isRequired() const { return m_required; }
    int maxOptions() const { return m_max; }
    QString label() const { return m_label; }
    double basePrice() const { return m_basePrice; }
    int quantity() const { return m_quantity; }
    const QJsonArray &selection() const { return m_selection; }

    // The option's `name` in text form (empty when absent) and `price` (0 when unreadable).
    static QString nameOf(const QJsonObject &option);
    static double priceOf(const QJsonObject &option);
    // True when the cart counts the option: its `name` is present and not null. Any other entry
    // adds neither a name nor a price to the line.
    static bool countsInCart(const QJsonObject &option);

    bool isPicked(const QJsonObject &option) const;
    // A tap on the option's row.
    Pick toggle(const QJsonObject &option);

    void increment();
    // Lowers the quantity only while it is above 1.
    void decrement();

    // (base price + picked prices) × quantity, not yet truncated. A picked entry without a name
    // adds nothing, as in the cart line it becomes.
    double total() const;
    // False only when options are required and none is picked.
    bool canAdd() const;

    // "تمت إضافة " and the label, with the picked names in brackets when there are any
    // (entries without a name are left out, as in the cart line's name).
    QString addedNotice() const;
    // "الحد الأقصى للخيارات هو " and the maximum.
    QString limitNotice() const;

private:
    QJsonObject m_product;
    QList<QJsonObject> m_options;
    bool m_required;
    int m_max;
    QString m_label;
    double m_basePrice;
    int m_quantity;
    QJsonArray m_selection;
};
