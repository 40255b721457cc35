/*
 * A fixed-size payment overlay that takes a cash, card or deferred (debt) payment for one total.
 * Two modes share the frame: cash mode shows the required total, an amount typed through the
 * on-screen keypad, the physical digit keys or the arrow buttons, and the resulting change;
 * deferred mode shows a customer search field, its match list and the chosen customer. Every input
 * handler updates PaymentEntry or the match and selection state and then calls render(), the one
 * place that derives texts, colours, enabled and visible states from m_mode, m_entry, m_matches
 * and m_selected. A payment leaves through the completion callback; show() wraps the dialog in a
 * coroutine that keeps the first completion, closes the overlay on it, and yields an empty result
 * if the dialog closes without one.
 */
#include "sale/PaymentModal.h"

#include "core/Money.h"
#include "core/OrderVocabulary.h"
#include "core/Values.h"
#include "sale/KeyCaps.h"
#include "sale/PaymentParts.h"
#include "sale/PosWidgets.h"
#include "ui/ElidedLabel.h"
#include "ui/Icons.h"
#include "ui/OverlayDialog.h"
#include "ui/Theme.h"
#include "ui/Widgets.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace {
// The dialog's fixed captions, shared by the builders below; kDue and kSelected are prefixes
// joined to an amount or a customer name.
const QString kTitle = QStringLiteral("نافذة الدفع");
const QString kRequired = QStringLiteral("المبلغ المطلوب:");
const QString kPaidCaption = QStringLiteral("المبلغ المدفوع (نقداً)");
const QString kChangeCaption = QStringLiteral("المبلغ المتبقي (الباقي):");
const QString kPayCash = QStringLiteral("إتمام الدفع (نقداً)");
const QString kPayCard = QStringLiteral("الدفع بالبطاقة");
const QString kPayDeferred = QStringLiteral("طلب بالآجل (دين)");
const QString kCancel = QStringLiteral("إلغاء والعودة");
const QString kDeferredCaption = QStringLiteral("تسجيل طلب آجل");
const QString kDue = QStringLiteral("المبلغ المستحق: ");
const QString kCustomerCaption = QStringLiteral("اسم الزبون/الجهة (للبحث أو التسجيل)");
const QString kSelected = QStringLiteral("الزبون المحدد: ");
const QString kClearSelection = QStringLiteral("مسح");
const QString kSaveDebt = QStringLiteral("حفظ كدين مستحق");
const QString kBackToCash = QStringLiteral("العودة للدفع النقدي");

// Pixel sizes of the layout; the frame size from kWidth and kHeight is set as is in the
// constructor and does not follow the zoom, unlike the fonts.
constexpr int kWidth = 850;
constexpr int kHeight = 620;
constexpr int kMargin = 24;
constexpr int kRegionGap = 32;
constexpr int kEntryRowHeight = 60;
constexpr int kButtonHeight = 50;
constexpr int kButtonGap = 10;
constexpr int kKeyGap = 12;
// What each arrow click adds or takes away through PaymentEntry::adjust: up passes +kStep, down
// passes -kStep.
constexpr double kStep = 250;

// A tinted box with rounded corners; its children keep their own transparent grounds.
QFrame *tintedBox(const QString &name, const QColor &ground, const QColor &border)
{
    auto *box = new QFrame;
    box->setObjectName(name);
    // The rule's #name selector matches only this box, which is why its children keep their own
    // grounds; `name` should therefore differ between boxes that share a parent style.
    box->setStyleSheet(QStringLiteral("#%1 { background: %2; border: 1px solid %3;"
                                      " border-radius: 12px; }")
                           .arg(name, ground.name(), border.name()));
    return box;
}

// A tinted box with a caption at the start and an amount at the end, as the totals show, added
// to `column`. Answers the amount's label.
AmountLabel *addAmountBox(QBoxLayout *column, const QString &boxName, const QColor &ground,
                          const QColor &border, QLabel *caption, const QFont &amountFont,
                          const QColor &amountColor, const QString &amountName)
{
    auto *box = tintedBox(boxName, ground, border);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(18, 12, 18, 12);
    row->setSpacing(12);
    row->addWidget(caption);
    auto *amount = new AmountLabel(amountFont, amountColor, Qt::AlignTrailing | Qt::AlignVCenter);
    amount->setObjectName(amountName);
    // Stretch 1 lets the amount take the rest of the row, and its trailing alignment puts the
    // figure at the far end from the caption.
    row->addWidget(amount, 1);
    column->addWidget(box);
    return amount;
}

