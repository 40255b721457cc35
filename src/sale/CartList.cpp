/*
 * Shows the lines of the current cart as rows under a fixed header, or a hint page when the cart
 * is empty. A QStackedLayout switches between the two: page 0 is the hint, page 1 the card.
 * render() compares the state's cart and base URL with what it last drew. When either changed, it
 * rebuilds every row. Each row's plus, minus and delete buttons call the state with that row's
 * index. Header and rows use the same stretch shares and minimum widths (cell and headingWidth),
 * so their columns line up. Until render is first called, the hint page shows, because it was
 * added first.
 */
#include "sale/CartList.h"

#include "core/Money.h"
#include "core/Values.h"
#include "sale/PosScreenState.h"
#include "ui/ElidedLabel.h"
#include "ui/Icons.h"
#include "ui/NetworkImage.h"
#include "ui/Theme.h"
#include "ui/Widgets.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {
const QString kEmptyHint = QStringLiteral("قم بقراءة الباركود أو ابحث عن المنتج لإضافته");
const QString kNameHeading = QStringLiteral("اسم المادة");
const QString kPriceHeading = QStringLiteral("السعر");
const QString kQtyHeading = QStringLiteral("الكمية");
const QString kTotalHeading = QStringLiteral("المجموع");

// A fixed 34 pixels, not zoomed. It is used both as the header's trailing spacing and as the width
// of each row's delete holder.
constexpr int kDeleteColumn = 34;

// Shares of the width, right to left: picture (fixed), name, unit price, quantity, line total,
// delete (fixed). The header and every row use the same columns so they line up.
enum Share { NameShare = 3, PriceShare = 1, QtyShare = 2, TotalShare = 1 };

// A cell that takes exactly its share of the row, whatever its content would like, but never
// less than its heading needs; header and rows get the same floor, so the columns line up.
template <typename W> W *cell(W *widget, int minimumWidth)
{
    // An Ignored width makes the layout disregard the content's size hint, so only the stretch
    // shares divide the row. For example, the name column gets 3 of the 7 shares left after the
    // picture, the delete column and the spacing.
    widget->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    widget->setMinimumWidth(minimumWidth);
    return widget;
}

QFont headingFont(const Zoom &zoom)
{
    return zoom.font(12, QFont::Bold);
}

// Measured in the header's own font, with 2 pixels of slack, so a row's floor equals its heading's
// floor.
int headingWidth(const Zoom &zoom, const QString &heading)
{
    return QFontMetrics(headingFont(zoom)).horizontalAdvance(heading) + 2;
}

// Truncates toward zero: 12.9 shows "12" and -3.7 shows "-3". NaN and infinity show "0".
QString wholeText(double value)
{
    if (!std::isfinite(value)) {
        value = 0;
    }
    return QString::number(static_cast<qint64>(std::trunc(value)));
}

// The icon is three fifths of the button: 30 gives 18. On hover, a transparent ground switches to
// dangerSoft, and any other ground darkens slightly.
QToolButton *squareButton(const QString &icon, const QColor &color, const QColor &ground, int size)
{
    auto *button = new QToolButton;
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(size, size);
    button->setIcon(Icons::icon(icon, color));
    button->setIconSize(QSize(size * 3 / 5, size * 3 / 5));
    // name() would drop the alpha of a transparent ground.
    button->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: none;"
                                         " border-radius: 8px; }"
                                         "QToolButton:hover { background: %2; }")
                              .arg(ground.name(QColor::HexArgb), ground.alpha() == 0
                                                                     ? Theme::dangerSoft.name()
                                                                     : ground.darker(106).name()));
    return button;
}
} // namespace

