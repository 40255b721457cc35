/*
 * Drives the sale screen's product browser against a real preferences store in a temporary folder.
 * It checks the category chips and their filtering, what each tile shows, what taps on tiles and
 * chips change in the screen state, the tile size for a panel width and zoom, the scroll position
 * across reloads, and the behaviour with a very large catalogue. Every test goes through load,
 * which writes the catalogue JSON to the store and has a PosScreenState read it. On first use load
 * also builds the browser, wires the state's changed signal to render, and waits for the grid's
 * layout. The helpers find the browser's widgets by object name, so the tests depend on those
 * names.
 */
#include "sale/ProductBrowser.h"
#include "data/PreferenceKeys.h"
#include "sale/PosScreenState.h"
#include "sale/ProductGridModel.h"
#include "store/PreferencesStore.h"
#include "support/Await.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/Try.h"

#include <QJsonArray>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Goes through QVariant so that a numeric id such as 7 comes back as the text "7", just as a text
// id does; every test compares ids as strings.
QString idOf(const QJsonObject &record)
{
    return record.value(QLatin1String("id")).toVariant().toString();
}

// Categories and products whose memberships cover the ways a product can belong to a category.
const char *const kCategories = R"([
  {"id": "drinks", "translations": {"ar": "مشروبات"}},
  {"id": "5", "name": "Five"},
  {"id": "empty", "name": "Empty"},
  {"id": 7, "name": "Numeric id"},
  {"id": "nameless"}
])";

// Tea belongs to drinks through cat_id, and loose has no category at all. Juice's cat_id is food,
// but its category field names drinks. Number5 and text5 carry 5 as a number and as text. Burger
// has a text price and its options flag as the text TRUE.
const char *const kProducts = R"([
  {"id": "tea", "cat_id": "drinks", "name": "Tea", "price": 500},
  {"id": "loose", "name": "No category", "price": 100},
  {"id": "juice", "cat_id": "food", "category": "drinks", "name": "Juice", "price": 750},
  {"id": "number5", "cat_id": 5, "name": "Number five", "price": 5},
  {"id": "text5", "cat_id": "5", "name": "Text five", "price": 55},
  {"id": "burger", "cat_id": "food", "name": "Burger", "hasOptions": "TRUE",
   "options": [{"name": "Cheese", "price": 500}], "price": "1500.50"}
])";

// A real store in a temporary folder with no server address, so loading reads the cached
// catalogue and never goes to the network; the browser is drawn offscreen and redrawn after
// every change of the state, as the sale screen does.
class ProductBrowserTest : public ::testing::Test
{
protected:
    // The base member m_dir is built before this body runs, so the store file lands in this test's
    // own temporary folder.
    ProductBrowserTest()
    {
        PreferencesStore::openInstanceAt(m_dir.file(QStringLiteral("prefs.sqlite")));
    }

    // Destroys the browser before the state whose pointer it holds. It then turns the event loop
    // for 20 ms so that queued events and deferred deletions run while the store and its folder
    // still exist.
    ~ProductBrowserTest() override
    {
        m_browser.reset();
        m_state.reset();
        QTest::qWait(20);
    }

    void put(const QString &key, const QByteArray &json)
    {
        // The store's setters are asynchronous; runTask waits for each one, so the next step reads
        // the value just written.
        runTask(PreferencesStore::instance().setString(key, QString::fromUtf8(json)));
    }