// A full-width button of the dialog, 50 high whatever the zoom; `key`, when given, presses it
// too and shows on it.
QPushButton *actionButton(const QString &name, const QString &text, const QColor &ground,
                          const QColor &textColor, const Zoom &z, int key = 0)
{
    // Font size 16 and the fixed kButtonHeight go to the shared filled-button builder, so every
    // action button in the column has the same height.
    auto *button = PosWidgets::filledButton(text, ground, textColor, z, 16, kButtonHeight);
    button->setObjectName(name);
    // Taps never take the focus: in cash mode the keys typed go to the dialog's keypad.
    button->setFocusPolicy(Qt::NoFocus);
    // Zero is the default and means the button has no key cap and answers only to taps.
    if (key != 0) {
        KeyCaps::attach(button, key, z);
    }
    return button;
}

} // namespace

// m_entry starts from the total and keeps the typed amount; the widgets are built top to bottom,
// and render() at the end hides whichever region the current mode does not use.
PaymentModal::PaymentModal(double total, QList<QJsonObject> customers, Completion onComplete,
                           Zoom zoom, QWidget *parent)
    : QFrame(parent), m_entry(total), m_customers(std::move(customers)),
      m_onComplete(std::move(onComplete)), m_zoom(zoom)
{
    setObjectName(QStringLiteral("paymentModal"));
    setProperty("surface", QStringLiteral("card"));
    setFixedSize(kWidth, kHeight);
    // The dialog itself holds the focus in cash mode, so that typed digits reach the keypad.
    setFocusPolicy(Qt::StrongFocus);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    column->setSpacing(0);

    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    titleRow->addWidget(
        Widgets::symbol(QStringLiteral("point_of_sale"), Theme::accent, m_zoom(28)));
    titleRow->addWidget(Widgets::label(kTitle, m_zoom.font(20, QFont::Bold), Theme::textDark), 1);
    column->addLayout(titleRow);
    column->addSpacing(14);
    column->addWidget(Widgets::rule(Theme::divider));
    column->addSpacing(18);

    auto *body = new QHBoxLayout;
    body->setSpacing(kRegionGap);
    auto *main = new QVBoxLayout;
    main->setSpacing(0);
    // Both tops go into the same column with the same stretch; render() shows exactly one of them,
    // so they take turns in the same space above the buttons.
    m_cashTop = buildCashTop();
    main->addWidget(m_cashTop, 1);
    m_deferredTop = buildDeferredTop();
    main->addWidget(m_deferredTop, 1);
    main->addSpacing(16);
    main->addWidget(buildButtons());
    // The main region sits at the start side, the keypad at the end side.
    body->addLayout(main, 5);
    m_keypad = buildKeypad();
    body->addWidget(m_keypad, 4);
    column->addLayout(body, 1);

    render();
}

QWidget *PaymentModal::buildCashTop()
{
    auto *top = new QWidget;
    auto *column = Widgets::column(top, 0);

    AmountLabel *total = addAmountBox(
        column, QStringLiteral("paymentTotalBox"), Theme::accentSoft, Theme::accentLight,
        Widgets::label(kRequired, m_zoom.font(16, QFont::Bold), Theme::textDark),
        m_zoom.font(30, QFont::Black), Theme::accent, QStringLiteral("paymentTotal"));
    // The required total is written once here; render() never rewrites it, since the total is
    // fixed for the dialog's life.
    total->setText(amountText(m_entry.total()));
    column->addSpacing(14);

    column->addWidget(Widgets::label(kPaidCaption, m_zoom.font(15, QFont::Bold), Theme::textGrey));
    column->addSpacing(8);
    column->addWidget(buildEntryRow());
    column->addSpacing(14);

    // Kept in a member because render() rewrites the change amount and its colour after every
    // input.
    m_changeLabel = addAmountBox(
        column, QStringLiteral("paymentChangeBox"), Theme::successPanel, Theme::successPanelBorder,
        Widgets::label(kChangeCaption, m_zoom.font(16, QFont::Bold), Theme::textDark),
        m_zoom.font(26, QFont::Black), Theme::success, QStringLiteral("paymentChange"));
    column->addStretch(1);
    return top;
}

