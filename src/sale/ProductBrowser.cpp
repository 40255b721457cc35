/*
 * Shows the product picker as a header, a horizontally scrolling bar of category chips and a list
 * view of product tiles, with an empty-message label stacked in its place when no rows match.
 * render compares the state's zoom, categories and selection with what it drew last and redoes
 * only what differs: zoom restyles everything, new categories rebuild the chips, a new selection
 * just re-marks them. Tile size is worked out from the grid's viewport width on every grid resize
 * and zoom change, then handed to ProductTileDelegate. The delegate paints each tile from the
 * model's roles and keeps per-size caches of scaled pictures and wrapped labels, which any
 * geometry change empties. Pictures arrive through ImageCache, whose signals repaint the visible
 * tiles.
 */
#include "sale/ProductBrowser.h"

#include "core/Values.h"
#include "net/ImageCache.h"
#include "sale/PosScreenState.h"
#include "sale/ProductGridModel.h"
#include "sale/TileGrid.h"
#include "sale/Zoom.h"
#include "ui/ElidedLabel.h"
#include "ui/Icons.h"
#include "ui/NetworkImage.h"
#include "ui/Theme.h"
#include "ui/Widgets.h"

#include <QCache>
#include <QEvent>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QScroller>
#include <QStackedLayout>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

namespace {
const QString kTitle = QStringLiteral("تصفح المنتجات");
const QString kEmpty = QStringLiteral("لا توجد منتجات مطابقة في هذه الفئة.");
const QString kOptionsBadge = QStringLiteral("خيارات");
const QString kClose = QStringLiteral("إغلاق");

constexpr int kTileSpacing = 12;
constexpr double kMaxTileWidth = 160;
constexpr double kMinTileWidth = 60;
// Tile height is width divided by this: a 136 wide tile is 160 high.
constexpr double kWidthPerHeight = 0.85;
constexpr double kChipHeight = 40;
constexpr double kLabelBoxHeight = 32;
constexpr int kLabelLines = 2;
// Small enough for two lines of the face to stand in the label box.
constexpr double kLabelFontSize = 11;
// Scaled pictures kept ready for painting, in KiB: several screens full of tiles.
constexpr int kPictureCacheKiB = 32 * 1024;
// Wrapped labels kept for painting; cleared whole when full (the visible tiles refill it at once).
constexpr qsizetype kLabelCacheEntries = 4096;

// The chip style sheet selects on the dynamic "selected" property, which Qt does not re-evaluate
// on its own; unpolish and polish force the new rule to apply.
void repolish(QWidget *widget)
{
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}
} // namespace

// Paints a product tile: a rounded white card with the picture on top, the price and options
// badges over it, and the label under it. Painting only reads what is ready: pictures come from
// the process's image cache (null while loading) and are scaled once per tile size.
class ProductTileDelegate : public QStyledItemDelegate
{
public:
    explicit ProductTileDelegate(QObject *parent) : QStyledItemDelegate(parent)
    {
        m_pictures.setMaxCost(kPictureCacheKiB);
    }

    // Does nothing when the zoom and tile size are unchanged. Otherwise the fonts are rebuilt, and
    // both caches are emptied because their entries depend on the size. sizeHintChanged with an
    // invalid index makes the view lay out every item again.
    void setGeometry(Zoom zoom, QSize tile)
    {
        if (zoom.factor == m_zoom.factor && tile == m_tile) {
            return;
        }
        m_zoom = zoom;
        m_tile = tile;
        m_badgeFont = zoom.font(12, QFont::Bold);
        m_labelFont = zoom.font(kLabelFontSize, QFont::Bold);
        m_lines.clear();
        m_pictures.clear();
        emit sizeHintChanged(QModelIndex());
    }