    // Loads the catalogue into a new state (or reloads the current one) and shows the browser.
    void load(const QByteArray &categories, const QByteArray &products, double zoom = 1.0,
              QSize size = {900, 700})
    {
        put(PreferenceKeys::categories, categories);
        put(PreferenceKeys::products, products);
        // The stored ui scale sets the tile and chip sizes that TileSizeTest checks.
        runTask(PreferencesStore::instance().set(PreferenceKeys::uiScale, zoom));
        // The state is made only once, so a second load reloads the same state. The refresh tests
        // need that to keep the selected category and the scroll position.
        if (!m_state) {
            m_state = std::make_unique<PosScreenState>();
        }
        m_state->loadData();
        // loadData finishes asynchronously; TRY_VERIFY polls until loading has ended.
        TRY_VERIFY(!m_state->isLoading());
        // The browser is built, connected and shown once; later loads reach it only through the
        // changed signal.
        if (!m_browser) {
            m_browser = std::make_unique<ProductBrowser>(m_state.get());
            QObject::connect(m_state.get(), &ScreenState::changed, m_browser.get(),
                             &ProductBrowser::render);
            m_browser->resize(size);
            m_browser->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(m_browser.get()));
        }
        waitForLayout();
    }

    // The grid lays its tiles out after the event loop turns; wait until the first tile has
    // the size the browser chose.
    void waitForLayout()
    {
        if (model()->rowCount() > 0) {
            // The comparison is with tileSize rather than a fixed size, so this also waits out a
            // resize that changed the tile size.
            TRY_VERIFY(grid()->visualRect(model()->index(0)).size() == m_browser->tileSize());
        }
    }

    QListView *grid() const
    {
        return m_browser->findChild<QListView *>(QStringLiteral("productGrid"));
    }
    // qobject_cast yields null if the grid's model is not a ProductGridModel.
    ProductGridModel *model() const { return qobject_cast<ProductGridModel *>(grid()->model()); }
    QLabel *emptyText() const
    {
        return m_browser->findChild<QLabel *>(QStringLiteral("browserEmpty"));
    }

    QList<QPushButton *> chips() const
    {
        return m_browser->findChildren<QPushButton *>(QStringLiteral("categoryChip"));
    }

    // Matches the chip's categoryId property against the given variant. When nothing matches, it
    // records a test failure and returns null.
    QPushButton *chip(const QVariant &id) const
    {
        for (QPushButton *candidate : chips()) {
            if (candidate->property("categoryId") == id) {
                return candidate;
            }
        }
        ADD_FAILURE() << "no chip " << id.toString().toStdString();
        return nullptr;
    }

    // Lists the model's rows in display order, so a test checks both filtering and ordering.
    QStringList shownIds() const
    {
        QStringList ids;
        for (int row = 0; row < model()->rowCount(); ++row) {
            ids.append(idOf(model()->productAt(row)));
        }
        return ids;
    }

    // Asserting that the tile's centre lies inside the viewport keeps a tap from landing on a tile
    // that has scrolled out of view.
    void clickTile(int row)
    {
        const QRect tile = grid()->visualRect(model()->index(row));
        ASSERT_TRUE(grid()->viewport()->rect().contains(tile.center()));
        QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {}, tile.center());
    }

    TempDir m_dir;
    LogCapture m_log;
    std::unique_ptr<PosScreenState> m_state;
    std::unique_ptr<ProductBrowser> m_browser;
};

// --- Category bar and filtering ---

TEST_F(ProductBrowserTest, ChipsFollowTheCategoryListWithAllFirst)
{
    // Expects the "all" chip first, then the categories in list order. A label comes from the
    // Arabic translation, else from name, else from a fixed placeholder, as for "nameless". At
    // zoom 1 a chip is 40 pixels high.
    load(kCategories, kProducts);
    QStringList labels;
    for (const QPushButton *candidate : chips()) {
        labels.append(candidate->text());
    }
    EXPECT_EQ(labels, (QStringList{QStringLiteral("الكل"), QStringLiteral("مشروبات"),
                                   QStringLiteral("Five"), QStringLiteral("Empty"),
                                   QStringLiteral("Numeric id"), QStringLiteral("بدون اسم")}));
    EXPECT_TRUE(chip(QStringLiteral("all"))->property("selected").toBool());
    EXPECT_EQ(chips().first()->height(), 40);
}

// One filter case: the chip to tap and the product ids expected in the grid afterwards, in order.
struct FilterCase
{
    const char *label;
    QString categoryId;
    QStringList expectedIds;
};

// Gives gtest the case's label to print instead of the struct's bytes.
void PrintTo(const FilterCase &c, std::ostream *os)
{
    *os << c.label;
}