QWidget *PaymentModal::buildEntryRow()
{
    auto *row = new QWidget;
    row->setFixedHeight(kEntryRowHeight);
    auto *layout = Widgets::row(row, 12);

    auto *box = new QFrame;
    box->setObjectName(QStringLiteral("paymentEntryBox"));
    box->setStyleSheet(QStringLiteral("#paymentEntryBox { background: %1;"
                                      " border: 2px solid %2; border-radius: 12px; }")
                           .arg(Theme::cardBackground.name(), Theme::accent.name()));
    auto *inside = new QHBoxLayout(box);
    inside->setContentsMargins(8, 4, 8, 4);
    inside->setSpacing(8);

    // Shared by the arrow buttons and by the spacer after the amount, so both sides of the amount
    // are the same width.
    constexpr int kArrowWidth = 36;
    const auto arrow = [this](const QString &name, const QString &icon, double delta) {
        auto *button = new QToolButton;
        button->setObjectName(name);
        button->setCursor(Qt::PointingHandCursor);
        button->setFocusPolicy(Qt::NoFocus);
        // Two 23-high buttons and the 2 gap between them make 48, which with the 4 + 4 inner
        // margins gives 56 inside the 60-high entry row.
        button->setFixedSize(kArrowWidth, 23);
        button->setIcon(Icons::icon(icon, Theme::accent));
        button->setIconSize(QSize(22, 22));
        button->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: none;"
                                             " border-radius: 6px; }"
                                             "QToolButton:hover { background: %2; }")
                                  .arg(Theme::accentSoft.name(), Theme::accentLight.name()));
        // The delta is captured by value, so each arrow keeps its own sign: up adds kStep and down
        // subtracts it.
        connect(button, &QToolButton::clicked, this, [this, delta] { adjustAmount(delta); });
        return button;
    };
    auto *arrows = new QVBoxLayout;
    arrows->setSpacing(2);
    arrows->addWidget(
        arrow(QStringLiteral("amountUp"), QStringLiteral("keyboard_arrow_up"), kStep));
    arrows->addWidget(
        arrow(QStringLiteral("amountDown"), QStringLiteral("keyboard_arrow_down"), -kStep));
    inside->addLayout(arrows);

    m_entryLabel = new AmountLabel(m_zoom.font(30, QFont::Black), Theme::textDark, Qt::AlignCenter);
    m_entryLabel->setObjectName(QStringLiteral("paymentEntry"));
    inside->addWidget(m_entryLabel, 1);
    // As wide as the arrows, so that the amount sits in the middle of the box.
    inside->addSpacing(kArrowWidth);
    layout->addWidget(box, 3);

    // The button's text and the key it sends are the same PaymentEntry::kClearKey string, so
    // PaymentEntry handles it as one more keypad key.
    auto *clear = new QPushButton(PaymentEntry::kClearKey);
    clear->setObjectName(QStringLiteral("clearEntry"));
    clear->setCursor(Qt::PointingHandCursor);
    clear->setFocusPolicy(Qt::NoFocus);
    clear->setFont(m_zoom.font(24, QFont::Bold));
    // An ignored width lets the 3 : 1 stretch against the entry box set its width whatever its
    // text measures.
    clear->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    clear->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: %2;"
                       " border: none; border-radius: 12px; }"
                       "QPushButton:hover { background: %3; }")
            .arg(Theme::onFill.name(), Theme::danger.name(), Theme::danger.darker(110).name()));
    connect(clear, &QPushButton::clicked, this, [this] { onKeypadTap(PaymentEntry::kClearKey); });
    layout->addWidget(clear, 1);
    return row;
}