CartList::CartList(PosScreenState *state, Zoom zoom, QWidget *parent)
    : QWidget(parent), m_state(state), m_zoom(zoom), m_pages(new QStackedLayout(this)),
      m_rows(new QWidget), m_rowsLayout(Widgets::column(m_rows, 0))
{
    setObjectName(QStringLiteral("cartList"));
    // The hint must be page 0 and the card page 1, to match the index render sets.
    m_pages->addWidget(buildEmpty());

    auto *card = Widgets::card();
    card->setObjectName(QStringLiteral("cartCard"));
    auto *column = Widgets::column(card, 0);
    column->addWidget(buildHeader());
    // This trailing stretch keeps rows at the top. It is the one item render never removes,
    // because its loop stops at a count of 1.
    m_rowsLayout->addStretch();
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("cartScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(m_rows);
    // Both the rows widget and the viewport are left unfilled, so the card's background shows
    // through.
    m_rows->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(scroll, 1);
    m_pages->addWidget(card);
}

QWidget *CartList::buildEmpty()
{
    auto *empty = new QWidget;
    empty->setObjectName(QStringLiteral("cartEmpty"));
    auto *column = new QVBoxLayout(empty);
    column->addStretch();
    column->addWidget(
        Widgets::symbol(QStringLiteral("shopping_cart"), Theme::emptySymbol, m_zoom(64)), 0,
        Qt::AlignHCenter);
    column->addSpacing(m_zoom(12));
    auto *hint = new QLabel(kEmptyHint);
    hint->setObjectName(QStringLiteral("cartEmptyText"));
    hint->setFont(m_zoom.font(16));
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    Widgets::setTextColor(hint, Theme::textGrey);
    column->addWidget(hint);
    column->addStretch();
    return empty;
}

QWidget *CartList::buildHeader()
{
    auto *header = new QWidget;
    header->setObjectName(QStringLiteral("cartHeader"));
    header->setAttribute(Qt::WA_StyledBackground);
    header->setStyleSheet(QStringLiteral("#cartHeader { background: %1;"
                                         " border-bottom: 1px solid %2;"
                                         " border-top-left-radius: 16px;"
                                         " border-top-right-radius: 16px; }")
                              .arg(Theme::insetBackground.name(), Theme::divider.name()));
    auto *row = new QHBoxLayout(header);
    // The same 8-pixel sides and 4-pixel spacing as buildRow, so header cells and row cells start
    // at the same x.
    row->setContentsMargins(8, m_zoom(10), 8, m_zoom(10));
    row->setSpacing(4);
    const auto heading = [&](const QString &text, Qt::Alignment alignment) {
        auto *label = cell(new QLabel(text), headingWidth(m_zoom, text));
        label->setFont(headingFont(m_zoom));
        label->setAlignment(alignment | Qt::AlignVCenter);
        Widgets::setTextColor(label, Theme::textGrey);
        return label;
    };
    // Stands in for the row's picture column, which is a fixed zoom(48) wide.
    row->addSpacing(m_zoom(48));
    row->addWidget(heading(kNameHeading, Qt::AlignLeading), NameShare);
    row->addWidget(heading(kPriceHeading, Qt::AlignLeading), PriceShare);
    row->addWidget(heading(kQtyHeading, Qt::AlignHCenter), QtyShare);
    row->addWidget(heading(kTotalHeading, Qt::AlignLeading), TotalShare);
    row->addSpacing(kDeleteColumn);
    return header;
}

QWidget *CartList::buildRow(const QJsonObject &line, qsizetype index)
{
    auto *rowWidget = new QWidget;
    rowWidget->setObjectName(QStringLiteral("cartRow"));
    rowWidget->setAttribute(Qt::WA_StyledBackground);
    rowWidget->setStyleSheet(
        QStringLiteral("#cartRow { border-bottom: 1px solid %1; }").arg(Theme::rowDivider.name()));
    auto *row = new QHBoxLayout(rowWidget);
    row->setContentsMargins(8, m_zoom(8), 8, m_zoom(8));
    row->setSpacing(4);

    auto *picture = new NetworkImage(NetworkImage::Fit::Cover);
    picture->setObjectName(QStringLiteral("linePicture"));
    picture->setFixedSize(m_zoom(48), m_zoom(48));
    // The image address comes from the state and can depend on its base URL. That is why render
    // also redraws when the base URL changes.
    picture->setUrl(m_state->getImageUrl(line));
    row->addWidget(picture);

    auto *name = cell(new ElidedLabel, headingWidth(m_zoom, kNameHeading));
    name->setObjectName(QStringLiteral("lineName"));
    name->setFont(m_zoom.font(14, QFont::Bold));
    name->setMaximumLines(2);
    name->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    name->setColor(Theme::textDark);
    name->setText(displayLabel(line, QString()));
    row->addWidget(name, NameShare);

    // The price and the line total are truncated separately. A unit price of 2.5 × quantity 3
    // shows "2" and "7", not "7.5".
    const double unitPrice = Cart::unitPriceOf(line);
    auto *price = cell(new QLabel(wholeText(unitPrice)), headingWidth(m_zoom, kPriceHeading));
    price->setObjectName(QStringLiteral("linePrice"));
    price->setFont(m_zoom.font(14));
    row->addWidget(price, PriceShare);

    auto *quantity = cell(new QWidget, headingWidth(m_zoom, kQtyHeading));
    auto *quantityRow = Widgets::row(quantity, 4);
    auto *minus =
        squareButton(QStringLiteral("remove"), Theme::danger, Theme::dangerSoft, m_zoom(30));
    minus->setObjectName(QStringLiteral("lineMinus"));
    auto *plus =
        squareButton(QStringLiteral("add"), Theme::success, Theme::successSoft, m_zoom(30));
    plus->setObjectName(QStringLiteral("linePlus"));
    const QJsonValue storedQty = line.value(QLatin1String("qty"));
    // The label shows the stored "qty" text as it is, or "1" when the field is missing. The total
    // uses Cart::quantityOf instead.
    auto *qty = new QLabel(storedQty.isUndefined() ? QStringLiteral("1") : textOrEmpty(storedQty));
    qty->setObjectName(QStringLiteral("lineQty"));
    qty->setFixedWidth(m_zoom(34));
    qty->setAlignment(Qt::AlignCenter);
    qty->setFont(m_zoom.font(15, QFont::Bold));
    // The group shrinks with its column: buttons first keep their size, the rest gives way.
    qty->setMinimumWidth(0);
    quantityRow->addStretch();
    quantityRow->addWidget(minus);
    quantityRow->addWidget(qty);
    quantityRow->addWidget(plus);
    quantityRow->addStretch();
    // The index is fixed when the row is built, so it is only right until the cart changes. render
    // rebuilds every row on any change for that reason. The state is the context object, so these
    // connections go when the state is destroyed.
    connect(plus, &QToolButton::clicked, m_state, [this, index] { m_state->updateQty(index, 1); });
    connect(minus, &QToolButton::clicked, m_state,
            [this, index] { m_state->updateQty(index, -1); });
    row->addWidget(quantity, QtyShare);

    auto *lineTotal = cell(new QLabel(wholeText(unitPrice * Cart::quantityOf(line))),
                           headingWidth(m_zoom, kTotalHeading));
    lineTotal->setObjectName(QStringLiteral("lineTotal"));
    lineTotal->setFont(m_zoom.font(14, QFont::Bold));
    Widgets::setTextColor(lineTotal, Theme::accent);
    row->addWidget(lineTotal, TotalShare);

    // A fixed 32 pixels fits inside the 34-pixel holder. The transparent ground makes the hover
    // use dangerSoft.
    auto *remove = squareButton(QStringLiteral("delete"), Theme::danger, Qt::transparent, 32);
    remove->setObjectName(QStringLiteral("lineDelete"));
    connect(remove, &QToolButton::clicked, m_state, [this, index] { m_state->removeLine(index); });
    auto *removeHolder = new QWidget;
    removeHolder->setFixedWidth(kDeleteColumn);
    auto *removeLayout = Widgets::row(removeHolder);
    removeLayout->addWidget(remove, 0, Qt::AlignCenter);
    row->addWidget(removeHolder);
    return rowWidget;
}

void CartList::render()
{
    const Cart::Lines &lines = m_state->cart();
    // m_drawn starts false, so the first render always draws, even for an empty cart. After that,
    // an equal cart under the same base URL changes nothing.
    if (m_drawn && lines == m_shown && m_state->baseUrl() == m_shownBase) {
        return;
    }
    m_drawn = true;
    m_shown = lines;
    m_shownBase = m_state->baseUrl();
    // Rows carry their positions for the quantity buttons, so they are made anew with the list.
    while (m_rowsLayout->count() > 1) {
        QLayoutItem *item = m_rowsLayout->takeAt(0);
        if (QWidget *old = item->widget()) {
            old->hide();
            old->deleteLater();
        }
        delete item;
    }
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QWidget *row = buildRow(lines.at(i), i);
        // Inserting at i keeps the rows in cart order and the stretch last.
        m_rowsLayout->insertWidget(int(i), row);
        row->show();
    }
    // An empty cart shows the hint page (0), anything else the card (1).
    m_pages->setCurrentIndex(lines.isEmpty() ? 0 : 1);
}