class CategoryFilterTest : public ProductBrowserTest,
                           public ::testing::WithParamInterface<FilterCase>
{
};

TEST_P(CategoryFilterTest, AChipTapSelectsItsCategoryAndTheGridShowsItsProducts)
{
    const FilterCase &c = GetParam();
    load(kCategories, kProducts);
    // Every case except "all" starts with drinks selected, so that the tap has a selection to
    // change.
    if (c.categoryId != QStringLiteral("all")) {
        // Start from another category so the tap has something to change.
        m_state->selectCategory(QStringLiteral("drinks"));
    }
    QTest::mouseClick(chip(c.categoryId), Qt::LeftButton);

    EXPECT_EQ(m_state->selectedCategoryId(), c.categoryId);
    // Exactly the tapped chip must be marked selected.
    for (QPushButton *candidate : chips()) {
        EXPECT_EQ(candidate->property("selected").toBool(),
                  candidate->property("categoryId") == c.categoryId)
            << candidate->text().toStdString();
    }
    EXPECT_EQ(shownIds(), c.expectedIds);
    // The empty text and the grid are never visible together; which one shows depends only on
    // whether the filter left any product.
    EXPECT_EQ(emptyText()->isVisible(), c.expectedIds.isEmpty());
    EXPECT_EQ(grid()->isVisible(), !c.expectedIds.isEmpty());
    if (c.expectedIds.isEmpty()) {
        EXPECT_EQ(emptyText()->text(), QStringLiteral("لا توجد منتجات مطابقة في هذه الفئة."));
    }
}

// Drinks matches tea through cat_id and juice through category, even though juice's cat_id is
// food. The text "5" matches only text5, because number5's cat_id is the number 5.
INSTANTIATE_TEST_SUITE_P(
    Cases, CategoryFilterTest,
    ::testing::Values(FilterCase{"all shows every product, with or without a category",
                                 QStringLiteral("all"),
                                 {QStringLiteral("tea"), QStringLiteral("loose"),
                                  QStringLiteral("juice"), QStringLiteral("number5"),
                                  QStringLiteral("text5"), QStringLiteral("burger")}},
                      FilterCase{"cat_id or category equal to the id",
                                 QStringLiteral("drinks"),
                                 {QStringLiteral("tea"), QStringLiteral("juice")}},
                      FilterCase{"the text 5 does not match the number 5",
                                 QStringLiteral("5"),
                                 {QStringLiteral("text5")}},
                      FilterCase{"a category without products", QStringLiteral("empty"), {}}));

// Category 7 has a numeric id. Tapping its chip leaves drinks selected and its filter in place.
TEST_F(ProductBrowserTest, AChipWhoseIdIsNotATextIsNeverSelected)
{
    load(kCategories, kProducts);
    m_state->selectCategory(QStringLiteral("drinks"));
    QTest::mouseClick(chip(7), Qt::LeftButton);
    EXPECT_EQ(m_state->selectedCategoryId(), QStringLiteral("drinks"));
    EXPECT_FALSE(chip(7)->property("selected").toBool());
    EXPECT_TRUE(chip(QStringLiteral("drinks"))->property("selected").toBool());
    EXPECT_EQ(shownIds(), (QStringList{QStringLiteral("tea"), QStringLiteral("juice")}));
}

// With no categories and no products, the "all" view shows the empty text rather than an empty
// grid.
TEST_F(ProductBrowserTest, AnEmptyCatalogueShowsTheEmptyTextForAll)
{
    load("[]", "[]");
    EXPECT_EQ(model()->rowCount(), 0);
    EXPECT_TRUE(emptyText()->isVisible());
    EXPECT_FALSE(grid()->isVisible());
}