QWidget *PaymentModal::buildDeferredTop()
{
    auto *top = new QWidget;
    auto *column = Widgets::column(top, 0);

    AmountLabel *amount = addAmountBox(
        column, QStringLiteral("deferredBox"), Theme::deferredPanel, Theme::deferredPanelBorder,
        Widgets::label(kDeferredCaption, m_zoom.font(16, QFont::Bold), Theme::deferredText),
        m_zoom.font(22, QFont::Black), Theme::textDark, QStringLiteral("deferredTotal"));
    // Like the cash total, the amount due is written once from the fixed total.
    amount->setText(kDue + amountText(m_entry.total()));
    column->addSpacing(14);

    column->addWidget(
        Widgets::label(kCustomerCaption, m_zoom.font(13, QFont::Bold), Theme::textGrey));
    column->addSpacing(6);
    m_customerField = new QLineEdit;
    m_customerField->setObjectName(QStringLiteral("customerField"));
    m_customerField->setPlaceholderText(kCustomerCaption);
    PosWidgets::styleField(m_customerField, m_zoom);
    m_customerField->addAction(Icons::icon(QStringLiteral("person"), Theme::textGrey),
                               QLineEdit::LeadingPosition);
    // Every edit reruns the search, including the setText() in selectCustomer() and the clear() in
    // clearCustomer().
    connect(m_customerField, &QLineEdit::textChanged, this,
            [this](const QString &text) { searchCustomer(text); });
    column->addWidget(m_customerField);
    column->addSpacing(10);

    // The model is parented to the dialog; its rows mirror m_matches, so a clicked row number
    // indexes m_matches directly.
    m_matchModel = new CustomerMatchModel(this);
    m_matchList = new QListView;
    m_matchList->setObjectName(QStringLiteral("customerMatches"));
    m_matchList->setModel(m_matchModel);
    m_matchList->setItemDelegate(new CustomerMatchDelegate(m_zoom, m_matchList));
    m_matchList->setUniformItemSizes(true);
    m_matchList->setSelectionMode(QAbstractItemView::NoSelection);
    m_matchList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_matchList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_matchList->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The name field keeps the focus while the cashier picks a row.
    m_matchList->setFocusPolicy(Qt::NoFocus);
    m_matchList->setMouseTracking(true);
    m_matchList->viewport()->setAttribute(Qt::WA_Hover);
    m_matchList->viewport()->setCursor(Qt::PointingHandCursor);
    // The scroll bar keeps clear of the rounded corners.
    m_matchList->setStyleSheet(QStringLiteral("QListView { background: %1;"
                                              " border: 1px solid %2; border-radius: 12px;"
                                              " padding: 4px 0; }"
                                              "QListView QScrollBar:vertical { margin: 8px 3px; }")
                                   .arg(Theme::cardBackground.name(), Theme::border.name()));
    // The clicked row goes to selectCustomer(), which drops rows outside the current matches.
    connect(m_matchList, &QListView::clicked, this,
            [this](const QModelIndex &index) { selectCustomer(index.row()); });
    column->addWidget(m_matchList, 1);

    auto *selected =
        tintedBox(QStringLiteral("selectedCustomerRow"), Theme::accentSoft, Theme::accentLight);
    // Kept so render() can show this row only while a customer is selected.
    m_selectedRow = selected;
    auto *selectedLine = new QHBoxLayout(selected);
    selectedLine->setContentsMargins(14, 10, 14, 10);
    selectedLine->setSpacing(10);
    selectedLine->addWidget(Widgets::symbol(QStringLiteral("person"), Theme::accent, m_zoom(22)));
    m_selectedLabel = new ElidedLabel;
    m_selectedLabel->setObjectName(QStringLiteral("selectedCustomer"));
    m_selectedLabel->setFont(m_zoom.font(15, QFont::Bold));
    m_selectedLabel->setColor(Theme::accent);
    m_selectedLabel->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    selectedLine->addWidget(m_selectedLabel, 1);
    auto *clearLink = new QPushButton(kClearSelection);
    clearLink->setObjectName(QStringLiteral("clearCustomer"));
    clearLink->setCursor(Qt::PointingHandCursor);
    clearLink->setFocusPolicy(Qt::NoFocus);
    clearLink->setFont(m_zoom.font(14, QFont::Bold));
    clearLink->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent;"
                                            " border: none; text-decoration: underline;"
                                            " padding: 2px 4px; }")
                                 .arg(Theme::danger.name()));
    connect(clearLink, &QPushButton::clicked, this, [this] { clearCustomer(); });
    selectedLine->addWidget(clearLink);
    column->addWidget(selected);

    // Takes the free height while no list is shown.
    m_listRoom = new QWidget;
    column->addWidget(m_listRoom, 1);
    return top;
}

