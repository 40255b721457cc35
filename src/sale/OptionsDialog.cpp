/*
 * Shows a product's options in an overlay card so the cashier can pick options and a quantity
 * before adding the product to the cart. OptionsDialog::show skips the dialog when the product has
 * no options. Otherwise it starts runDialog detached; runDialog builds an OptionsPanel around a
 * shared OptionPicker and awaits it. Every tap or key changes the picker first and then calls
 * OptionsPanel::render, which copies the picker's state back into the rows, quantity, total and
 * add button. When the dialog finishes with kAddResult, runDialog adds the picker's product,
 * quantity and selection to the cart.
 */
#include "sale/OptionsDialog.h"

#include "core/Detached.h"
#include "core/Money.h"
#include "core/OptionPicker.h"
#include "sale/KeyCaps.h"
#include "sale/PosScreenState.h"
#include "sale/PosWidgets.h"
#include "sale/Zoom.h"
#include "ui/AppFrame.h"
#include "ui/ElidedLabel.h"
#include "ui/Icons.h"
#include "ui/NetworkImage.h"
#include "ui/NoticeArea.h"
#include "ui/OverlayDialog.h"
#include "ui/Theme.h"
#include "ui/Widgets.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

using namespace std::chrono_literals;

namespace {
const QString kHeading = QStringLiteral("الخيارات المتاحة:");
const QString kRequired = QStringLiteral("اختيار إجباري");
const QString kOptional = QStringLiteral("اختيار اختياري");
const QString kSingle = QStringLiteral("خيار واحد فقط");
const QString kMaximumPrefix = QStringLiteral("الحد الأقصى: ");
const QString kFree = QStringLiteral("مجاني");
// In place of the price of an option the cart would not count (it has no name).
const QString kNotCounted = QStringLiteral("غير متاح");
const QString kQuantity = QStringLiteral("الكمية: ");
const QString kTotal = QStringLiteral("الإجمالي");
const QString kAdd = QStringLiteral("إضافة إلى الفاتورة");
const QString kPickFirst = QStringLiteral("يرجى تحديد خيار للمتابعة");
// The result the add button finishes the dialog with; runDialog compares the awaited result
// against this exact value.
const QString kAddResult = QStringLiteral("add");

// Card width and greatest height in pixels, not scaled by the zoom; OptionsPanel's size hints use
// both.
constexpr int kWidth = 480;
constexpr int kMaxHeight = 600;
constexpr int kMargin = 20;
// How long the notice about the options limit stays on screen.
constexpr auto kLimitNoticeLength = 1000ms;

// A rounded, padded label in the given colours, used for the three facts under the title.
QLabel *badge(const QString &text, const QFont &font, const QColor &background,
              const QColor &foreground)
{
    auto *label = new QLabel(text);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 6px;"
                                        " padding: 2px 8px;")
                             .arg(foreground.name(), background.name()));
    return label;
}