// A refresh that removes the selected category leaves no chip highlighted and keeps showing
// the products that still carry its id.
TEST_F(ProductBrowserTest, ARefreshWithoutTheSelectedCategoryKeepsItsProducts)
{
    load(kCategories, kProducts);
    QTest::mouseClick(chip(QStringLiteral("drinks")), Qt::LeftButton);
    // The reload keeps only category "5", so the chips become "all" and Five, 2 in total.
    load(R"([{"id": "5", "name": "Five"}])", kProducts);
    EXPECT_EQ(m_state->selectedCategoryId(), QStringLiteral("drinks"));
    EXPECT_EQ(chips().size(), 2);
    for (const QPushButton *candidate : chips()) {
        EXPECT_FALSE(candidate->property("selected").toBool()) << candidate->text().toStdString();
    }
    EXPECT_EQ(shownIds(), (QStringList{QStringLiteral("tea"), QStringLiteral("juice")}));
}

// --- What a tile shows ---

struct TileCase
{
    // The product field is the JSON text of a single product; badge is the exact price text
    // expected on its tile.
    const char *label;
    const char *product;
    QString badge;
    bool hasOptions;
    QString name;
};

void PrintTo(const TileCase &c, std::ostream *os)
{
    *os << c.label;
}

class TileContentTest : public ProductBrowserTest, public ::testing::WithParamInterface<TileCase>
{
};

TEST_P(TileContentTest, ShowsThePriceAsServedTheOptionsFlagAndTheLabel)
{
    const TileCase &c = GetParam();
    // Wraps the case's product in a one-element list, with no categories, so row 0 is that
    // product.
    load("[]", QByteArray("[") + c.product + "]");
    ASSERT_EQ(model()->rowCount(), 1);
    const QModelIndex index = model()->index(0);
    EXPECT_EQ(index.data(ProductGridModel::PriceBadgeRole).toString(), c.badge);
    EXPECT_EQ(index.data(ProductGridModel::HasOptionsRole).toBool(), c.hasOptions);
    EXPECT_EQ(index.data(Qt::DisplayRole).toString(), c.name);
    // No server address: no picture to load, the grey symbol instead.
    EXPECT_EQ(index.data(ProductGridModel::ImageUrlRole).toString(), QString());
    // The tile paints without anything to load.
    EXPECT_FALSE(grid()->grab().isNull());
}

// The price text is shown as served and a number price in plain digits. A missing name falls back
// to a fixed placeholder, while an Arabic translation wins even when it is empty. The options flag
// counts as the text TRUE or the number 1, but not as the text "1".
INSTANTIATE_TEST_SUITE_P(
    Cases, TileContentTest,
    ::testing::Values(
        TileCase{"price text with two decimals stays unchanged",
                 R"({"name": "Tea", "price": "1500.50", "image": "a.png"})",
                 QStringLiteral("1500.50 د.ع"), false, QStringLiteral("Tea")},
        TileCase{"number price in plain digits, no grouping", R"({"price": 1250000})",
                 QStringLiteral("1250000 د.ع"), false, QStringLiteral("منتج")},
        TileCase{"fractional number price is not cut", R"({"price": 99.75})",
                 QStringLiteral("99.75 د.ع"), false, QStringLiteral("منتج")},
        TileCase{"absent price prints as 0", R"({"name": "Free"})", QStringLiteral("0 د.ع"), false,
                 QStringLiteral("Free")},
        TileCase{"options flag as the text TRUE",
                 R"({"name": "Burger", "translations": {"ar": "برجر"}, "hasOptions": "TRUE"})",
                 QStringLiteral("0 د.ع"), true, QStringLiteral("برجر")},
        TileCase{"options flag as the text 1 does not count", R"({"hasOptions": "1"})",
                 QStringLiteral("0 د.ع"), false, QStringLiteral("منتج")},
        TileCase{"options flag as the number 1", R"({"hasOptions": 1})", QStringLiteral("0 د.ع"),
                 true, QStringLiteral("منتج")},
        TileCase{"an empty Arabic name is still the label",
                 R"({"name": "Tea", "translations": {"ar": ""}})", QStringLiteral("0 د.ع"), false,
                 QString()}));

// --- Taps ---

