/*
 * Builds the checkout side panel: cashier name, three order-type buttons, a discount-code field
 * with its percent, the subtotal, discount and total amounts, and the clear and pay buttons. User
 * input goes straight to PosScreenState. Discount edits call checkDiscount, clear calls
 * clearOrder, the direct button calls chooseDirect, and the delivery and apps buttons start their
 * dialogs without waiting. Pay emits payRequested with the state's total. render() pulls every
 * shown value back from the state. It restyles the type buttons and the discount frame only when
 * their selected or applied flag changes. keys() lists the five function keys whose caps are
 * attached to the buttons.
 */
#include "sale/CheckoutPanel.h"

#include "core/Detached.h"
#include "core/Money.h"
#include "sale/AppsDialog.h"
#include "sale/DeliveryDialog.h"
#include "sale/KeyCaps.h"
#include "sale/PosScreenState.h"
#include "sale/PosWidgets.h"
#include "ui/ElidedLabel.h"
#include "ui/Icons.h"
#include "ui/Theme.h"
#include "ui/Widgets.h"

#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace {
const QString kCashierPrefix = QStringLiteral("الكاشير: ");
const QString kSummary = QStringLiteral("ملخص الفاتورة والدفع");
const QString kDiscountHint = QStringLiteral("كود الخصم (اختياري)");
const QString kSubtotal = QStringLiteral("الإجمالي الفرعي:");
const QString kDiscount = QStringLiteral("الخصم:");
const QString kTotal = QStringLiteral("الإجمالي الكلي:");
const QString kClear = QStringLiteral("مسح");
const QString kPay = QStringLiteral("إتمام الدفع");

// These five keys are the ones keys() returns, each attached as a key cap to its button.
constexpr int kPayKey = Qt::Key_F12;
constexpr int kClearKey = Qt::Key_F8;
constexpr int kDirectKey = Qt::Key_F2;
constexpr int kDeliveryKey = Qt::Key_F3;
constexpr int kAppsKey = Qt::Key_F4;

// Truncates toward zero: 12.5 shows "12%". NaN or infinity shows "0%".
QString percentText(double percent)
{
    if (!std::isfinite(percent)) {
        percent = 0;
    }
    return QString::number(static_cast<qint64>(std::trunc(percent))) + QStringLiteral("%");
}

// One order type: a symbol over a one-line label; filled with the accent colour when chosen.
class OrderTypeButton : public QPushButton
{
public:
    // The Ignored width and the stretch of 1 each button gets make the three buttons equal,
    // whatever their labels. The label is elided to one line.
    OrderTypeButton(const QString &type, const QString &icon, const Zoom &zoom)
        : m_icon(new QLabel), m_text(new ElidedLabel), m_iconName(icon), m_zoom(zoom)
    {
        setProperty("orderType", type);
        setCursor(Qt::PointingHandCursor);
        setMinimumHeight(zoom(72));
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(6, zoom(8), 6, zoom(8));
        column->setSpacing(zoom(4));
        m_icon->setAlignment(Qt::AlignCenter);
        m_icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        column->addWidget(m_icon);
        m_text->setObjectName(QStringLiteral("orderTypeLabel"));
        m_text->setFont(zoom.font(12, QFont::Bold));
        m_text->setMaximumLines(1);
        m_text->setAttribute(Qt::WA_TransparentForMouseEvents);
        column->addWidget(m_text);
        // The shadow is parented to the button, which owns it. display sets its blur and colour.
        m_shadow = new QGraphicsDropShadowEffect(this);
        m_shadow->setOffset(0, 3);
        setGraphicsEffect(m_shadow);
    }

    // The text is set on every call. The style, icon pixmap and shadow change only when the
    // selection flips. m_selected starts at -1, so the first call always styles and sets the icon,
    // which has no pixmap before then.
    void display(const QString &label, bool selected)
    {
        m_text->setText(label);
        if (m_selected == int(selected)) {
            return;
        }
        m_selected = int(selected);
        const QColor ink = selected ? Theme::onFill : Theme::choiceText;
        m_text->setColor(ink);
        // The pixmap is made for the device pixel ratio at the moment of the call, at zoom(28).
        m_icon->setPixmap(Icons::pixmap(m_iconName, ink, m_zoom(28), devicePixelRatioF()));
        setStyleSheet(selected
                          ? QStringLiteral("QPushButton { background: %1; border: 2px solid %1;"
                                           " border-radius: 12px; }")
                                .arg(Theme::accent.name())
                          : QStringLiteral("QPushButton { background: %1;"
                                           " border: 1px solid %2; border-radius: 12px; }"
                                           "QPushButton:hover { background: %3; }")
                                .arg(Theme::cardBackground.name(), Theme::border.name(),
                                     Theme::hoverBackground.name()));
        // Raised when chosen, nearly flat otherwise.
        m_shadow->setBlurRadius(selected ? 14 : 3);
        m_shadow->setColor(selected ? Theme::chosenShadow : Theme::buttonShadow);
    }