// The radio circle (single choice) or check box (several) in front of an option's name.
class Marker : public QWidget
{
public:
    Marker(bool radio, int size) : m_radio(radio)
    {
        setFixedSize(size, size);
        // Taps go through to the OptionRow under it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    void setPicked(bool picked)
    {
        m_picked = picked;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The 1.5 inset keeps the 2-pixel pen inside the widget's rectangle, so the outline is not
        // clipped.
        const QRectF box = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
        const QColor color = m_picked ? Theme::accent : Theme::border;
        painter.setPen(QPen(color, 2));
        if (m_radio) {
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(box);
            if (m_picked) {
                // The inner dot is inset by a quarter of the width on each side, so it has half
                // the ring's diameter. For a marker 20 wide the box is 17, the inset 4.25 and the
                // dot 8.5.
                const qreal inset = box.width() * 0.25;
                painter.setPen(Qt::NoPen);
                painter.setBrush(Theme::accent);
                painter.drawEllipse(box.adjusted(inset, inset, -inset, -inset));
            }
            return;
        }
        painter.setBrush(m_picked ? QBrush(Theme::accent) : QBrush(Qt::NoBrush));
        painter.drawRoundedRect(box, 3, 3);
        if (m_picked) {
            QPainterPath tick;
            // Tick points are fractions of the box, so the check mark scales with the zoomed
            // marker size.
            tick.moveTo(box.left() + box.width() * 0.22, box.top() + box.height() * 0.52);
            tick.lineTo(box.left() + box.width() * 0.42, box.top() + box.height() * 0.72);
            tick.lineTo(box.left() + box.width() * 0.78, box.top() + box.height() * 0.30);
            painter.setPen(QPen(Theme::onFill, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(tick);
        }
    }

private:
    bool m_radio;
    bool m_picked = false;
};

// One option: a tap, or its digit key (`key`, 0 for none), picks or unpicks it. An option the
// cart would not count shows no price and takes no tap, so the dialog never shows a charge that
// the line leaves out.
class OptionRow : public QAbstractButton
{
public:
    OptionRow(const QJsonObject &option, bool radio, int key, const Zoom &z)
        : m_option(option), m_marker(new Marker(radio, z(20))), m_name(new ElidedLabel), m_zoom(z)
    {
        setObjectName(QStringLiteral("optionRow"));
        // Whether the row can be picked at all comes from OptionPicker::countsInCart and is fixed
        // for the row's life; everything below that depends on isEnabled() follows from it.
        setEnabled(OptionPicker::countsInCart(option));
        setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
        setFocusPolicy(Qt::TabFocus);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(12, 10, 12, 10);
        row->setSpacing(10);
        // A row that cannot be picked gets neither a binding nor a cap, but it still used up its
        // index: the next row keeps its own digit, so that digit does nothing.
        if (key != 0 && isEnabled()) {
            KeyCaps::bind(this, key);
            row->addWidget(KeyCaps::cap(KeyCaps::text(key), z), 0, Qt::AlignVCenter);
        }
        row->addWidget(m_marker, 0, Qt::AlignVCenter);
        m_name->setText(OptionPicker::nameOf(option));
        m_name->setMaximumLines(2);
        m_name->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
        m_name->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(m_name, 1);

        const double price = OptionPicker::priceOf(option);
        QLabel *priceLabel = nullptr;
        if (!isEnabled()) {
            priceLabel = Widgets::label(kNotCounted, z.font(12), Theme::textGrey);
        } else if (price > 0) {
            priceLabel = Widgets::label(QStringLiteral("+ ") + amountText(price),
                                        z.font(13, QFont::Bold), Theme::success);
        } else {
            priceLabel = Widgets::label(kFree, z.font(13), Theme::textGrey);
        }
        priceLabel->setObjectName(QStringLiteral("optionPrice"));
        priceLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(priceLabel, 0, Qt::AlignVCenter);
        // Sets the initial font and colour of the name, which the constructor leaves unset.
        setPicked(false);
    }

    const QJsonObject &option() const { return m_option; }
    bool isPicked() const { return m_picked; }

    void setPicked(bool picked)
    {
        m_picked = picked;
        m_marker->setPicked(picked);
        m_name->setFont(m_zoom.font(14, picked ? QFont::Bold : QFont::Normal));
        m_name->setColor(picked ? Theme::accent : isEnabled() ? Theme::textDark : Theme::textGrey);
        // Exposed as a property so style sheets and tests can read the picked state.
        setProperty("picked", picked);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        if (!isEnabled()) {
            // The screen's grey ground: a row that cannot be picked.
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(Theme::divider, 1));
            painter.setBrush(Theme::screenBackground);
            painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
            return;
        }
        PosWidgets::paintChoiceBox(painter, rect(), m_picked, Theme::divider, Theme::accentSoft,
                                   10);
    }

private:
    QJsonObject m_option;
    Marker *m_marker;
    ElidedLabel *m_name;
    Zoom m_zoom;
    bool m_picked = false;
};

// A scroll area that asks for the whole height of its content, so the dialog is only as tall as
// it needs and the list scrolls only when the dialog reaches its greatest height.
class FittingScroll : public QScrollArea
{
public:
    explicit FittingScroll(int contentWidth) : m_contentWidth(contentWidth) {}

    QSize sizeHint() const override
    {
        const QWidget *content = widget();
        if (!content) {
            return QScrollArea::sizeHint();
        }
        const int height = content->hasHeightForWidth() ? content->heightForWidth(m_contentWidth)
                                                        : content->sizeHint().height();
        // frameWidth() is zero here because the panel sets NoFrame, but the term keeps the hint
        // correct if a frame is added.
        return {m_contentWidth, height + 2 * frameWidth()};
    }

    // A small minimum lets the layout shrink the list below its content height once the panel is
    // capped at kMaxHeight.
    QSize minimumSizeHint() const override { return {m_contentWidth, 60}; }

protected:
    // A picked row grows with its bold name: the dialog asks for the new height.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // QScrollArea already filters events of its widget; hooking in here catches the content's
        // relayout, and updateGeometry makes the parent layout read sizeHint again.
        if (watched == widget() && event->type() == QEvent::LayoutRequest) {
            updateGeometry();
        }
        return QScrollArea::eventFilter(watched, event);
    }

private:
    int m_contentWidth;
};

class OptionsPanel : public QFrame
{
public:
    OptionsPanel(std::shared_ptr<OptionPicker> picker, const QString &imageUrl, const Zoom &z);