TEST_F(ProductBrowserTest, ATileTapAddsAProductWithoutOptionsWithQuantityOne)
{
    // Under "all" the rows follow the product list (tea, loose, juice…), so row 2 is juice.
    load(kCategories, kProducts);
    // The search bar's quantity does not apply to taps.
    m_state->setQuantityText(QStringLiteral("5"));
    // Exactly one success notice is expected, carrying the product's name.
    QSignalSpy notices(m_state.get(), &PosScreenState::successPopup);
    clickTile(2);
    ASSERT_EQ(m_state->cart().size(), 1);
    EXPECT_EQ(idOf(m_state->cart().first()), QStringLiteral("juice"));
    // The quantity is 1 even though the quantity text is 5.
    EXPECT_EQ(m_state->cart().first().value(QLatin1String("qty")).toInt(), 1);
    ASSERT_EQ(notices.count(), 1);
    EXPECT_EQ(notices.first().first().toString(), QStringLiteral("تمت إضافة Juice"));
}

TEST_F(ProductBrowserTest, ATileTapOnAProductWithOptionsAsksForTheOptions)
{
    load(kCategories, kProducts);
    QSignalSpy dialogs(m_state.get(), &PosScreenState::optionsDialogRequested);
    // Row 5 is the burger, whose options flag is the text TRUE. The request carries the product
    // and a quantity of 1, and the cart stays empty.
    clickTile(5);
    ASSERT_EQ(dialogs.count(), 1);
    EXPECT_EQ(idOf(dialogs.first().at(0).toJsonObject()), QStringLiteral("burger"));
    EXPECT_EQ(dialogs.first().at(1).toInt(), 1);
    EXPECT_TRUE(m_state->cart().isEmpty());
}

TEST_F(ProductBrowserTest, PressingOneTileAndReleasingOnAnotherAddsNothing)
{
    load(kCategories, kProducts);
    QWidget *viewport = grid()->viewport();
    // A press on tile 0 and a release on tile 1 must not count as a tap on either tile.
    QTest::mousePress(viewport, Qt::LeftButton, {}, grid()->visualRect(model()->index(0)).center());
    QTest::mouseRelease(viewport, Qt::LeftButton, {},
                        grid()->visualRect(model()->index(1)).center());
    EXPECT_TRUE(m_state->cart().isEmpty());
}

TEST_F(ProductBrowserTest, TheCloseButtonHidesTheBrowser)
{
    load(kCategories, kProducts);
    // Makes the browser visible in the state first, so the close button has something to hide.
    m_state->toggleBrowser();
    ASSERT_TRUE(m_state->isBrowserVisible());
    auto *close = m_browser->findChild<QToolButton *>(QStringLiteral("browserClose"));
    ASSERT_NE(close, nullptr);
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_FALSE(m_state->isBrowserVisible());
}

TEST_F(ProductBrowserTest, TapsLeaveTheKeyboardFocusWhereItWas)
{
    load(kCategories, kProducts);
    // The grid, the chips and the close button all refuse focus, so a tap never moves the keyboard
    // focus.
    EXPECT_EQ(grid()->focusPolicy(), Qt::NoFocus);
    for (const QPushButton *candidate : chips()) {
        EXPECT_EQ(candidate->focusPolicy(), Qt::NoFocus);
    }
    EXPECT_EQ(m_browser->findChild<QToolButton *>(QStringLiteral("browserClose"))->focusPolicy(),
              Qt::NoFocus);
}

// --- Tile sizes ---

struct SizeCase
{
    // The panel width is the browser's width in pixels, and zoom is the stored ui scale.
    const char *label;
    int panelWidth;
    double zoom;
};

void PrintTo(const SizeCase &c, std::ostream *os)
{
    *os << c.label;
}

class TileSizeTest : public ProductBrowserTest, public ::testing::WithParamInterface<SizeCase>
{
};