    QSize tile() const { return m_tile; }

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        // Every tile has the same size whatever the index, which lets the grid skip per-item
        // measuring.
        return m_tile;
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRect tile = option.rect;
        const qreal radius = m_zoom(12);
        QPainterPath card;
        // The half-pixel inset puts the 1 px outline on pixel centres, so it is drawn sharp.
        card.addRoundedRect(QRectF(tile).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
        painter->fillPath(card, Theme::cardBackground);

        const int labelHeight = m_zoom(kLabelBoxHeight);
        // The picture takes the whole tile above the label box; height is clamped at 0 for tiles
        // shorter than the box.
        const QRect picture(tile.left(), tile.top(), tile.width(),
                            std::max(0, tile.height() - labelHeight));
        painter->save();
        // Clipping to the card rounds the picture's top corners.
        painter->setClipPath(card);
        paintPicture(*painter, picture, index.data(ProductGridModel::ImageUrlRole).toString());
        painter->restore();

        // The outline is drawn after the picture so that the picture cannot cover it.
        painter->setPen(QPen(Theme::divider, 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(card);

        paintBadge(*painter, picture, Qt::BottomRightCorner,
                   index.data(ProductGridModel::PriceBadgeRole).toString(), Theme::accent);
        if (index.data(ProductGridModel::HasOptionsRole).toBool()) {
            paintBadge(*painter, picture, Qt::TopLeftCorner, kOptionsBadge, Theme::warning);
        }

        const int padding = m_zoom(6);
        // The label box starts at the first row below the picture and is inset by the padding on
        // both sides.
        const QRect box(tile.left() + padding, picture.bottom() + 1, tile.width() - 2 * padding,
                        labelHeight);
        paintLabel(*painter, box, index.data(Qt::DisplayRole).toString(), option.direction);
        painter->restore();
    }

private:
    void paintPicture(QPainter &painter, const QRect &area, const QString &url) const
    {
        if (area.isEmpty()) {
            return;
        }
        if (url.isEmpty()) {
            NetworkImage::paintPlaceholder(painter, area);
            return;
        }
        // While loading, and after a failed load, the area stays a plain light grey.
        painter.fillRect(area, Theme::pictureBackground);
        // Keyed by URL and size, so the same picture at two tile sizes gets two entries.
        const QString key = url % QLatin1Char('|') % QString::number(area.width()) %
                            QLatin1Char('x') % QString::number(area.height());
        // The pointer belongs to the cache and stays valid only until the next insert.
        if (const QPixmap *ready = m_pictures.object(key)) {
            painter.drawPixmap(area.topLeft(), *ready);
            return;
        }
        const QImage image = ImageCache::instance().image(url);
        // Null while loading or after a failure; the ImageCache signals connected in the
        // constructor repaint the tile later.
        if (image.isNull()) {
            return;
        }
        // Cropping and scaling a full-size photo is done once per tile size, not every frame.
        const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        auto *scaled = new QPixmap(area.size() * ratio);
        scaled->setDevicePixelRatio(ratio);
        scaled->fill(Qt::transparent);
        {
            QPainter scaling(scaled);
            scaling.setRenderHint(QPainter::SmoothPixmapTransform);
            NetworkImage::paintImage(scaling, QRect(QPoint(), area.size()), image,
                                     NetworkImage::Fit::Cover);
        }
        // Drawn before the insert, because QCache deletes an object at once when its cost exceeds
        // the maximum.
        painter.drawPixmap(area.topLeft(), *scaled);
        // Four bytes per device pixel, in KiB and at least 1: a 136 by 128 picture at ratio 1
        // costs 136 × 128 × 4 / 1024 = 68.
        const int cost = std::max(1, int(qint64(scaled->width()) * scaled->height() * 4 / 1024));
        // The cache takes ownership of the pixmap and deletes it on eviction.
        m_pictures.insert(key, scaled, cost);
    }

    void paintBadge(QPainter &painter, const QRect &picture, Qt::Corner corner, const QString &text,
                    const QColor &ground) const
    {
        const QFontMetrics metrics(m_badgeFont);
        const int margin = m_zoom(6);
        const int padding = m_zoom(8);
        const int maxWidth = picture.width() - 2 * margin;
        const QString shown = metrics.elidedText(text, Qt::ElideRight, maxWidth - 2 * padding);
        // The text is elided to leave padding on both sides, then the badge is capped at the
        // picture width less both margins.
        QRect badge(0, 0, std::min(maxWidth, metrics.horizontalAdvance(shown) + 2 * padding),
                    metrics.height() + m_zoom(4));
        // Physical corners: the price badge always sits bottom right and the options badge top
        // left, in either layout direction.
        if (corner == Qt::BottomRightCorner) {
            badge.moveBottomRight(picture.bottomRight() - QPoint(margin, margin));
        } else {
            badge.moveTopLeft(picture.topLeft() + QPoint(margin, margin));
        }
        QPainterPath shape;
        const qreal radius = m_zoom(8);
        shape.addRoundedRect(QRectF(badge), radius, radius);
        painter.fillPath(shape, ground);
        painter.setFont(m_badgeFont);
        painter.setPen(Theme::onFill);
        painter.drawText(badge, Qt::AlignCenter | Qt::TextDontClip, shown);
    }

    void paintLabel(QPainter &painter, const QRect &box, const QString &label,
                    Qt::LayoutDirection direction) const
    {
        // Keyed by the label text alone, since the font and box width only change through
        // setGeometry, which clears this cache.
        auto found = m_lines.constFind(label);
        if (found == m_lines.constEnd()) {
            // Cleared whole rather than evicting single entries; the next paint fills it again
            // with the visible labels.
            if (m_lines.size() >= kLabelCacheEntries) {
                m_lines.clear();
            }
            found = m_lines.insert(label, ElidedLabel::wrap(label.simplified(), m_labelFont,
                                                            box.width(), kLabelLines, direction));
        }
        const QStringList &lines = *found;
        if (lines.isEmpty()) {
            return;
        }
        // Two lines share the box even when the face's own line spacing is a little taller.
        const int step =
            std::min(QFontMetrics(m_labelFont).lineSpacing(), box.height() / kLabelLines);
        // Centres the lines vertically: one line of step 16 in a 32 px box starts 8 px down.
        int top = box.top() + (box.height() - step * int(lines.size())) / 2;
        painter.setFont(m_labelFont);
        painter.setPen(Theme::textDark);
        for (const QString &line : lines) {
            painter.drawText(QRect(box.left(), top, box.width(), step),
                             Qt::AlignCenter | Qt::TextDontClip, line);
            top += step;
        }
    }

    Zoom m_zoom;
    // Used until updateTileSize first runs.
    QSize m_tile{136, 160};
    QFont m_badgeFont = Theme::font(12, QFont::Bold);
    QFont m_labelFont = Theme::font(kLabelFontSize, QFont::Bold);
    // Mutable so that the const paint can fill the caches.
    mutable QHash<QString, QStringList> m_lines;
    mutable QCache<QString, QPixmap> m_pictures;
};

ProductBrowser::ProductBrowser(PosScreenState *state, QWidget *parent)
    : QWidget(parent), m_state(state), m_model(new ProductGridModel(state, this)),
      m_delegate(new ProductTileDelegate(this))
{
    setObjectName(QStringLiteral("productBrowser"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#productBrowser { background: %1; border-radius: 16px; }")
                      .arg(Theme::cardBackground.name()));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    buildHeader(column);
    buildCategoryBar(column);
    buildGrid(column);

    // A picture that arrives repaints the visible tiles; the view asks only for those.
    const auto repaintTiles = [this] {
        if (m_grid->isVisible()) {
            m_grid->viewport()->update();
        }
    };
    // m_grid is the connection context, so the connection ends when the grid is destroyed.
    connect(&ImageCache::instance(), &ImageCache::finished, m_grid, repaintTiles);
    // Tiles whose picture failed ask again at their next paint.
    connect(&ImageCache::instance(), &ImageCache::failuresForgotten, m_grid, repaintTiles);
    // A hidden panel is not rendered, yet its rows must not keep a replaced catalogue alive
    // beside the new one.
    connect(m_state, &ScreenState::changed, this, [this] {
        if (!isVisible()) {
            m_model->sync();
        }
    });
    // The first render always applies zoom and builds the chips, because nothing has been drawn
    // yet.
    render();
}

ProductBrowser::~ProductBrowser() = default;

void ProductBrowser::buildHeader(QVBoxLayout *column)
{
    auto *row = Widgets::row();
    m_title = new QLabel(kTitle);
    m_title->setObjectName(QStringLiteral("browserTitle"));
    Widgets::setTextColor(m_title, Theme::textDark);
    row->addWidget(m_title);
    row->addStretch();

    m_close = new QToolButton;
    m_close->setObjectName(QStringLiteral("browserClose"));
    m_close->setIcon(Icons::icon(QStringLiteral("close"), Theme::danger));
    m_close->setToolTip(kClose);
    m_close->setCursor(Qt::PointingHandCursor);
    // Taps on the panel never take the focus from the search field, where the scanner types.
    m_close->setFocusPolicy(Qt::NoFocus);
    connect(m_close, &QToolButton::clicked, this, [this] { m_state->closeBrowser(); });
    row->addWidget(m_close);
    column->addLayout(row);
}

void ProductBrowser::buildCategoryBar(QVBoxLayout *column)
{
    m_categoryBar = new QScrollArea;
    m_categoryBar->setObjectName(QStringLiteral("categoryBar"));
    m_categoryBar->setWidgetResizable(true);
    m_categoryBar->setFrameShape(QFrame::NoFrame);
    m_categoryBar->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_categoryBar->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_categoryBar->setFocusPolicy(Qt::NoFocus);
    // The filter turns vertical wheel turns over the bar into sideways scrolling; see eventFilter.
    m_categoryBar->viewport()->installEventFilter(this);
    // Lets a finger drag the chips sideways.
    QScroller::grabGesture(m_categoryBar->viewport(), QScroller::TouchGesture);

    m_categoryBar->viewport()->setAutoFillBackground(false);
    m_chipRow = new QWidget;
    m_chipRow->setObjectName(QStringLiteral("categoryChips"));
    m_chipRow->setAutoFillBackground(false);
    m_chipLayout = Widgets::row(m_chipRow, 8);
    // The stretch stays last; chips are inserted before it, so they pack toward the start side.
    m_chipLayout->addStretch();
    m_categoryBar->setWidget(m_chipRow);
    column->addWidget(m_categoryBar);
}

void ProductBrowser::buildGrid(QVBoxLayout *column)
{
    m_grid = new TileGrid;
    m_grid->setObjectName(QStringLiteral("productGrid"));
    m_grid->setSpacing(kTileSpacing);
    m_grid->setSelectionMode(QAbstractItemView::NoSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setDragEnabled(false);
    m_grid->setFocusPolicy(Qt::NoFocus);
    m_grid->setFrameShape(QFrame::NoFrame);
    m_grid->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A scroll bar that is always there keeps the width the tiles are sized for from changing
    // when the products of another category do or do not fill the panel.
    m_grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_grid->setStyleSheet(QStringLiteral("#productGrid { background: %1; border: none; }")
                              .arg(Theme::insetBackground.name()));
    m_grid->setModel(m_model);
    m_grid->setItemDelegate(m_delegate);
    // The filter recomputes the tile size on each resize of the grid.
    m_grid->installEventFilter(this);
    QScroller::grabGesture(m_grid->viewport(), QScroller::TouchGesture);
    // productAt returns an empty object for a row out of range, and that click is ignored.
    connect(m_grid, &QListView::clicked, this, [this](const QModelIndex &index) {
        const QJsonObject product = m_model->productAt(index.row());
        if (!product.isEmpty()) {
            m_state->handleProductSelection(product);
        }
    });

    m_empty = new QLabel(kEmpty);
    m_empty->setObjectName(QStringLiteral("browserEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    Widgets::setTextColor(m_empty, Theme::textGrey);

    auto *area = new QWidget;
    m_gridStack = new QStackedLayout(area);
    m_gridStack->addWidget(m_grid);
    m_gridStack->addWidget(m_empty);
    // The stretch factor gives the grid area all the height the header and bar leave.
    column->addWidget(area, 1);
}

void ProductBrowser::render()
{
    const double zoom = m_state->zoom();
    // Nothing has been drawn on the first call, so zoomChanged is true then.
    const bool zoomChanged = !m_drawnZoom || *m_drawnZoom != zoom;
    if (zoomChanged) {
        m_drawnZoom = zoom;
        applyZoom();
    }

    const QString selection = m_state->selectedCategoryId();
    // A zoom change also rebuilds the chips, because each one carries a fixed font and height.
    // Categories are compared by value.
    if (zoomChanged || m_state->categories() != m_drawnCategories) {
        rebuildChips();
    } else if (selection != m_drawnSelection) {
        markSelectedChip();
    }

    // sync is true only when the catalogue version changed. On the first render m_drawnSelection
    // is empty, so it differs from any selection and the grid starts at the top.
    if (m_model->sync() && m_drawnSelection != selection) {
        // Another category starts at its first products. A background refresh of the same
        // category keeps the place the cashier scrolled to (the view keeps its offset).
        m_grid->scrollToTop();
    }
    m_gridStack->setCurrentWidget(m_model->rowCount() == 0 ? static_cast<QWidget *>(m_empty)
                                                           : m_grid);
    // Recorded last, because the scroll decision above compares against the selection drawn
    // before.
    m_drawnSelection = selection;
}

QSize ProductBrowser::tileSize() const
{
    return m_delegate->tile();
}

void ProductBrowser::applyZoom()
{
    // render sets m_drawnZoom before calling this, so the value is present.
    const Zoom z{*m_drawnZoom};
    m_title->setFont(z.font(18, QFont::Bold));

    const int closeSide = z(36);
    // A radius of half the side makes the button round.
    m_close->setFixedSize(closeSide, closeSide);
    m_close->setIconSize(QSize(z(20), z(20)));
    m_close->setStyleSheet(QStringLiteral("#browserClose { background: %1; border: none;"
                                          " border-radius: %2px; }"
                                          "#browserClose:hover { background: %3; }")
                               .arg(Theme::dangerSoft.name())
                               .arg(closeSide / 2)
                               .arg(Theme::dangerSoftHover.name()));

    // The bar keeps room for its scroll bar so the chips are never cut when it shows.
    m_categoryBar->setFixedHeight(z(kChipHeight) +
                                  m_categoryBar->horizontalScrollBar()->sizeHint().height());
    // The .arg calls fill the placeholders in order from the lowest: text grey and divider take %1
    // and %2, the chip radius %3, the padding %4, then accent, card background and the on-fill
    // colour take %5, %6 and %7.
    m_chipRow->setStyleSheet(
        QStringLiteral("#categoryChips { background: transparent; }"
                       "#categoryChip { background: %6; color: %1; border: 1px solid %2;"
                       " border-radius: %3px; padding: 0 %4px; }"
                       "#categoryChip[selected=\"true\"] { background: %5; color: %7;"
                       " border: 1px solid %5; }")
            .arg(Theme::textGrey.name(), Theme::divider.name())
            .arg(z(kChipHeight) / 2)
            .arg(z(16))
            .arg(Theme::accent.name(), Theme::cardBackground.name(), Theme::onFill.name()));

    m_empty->setFont(z.font(15));
    m_grid->verticalScrollBar()->setSingleStep(z(40));
    // The tile width limits scale with the zoom, so the tile size is worked out again.
    updateTileSize();
}

void ProductBrowser::rebuildChips()
{
    // Deleting a chip also takes it out of the layout, leaving only the stretch.
    qDeleteAll(m_chips);
    m_chips.clear();
    m_drawnCategories = m_state->categories();

    const Zoom z{m_drawnZoom.value_or(1.0)};
    for (const QJsonObject &category : std::as_const(m_drawnCategories)) {
        const QJsonValue id = category.value(QLatin1String("id"));
        auto *chip = new QPushButton(displayLabel(category, kCategoryFallbackLabel));
        chip->setObjectName(QStringLiteral("categoryChip"));
        chip->setProperty("categoryId", id.toVariant());
        chip->setProperty("selected", false);
        chip->setFont(z.font(14, QFont::Bold));
        chip->setFixedHeight(z(kChipHeight));
        chip->setCursor(Qt::PointingHandCursor);
        chip->setFocusPolicy(Qt::NoFocus);
        // The state ignores an id that is not a text.
        connect(chip, &QPushButton::clicked, this, [this, id] { m_state->selectCategory(id); });
        m_chipLayout->insertWidget(int(m_chips.size()), chip);
        m_chips.append(chip);
    }
    markSelectedChip();
}

void ProductBrowser::markSelectedChip()
{
    const QString selected = m_state->selectedCategoryId();
    for (qsizetype i = 0; i < m_chips.size(); ++i) {
        // m_chips and m_drawnCategories share indices; rebuildChips fills both in the same order.
        const QJsonValue id = m_drawnCategories.at(i).value(QLatin1String("id"));
        // A category whose id is not a text is never shown as selected.
        const bool on = id.isString() && id.toString() == selected;
        QPushButton *chip = m_chips.at(i);
        // Only chips whose state flips are repolished, which keeps a selection change cheap.
        if (chip->property("selected").toBool() != on) {
            chip->setProperty("selected", on);
            repolish(chip);
        }
    }
}

void ProductBrowser::updateTileSize()
{
    const Zoom z{m_drawnZoom.value_or(1.0)};
    // The icon layout starts a row `spacing` in, puts `spacing` after every tile and keeps the
    // last pixel of the viewport free; the fewest tiles per row that respect the maximum width,
    // widened to share the row's whole width.
    const int available = m_grid->maximumViewportSize().width() - 1 - kTileSpacing;
    const int maxWidth = z(kMaxTileWidth);
    const int perRow =
        std::max(1, (available + maxWidth + kTileSpacing - 1) / (maxWidth + kTileSpacing));
    const int width = std::clamp(available / perRow - kTileSpacing,
                                 std::min(z(kMinTileWidth), maxWidth), maxWidth);
    m_delegate->setGeometry(z, QSize(width, qRound(width / kWidthPerHeight)));
}

bool ProductBrowser::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_grid && event->type() == QEvent::Resize) {
        updateTileSize();
    } else if (event->type() == QEvent::Wheel && watched == m_categoryBar->viewport()) {
        // A plain mouse wheel scrolls the one-line bar sideways.
        const auto *wheel = static_cast<QWheelEvent *>(event);
        // Only a purely vertical wheel is redirected; horizontal and diagonal scrolls keep their
        // default handling.
        if (wheel->angleDelta().x() == 0 && wheel->angleDelta().y() != 0) {
            QScrollBar *bar = m_categoryBar->horizontalScrollBar();
            // Moves by the wheel delta in pixels, so one 120-unit notch shifts the chips 120 px,
            // and turning the wheel away from you moves toward the bar's start.
            bar->setValue(bar->value() - wheel->angleDelta().y());
            // The event is consumed so the scroll area does not also handle it.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