    // Never taller than the dialog's greatest height: the options list scrolls instead.
    // The width is fixed: the height is asked at that width (a long title wraps there rather
    // than widening the hint), and never beyond the greatest height.
    QSize sizeHint() const override
    {
        // QFrame::heightForWidth gives -1 when the layout has no height-for-width, in which case
        // the plain size hint height is used.
        const int height = QFrame::heightForWidth(kWidth);
        return {kWidth, qMin(height >= 0 ? height : QFrame::sizeHint().height(), kMaxHeight)};
    }
    int heightForWidth(int width) const override
    {
        return qMin(QFrame::heightForWidth(width), kMaxHeight);
    }

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QWidget *buildHeader(const QString &imageUrl);
    QWidget *buildFooter();
    void pick(OptionRow *row);
    void render();

    std::shared_ptr<OptionPicker> m_picker;
    Zoom m_zoom;
    QList<OptionRow *> m_rows;
    QScrollArea *m_scroll = nullptr;
    QLabel *m_quantity = nullptr;
    QLabel *m_total = nullptr;
    QPushButton *m_add = nullptr;
};

OptionsPanel::OptionsPanel(std::shared_ptr<OptionPicker> picker, const QString &imageUrl,
                           const Zoom &z)
    : m_picker(std::move(picker)), m_zoom(z)
{
    setObjectName(QStringLiteral("optionsDialog"));
    setProperty("surface", QStringLiteral("card"));
    setFixedWidth(kWidth);
    setMaximumHeight(kMaxHeight);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    column->setSpacing(0);
    column->addWidget(buildHeader(imageUrl));
    column->addSpacing(14);

    column->addWidget(Widgets::rule(Theme::divider));
    column->addSpacing(14);

    column->addWidget(Widgets::label(kHeading, m_zoom.font(14, QFont::Bold), Theme::textDark));
    column->addSpacing(10);

    // 480 − 2 × 20 = 440 pixels, the width FittingScroll measures the rows at.
    const int listWidth = kWidth - 2 * kMargin;
    auto *list = new QWidget;
    list->setObjectName(QStringLiteral("optionsList"));
    auto *rows = Widgets::column(list, 8);
    // A picker that allows only one option gets radio markers; any other maximum gets check boxes.
    const bool radio = m_picker->maxOptions() == 1;
    for (const QJsonObject &option : m_picker->options()) {
        // The digits 1 to 9 stand for the first nine rows.
        const int key = m_rows.size() < 9 ? Qt::Key_1 + int(m_rows.size()) : 0;
        auto *row = new OptionRow(option, radio, key, m_zoom);
        connect(row, &QAbstractButton::clicked, this, [this, row] { pick(row); });
        rows->addWidget(row);
        m_rows.append(row);
    }
    // Keeps the rows at the top when the list is taller than their content.
    rows->addStretch();

    auto *scroll = new FittingScroll(listWidth);
    m_scroll = scroll;
    scroll->setObjectName(QStringLiteral("optionsScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(list);
    // The rows sit on the dialog's white, not on a filled page.
    list->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(scroll, 1);
    column->addSpacing(14);

    column->addWidget(buildFooter());
    column->addSpacing(14);

    m_add = PosWidgets::filledButton(kAdd, Theme::accent, Theme::onFill, m_zoom, 16);
    m_add->setObjectName(QStringLiteral("optionsAddButton"));
    m_add->setMinimumHeight(48);
    connect(m_add, &QPushButton::clicked, this, [this] {
        // Checked again on click because the Return key clicks the button through KeyCaps, which
        // also refuses a disabled button; a click path that bypasses both still cannot add an
        // incomplete choice.
        if (m_picker->canAdd()) {
            OverlayDialog::finish(this, kAddResult);
        }
    });
    KeyCaps::attach(m_add, Qt::Key_Return, m_zoom);
    column->addWidget(m_add);

    // Fills the quantity, total and add button, which the builders leave empty, and marks any
    // options the picker already holds as picked.
    render();
}

QWidget *OptionsPanel::buildHeader(const QString &imageUrl)
{
    auto *header = new QWidget;
    auto *row = Widgets::row(header, 12);

    auto *picture = new NetworkImage(NetworkImage::Fit::Cover);
    picture->setObjectName(QStringLiteral("optionsImage"));
    picture->setFixedSize(m_zoom(50), m_zoom(50));
    picture->setUrl(imageUrl);
    row->addWidget(picture, 0, Qt::AlignTop);

    auto *details = new QVBoxLayout;
    details->setSpacing(6);
    auto *title = new ElidedLabel;
    title->setObjectName(QStringLiteral("optionsTitle"));
    title->setFont(m_zoom.font(16, QFont::Bold));
    title->setColor(Theme::textDark);
    title->setMaximumLines(2);
    title->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    title->setText(m_picker->label());
    details->addWidget(title);

    auto *price = Widgets::label(amountText(m_picker->basePrice()), m_zoom.font(14, QFont::Bold),
                                 Theme::accent);
    price->setObjectName(QStringLiteral("optionsBasePrice"));
    auto *required =
        m_picker->isRequired()
            ? badge(kRequired, m_zoom.font(11, QFont::Bold), Theme::dangerSoft, Theme::dangerText)
            : badge(kOptional, m_zoom.font(11, QFont::Bold), Theme::infoSoft, Theme::infoText);
    required->setObjectName(QStringLiteral("optionsRequiredBadge"));
    // A maximum of 1 shows the single-choice badge, any other value shows the prefix with the
    // number.
    const int max = m_picker->maxOptions();
    auto *limit = badge(max == 1 ? kSingle : kMaximumPrefix + QString::number(max),
                        m_zoom.font(11, QFont::Bold), Theme::neutralSoft, Theme::textGrey);
    limit->setObjectName(QStringLiteral("optionsLimitBadge"));

    auto *close = new QToolButton;
    close->setObjectName(QStringLiteral("optionsClose"));
    close->setCursor(Qt::PointingHandCursor);
    close->setAutoRaise(true);
    close->setIcon(Icons::icon(QStringLiteral("close"), Theme::textGrey));
    close->setIconSize(QSize(24, 24));
    close->setStyleSheet(QStringLiteral("QToolButton { border: none; }"));
    connect(close, &QToolButton::clicked, this, [this] { OverlayDialog::finish(this); });
    // Escape closes whether options are required or not, as × does; the button is too small
    // to carry its cap, which stands beside it.
    KeyCaps::bind(close, Qt::Key_Escape);
    QLabel *closeCap = KeyCaps::cap(KeyCaps::text(Qt::Key_Escape), m_zoom);

    // Price and badges share one row; when a large zoom or price makes them wider than the room
    // beside the picture, the badges move to a row of their own rather than being cut.
    constexpr int kFactsSpacing = 8;
    int needed = 2 * kFactsSpacing;
    for (QWidget *fact : std::initializer_list<QWidget *>{price, required, limit}) {
        // Polishing first makes each sizeHint reflect its style sheet padding and font before the
        // widths are summed.
        fact->ensurePolished();
        needed += fact->sizeHint().width();
    }
    close->ensurePolished();
    closeCap->ensurePolished();
    // The space beside the picture: card width minus margins, the 50-pixel picture, the close
    // button, its cap and the row's three gaps. With needed larger than that, the price stays
    // alone on the first line and the badges wrap to a second one.
    const int room = kWidth - 2 * kMargin - m_zoom(50) - close->sizeHint().width() -
                     closeCap->sizeHint().width() - 3 * row->spacing();
    auto *facts = new QHBoxLayout;
    facts->setSpacing(kFactsSpacing);
    facts->addWidget(price);
    if (needed > room) {
        // The stretch keeps the price at the start side when it is alone on its line.
        facts->addStretch();
        details->addLayout(facts);
        facts = new QHBoxLayout;
        facts->setSpacing(kFactsSpacing);
    }
    facts->addWidget(required);
    facts->addWidget(limit);
    facts->addStretch();
    details->addLayout(facts);
    row->addLayout(details, 1);
    auto *closing = new QHBoxLayout;
    closing->setSpacing(4);
    closing->addWidget(closeCap, 0, Qt::AlignVCenter);
    closing->addWidget(close, 0, Qt::AlignVCenter);
    row->addLayout(closing);
    // Keeps the close button and its cap at the top of the header even when the title takes two
    // lines.
    row->setAlignment(closing, Qt::AlignTop);
    return header;
}

QWidget *OptionsPanel::buildFooter()
{
    auto *footer = new QFrame;
    footer->setObjectName(QStringLiteral("optionsFooter"));
    footer->setStyleSheet(QStringLiteral("#optionsFooter { background: %1; border: 1px solid %2;"
                                         " border-radius: 12px; }")
                              .arg(Theme::insetBackground.name(), Theme::divider.name()));
    auto *row = new QHBoxLayout(footer);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(8);

    row->addWidget(Widgets::label(kQuantity, m_zoom.font(14, QFont::Bold), Theme::textDark));
    // Builds a round, zoom-sized button; the border radius of half the size makes it a circle.
    const auto stepButton = [this](const QString &name, const QString &icon, const QColor &color) {
        auto *button = new QToolButton;
        button->setObjectName(name);
        button->setCursor(Qt::PointingHandCursor);
        const int size = m_zoom(34);
        button->setFixedSize(size, size);
        button->setIcon(Icons::icon(icon, Theme::onFill));
        button->setIconSize(QSize(m_zoom(20), m_zoom(20)));
        button->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: none;"
                                             " border-radius: %2px; }")
                                  .arg(color.name())
                                  .arg(size / 2));
        return button;
    };
    // The round buttons are too small for a cap: each cap stands on the button's outer side.
    auto *minus = stepButton(QStringLiteral("qtyMinus"), QStringLiteral("remove"), Theme::danger);
    connect(minus, &QToolButton::clicked, this, [this] {
        m_picker->decrement();
        render();
    });
    KeyCaps::bind(minus, Qt::Key_Minus);
    // The minus cap comes before the minus button and the plus cap after the plus button, so each
    // cap sits on the side away from the quantity.
    row->addWidget(KeyCaps::cap(KeyCaps::text(Qt::Key_Minus), m_zoom), 0, Qt::AlignVCenter);
    row->addWidget(minus);

    m_quantity = Widgets::label(QString(), m_zoom.font(18, QFont::Bold), Theme::textDark);
    m_quantity->setObjectName(QStringLiteral("qtyValue"));
    m_quantity->setAlignment(Qt::AlignCenter);
    // A minimum width stops the row from shifting when the quantity gains a digit.
    m_quantity->setMinimumWidth(m_zoom(36));
    row->addWidget(m_quantity);

    auto *plus = stepButton(QStringLiteral("qtyPlus"), QStringLiteral("add"), Theme::success);
    connect(plus, &QToolButton::clicked, this, [this] {
        m_picker->increment();
        render();
    });
    KeyCaps::bind(plus, Qt::Key_Plus);
    row->addWidget(plus);
    row->addWidget(KeyCaps::cap(KeyCaps::text(Qt::Key_Plus), m_zoom), 0, Qt::AlignVCenter);
    row->addStretch();

    auto *sum = new QVBoxLayout;
    sum->setSpacing(2);
    auto *caption = Widgets::label(kTotal, m_zoom.font(12), Theme::textGrey);
    caption->setAlignment(Qt::AlignCenter);
    sum->addWidget(caption);
    m_total = Widgets::label(QString(), m_zoom.font(18, QFont::Bold), Theme::accent);
    m_total->setObjectName(QStringLiteral("optionsTotal"));
    m_total->setAlignment(Qt::AlignCenter);
    sum->addWidget(m_total);
    row->addLayout(sum);
    return footer;
}

bool OptionsPanel::event(QEvent *event)
{
    // Claims only keys that match an enabled, visible button inside this panel; every other event
    // goes to QFrame.
    if (KeyCaps::claimShortcut(this, event)) {
        return true;
    }
    return QFrame::event(event);
}

void OptionsPanel::keyPressEvent(QKeyEvent *event)
{
    if (QAbstractButton *button = KeyCaps::buttonFor(this, KeyCaps::keyOf(event))) {
        if (auto *row = dynamic_cast<OptionRow *>(button)) {
            // A row picked by its digit comes into view, as one picked by a tap is.
            m_scroll->ensureWidgetVisible(row);
        }
        // press repeats the lookup and clicks, except on auto-repeat, so a held digit does not
        // toggle a row on and off.
        KeyCaps::press(this, event);
        return;
    }
    // Keys with no bound button go to QFrame, which passes them on to the parent.
    QFrame::keyPressEvent(event);
}

void OptionsPanel::pick(OptionRow *row)
{
    // At the limit the toggle is refused, so only the notice is shown and no render is needed.
    // Without an AppFrame around the panel, the refused tap shows nothing.
    if (m_picker->toggle(row->option()) == OptionPicker::Pick::LimitReached) {
        if (AppFrame *frame = AppFrame::of(this)) {
            frame->notices()->show(
                Notice::bar(m_picker->limitNotice(), Theme::noticeBackground, kLimitNoticeLength));
        }
        return;
    }
    render();
}

void OptionsPanel::render()
{
    for (OptionRow *row : std::as_const(m_rows)) {
        const bool picked = m_picker->isPicked(row->option());
        // Only rows whose state changed are restyled, so only they change font and trigger a
        // relayout.
        if (picked != row->isPicked()) {
            row->setPicked(picked);
        }
    }
    m_quantity->setText(QString::number(m_picker->quantity()));
    m_total->setText(amountText(m_picker->total()));
    const bool canAdd = m_picker->canAdd();
    m_add->setEnabled(canAdd);
    // When adding is not allowed, the disabled button's text tells the cashier to pick an option
    // instead.
    m_add->setText(canAdd ? kAdd : kPickFirst);
}

// The pointers are QPointers because the coroutine outlives the call; state is checked again after
// the await, since it may be gone by the time the dialog closes. The shared picker stays alive in
// the coroutine while the panel uses it.
QCoro::Task<> runDialog(QPointer<QWidget> anchor, QPointer<PosScreenState> state,
                        std::shared_ptr<OptionPicker> picker)
{
    // state is known to be non-null here because OptionsDialog::show returns early on null and
    // this line runs before the first suspension.
    auto *panel =
        new OptionsPanel(picker, state->getImageUrl(picker->product()), Zoom{state->zoom()});
    const auto dismiss =
        picker->isRequired() ? OverlayDialog::Dismiss::Never : OverlayDialog::Dismiss::OnTapOutside;
    auto opening = PosWidgets::openDialog(anchor, state, panel, dismiss, 100);
    const QVariant result = co_await std::move(opening);
    // Any other result, including closing with ×, Escape or a tap outside, adds nothing.
    if (state && result == QVariant(kAddResult)) {
        state->addToCart(picker->product(), picker->quantity(), picker->selection());
        state->showSuccessPopup(picker->addedNotice());
    }
}
} // namespace

void OptionsDialog::show(QWidget *anchor, PosScreenState *state, QJsonObject product,
                         int defaultQty)
{
    if (!anchor || !state) {
        return;
    }
    auto picker = std::make_shared<OptionPicker>(std::move(product), defaultQty);
    // A product with no options is added straight away with the default quantity and the success
    // popup, without a dialog.
    if (picker->options().isEmpty()) {
        state->addToCart(picker->product(), defaultQty);
        state->showSuccessPopup(picker->addedNotice());
        return;
    }
    auto running = runDialog(anchor, state, std::move(picker));
    // The task runs on its own after show returns; the string is the prefix for the error message
    // startDetached uses.
    startDetached(std::move(running), QStringLiteral("خطأ في نافذة الخيارات: "));
}