// Tiles are at most 160 × zoom wide, 0.85 as wide as high, and as wide as lets a row fill the
// grid's width.
TEST_P(TileSizeTest, TilesFillTheRowWithoutPassingTheMaximumWidth)
{
    const SizeCase &c = GetParam();
    // Forty products give several full rows, so the first row is always complete.
    QByteArray products = "[";
    for (int i = 0; i < 40; ++i) {
        products += (i ? "," : "") + QByteArray(R"({"name": "P", "price": 1})");
    }
    products += "]";
    load("[]", products, c.zoom, QSize(c.panelWidth, 700));

    const QSize tile = m_browser->tileSize();
    const int maxWidth = qRound(160 * c.zoom);
    EXPECT_LE(tile.width(), maxWidth);
    // Height is the width divided by 0.85 and rounded; for example, a width of 136 gives a height
    // of 160.
    EXPECT_EQ(tile.height(), qRound(tile.width() / 0.85));
    EXPECT_EQ(chips().first()->height(), qRound(40 * c.zoom));

    // The first row: every tile whose top is the first tile's top.
    const int top = grid()->visualRect(model()->index(0)).top();
    // Start values for the smallest left and largest right edge across the first row.
    int left = INT_MAX;
    int right = INT_MIN;
    int perRow = 0;
    for (int row = 0; row < model()->rowCount(); ++row) {
        const QRect rect = grid()->visualRect(model()->index(row));
        // The tiles are laid out row by row, so the first tile with a different top ends the first
        // row.
        if (rect.top() != top) {
            break;
        }
        EXPECT_EQ(rect.size(), tile);
        left = std::min(left, rect.left());
        right = std::max(right, rect.right());
        ++perRow;
    }
    const int viewportWidth = grid()->viewport()->width();
    EXPECT_GE(left, 0);
    EXPECT_LT(right, viewportWidth);
    // What is left beside the row and its outer gaps of 12: only the rounding of the width, or
    // less than one more tile of the maximum width when the tiles are at that maximum.
    const int unused = viewportWidth - (right - left + 1) - 2 * 12;
    EXPECT_GE(unused, 0);
    if (tile.width() < maxWidth) {
        EXPECT_LE(unused, perRow + 1) << "tiles per row " << perRow;
    } else {
        EXPECT_LT(unused, maxWidth + 12);
    }
}

// Two panel widths at zoom 1, plus a larger and a smaller zoom, each on a 700-pixel panel.
INSTANTIATE_TEST_SUITE_P(Cases, TileSizeTest,
                         ::testing::Values(SizeCase{"wide panel", 1000, 1.0},
                                           SizeCase{"medium panel", 640, 1.0},
                                           SizeCase{"panel zoomed by 1.5", 700, 1.5},
                                           SizeCase{"panel zoomed by 0.8", 700, 0.8}));

TEST_F(ProductBrowserTest, ResizingThePanelResizesTheTiles)
{
    QByteArray products = "[";
    for (int i = 0; i < 10; ++i) {
        products += (i ? "," : "") + QByteArray(R"({"name": "P"})");
    }
    products += "]";
    // Ten products in a 1000-pixel panel, then a shrink to 470 pixels, which must give smaller
    // tiles.
    load("[]", products, 1.0, QSize(1000, 700));
    const QSize before = m_browser->tileSize();
    m_browser->resize(470, 700);
    // The resize reaches the browser through events, so the test polls until the tile size has
    // changed.
    TRY_VERIFY(m_browser->tileSize() != before);
    waitForLayout();
    EXPECT_LE(m_browser->tileSize().width(), 160);
}

// --- Scrolling position ---

class ScrollingTest : public ProductBrowserTest
{
protected:
    // Builds 300 products with numeric ids, alternating between the categories "even" (i = 0, 2,
    // …) and "odd". It then requires more than 600 pixels of scroll range, so that the position
    // 500 is reachable, and scrolls there.
    void SetUp() override
    {
        QByteArray products = "[";
        for (int i = 0; i < 300; ++i) {
            products += (i ? "," : "") + QByteArray(R"({"id": )") + QByteArray::number(i) +
                        R"(, "cat_id": ")" + (i % 2 ? "odd" : "even") + R"("})";
        }
        products += "]";
        m_products = products;
        load(R"([{"id": "odd"}, {"id": "even"}])", m_products);
        QScrollBar *bar = grid()->verticalScrollBar();
        ASSERT_GT(bar->maximum(), 600);
        bar->setValue(500);
    }

    QByteArray m_products;
};