    QString label() const { return m_text->text(); }

private:
    QLabel *m_icon;
    ElidedLabel *m_text;
    QString m_iconName;
    Zoom m_zoom;
    QGraphicsDropShadowEffect *m_shadow;
    // -1 means never displayed; otherwise 0 or 1 for the last selected state.
    int m_selected = -1;
};
} // namespace

CheckoutPanel::CheckoutPanel(PosScreenState *state, Zoom zoom, QWidget *parent)
    : QWidget(parent), m_state(state), m_zoom(zoom), m_cashier(new QLabel),
      m_discountBox(new QFrame), m_discountField(new QLineEdit), m_percent(new QLabel),
      m_subtotal(new QLabel), m_discount(new QLabel), m_total(new QLabel),
      m_pay(PosWidgets::filledButton(kPay, Theme::accent, Theme::onFill, zoom, 17))
{
    setObjectName(QStringLiteral("checkoutPanel"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(
        QStringLiteral("#checkoutPanel { background: %1; }").arg(Theme::panelBackground.name()));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(0);

    m_cashier->setObjectName(QStringLiteral("cashierName"));
    m_cashier->setFont(zoom.font(20, QFont::Bold));
    m_cashier->setWordWrap(true);
    column->addWidget(m_cashier);
    column->addSpacing(zoom(4));
    auto *summary = Widgets::label(kSummary, zoom.font(13), Theme::textGrey);
    column->addWidget(summary);
    column->addSpacing(zoom(12));
    column->addWidget(Widgets::rule(Theme::divider));
    column->addSpacing(zoom(16));

    auto *types = new QHBoxLayout;
    types->setSpacing(8);
    // The default label of each button is its type string. render shows it unless an app name
    // replaces it.
    types->addWidget(buildOrderTypeBtn(PosScreenState::kDirect, QStringLiteral("storefront"),
                                       PosScreenState::kDirect, kDirectKey),
                     1);
    types->addWidget(buildOrderTypeBtn(PosScreenState::kDelivery, QStringLiteral("delivery_dining"),
                                       PosScreenState::kDelivery, kDeliveryKey),
                     1);
    types->addWidget(buildOrderTypeBtn(PosScreenState::kApps, QStringLiteral("apps"),
                                       PosScreenState::kApps, kAppsKey),
                     1);
    column->addLayout(types);
    column->addSpacing(zoom(16));

    m_discountBox->setObjectName(QStringLiteral("discountBox"));
    auto *discountRow = new QHBoxLayout(m_discountBox);
    discountRow->setContentsMargins(zoom(10), zoom(4), zoom(12), zoom(4));
    m_discountField->setObjectName(QStringLiteral("discountField"));
    m_discountField->setPlaceholderText(kDiscountHint);
    m_discountField->setFont(zoom.font(15));
    // The field draws no border of its own, since the surrounding box draws the frame. Its font
    // size is given in zoomed pixels to match the font set above.
    m_discountField->setStyleSheet(QStringLiteral("QLineEdit, QLineEdit:focus { border: none;"
                                                  " background: transparent; font-size: %1px;"
                                                  " padding: %2px 4px; }")
                                       .arg(zoom(15))
                                       .arg(zoom(8)));
    m_discountField->addAction(Icons::icon(QStringLiteral("discount"), Theme::textGrey),
                               QLineEdit::LeadingPosition);
    discountRow->addWidget(m_discountField, 1);
    m_percent->setObjectName(QStringLiteral("discountPercent"));
    m_percent->setFont(zoom.font(16, QFont::Bold));
    Widgets::setTextColor(m_percent, Theme::success);
    discountRow->addWidget(m_percent);
    column->addWidget(m_discountBox);
    // textEdited fires only for the user's typing, not for render's setText. Refreshing the field
    // therefore never calls checkDiscount again.
    connect(m_discountField, &QLineEdit::textEdited, m_state, &PosScreenState::checkDiscount);

    // Pushes the amounts and the action buttons to the bottom of the panel.
    column->addStretch(1);

    column->addWidget(Widgets::rule(Theme::divider));
    column->addSpacing(zoom(12));
    m_subtotal->setObjectName(QStringLiteral("subtotalAmount"));
    column->addWidget(amountRow(kSubtotal, m_subtotal, false));
    column->addSpacing(zoom(6));
    m_discount->setObjectName(QStringLiteral("discountAmount"));
    column->addWidget(amountRow(kDiscount, m_discount, false));
    Widgets::setTextColor(m_discount, Theme::danger);
    column->addSpacing(zoom(10));
    m_total->setObjectName(QStringLiteral("totalAmount"));
    auto *band = amountRow(kTotal, m_total, true);
    band->setObjectName(QStringLiteral("totalBand"));
    band->setAttribute(Qt::WA_StyledBackground);
    band->setStyleSheet(QStringLiteral("#totalBand { background: %1; border-radius: 12px; }")
                            .arg(Theme::accentLight.name()));
    band->layout()->setContentsMargins(zoom(14), zoom(12), zoom(14), zoom(12));
    column->addWidget(band);
    column->addSpacing(zoom(16));

    auto *actions = new QHBoxLayout;
    actions->setSpacing(10);
    auto *clear = PosWidgets::filledButton(kClear, Theme::danger, Theme::onFill, zoom, 17);
    clear->setObjectName(QStringLiteral("clearButton"));
    // An Ignored width lets the stretches 1 and 2 split the row: clear gets a third, pay two
    // thirds.
    clear->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    connect(clear, &QPushButton::clicked, m_state, &PosScreenState::clearOrder);
    KeyCaps::attach(clear, kClearKey, zoom);
    actions->addWidget(clear, 1);
    m_pay->setObjectName(QStringLiteral("payButton"));
    m_pay->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The total is read at the moment of the click, not when the panel is built.
    connect(m_pay, &QPushButton::clicked, this, [this] { emit payRequested(m_state->total()); });
    KeyCaps::attach(m_pay, kPayKey, zoom);
    actions->addWidget(m_pay, 2);
    column->addLayout(actions);
}

QList<int> CheckoutPanel::keys()
{
    return {kPayKey, kClearKey, kDirectKey, kDeliveryKey, kAppsKey};
}

QWidget *CheckoutPanel::buildOrderTypeBtn(const QString &label, const QString &icon,
                                          const QString &type, int key)
{
    auto *button = new OrderTypeButton(type, icon, m_zoom);
    button->setObjectName(QStringLiteral("orderTypeButton"));
    button->setProperty("label", label);
    // Any type other than direct or delivery opens the apps dialog.
    connect(button, &QPushButton::clicked, this, [this, type] {
        if (type == PosScreenState::kDirect) {
            m_state->chooseDirect();
        } else if (type == PosScreenState::kDelivery) {
            // The dialog coroutine starts without the click handler waiting for it, so the handler
            // returns at once. The text is passed along with it.
            startDetached(DeliveryDialog::show(this, m_state),
                          QStringLiteral("خطأ في نافذة التوصيل: "));
        } else {
            startDetached(AppsDialog::show(this, m_state),
                          QStringLiteral("خطأ في نافذة التطبيقات: "));
        }
    });
    // In the top corner: the symbol and the label fill the middle.
    KeyCaps::attach(button, key, m_zoom, Qt::AlignTop);
    // Only OrderTypeButton instances are added, which is what render's static_cast relies on.
    m_typeButtons.append(button);
    return button;
}

// Lays out the caption, a stretch, then the amount. The emphasised row gives both the same bold 20
// font in the accent colour. Otherwise the caption is grey 15 and the amount bold 15 in its own
// colour, such as the danger colour the discount receives afterwards.
QWidget *CheckoutPanel::amountRow(const QString &label, QLabel *amount, bool emphasised)
{
    auto *row = new QWidget;
    auto *layout = Widgets::row(row);
    auto *caption = new QLabel(label);
    const QFont font = emphasised ? m_zoom.font(20, QFont::Bold) : m_zoom.font(15);
    caption->setFont(font);
    amount->setFont(emphasised ? font : m_zoom.font(15, QFont::Bold));
    if (emphasised) {
        Widgets::setTextColor(caption, Theme::accent);
        Widgets::setTextColor(amount, Theme::accent);
    } else {
        Widgets::setTextColor(caption, Theme::textGrey);
    }
    layout->addWidget(caption);
    layout->addStretch();
    layout->addWidget(amount);
    return row;
}

void CheckoutPanel::render()
{
    m_cashier->setText(kCashierPrefix + m_state->cashierName());

    for (QPushButton *button : std::as_const(m_typeButtons)) {
        // Safe only because every entry in m_typeButtons was built by buildOrderTypeBtn.
        auto *typeButton = static_cast<OrderTypeButton *>(button);
        const QString type = button->property("orderType").toString();
        const bool selected = m_state->orderType() == type;
        QString label = button->property("label").toString();
        // While apps is the chosen type and an app is named, the apps button shows that app's name
        // in place of its label.
        if (type == PosScreenState::kApps && selected && !m_state->appName().isEmpty()) {
            label = m_state->appName();
        }
        typeButton->display(label, selected);
    }

    // The text is written only when it differs, so the cursor is not reset while the user is
    // typing the same code.
    if (m_discountField->text() != m_state->discountText()) {
        m_discountField->setText(m_state->discountText());
    }
    const double percent = m_state->discountPercent();
    m_percent->setText(percentText(percent));
    // A new style sheet re-polishes the box, so it changes only when the frame's colour does.
    const bool applied = percent > 0;
    if (int(applied) != m_shownApplied) {
        m_shownApplied = int(applied);
        m_discountBox->setStyleSheet(
            QStringLiteral("#discountBox { background: %1;"
                           " border: %2px solid %3; border-radius: 10px; }")
                .arg(Theme::cardBackground.name())
                .arg(applied ? 2 : 1)
                .arg(applied ? Theme::success.name() : Theme::border.name()));
    }

    const double subtotal = m_state->subtotal();
    m_subtotal->setText(amountText(subtotal));
    m_discount->setText(amountText(m_state->discountAmount()));
    m_total->setText(amountText(m_state->total()));
    // Disabled from the payment until the paid cart is reset: one cart, one order.
    m_pay->setEnabled(!m_state->cart().isEmpty() && !m_state->isCheckingOut());
}