QWidget *PaymentModal::buildKeypad()
{
    auto *keypad = new QFrame;
    keypad->setObjectName(QStringLiteral("paymentKeypad"));
    keypad->setStyleSheet(QStringLiteral("#paymentKeypad { background: %1; border: 1px solid %2;"
                                         " border-radius: 16px; }")
                              .arg(Theme::panelBackground.name(), Theme::divider.name()));
    auto *grid = new QGridLayout(keypad);
    grid->setContentsMargins(16, 16, 16, 16);
    grid->setSpacing(kKeyGap);
    // Digits are listed as on a calculator, top row first; index i lands in grid row i / 3, column
    // i % 3, so "4" at i = 3 goes to row 1, column 0.
    const QStringList digits{QStringLiteral("7"), QStringLiteral("8"), QStringLiteral("9"),
                             QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6"),
                             QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")};
    for (qsizetype i = 0; i < digits.size(); ++i) {
        grid->addWidget(buildKeypadBtn(digits[i]), int(i / 3), int(i % 3));
    }
    // The bottom row holds the tinted "000" key, the zero, and the backspace key at the end side.
    grid->addWidget(buildKeypadBtn(QStringLiteral("000"), Theme::accentLight, false, Theme::accent),
                    3, 0);
    grid->addWidget(buildKeypadBtn(QStringLiteral("0")), 3, 1);
    // Backspace is an icon key, so its label serves both as the icon name and as the key string
    // sent to onKeypadTap().
    grid->addWidget(
        buildKeypadBtn(PaymentEntry::kBackspaceKey, Theme::dangerSoft, true, Theme::danger), 3, 2);
    return keypad;
}

QPushButton *PaymentModal::buildKeypadBtn(const QString &label, const QColor &color, bool isIcon,
                                          const QColor &textColor)
{
    auto *key = new QPushButton;
    key->setObjectName(QStringLiteral("keypadKey"));
    // The key string is also kept as a widget property, so it can be read back from the button
    // itself.
    key->setProperty("key", label);
    key->setCursor(Qt::PointingHandCursor);
    key->setFocusPolicy(Qt::NoFocus);
    key->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    if (isIcon) {
        key->setIcon(Icons::icon(label, textColor));
        key->setIconSize(QSize(30, 30));
    } else {
        key->setText(label);
        key->setFont(m_zoom.font(26, QFont::Bold));
    }
    // A key on the card background gets the theme border; any other ground gets a slightly darker
    // shade of itself, and hover and press darken it further.
    const QColor border = color == Theme::cardBackground ? Theme::border : color.darker(106);
    key->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2;"
                                      " border: 1px solid %3; border-radius: 14px; }"
                                      "QPushButton:hover { background: %4; }"
                                      "QPushButton:pressed { background: %5; }")
                           .arg(textColor.name(), color.name(), border.name(),
                                color.darker(103).name(), color.darker(110).name()));
    // The label is captured by value, so each key sends its own string, such as "7", "000" or
    // PaymentEntry::kBackspaceKey.
    connect(key, &QPushButton::clicked, this, [this, label] { onKeypadTap(label); });
    return key;
}

QWidget *PaymentModal::buildButtons()
{
    auto *buttons = new QWidget;
    auto *column = Widgets::column(buttons, kButtonGap);

    // The keys press the buttons shown in the mode at hand, so each mode answers to its own caps.
    // Enter presses nothing: a barcode scanned by mistake ends with it.
    m_payCash = actionButton(QStringLiteral("payCash"), kPayCash, Theme::accent, Theme::onFill,
                             m_zoom, Qt::Key_F12);
    connect(m_payCash, &QPushButton::clicked, this, [this] { payCash(); });
    auto *card = actionButton(QStringLiteral("payCard"), kPayCard, Theme::cardPayment,
                              Theme::onFill, m_zoom, Qt::Key_F11);
    connect(card, &QPushButton::clicked, this, [this] { payCard(); });
    auto *deferred = actionButton(QStringLiteral("payDeferred"), kPayDeferred, Theme::deferred,
                                  Theme::onFill, m_zoom, Qt::Key_F10);
    connect(deferred, &QPushButton::clicked, this, [this] { setMode(Mode::Deferred); });
    m_cashButtons = {m_payCash, card, deferred};

    // Saving a debt has no key cap and is pressed only by a tap.
    auto *save =
        actionButton(QStringLiteral("saveDebt"), kSaveDebt, Theme::deferred, Theme::onFill, m_zoom);
    connect(save, &QPushButton::clicked, this, [this] { saveDebt(); });
    // The key that came here goes back.
    auto *back = actionButton(QStringLiteral("backToCash"), kBackToCash, Theme::neutralButton,
                              Theme::textDark, m_zoom, Qt::Key_F10);
    connect(back, &QPushButton::clicked, this, [this] { setMode(Mode::Cash); });
    m_deferredButtons = {save, back};

    // Cancel stays visible in both modes and answers to Escape.
    auto *cancel = actionButton(QStringLiteral("payCancel"), kCancel, Theme::danger, Theme::onFill,
                                m_zoom, Qt::Key_Escape);
    // Cancel closes the overlay without calling the completion, so show() returns an empty result.
    connect(cancel, &QPushButton::clicked, this, [this] { OverlayDialog::finish(this); });

    // Every mode button goes into the one column; render() hides the set of the mode not in use,
    // and cancel is added last so it stays at the bottom.
    for (QPushButton *button : m_cashButtons + m_deferredButtons) {
        column->addWidget(button);
    }
    column->addWidget(cancel);
    return buttons;
}