// The periodic refresh replaces the product list every 15 seconds; the cashier does not lose
// the place.
TEST_F(ScrollingTest, ARefreshKeepsThePlaceInTheSameCategory)
{
    const quint64 version = m_state->catalogueVersion();
    // Reloads identical data. The catalogue version still changes, and the scroll position must
    // stay at 500.
    load(R"([{"id": "odd"}, {"id": "even"}])", m_products);
    ASSERT_NE(m_state->catalogueVersion(), version);
    EXPECT_EQ(grid()->verticalScrollBar()->value(), 500);
}

TEST_F(ScrollingTest, AnotherCategoryStartsAtTheTop)
{
    // Switching to "odd" scrolls back to the top; its first product is i = 1, whose id reads "1".
    QTest::mouseClick(chip(QStringLiteral("odd")), Qt::LeftButton);
    waitForLayout();
    EXPECT_EQ(grid()->verticalScrollBar()->value(), 0);
    EXPECT_EQ(idOf(model()->productAt(0)), QStringLiteral("1"));
}

// --- Large catalogues ---

TEST_F(ProductBrowserTest, AHundredThousandProductsAreRowsOfOneViewNotWidgets)
{
    // A hundred thousand products; the reserve of 64 bytes each keeps the JSON buffer from growing
    // step by step.
    constexpr int count = 100000;
    QByteArray products;
    products.reserve(count * 64);
    products += "[";
    for (int i = 0; i < count; ++i) {
        products += (i ? "," : "") + QByteArray(R"({"id": )") + QByteArray::number(i) +
                    R"(, "name": "Product )" + QByteArray::number(i) + R"(", "price": 1000})";
    }
    products += "]";
    load("[]", products);

    EXPECT_EQ(model()->rowCount(), count);
    // Tiles must be model rows painted by the view. Uniform sizes, no index widgets and no child
    // widgets in the viewport show that no widget is made per product.
    EXPECT_TRUE(grid()->uniformItemSizes());
    for (const int row : {0, 1, count / 2, count - 1}) {
        EXPECT_EQ(grid()->indexWidget(model()->index(row)), nullptr);
    }
    EXPECT_TRUE(grid()->viewport()->findChildren<QWidget *>().isEmpty());
    // The last tile is laid out and can be scrolled to and painted.
    grid()->scrollToBottom();
    EXPECT_TRUE(grid()->visualRect(model()->index(count - 1)).isValid());
    EXPECT_FALSE(grid()->grab().isNull());
    EXPECT_EQ(idOf(model()->productAt(count - 1)), QString::number(count - 1));
}

// While the panel is hidden nothing renders it, yet its rows must follow the state: rows holding
// the catalogue a reload replaced would keep both catalogues in memory.
TEST_F(ProductBrowserTest, AHiddenPanelLetsGoOfAReplacedCatalogue)
{
    load(kCategories, kProducts);
    m_browser->hide();
    // Cuts render off, so only the model's own link to the state can pick up the reload.
    QObject::disconnect(m_state.get(), &ScreenState::changed, m_browser.get(),
                        &ProductBrowser::render);
    put(PreferenceKeys::products, R"([{"id": 77, "name": "New"}])");
    m_state->loadData();
    TRY_VERIFY(!m_state->isLoading());
    ASSERT_EQ(model()->rowCount(), 1);
    // Product 77 replaces the earlier six, which shows that the hidden model dropped the old list.
    EXPECT_EQ(idOf(model()->productAt(0)), QStringLiteral("77"));
}

// Rendering again without a change touches nothing: the model is not reset and the chips stay.
TEST_F(ProductBrowserTest, RenderingWithoutAChangeKeepsEverything)
{
    load(kCategories, kProducts);
    // Counts model resets and keeps the chip pointers, so any rebuild in the steps below shows up.
    QSignalSpy resets(model(), &QAbstractItemModel::modelReset);
    const QList<QPushButton *> before = chips();
    m_browser->render();
    // The search text and the browser's visibility change the state without touching the catalogue
    // or the category.
    m_state->setSearchText(QStringLiteral("x"));
    m_state->toggleBrowser();
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(chips(), before);
}

} // namespace