void PaymentModal::onKeypadTap(const QString &key)
{
    // PaymentEntry interprets the key string, whether a digit, "000", clear or backspace, and
    // render() then shows the new amount, the change and whether cash is allowed.
    m_entry.tapKey(key);
    render();
}

void PaymentModal::adjustAmount(double delta)
{
    m_entry.adjust(delta);
    render();
}

void PaymentModal::searchCustomer(const QString &text)
{
    // Each search starts again from the full customer list, and the model gets the same list so
    // its row numbers stay those of m_matches.
    m_matches = matchingCustomers(m_customers, text);
    m_matchModel->setMatches(m_matches);
    render();
}

void PaymentModal::selectCustomer(int matchRow)
{
    // A row number outside the current matches is ignored and leaves the selection as it is.
    if (matchRow < 0 || matchRow >= m_matches.size()) {
        return;
    }
    // Once set, m_selected stays until clearCustomer(); saveDebt() then uses it in place of the
    // typed name.
    m_selected = m_matches[matchRow];
    // Setting the text searches again; the matches are emptied after it.
    m_customerField->setText(textOrEmpty(m_selected->value(QLatin1String("name"))));
    // render() would hide the list anyway while a customer is selected; emptying the matches also
    // empties the model.
    m_matches.clear();
    m_matchModel->setMatches(m_matches);
    render();
}

void PaymentModal::clearCustomer()
{
    // The selection is reset before the field is cleared, so the search its textChanged starts
    // renders with no customer selected.
    m_selected.reset();
    m_customerField->clear();
    render();
}

void PaymentModal::setMode(Mode mode)
{
    // The mode is stored and rendered before the focus moves, because only the widgets render()
    // shows may take the focus.
    m_mode = mode;
    render();
    // Only a shown field may hold the focus: in cash mode the dialog takes the typed keys.
    if (mode == Mode::Deferred) {
        m_customerField->setFocus();
    } else {
        setFocus();
    }
}

void PaymentModal::payCash()
{
    // render() enables the cash button by the same test; it is checked again here so that a
    // payment goes through only when PaymentEntry allows it.
    if (m_entry.allowsCash()) {
        complete(OrderVocabulary::kCash, m_entry.paid(), std::nullopt);
    }
}

void PaymentModal::payCard()
{
    // A card payment always reports the full total as paid; the typed amount is not read.
    complete(OrderVocabulary::kCard, m_entry.total(), std::nullopt);
}

void PaymentModal::saveDebt()
{
    // A name of only spaces trims to empty and saves nothing, so the dialog stays open.
    const QString name = m_customerField->text().trimmed();
    if (name.isEmpty()) {
        return;
    }
    // A debt reports 0 paid, with the selected customer or, when none is selected, a new customer
    // record built from the typed name.
    complete(OrderVocabulary::kDeferred, 0, m_selected ? *m_selected : newCustomer(name));
}

void PaymentModal::complete(const QString &method, double amountPaid,
                            const std::optional<QJsonObject> &customer)
{
    // With no callback set, a completed payment is dropped and the dialog stays as it is.
    if (m_onComplete) {
        m_onComplete(method, amountPaid, customer);
    }
}

void PaymentModal::render()
{
    const bool cash = m_mode == Mode::Cash;
    const bool typed = !m_entry.text().isEmpty();
    // With nothing typed, the whole-number digits of the total are shown in grey in place of an
    // amount.
    m_entryLabel->setText(typed ? m_entry.text() : wholeDigits(m_entry.total()));
    // The total shown before anything is typed is only a suggestion.
    m_entryLabel->setColor(typed ? Theme::textDark : Theme::textGrey);
    const double change = m_entry.change();
    // A negative change, when less than the total has been entered, is shown as 0 in grey instead
    // of a negative figure.
    m_changeLabel->setText(amountText(change >= 0 ? change : 0));
    m_changeLabel->setColor(change >= 0 ? Theme::success : Theme::textGrey);
    m_payCash->setEnabled(m_entry.allowsCash());

    m_cashTop->setVisible(cash);
    m_keypad->setVisible(cash);
    for (QPushButton *button : std::as_const(m_cashButtons)) {
        button->setVisible(cash);
    }
    m_deferredTop->setVisible(!cash);
    for (QPushButton *button : std::as_const(m_deferredButtons)) {
        button->setVisible(!cash);
    }
    // The match list shows only while there are matches and no customer is selected; m_listRoom
    // takes its place otherwise, so the selected row stays in the same spot.
    const bool listShown = !m_matches.isEmpty() && !m_selected;
    m_matchList->setVisible(listShown);
    m_listRoom->setVisible(!listShown);
    m_selectedRow->setVisible(m_selected.has_value());
    if (m_selected) {
        m_selectedLabel->setText(kSelected + textOrEmpty(m_selected->value(QLatin1String("name"))));
    }
}

bool PaymentModal::event(QEvent *event)
{
    // KeyCaps gets the first look at every event; an event it claims goes no further.
    if (KeyCaps::claimShortcut(this, event)) {
        return true;
    }
    return QFrame::event(event);
}

void PaymentModal::keyPressEvent(QKeyEvent *event)
{
    if (m_mode == Mode::Cash) {
        const int key = KeyCaps::keyOf(event);
        // Key codes 0 to 9 are consecutive, so subtracting Qt::Key_0 gives the digit: Qt::Key_7
        // becomes "7", sent as if its keypad key were tapped.
        if (key >= Qt::Key_0 && key <= Qt::Key_9) {
            onKeypadTap(QString::number(key - Qt::Key_0));
            return;
        }
        if (key == Qt::Key_Backspace) {
            onKeypadTap(PaymentEntry::kBackspaceKey);
            return;
        }
        // Enter does not pay: a barcode scanned by mistake ends with Enter and would take a
        // cash payment of its digits.
    }
    // Any other key, and every key in deferred mode, is offered to KeyCaps, which presses the
    // button whose cap it matches; a key it does not take goes to the base class.
    if (KeyCaps::press(this, event)) {
        return;
    }
    QFrame::keyPressEvent(event);
}

namespace {
// The dialog for show(): its first completion is kept in `payment` and closes it.
PaymentModal *shownModal(double total, QList<QJsonObject> customers, const Zoom &zoom,
                         const std::shared_ptr<std::optional<Payment>> &payment)
{
    // The callback is built before the dialog exists, so it reaches the dialog through this shared
    // pointer, filled in once the dialog is made; the QPointer turns null if the dialog is
    // destroyed.
    auto modal = std::make_shared<QPointer<PaymentModal>>();
    auto *panel = new PaymentModal(
        total, std::move(customers),
        [payment, modal](const QString &method, double amountPaid,
                         const std::optional<QJsonObject> &customer) {
            // Only the first completion is kept; any later one, such as a second tap before the
            // overlay closes, returns at once.
            if (*payment) {
                return;
            }
            *payment = Payment{.method = method, .amountPaid = amountPaid, .customer = customer};
            if (*modal) {
                // The payment is stored before the overlay is finished, so it is in place when the
                // awaiting show() resumes.
                OverlayDialog::finish(*modal, true);
            }
        },
        zoom);
    *modal = panel;
    return panel;
}
} // namespace

QCoro::Task<std::optional<Payment>> PaymentModal::show(QWidget *anchor, double total,
                                                       QList<QJsonObject> customers, Zoom zoom)
{
    // Without an anchor no dialog is built, and the result is empty.
    if (!anchor) {
        co_return std::nullopt;
    }
    // The result lives in shared storage owned by both the callback and this coroutine, so it
    // outlasts the dialog.
    auto payment = std::make_shared<std::optional<Payment>>();
    PaymentModal *panel = shownModal(total, std::move(customers), zoom, payment);
    // The overlay opens with Dismiss::Never, so the dialog is closed by its own finish calls: a
    // completed payment or cancel.
    auto opening = OverlayDialog::open(anchor, panel, OverlayDialog::Dismiss::Never);
    co_await std::move(opening);
    // Holds the first completion, or stays empty when the dialog was cancelled.
    co_return *payment;
}
