/*
 * Exercises PosScreenState, the sale screen's state, against a real PreferencesStore in a
 * temporary folder and a LocalStoreServer on a local port, with shortened Timings and DataService
 * timeouts. Each test loads the state either offline, from the store alone through loadData, or
 * online, through start with the server's address stored. The fixture's destructor stops the state
 * and waits for loading and refreshing to end before the defaults are put back. The cases cover
 * search and barcode entry, loading, connection and periodic refresh, discounts, order type,
 * category filtering, the focus keeper, sign-out, and checkout through ScriptedDialogs and a
 * recording printing service. They finish with failure paths: sums that are no number, a second
 * pay press, an unreadable queue and a full disk.
 */
#include "sale/PosScreenState.h"
#include "core/Timings.h"
#include "data/DataEvents.h"
#include "data/DataService.h"
#include "data/PreferenceKeys.h"
#include "store/PreferencesStore.h"
#include "support/Await.h"
#include "support/LocalStoreServer.h"
#include "support/LogCapture.h"
#include "support/RecordingPrintingService.h"
#include "support/TempDir.h"
#include "support/Try.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>
#include <QTimer>

#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

using namespace std::chrono_literals;

namespace {

// Invalid JSON, or JSON that is not an object, gives an empty object.
QJsonObject object(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// Going through QVariant makes a numeric id 1 and a text id "1" both read as "1".
QString idOf(const QJsonObject &record)
{
    return record.value(QLatin1String("id")).toVariant().toString();
}

// A real store in a temporary folder, the reference server on a free port, and background
// timers short enough for a test.
class PosStateTest : public ::testing::Test
{
protected:
    // Each test opens the singleton store on its own temporary file and replaces the global
    // timings, so timers tick within a test's runtime.
    PosStateTest()
    {
        PreferencesStore::openInstanceAt(m_dir.file(QStringLiteral("prefs.sqlite")));
        // Monitor every 100 ms, refresh every 250 ms, focus keeper every 60 ms; the focus tests
        // below wait in multiples of these.
        Timings timings;
        timings.connectionMonitor = 100ms;
        timings.refresh = 250ms;
        timings.focusKeeper = 60ms;
        Timings::current() = timings;
        // The three DataService timeouts at 1.5 s each, so an address where nothing answers fails
        // quickly.
        DataService::timeouts() = {1500ms, 1500ms, 1500ms};
    }

    ~PosStateTest() override
    {
        // A sync still under way would write into the next test's store.
        if (m_state) {
            // Stop first so no new refresh starts while the test waits for the current one.
            m_state->stop();
            // At most five seconds of waiting; after that the state is destroyed anyway.
            QDeadlineTimer deadline(5000);
            while ((m_state->isLoading() || m_state->isRefreshing()) && !deadline.hasExpired()) {
                QTest::qWait(5);
            }
        }
        // The state goes before the timings and timeouts are reset, so it never runs with the
        // defaults.
        m_state.reset();
        QTest::qWait(20);
        Timings::current() = {};
        DataService::timeouts() = {};
    }

    PreferencesStore &store() { return PreferencesStore::instance(); }

    // Stores raw text under the key, so a test can also store JSON that is broken or not a list.
    void put(const QString &key, const QByteArray &json)
    {
        runTask(store().setString(key, QString::fromUtf8(json)));
    }

    // A state loaded from the store alone: no address, so nothing goes to the network.
    PosScreenState &loadOffline()
    {
        m_state = std::make_unique<PosScreenState>();
        // `loadData` without `start`: no connection monitor, refresh or focus timers run.
        m_state->loadData();
        waitLoaded();
        return *m_state;
    }

    // A state started as the screen starts it, against the reference server.
    PosScreenState &startOnline()
    {
        // Storing the server's address is what makes the load and the refresh go to the network.
        runTask(store().set(PreferenceKeys::apiBaseUrl, m_server.baseUrl()));
        m_state = std::make_unique<PosScreenState>();
        // Unlike `loadOffline`, `start` also runs the timers for the connection monitor, the
        // refresh and the focus keeper.
        m_state->start();
        waitLoaded();
        return *m_state;
    }

    // Loading finishes on the event loop, so the test polls for it.
    void waitLoaded() { TRY_VERIFY(!m_state->isLoading()); }

    // Replaces the document the server returns under `name`, for the next request that asks for
    // it.
    void serve(const char *name, const char *json) { m_server->setDataFile(name, json); }

    // Members are destroyed in reverse order, so the temporary folder outlives the store's file,
    // the server and the state.
    TempDir m_dir;
    LocalStoreServer m_server;
    // Collects log lines so tests can count the warnings a case is meant to write.
    LogCapture m_log;
    // Empty until a test creates a state; the destructor only stops one that exists.
    std::unique_ptr<PosScreenState> m_state;
};

// --- Search and barcode entry ---

const char *const kSearchCatalogue = R"([
  {"id": 1, "barcode": "111", "name": "Tea", "translations": {"ar": "شاي"}, "price": 500},
  {"id": 15, "barcode": "222", "name": "Milk", "price": "1000"},
  {"id": 3, "name": "333", "price": 250},
  {"id": 4, "barcode": "333", "name": "Juice", "price": 750},
  {"id": 5, "barcode": "", "name": "Blank", "price": 1},
  {"id": 6, "barcode": "777", "name": "Burger", "hasOptions": true,
   "options": [{"name": "Cheese", "price": 500}]},
  {"id": 7, "barcode": "888", "name": "Water", "hasOptions": "true", "options": []}
])";

// One row of the search table: the text searched, the text in the quantity field, and the product
// and quantity expected in the cart.
struct SearchCase
{
    const char *label;
    QString text;
    QString quantity;
    // Empty when the search is meant to fail with an error popup and leave the cart empty.
    std::optional<QString> expectedId; // nothing: the error notice
    int expectedQty;
};

// Names the row by its label in gtest's output.
void PrintTo(const SearchCase &c, std::ostream *os)
{
    *os << c.label;
}

// The state fixture with a table of search cases.
class SearchTest : public PosStateTest, public ::testing::WithParamInterface<SearchCase>
{
};

// The search looks for the first product in list order whose barcode, id or exact name equals the
// trimmed text, then adds it with the parsed quantity.
TEST_P(SearchTest, FindsTheFirstProductInListOrderAndAddsTheTypedQuantity)
{
    const SearchCase &c = GetParam();
    put(PreferenceKeys::products, kSearchCatalogue);
    PosScreenState &state = loadOffline();
    QSignalSpy errors(&state, &PosScreenState::errorPopup);
    QSignalSpy notices(&state, &PosScreenState::successPopup);
    QSignalSpy focus(&state, &PosScreenState::searchFocusRequested);

    // Both fields are filled first, so the test can check what a success or a failure leaves in
    // them.
    state.setSearchText(c.text);
    state.setQuantityText(c.quantity);
    state.searchAndAddProduct(c.text);

    // The search field is asked for the focus once, whether the search succeeds or fails.
    EXPECT_EQ(focus.count(), 1);
    if (!c.expectedId) {
        EXPECT_EQ(errors.count(), 1);
        EXPECT_TRUE(state.cart().isEmpty());
        // A failed search leaves both fields for the cashier to correct.
        EXPECT_EQ(state.searchText(), c.text);
        EXPECT_EQ(state.quantityText(), c.quantity);
        return;
    }
    EXPECT_EQ(errors.count(), 0);
    ASSERT_EQ(state.cart().size(), 1);
    EXPECT_EQ(idOf(state.cart().first()), *c.expectedId);
    EXPECT_EQ(state.cart().first().value(QLatin1String("qty")).toInt(), c.expectedQty);
    // A success empties the search field and sets the quantity back to "1" for the next item.
    EXPECT_EQ(state.searchText(), QString());
    EXPECT_EQ(state.quantityText(), QStringLiteral("1"));
    ASSERT_EQ(notices.count(), 1);
    // The popup's text starts with the added-item prefix.
    EXPECT_TRUE(notices.first().first().toString().startsWith(QStringLiteral("تمت إضافة ")));
}

// Order matters: product 3 is named "333" and comes before product 4 with barcode "333", so
// product 3 wins. Names match exactly and with case, so "tea" and "Te" fail. The quantity is
// trimmed and may carry a sign. Letters, empty text and a fraction read as 1, and a number outside
// the signed 32-bit range is refused with an error. Blanks alone trim to the empty text, which
// matches the product whose barcode is empty. A "true" flag given as text with no options adds the
// product directly.
INSTANTIATE_TEST_SUITE_P(
    Cases, SearchTest,
    ::testing::Values(
        SearchCase{"barcode", QStringLiteral("111"), QStringLiteral("1"), QStringLiteral("1"), 1},
        SearchCase{"blanks around the code", QStringLiteral("  111 "), QStringLiteral("1"),
                   QStringLiteral("1"), 1},
        SearchCase{"numeric id", QStringLiteral("15"), QStringLiteral("1"), QStringLiteral("15"),
                   1},
        SearchCase{"name of an earlier product beats a later barcode", QStringLiteral("333"),
                   QStringLiteral("1"), QStringLiteral("3"), 1},
        SearchCase{"Arabic name", QStringLiteral("شاي"), QStringLiteral("1"), QStringLiteral("1"),
                   1},
        SearchCase{"letter case differs", QStringLiteral("tea"), QStringLiteral("1"), std::nullopt,
                   0},
        SearchCase{"part of a name", QStringLiteral("Te"), QStringLiteral("1"), std::nullopt, 0},
        SearchCase{"typed quantity", QStringLiteral("222"), QStringLiteral("3"),
                   QStringLiteral("15"), 3},
        SearchCase{"quantity with blanks", QStringLiteral("222"), QStringLiteral(" 2 "),
                   QStringLiteral("15"), 2},
        SearchCase{"quantity of letters", QStringLiteral("222"), QStringLiteral("abc"),
                   QStringLiteral("15"), 1},
        SearchCase{"empty quantity", QStringLiteral("222"), QString(), QStringLiteral("15"), 1},
        SearchCase{"signed quantity", QStringLiteral("222"), QStringLiteral("+4"),
                   QStringLiteral("15"), 4},
        SearchCase{"negative quantity passes", QStringLiteral("222"), QStringLiteral("-2"),
                   QStringLiteral("15"), -2},
        // Beyond the 32-bit range (a barcode scanned into the quantity field): refused.
        SearchCase{"quantity just beyond the range", QStringLiteral("222"),
                   QStringLiteral("2147483648"), std::nullopt, 0},
        SearchCase{"negative quantity beyond the range", QStringLiteral("222"),
                   QStringLiteral("-2147483649"), std::nullopt, 0},
        SearchCase{"barcode in the quantity field", QStringLiteral("222"),
                   QStringLiteral(" 6260012000113 "), std::nullopt, 0},
        SearchCase{"largest quantity passes", QStringLiteral("222"), QStringLiteral("2147483647"),
                   QStringLiteral("15"), 2147483647},
        SearchCase{"fractional quantity reads as 1", QStringLiteral("222"), QStringLiteral("2.5"),
                   QStringLiteral("15"), 1},
        SearchCase{"blanks only search the empty text", QStringLiteral("   "), QStringLiteral("1"),
                   QStringLiteral("5"), 1},
        SearchCase{"options flag with an empty list adds directly", QStringLiteral("888"),
                   QStringLiteral("1"), QStringLiteral("7"), 1},
        SearchCase{"unknown code", QStringLiteral("999"), QStringLiteral("2"), std::nullopt, 0}));

// Unlike blanks, a truly empty search is ignored before any lookup: no popup, no focus request, no
// change signal.
TEST_F(PosStateTest, AnEmptySearchDoesNothingAtAll)
{
    put(PreferenceKeys::products, kSearchCatalogue);
    PosScreenState &state = loadOffline();
    QSignalSpy errors(&state, &PosScreenState::errorPopup);
    QSignalSpy focus(&state, &PosScreenState::searchFocusRequested);
    // Spies on the base class's change signal, which fires for any change the state makes.
    QSignalSpy changes(&state, &ScreenState::changed);
    state.setQuantityText(QStringLiteral("4"));
    state.searchAndAddProduct(QString());
    EXPECT_EQ(errors.count(), 0);
    EXPECT_EQ(focus.count(), 0);
    EXPECT_EQ(changes.count(), 0);
    // The quantity typed earlier stays, since nothing was added.
    EXPECT_EQ(state.quantityText(), QStringLiteral("4"));
}

// A product with options is not added. The dialog is asked for with the product and the typed
// quantity, and the search fields are reset as after an add.
TEST_F(PosStateTest, AProductWithOptionsAsksForTheDialogWithTheTypedQuantityAndEmptiesTheField)
{
    put(PreferenceKeys::products, kSearchCatalogue);
    PosScreenState &state = loadOffline();
    QSignalSpy dialog(&state, &PosScreenState::optionsDialogRequested);
    state.setSearchText(QStringLiteral("777"));
    state.setQuantityText(QStringLiteral("2"));
    // Barcode 777 is the product with options in the catalogue.
    state.searchAndAddProduct(QStringLiteral("777"));
    ASSERT_EQ(dialog.count(), 1);
    // The first argument is the product object, id 6, and the second is the quantity, 2.
    EXPECT_EQ(idOf(dialog.first().at(0).toJsonObject()), QStringLiteral("6"));
    EXPECT_EQ(dialog.first().at(1).toInt(), 2);
    // The cart stays empty until the options dialog adds the product.
    EXPECT_TRUE(state.cart().isEmpty());
    EXPECT_EQ(state.searchText(), QString());
    // The quantity field goes back to "1" as after an add.
    EXPECT_EQ(state.quantityText(), QStringLiteral("1"));
}

// --- Loading ---

TEST_F(PosStateTest, LoadingReadsTheStoreAndPutsTheAllEntryFirst)
{
    // One stored category plus the "all" entry the load puts first makes two.
    put(PreferenceKeys::categories, R"([{"id": "1", "name": "Drinks"}])");
    put(PreferenceKeys::products, kSearchCatalogue);
    // The cashier name and the zoom are read from the store too.
    runTask(store().set(PreferenceKeys::currentCashier, QStringLiteral("سارة حسن")));
    runTask(store().set(PreferenceKeys::uiScale, 1.2));
    PosScreenState &state = loadOffline();
    ASSERT_EQ(state.categories().size(), 2);
    // The first category's id is "all".
    EXPECT_EQ(state.categories().first().value(QLatin1String("id")).toString(),
              QStringLiteral("all"));
    // The "all" entry carries an Arabic translation of its own.
    EXPECT_EQ(
        state.categories().first()[QLatin1String("translations")][QLatin1String("ar")].toString(),
        QStringLiteral("الكل"));
    // All seven catalogue products are loaded, with or without a barcode.
    EXPECT_EQ(state.products().size(), 7);
    EXPECT_EQ(state.cashierName(), QStringLiteral("سارة حسن"));
    EXPECT_DOUBLE_EQ(state.zoom(), 1.2);
    // Five default delivery apps when none were ever configured.
    EXPECT_EQ(state.deliveryApps().size(), 5);
}

// An empty store gives the unknown-cashier text, a zoom of 1.0, and a category list holding only
// "all".
TEST_F(PosStateTest, NobodySignedInAndNoZoomGiveTheDefaults)
{
    PosScreenState &state = loadOffline();
    EXPECT_EQ(state.cashierName(), PosScreenState::kUnknownCashier);
    EXPECT_DOUBLE_EQ(state.zoom(), 1.0);
    // The "all" entry is there even with no stored categories.
    EXPECT_EQ(state.categories().size(), 1);
}

// Products that do not decode become an empty list with one log line naming the key; the
// categories still load and the load completes.
TEST_F(PosStateTest, AnUndecodableCachedListReadsAsEmptyAndTheLoadFinishes)
{
    put(PreferenceKeys::categories, R"([{"id": "1", "name": "Drinks"}])");
    // Text that is not JSON at all.
    put(PreferenceKeys::products, "{not json");
    PosScreenState &state = loadOffline();
    EXPECT_TRUE(state.products().isEmpty());
    EXPECT_EQ(state.categories().size(), 2);
    // Exactly one warning for the one broken list.
    ASSERT_EQ(m_log.lines().size(), 1);
    EXPECT_TRUE(m_log.lines().first().contains(PreferenceKeys::products));
}

// Reloading the lists keeps the cart, the discount, the order type and the selected category.
TEST_F(PosStateTest, AReloadLeavesTheOrderInProgressAlone)
{
    put(PreferenceKeys::products, kSearchCatalogue);
    put(PreferenceKeys::discounts, R"([{"code": "SAVE10", "percent": 10}])");
    PosScreenState &state = loadOffline();
    state.addToCart(state.products().at(0), 2);
    // The lower-case code still finds "SAVE10".
    state.checkDiscount(QStringLiteral("save10"));
    // Valid delivery details switch the order type to delivery.
    ASSERT_TRUE(
        state.saveDeliveryDetails(QStringLiteral("Street 1"), QStringLiteral("0770"), QString()));
    // Category "1" need not exist among the stored categories to be selected.
    state.selectCategory(QStringLiteral("1"));
    // A reload on a state that is already loaded.
    state.loadData();
    waitLoaded();
    // The line added before the reload is still there, with its quantity.
    EXPECT_EQ(state.cart().size(), 1);
    EXPECT_DOUBLE_EQ(state.discountPercent(), 10);
    EXPECT_EQ(state.orderType(), PosScreenState::kDelivery);
    EXPECT_EQ(state.selectedCategoryId(), QStringLiteral("1"));
}

// --- Connection and periodic refresh against a live server ---

TEST_F(PosStateTest, TheIndicatorStartsOfflineThenFollowsTheServer)
{
    // The same start-up as `startOnline`, written out so the indicator can be watched before the
    // load completes.
    runTask(store().set(PreferenceKeys::apiBaseUrl, m_server.baseUrl()));
    m_state = std::make_unique<PosScreenState>();
    m_state->start();
    // The first check runs before the address is read, so it answers false.
    TRY_VERIFY(!m_state->isLoading());
    // Once a check runs after the address is read, the live server makes the state online.
    TRY_VERIFY(m_state->isOnline());
    // Stopping the server lets the next monitor check, every 100 ms, turn the indicator off.
    m_server->stop();
    // Going offline is noticed within a few monitor ticks.
    TRY_VERIFY(!m_state->isOnline());
}

// An address where nothing answers: the load uses the cached products and the indicator stays
// offline.
TEST_F(PosStateTest, WithoutAServerTheCachedCatalogueIsUsedAndNoSyncIsTried)
{
    put(PreferenceKeys::products, kSearchCatalogue);
    // Stored with `set`, as the real address is, and not through `put`.
    runTask(store().set(PreferenceKeys::apiBaseUrl, QStringLiteral("http://127.0.0.1:9/")));
    m_state = std::make_unique<PosScreenState>();
    m_state->start();
    waitLoaded();
    // All seven products come from the store, since the server could not be reached.
    EXPECT_EQ(m_state->products().size(), 7);
    EXPECT_FALSE(m_state->isOnline());
}

// The periodic refresh rebuilds each cart line's price from the server's base price while keeping
// the option prices the line was added with. It also looks the recorded discount code up again.
TEST_F(PosStateTest, TheRefreshRepricesTheCartAndReevaluatesTheDiscount)
{
    // Product 2 is in the first catalogue only, so it disappears at the next refresh.
    serve("products.json", R"([
      {"id": 1, "barcode": "111", "name": "Tea", "price": 500, "hasOptions": true,
       "options": [{"name": "Big", "price": 250}]},
      {"id": 2, "barcode": "222", "name": "Gone", "price": 100}])");
    serve("discounts.json", R"([{"code": "SAVE10", "percent": 10}])");
    PosScreenState &state = startOnline();
    ASSERT_EQ(state.products().size(), 2);
    // The option as picked, at a price of 250.
    const QJsonArray big{object(R"({"name": "Big", "price": 250})")};
    // Two of Tea with the Big option.
    state.addToCart(state.products().at(0), 2, big);
    state.addToCart(state.products().at(1), 1);
    // Blanks and lower case are accepted: the code is trimmed and upper-cased before the lookup.
    state.checkDiscount(QStringLiteral(" save10 "));
    ASSERT_DOUBLE_EQ(state.discountPercent(), 10);
    // A line's price includes its options: 500 + 250 = 750.
    ASSERT_DOUBLE_EQ(state.cart().at(0).value(QLatin1String("price")).toDouble(), 750);

    // The new base price comes as text, 700, and the option's new price of 300 must not reach the
    // line.
    serve("products.json", R"([{"id": 1, "barcode": "111", "name": "Tea", "price": "700",
      "hasOptions": true, "options": [{"name": "Big", "price": 300}]}])");
    // A percent given as text, "20", is read as the number 20.
    serve("discounts.json", R"([{"code": "SAVE10", "percent": "20"}])");
    // The single-product catalogue shows that a refresh has read the new documents.
    TRY_VERIFY(state.products().size() == 1);
    // The base price follows the server; the option keeps the price it was picked at.
    EXPECT_DOUBLE_EQ(state.cart().at(0).value(QLatin1String("price")).toDouble(), 950);
    // The quantity is unchanged by the repricing.
    EXPECT_EQ(state.cart().at(0).value(QLatin1String("qty")).toInt(), 2);
    // A line whose product disappeared keeps its price.
    EXPECT_DOUBLE_EQ(state.cart().at(1).value(QLatin1String("price")).toDouble(), 100);
    // The new percent arrives with a refresh, so it is polled.
    TRY_VERIFY(state.discountPercent() == 20);

    // The code no longer exists on the server.
    serve("discounts.json", "[]");
    // The percent drops to 0 once the refresh finds no such code.
    TRY_VERIFY(state.discountPercent() == 0);
    // The code the cashier typed stays recorded even though it no longer matches.
    EXPECT_EQ(state.discountCode(), QStringLiteral("SAVE10"));
}

// Clearing the order drops the discount code too, so later refreshes have nothing to look up
// again.
TEST_F(PosStateTest, ARefreshAfterClearingDoesNotBringTheDiscountBack)
{
    serve("discounts.json", R"([{"code": "SAVE10", "percent": 10}])");
    PosScreenState &state = startOnline();
    state.checkDiscount(QStringLiteral("SAVE10"));
    // Clearing comes right after applying the discount, while the refresh timer is running.
    state.clearOrder();
    // Wait for at least one more refresh (five documents and a few reachability checks).
    const auto requests = m_server->requestLog().size();
    // Polls until the server has logged more than five further requests.
    TRY_VERIFY(m_server->requestLog().size() > requests + 5);
    // A short wait so that the refresh's results have been applied before the checks.
    QTest::qWait(50);
    EXPECT_DOUBLE_EQ(state.discountPercent(), 0);
    EXPECT_EQ(state.discountCode(), QString());
}

// One refresh, run now instead of at the timer's next tick.
void refreshOnce(PosScreenState &state)
{
    // Triggers a refresh at once, without waiting for the 250 ms timer.
    state.refresh();
    // Polls until the refresh has finished.
    TRY_VERIFY(!state.isRefreshing());
}

// A refresh whose documents match what is held must leave the lists, the catalogue version and the
// cart alone, and emit no change signal.
TEST_F(PosStateTest, ARefreshWithNothingChangedReplacesAndRedrawsNothing)
{
    serve("products.json", R"([{"id": 1, "barcode": "111", "name": "Tea", "price": 500}])");
    serve("customers_debts.json", R"([{"id": 1, "name": "Ali", "totalDebt": 0}])");
    PosScreenState &state = startOnline();
    TRY_VERIFY(state.isOnline());
    // The first refresh after the load may still bring new text, so the baseline is taken after
    // it.
    refreshOnce(state); // the first refresh after the load may still find new text
    // The addresses of the lists' data: an unchanged pointer later shows the list object was not
    // replaced.
    const void *products = state.products().constData();
    const void *customers = state.customers().constData();
    // The catalogue version is a counter; it stays the same unless the products change.
    const quint64 version = state.catalogueVersion();
    state.addToCart(state.products().at(0), 1);

    QSignalSpy changes(&state, &ScreenState::changed);
    const auto requests = m_server->requestLog().size();
    // Two refreshes in a row, each asking for the five documents.
    refreshOnce(state);
    refreshOnce(state);
    // The documents were asked for, and nothing came of it: no list read again, no redraw.
    EXPECT_GE(m_server->requestLog().size(), requests + 10);
    // Each refresh asked for the documents, at least ten requests in all, and yet nothing was read
    // again or redrawn.
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(state.products().constData(), products);
    EXPECT_EQ(state.customers().constData(), customers);
    EXPECT_EQ(state.catalogueVersion(), version);
    EXPECT_EQ(state.cart().size(), 1);
}

// Each list is replaced only when its own document changed, and the catalogue version moves only
// when the products do.
TEST_F(PosStateTest, ARefreshReadsOnlyTheListsThatChanged)
{
    serve("products.json", R"([{"id": 1, "barcode": "111", "name": "Tea", "price": 500}])");
    serve("customers_debts.json", R"([{"id": 1, "name": "Ali", "totalDebt": 0}])");
    PosScreenState &state = startOnline();
    TRY_VERIFY(state.isOnline());
    // A baseline refresh after the load, as in the test above.
    refreshOnce(state);
    const void *products = state.products().constData();
    const quint64 version = state.catalogueVersion();

    // Customers alone: the product grid keeps its rows.
    serve("customers_debts.json", R"([{"id": 1, "name": "Ali", "totalDebt": 2500}])");
    // Only the customers' document changed.
    refreshOnce(state);
    ASSERT_EQ(state.customers().size(), 1);
    EXPECT_EQ(state.customers().at(0).value(QLatin1String("totalDebt")).toInt(), 2500);
    EXPECT_EQ(state.products().constData(), products);
    // The product list and its version stay as they were.
    EXPECT_EQ(state.catalogueVersion(), version);

    // A product change reaches the list, the search and the grid.
    serve("products.json", R"([{"id": 1, "barcode": "999", "name": "Tea", "price": 600}])");
    // Only the products' document changed this time.
    refreshOnce(state);
    EXPECT_NE(state.catalogueVersion(), version);
    // The new barcode is found by the search at once, which shows that the search reads the new
    // list.
    state.searchAndAddProduct(QStringLiteral("999"));
    ASSERT_EQ(state.cart().size(), 1);
    EXPECT_DOUBLE_EQ(state.cart().at(0).value(QLatin1String("price")).toDouble(), 600);
}

// A reload reads the file again rather than an in-memory copy, so a write through another store
// object on the same file is seen.
TEST_F(PosStateTest, AReloadReadsAgainWhatAnotherInstanceStored)
{
    put(PreferenceKeys::products, kSearchCatalogue);
    PosScreenState &state = loadOffline();
    ASSERT_EQ(state.products().size(), 7);

    // A second store object on the same database file, apart from the singleton.
    PreferencesStore other(m_dir.file(QStringLiteral("prefs.sqlite")));
    runTask(other.set(PreferenceKeys::products, QStringLiteral(R"([{"id": 1}])")));
    // The reload sees the single product stored through the other object.
    state.loadData();
    waitLoaded();
    EXPECT_EQ(state.products().size(), 1);
}

// --- Discount codes ---

struct DiscountCase
{
    // The stored discounts JSON, the typed text, the code expected to be recorded, and the percent
    // expected to apply.
    const char *label;
    const char *discounts;
    QString typed;
    QString recorded;
    double percent;
};

// Names the row by its label.
void PrintTo(const DiscountCase &c, std::ostream *os)
{
    *os << c.label;
}

// The state fixture with a table of discount cases.
class DiscountTest : public PosStateTest, public ::testing::WithParamInterface<DiscountCase>
{
};

// The recorded code is the trimmed, upper-cased text, and the percent is that of the first stored
// code equal to it. The text field keeps exactly what was typed.
TEST_P(DiscountTest, TheTypedCodeIsUpperCasedTrimmedAndLookedUp)
{
    const DiscountCase &c = GetParam();
    put(PreferenceKeys::discounts, c.discounts);
    PosScreenState &state = loadOffline();
    state.checkDiscount(c.typed);
    EXPECT_EQ(state.discountCode(), c.recorded);
    EXPECT_DOUBLE_EQ(state.discountPercent(), c.percent);
    // The field's text is not normalised, unlike the recorded code.
    EXPECT_EQ(state.discountText(), c.typed);
}

// A stored code with a trailing blank never equals a trimmed code. Of two codes equal after
// upper-casing the first wins. A numeric code matches its digits, and a percent as text "12.5"
// gives 12.5. Empty text matches only an empty stored code.
INSTANTIATE_TEST_SUITE_P(
    Cases, DiscountTest,
    ::testing::Values(DiscountCase{"mixed case with blanks",
                                   R"([{"code": "Summer10", "percent": 10}])",
                                   QStringLiteral("  summer10 "), QStringLiteral("SUMMER10"), 10},
                      DiscountCase{"no match records the code", R"([{"code": "A", "percent": 10}])",
                                   QStringLiteral("nope"), QStringLiteral("NOPE"), 0},
                      DiscountCase{"stored code with a blank never matches",
                                   R"([{"code": "SAVE10 ", "percent": 10}])",
                                   QStringLiteral("save10 "), QStringLiteral("SAVE10"), 0},
                      DiscountCase{"first of two equal codes",
                                   R"([{"code": "X", "percent": 5}, {"code": "x", "percent": 50}])",
                                   QStringLiteral("x"), QStringLiteral("X"), 5},
                      DiscountCase{"numeric code and text percent",
                                   R"([{"code": 2025, "percent": "12.5"}])", QStringLiteral("2025"),
                                   QStringLiteral("2025"), 12.5},
                      DiscountCase{"empty text matches only an empty code",
                                   R"([{"code": "A", "percent": 5}, {"code": "", "percent": 7}])",
                                   QString(), QString(), 7}));

// A stored percent that is not a number applies no discount and writes one log line.
TEST_F(PosStateTest, APercentThatIsNotANumberAppliesNoDiscountAndIsLogged)
{
    put(PreferenceKeys::discounts, R"([{"code": "BAD", "percent": "ten"}])");
    PosScreenState &state = loadOffline();
    state.checkDiscount(QStringLiteral("bad"));
    EXPECT_DOUBLE_EQ(state.discountPercent(), 0);
    // The log lines are printed when the count is wrong.
    EXPECT_EQ(m_log.lines().size(), 1) << m_log.lines().join(QLatin1Char('\n')).toStdString();
}

// No rounding is applied: 12.5% of 1001 is 125.125, so the total is 875.875.
TEST_F(PosStateTest, AmountsUseTheExactPercentage)
{
    put(PreferenceKeys::products, R"([{"id": 1, "name": "A", "price": 1001}])");
    put(PreferenceKeys::discounts, R"([{"code": "H", "percent": 12.5}])");
    PosScreenState &state = loadOffline();
    state.addToCart(state.products().first(), 1);
    state.checkDiscount(QStringLiteral("h"));
    EXPECT_DOUBLE_EQ(state.subtotal(), 1001);
    EXPECT_DOUBLE_EQ(state.discountAmount(), 125.125);
    EXPECT_DOUBLE_EQ(state.total(), 875.875);
}

// Clearing empties the cart and all three discount values, but the order type and the app name
// stay for the next order.
TEST_F(PosStateTest, ClearingEmptiesTheCartAndTheDiscountButKeepsTheOrderType)
{
    put(PreferenceKeys::products, kSearchCatalogue);
    put(PreferenceKeys::discounts, R"([{"code": "A", "percent": 5}])");
    PosScreenState &state = loadOffline();
    state.addToCart(state.products().first(), 1);
    state.checkDiscount(QStringLiteral("a"));
    // Picking an app sets the order type to apps.
    state.pickApp(QStringLiteral("طلبات"));
    state.clearOrder();
    EXPECT_TRUE(state.cart().isEmpty());
    EXPECT_DOUBLE_EQ(state.discountPercent(), 0);
    EXPECT_EQ(state.discountCode(), QString());
    EXPECT_EQ(state.discountText(), QString());
    // The order type picked before clearing remains.
    EXPECT_EQ(state.orderType(), PosScreenState::kApps);
    EXPECT_EQ(state.appName(), QStringLiteral("طلبات"));
}

// --- Order type ---

TEST_F(PosStateTest, TheOrderTypeMovesAsTheCashierChooses)
{
    // A fresh state starts as a direct order.
    PosScreenState &state = loadOffline();
    EXPECT_EQ(state.orderType(), PosScreenState::kDirect);

    // A blank address, or a blank phone, is refused; the type stays direct and nothing is stored.
    EXPECT_FALSE(state.saveDeliveryDetails(QStringLiteral("  "), QStringLiteral("0770"), {}));
    EXPECT_FALSE(state.saveDeliveryDetails(QStringLiteral("Street"), QStringLiteral(" "), {}));
    EXPECT_EQ(state.orderType(), PosScreenState::kDirect);
    EXPECT_EQ(state.deliveryAddress(), QString());

    // Each of the three values is trimmed when stored; the name is optional.
    ASSERT_TRUE(state.saveDeliveryDetails(QStringLiteral("  Karrada, street 5 "),
                                          QStringLiteral(" 0770 123 "), QStringLiteral(" Ali ")));
    EXPECT_EQ(state.orderType(), PosScreenState::kDelivery);
    // The address is stored without its outer blanks.
    EXPECT_EQ(state.deliveryAddress(), QStringLiteral("Karrada, street 5"));
    EXPECT_EQ(state.deliveryPhone(), QStringLiteral("0770 123"));
    EXPECT_EQ(state.deliveryName(), QStringLiteral("Ali"));

    // Direct changes only the type; the details stay for the next order's record.
    state.chooseDirect();
    EXPECT_EQ(state.orderType(), PosScreenState::kDirect);
    EXPECT_EQ(state.deliveryAddress(), QStringLiteral("Karrada, street 5"));

    // Picking an app changes the type but, like choosing direct, keeps the delivery details.
    state.pickApp(QStringLiteral("طلبات"));
    EXPECT_EQ(state.orderType(), PosScreenState::kApps);
    EXPECT_EQ(state.appName(), QStringLiteral("طلبات"));
    // The phone saved earlier is still held after picking an app.
    EXPECT_EQ(state.deliveryPhone(), QStringLiteral("0770 123"));
}

// --- Product browser state ---

TEST_F(PosStateTest, CategoriesFilterByPlainValueEquality)
{
    // Product 1 has cat_id as a number, 2 as text, 3 uses "category", 4 has neither, and 5 has a
    // cat_id of "6" but a category of "5".
    put(PreferenceKeys::products, R"([
      {"id": 1, "cat_id": 5}, {"id": 2, "cat_id": "5"}, {"id": 3, "category": "5"},
      {"id": 4}, {"id": 5, "cat_id": "6", "category": "5"}])");
    PosScreenState &state = loadOffline();
    // With "all" selected every product is listed, including one with no category.
    EXPECT_EQ(state.filteredProducts().size(), 5);
    // Selecting the text "5" keeps products whose cat_id or category equals "5" as a text. The
    // number 5 of product 1 is a different value, and product 5 matches through "category"
    // although its cat_id differs.
    state.selectCategory(QStringLiteral("5"));
    QStringList ids;
    for (const QJsonObject &product : state.filteredProducts()) {
        ids.append(idOf(product));
    }
    // Products 2, 3 and 5 match.
    EXPECT_EQ(ids, (QStringList{QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("5")}));
    // An id that is not a text cannot be selected.
    state.selectCategory(5);
    // The earlier text selection "5" is still in place.
    EXPECT_EQ(state.selectedCategoryId(), QStringLiteral("5"));
}

// --- Focus keeper ---

struct FocusCase
{
    // Whether a dialog is open, whether the sale screen is topmost, which field holds the focus,
    // and whether the keeper should ask for the search field.
    const char *label;
    bool dialogOpen;
    bool topmost;
    PosScreenState::Field focused;
    bool takesFocus;
};

// Names the row by its label.
void PrintTo(const FocusCase &c, std::ostream *os)
{
    *os << c.label;
}

// The state fixture with a table of focus cases.
class FocusKeeperTest : public PosStateTest, public ::testing::WithParamInterface<FocusCase>
{
};

// The keeper asks for the search field only when no dialog is open, the screen is on top, and no
// field holds the focus.
TEST_P(FocusKeeperTest, PutsTheFocusBackOnlyWhenNothingElseNeedsIt)
{
    const FocusCase &c = GetParam();
    m_state = std::make_unique<PosScreenState>();
    // The probes capture the row by reference, which stays valid for the whole test; the keeper
    // calls them on each 60 ms tick.
    m_state->setFocusProbe([&] { return c.focused; }, [&] { return c.topmost; });
    // Set before `start`, so the first tick already sees it.
    m_state->setDialogOpen(c.dialogOpen);
    // A full start, so the focus keeper's timer runs.
    m_state->start();
    waitLoaded();
    // Past the focus request that follows the load.
    QTest::qWait(650);
    // The spy counts only the requests made from here on.
    QSignalSpy focus(m_state.get(), &PosScreenState::searchFocusRequested);
    // 300 ms covers several 60 ms ticks, so a keeper that should act has done so.
    QTest::qWait(300);
    // Only whether any request came matters, not how many.
    EXPECT_EQ(focus.count() > 0, c.takesFocus);
}

// A request is made only in the first row; a dialog, another screen on top, or the focus in any
// field, search included, each hold it back.
INSTANTIATE_TEST_SUITE_P(
    Cases, FocusKeeperTest,
    ::testing::Values(
        FocusCase{"nothing focused", false, true, PosScreenState::Field::None, true},
        FocusCase{"a dialog is open", true, true, PosScreenState::Field::None, false},
        FocusCase{"another screen on top", false, false, PosScreenState::Field::None, false},
        FocusCase{"quantity field", false, true, PosScreenState::Field::Quantity, false},
        FocusCase{"discount field", false, true, PosScreenState::Field::Discount, false},
        FocusCase{"search field already", false, true, PosScreenState::Field::Search, false}));

// After `stop` no timer fires: the keeper, which would ask for the focus here, stays silent for
// 300 ms.
TEST_F(PosStateTest, StoppingCancelsTheTimers)
{
    m_state = std::make_unique<PosScreenState>();
    m_state->start();
    waitLoaded();
    // Lets the focus request that follows the load pass before stopping.
    QTest::qWait(650);
    // Stopping happens before the spy is attached.
    m_state->stop();
    QSignalSpy focus(m_state.get(), &PosScreenState::searchFocusRequested);
    // Several keeper ticks would fall in this window if the timers still ran.
    QTest::qWait(300);
    EXPECT_EQ(focus.count(), 0);
}

// --- Sign-out ---

TEST_F(PosStateTest, SigningOutRemovesTheCashierKeys)
{
    // Each of the three cashier keys is given a value first, so the test can see it removed.
    for (const QString &key :
         {PreferenceKeys::currentCashier, PreferenceKeys::currentCashierUsername,
          PreferenceKeys::currentCashierRole}) {
        runTask(store().setString(key, QStringLiteral("x")));
    }
    PosScreenState &state = loadOffline();
    QSignalSpy signedOut(&state, &PosScreenState::signedOut);
    // The removal and the signal happen asynchronously, hence the polling.
    state.signOut();
    // The signal fires exactly once.
    TRY_VERIFY(signedOut.count() == 1);
    EXPECT_FALSE(store().contains(PreferenceKeys::currentCashier));
    EXPECT_FALSE(store().contains(PreferenceKeys::currentCashierUsername));
    EXPECT_FALSE(store().contains(PreferenceKeys::currentCashierRole));
}

// While the screen is not shown, popups are dropped instead of emitted.
TEST_F(PosStateTest, NoticesAreDroppedOnceTheScreenIsGone)
{
    PosScreenState &state = loadOffline();
    QSignalSpy notices(&state, &PosScreenState::successPopup);
    // Marks the screen as not shown.
    state.setShown(false);
    state.showSuccessPopup(QStringLiteral("x"));
    // Called with no text, and dropped like the success popup.
    state.showErrorPopup();
    // Neither popup reached the spy.
    EXPECT_EQ(notices.count(), 0);
}

} // namespace

// --- Checkout ---

namespace {

// Tea at 1500 and Cake at 13000 make a subtotal of 14500; 10% off is 1450, leaving 13050, the
// figure the checkout tests expect.
const char *const kCheckoutCatalogue = R"([
  {"id": 1, "barcode": "111", "name": "Tea", "translations": {"ar": "شاي"}, "price": 1500},
  {"id": 2, "barcode": "222", "name": "Cake", "price": 13000}
])";

// The dialogs of a checkout, answered by the test: the payment dialog stays open for a moment
// (so the test can look at the screen meanwhile) and then reports `answer`, or is cancelled.
struct ScriptedDialogs
{
    // Counts of each dialog opened, the total the payment dialog was asked for, and whether the
    // state reported a dialog open while it was.
    int deliveryOpened = 0;
    int paymentOpened = 0;
    double askedTotal = 0;
    bool flagWhileOpen = false;
    // Empty means the cashier cancelled.
    std::optional<Payment> answer;
    // Runs while the payment dialog is open.
    std::function<void()> whileOpen;
};

// Stands in for the payment dialog: it counts the opening, records the total and waits 20 ms. Then
// it notes whether the state sees a dialog open, runs `whileOpen`, and returns the scripted
// answer.
QCoro::Task<std::optional<Payment>> answerPayment(ScriptedDialogs *dialogs, PosScreenState *state,
                                                  double total)
{
    ++dialogs->paymentOpened;
    dialogs->askedTotal = total;
    // The wait makes the dialog's moment real, so the state is seen in its open-dialog phase.
    auto waiting = QCoro::sleepFor(20ms);
    co_await std::move(waiting);
    // Read after the wait, while the checkout is still suspended on this dialog.
    dialogs->flagWhileOpen = state->isDialogOpen();
    if (dialogs->whileOpen) {
        dialogs->whileOpen();
    }
    // Either the scripted payment or nothing, which the checkout treats as a cancel.
    co_return dialogs->answer;
}

// Stands in for the delivery dialog; it only counts that it was opened.
QCoro::Task<> answerDelivery(ScriptedDialogs *dialogs)
{
    ++dialogs->deliveryOpened;
    co_return;
}

// Every checkout test has the same two products in the store and on the server, and a printing
// service that records jobs instead of printing.
class CheckoutTest : public PosStateTest
{
protected:
    CheckoutTest()
    {
        put(PreferenceKeys::products, kCheckoutCatalogue);
        serve("products.json", kCheckoutCatalogue);
        // One printer named "Front"; tests that need no printer clear the list.
        m_printing = RecordingPrintingService::install(
            {PrinterInfo{QStringLiteral("Front"), QStringLiteral("Front"), true, true}});
    }

    // Uninstalls the recording service so the next test starts without it.
    ~CheckoutTest() override { PrintingService::setInstance(nullptr); }

    // Installs the scripted dialogs and fills the cart with one Tea and one Cake. It returns the
    // same state so it can wrap `loadOffline` or `startOnline`.
    PosScreenState &prepare(PosScreenState &state)
    {
        // The payment dialog ignores the customer list it is given.
        state.setCheckoutDialogs({
            [this] { return answerDelivery(&m_dialogs); },
            [this, &state](double total, QList<QJsonObject>) {
                return answerPayment(&m_dialogs, &state, total);
            },
        });
        // Adds Tea with the quantity field's default of "1".
        state.searchAndAddProduct(QStringLiteral("111"));
        // Sets the quantity again, so the Cake line is one as well.
        state.setQuantityText(QStringLiteral("1"));
        state.searchAndAddProduct(QStringLiteral("222"));
        return state;
    }

    // Runs a checkout of the current total to its end.
    void checkout(PosScreenState &state) { runTask(state.processCheckout(state.total())); }

    // The orders waiting in DataService's queue, as JSON objects.
    QList<QJsonObject> queued() const
    {
        QList<QJsonObject> orders;
        // Each queued record is turned into its JSON object.
        for (const OrderRecord &order : DataService::pendingOrders()) {
            orders.append(order.object());
        }
        return orders;
    }

    ScriptedDialogs m_dialogs;
    std::shared_ptr<RecordingPrintingService::Record> m_printing;
};

// A cash payment of 20000 with no customer, which covers the 14500 cart.
const Payment kCash{QStringLiteral("Cash"), 20000, std::nullopt};

} // namespace

// A paid order is uploaded and printed from one record, and afterwards the screen is reset to a
// direct order with nothing in it.
TEST_F(CheckoutTest, APaidOrderIsSavedPrintedAndTheScreenStartsAfresh)
{
    // Online, so the order is uploaded and not queued.
    PosScreenState &state = prepare(startOnline());
    state.pickApp(QStringLiteral("طلبات"));
    // The code in lower case is still found.
    state.checkDiscount(QStringLiteral("save10"));
    // 14500 less 10% gives 13050.
    ASSERT_DOUBLE_EQ(state.total(), 13050);
    // 15000 covers 13050.
    m_dialogs.answer = Payment{QStringLiteral("Cash"), 15000, std::nullopt};
    QSignalSpy notices(&state, &PosScreenState::successPopup);
    QSignalSpy focus(&state, &PosScreenState::searchFocusRequested);

    // The whole checkout runs to completion before the checks.
    checkout(state);

    EXPECT_EQ(m_dialogs.paymentOpened, 1);
    EXPECT_DOUBLE_EQ(m_dialogs.askedTotal, 13050);
    // The state reported a dialog open while payment was being taken.
    EXPECT_TRUE(m_dialogs.flagWhileOpen);
    // The flag is off again once the payment dialog has returned.
    EXPECT_FALSE(state.isDialogOpen());
    // Uploaded once, printed once, from the same record.
    ASSERT_EQ(m_server.storedOrderIds().size(), 1);
    // One job on the one printer.
    ASSERT_EQ(m_printing->jobs.size(), 1);
    EXPECT_EQ(m_printing->jobs.first().printer, QStringLiteral("Front"));
    EXPECT_EQ(m_printing->jobs.first().jobName, QStringLiteral("Document"));
    // The receipt is printed as a PDF document.
    EXPECT_TRUE(m_printing->jobs.first().bytes.startsWith("%PDF"));

    // Everything is reset for the next order: the cart, the three discount values, the order type
    // back to direct and the app name emptied.
    EXPECT_TRUE(state.cart().isEmpty());
    EXPECT_EQ(state.discountCode(), QString());
    EXPECT_EQ(state.discountText(), QString());
    EXPECT_DOUBLE_EQ(state.discountPercent(), 0);
    EXPECT_EQ(state.orderType(), PosScreenState::kDirect);
    EXPECT_EQ(state.appName(), QString());
    // One success popup, with the order-and-print text.
    ASSERT_EQ(notices.count(), 1);
    EXPECT_EQ(notices.first().first().toString(), QStringLiteral("تم إتمام الطلب والطباعة بنجاح"));
    // The search field is asked for at least once.
    EXPECT_GE(focus.count(), 1);
}

// The record is built from the order as it stood when the payment dialog opened. Changes made
// while the dialog is up do not reach the saved order.
TEST_F(CheckoutTest, TheRecordHoldsTheOrderAsItStoodWhenTheDialogOpened)
{
    put(PreferenceKeys::discounts, R"([{"code": "SAVE10", "percent": 10}])");
    // Offline, so the order stays in the queue where its fields can be read.
    PosScreenState &state = prepare(loadOffline());
    // The code is typed exactly as stored.
    state.checkDiscount(QStringLiteral("SAVE10"));
    state.pickApp(QStringLiteral("طلبات"));
    // A refresh that re-prices a line and drops the discount while the cashier takes payment.
    m_dialogs.whileOpen = [&state] {
        // Raises the Tea line to four while the dialog is open.
        state.updateQty(0, 4);
        // An unknown code drops the discount while the dialog is open.
        state.checkDiscount(QStringLiteral("NOPE"));
    };
    // Pays 20000 in cash.
    m_dialogs.answer = kCash;

    // The checkout runs to its end before the record is read.
    checkout(state);

    // No address: the order waits in the queue, exactly as built.
    const QList<QJsonObject> orders = queued();
    // Exactly one order is queued.
    ASSERT_EQ(orders.size(), 1);
    const QJsonObject &order = orders.first();
    // The recorded code and percent are the ones from before the dialog.
    EXPECT_EQ(order.value(QLatin1String("discount_code")).toString(), QStringLiteral("SAVE10"));
    EXPECT_EQ(order.value(QLatin1String("discount_percent")).toDouble(), 10);
    // Subtotal 1500 + 13000 = 14500, with the Tea line still at one.
    EXPECT_EQ(order.value(QLatin1String("subTotal")).toDouble(), 14500);
    // 10% of 14500 = 1450.
    EXPECT_EQ(order.value(QLatin1String("discountAmount")).toDouble(), 1450);
    // Total 14500 - 1450 = 13050.
    EXPECT_EQ(order.value(QLatin1String("total")).toDouble(), 13050);
    // The change is the amount paid less the recorded total: 20000 - 13050 = 6950.
    EXPECT_EQ(order.value(QLatin1String("change")).toDouble(), 20000 - 13050);
    const QJsonArray items = order.value(QLatin1String("items")).toArray();
    ASSERT_EQ(items.size(), 2);
    // The first line's quantity is the one from before the dialog.
    EXPECT_EQ(items.at(0).toObject().value(QLatin1String("qty")).toInt(), 1);
    EXPECT_EQ(order.value(QLatin1String("cashier")).toString(), state.cashierName());
    // The order type is stored as the text the apps type produces, not as the state's constant.
    EXPECT_EQ(order.value(QLatin1String("orderType")).toString(), QStringLiteral("تطبيق طلبات"));
}

// A cancelled payment records, prints and clears nothing. The search field is asked for only after
// a delay, not right away.
TEST_F(CheckoutTest, CancellingRecordsNothingAndGivesTheSearchFieldBackAfterAMoment)
{
    PosScreenState &state = prepare(loadOffline());
    // A copy of the lines, to compare after the cancel.
    const Cart::Lines before = state.cart();
    // Empty means the payment dialog is cancelled.
    m_dialogs.answer = std::nullopt;
    QSignalSpy focus(&state, &PosScreenState::searchFocusRequested);

    // The checkout runs to its end.
    checkout(state);

    EXPECT_FALSE(state.isDialogOpen());
    EXPECT_TRUE(queued().isEmpty());
    EXPECT_TRUE(m_printing->jobs.isEmpty());
    // The cart is the same as before the checkout.
    EXPECT_EQ(state.cart(), before);
    // No focus request has come by the time the checkout returns.
    EXPECT_EQ(focus.count(), 0);
    // The request arrives later, through the event loop.
    TRY_VERIFY(focus.count() == 1);
}

// With nothing in the cart neither dialog opens.
TEST_F(CheckoutTest, AnEmptyCartOpensNoDialog)
{
    PosScreenState &state = loadOffline();
    // The scripted dialogs are installed, but no product is added.
    state.setCheckoutDialogs({[this] { return answerDelivery(&m_dialogs); },
                              [this, &state](double total, QList<QJsonObject>) {
                                  return answerPayment(&m_dialogs, &state, total);
                              }});
    // Checks out an empty cart.
    checkout(state);
    // Neither dialog was opened.
    EXPECT_EQ(m_dialogs.paymentOpened, 0);
    EXPECT_EQ(m_dialogs.deliveryOpened, 0);
}

// Delivery details kept after switching to direct are written into the record, and the reset after
// the checkout empties them.
TEST_F(CheckoutTest, DeliveryDetailsKeptAfterSwitchingToDirectGoIntoTheRecord)
{
    PosScreenState &state = prepare(loadOffline());
    // The address is given with outer blanks, and they are trimmed.
    ASSERT_TRUE(state.saveDeliveryDetails(QStringLiteral(" الكرادة "), QStringLiteral("0770"),
                                          QStringLiteral("أحمد")));
    // Switching to direct keeps the details.
    state.chooseDirect();
    // A card payment of exactly the total.
    m_dialogs.answer = Payment{QStringLiteral("Card"), state.total(), std::nullopt};

    checkout(state);

    // A direct order opens no delivery dialog.
    EXPECT_EQ(m_dialogs.deliveryOpened, 0);
    const QList<QJsonObject> orders = queued();
    ASSERT_EQ(orders.size(), 1);
    // The record's type is the state's direct constant itself.
    EXPECT_EQ(orders.first().value(QLatin1String("orderType")).toString(), PosScreenState::kDirect);
    // The trimmed address and the name are written into the record even though the type is direct.
    EXPECT_EQ(orders.first().value(QLatin1String("deliveryAddress")).toString(),
              QStringLiteral("الكرادة"));
    EXPECT_EQ(orders.first().value(QLatin1String("deliveryName")).toString(),
              QStringLiteral("أحمد"));
    // The reset empties them for the next customer.
    EXPECT_EQ(state.deliveryAddress(), QString());
}

// With no printer the order is still queued and the cart cleared, but an error popup with the
// not-printed text replaces the success popup.
TEST_F(CheckoutTest, WhenNoPrinterTookTheReceiptTheNoticeSaysSoInErrorColours)
{
    // No printers at all, so no printer takes the receipt.
    m_printing->printers.clear();
    PosScreenState &state = prepare(loadOffline());
    m_dialogs.answer = kCash;
    QSignalSpy notices(&state, &PosScreenState::successPopup);
    QSignalSpy errors(&state, &PosScreenState::errorPopup);

    checkout(state);

    // The order is still kept.
    EXPECT_EQ(queued().size(), 1);
    // The cart is still reset, since the order was saved.
    EXPECT_TRUE(state.cart().isEmpty());
    EXPECT_EQ(notices.count(), 0);
    ASSERT_EQ(errors.count(), 1);
    // The error carries the state's not-printed text.
    EXPECT_EQ(errors.first().first().toString(), PosScreenState::kNotPrinted);
}

// With the order upload failing, the order is queued and printed, and a later sync uploads it
// under the same id.
TEST_F(CheckoutTest, WithTheServerDownTheOrderIsQueuedAndTheNextSyncUploadsIt)
{
    PosScreenState &state = prepare(startOnline());
    // The server answers the order upload with a fault.
    m_server->setFault("save_pos_order.php", {0, 0, true, ""});
    m_dialogs.answer = kCash;

    // The checkout runs to its end while the upload fails.
    checkout(state);

    // The log is printed if the order did not reach the queue.
    ASSERT_EQ(queued().size(), 1) << m_log.lines().join(u'\n').toStdString();
    EXPECT_EQ(m_printing->jobs.size(), 1);
    // The queued id, to compare with what the server stores after the sync.
    const QString id = queued().first().value(QLatin1String("id")).toVariant().toString();
    // The server accepts uploads again.
    m_server->clearFaults();
    // A sync run directly, without the refresh timer.
    EXPECT_TRUE(runTask(DataService::syncData()));
    EXPECT_TRUE(queued().isEmpty());
    // The server stored exactly the queued order, with the same id.
    EXPECT_EQ(m_server.storedOrderIds(), QStringList{id});
}

// Destroying the state in the middle of the upload must not lose the order: it is still stored on
// the server and printed.
TEST_F(CheckoutTest, AnOrderPaidJustBeforeTheScreenClosesIsStillSavedAndPrinted)
{
    PosScreenState &state = prepare(startOnline());
    // A fault on the order upload, set so that the upload is still under way when the state is
    // destroyed.
    m_server->setFault("save_pos_order.php", {0, 400, false, ""});
    m_dialogs.answer = kCash;
    // Sign-out, say, while the upload is under way.
    m_dialogs.whileOpen = [this] { QTimer::singleShot(100, [this] { m_state.reset(); }); };

    // The task is held in a variable before it runs; it goes on after `m_state` is destroyed, and
    // the checks show it still finishes the upload and the print.
    auto checkingOut = state.processCheckout(state.total());
    // The checkout runs to its end, even though the state is destroyed partway through.
    runTask(std::move(checkingOut));

    // The state was destroyed during the checkout, so the fixture's destructor has no state to
    // stop.
    EXPECT_EQ(m_state, nullptr);
    // Stored exactly once.
    EXPECT_EQ(m_server.storedOrderIds().size(), 1);
    EXPECT_EQ(m_printing->jobs.size(), 1);
}

// --- Stale prices, money that is not money, one cart one order, a queue that does not read ---

TEST_F(PosStateTest, AReloadRepricesTheCartAndReevaluatesTheDiscountToo)
{
    // The header's refresh and a return from the settings load the lists again: the cart and the
    // discount follow at once, not only when the periodic refresh sees a change.
    put(PreferenceKeys::products, R"([{"id": 1, "barcode": "111", "name": "Tea", "price": 500}])");
    // The stored discount before the reload is 10%.
    put(PreferenceKeys::discounts, R"([{"code": "SAVE10", "percent": 10}])");
    // Loads the first price and the first discount.
    PosScreenState &state = loadOffline();
    state.addToCart(state.products().at(0), 2);
    state.checkDiscount(QStringLiteral("save10"));

    // Raises Tea's price in the store.
    put(PreferenceKeys::products, R"([{"id": 1, "barcode": "111", "name": "Tea", "price": 800}])");
    put(PreferenceKeys::discounts, R"([{"code": "SAVE10", "percent": 25}])");
    // A reload without any server.
    state.loadData();
    waitLoaded();

    // The line takes the new price at once.
    EXPECT_DOUBLE_EQ(state.cart().at(0).value(QLatin1String("price")).toDouble(), 800);
    // The percent follows the stored 25 at once.
    EXPECT_DOUBLE_EQ(state.discountPercent(), 25);
    // Two Teas at 800 make 1600, and 25% off leaves 1200.
    EXPECT_DOUBLE_EQ(state.total(), 1200);
}

// A product object kept from before a reload, as the options dialog keeps one, is added at the
// catalogue's current base price plus the picked options.
TEST_F(PosStateTest, ALineAddedFromAnOldCopyOfTheProductTakesTheCurrentPrice)
{
    // A base price of 5000 with one option costing 500.
    put(PreferenceKeys::products, R"([{"id": 6, "barcode": "777", "name": "Burger", "price": 5000,
      "hasOptions": true, "options": [{"name": "Cheese", "price": 500}]}])");
    // Loads the catalogue with the 5000 price.
    PosScreenState &state = loadOffline();
    // The options dialog keeps the product as it was when it opened.
    const QJsonObject openedWith = state.products().at(0);

    // The same product with its base price raised to 6000.
    put(PreferenceKeys::products, R"([{"id": 6, "barcode": "777", "name": "Burger", "price": 6000,
      "hasOptions": true, "options": [{"name": "Cheese", "price": 500}]}])");
    // Reloads the lists.
    state.loadData();
    waitLoaded();
    // Adds from the old copy with its option.
    state.addToCart(openedWith, 1, QJsonArray{object(R"({"name": "Cheese", "price": 500})")});

    ASSERT_EQ(state.cart().size(), 1);
    // 6000 + 500 = 6500, not the old 5000 + 500.
    EXPECT_DOUBLE_EQ(state.cart().at(0).value(QLatin1String("price")).toDouble(), 6500);
    EXPECT_DOUBLE_EQ(state.total(), 6500);
}

// An add or a quantity change that would make the total infinite is refused, and an error popup is
// shown each time.
TEST_F(PosStateTest, AnAddThatMakesTheTotalNoNumberIsRefusedWithANotice)
{
    // 1e308 is finite on its own, so one of it can be added.
    put(PreferenceKeys::products, R"([
      {"id": 1, "barcode": "111", "name": "Huge", "price": 1e308},
      {"id": 2, "barcode": "222", "name": "Tea", "price": 500}])");
    PosScreenState &state = loadOffline();
    // The screen counts as shown, so the error popups are emitted.
    state.setShown(true);
    QSignalSpy errors(&state, &PosScreenState::errorPopup);

    // The first add passes, since the total is still a finite number.
    state.addToCart(state.products().at(0), 1);
    ASSERT_EQ(state.cart().size(), 1);
    // Twice 1e308 is infinity: the second add and a higher quantity are both refused.
    const Cart::Lines before = state.cart();
    // A second line of 1e308 would make the subtotal infinite.
    state.addToCart(state.products().at(0), 1);
    // Five of 1e308 would also be infinite.
    state.updateQty(0, 5);
    // Neither change reached the cart.
    EXPECT_EQ(state.cart(), before);
    // One popup for each refused change.
    ASSERT_EQ(errors.count(), 2);
    EXPECT_EQ(errors.at(0).at(0).toString(), PosScreenState::kBadAmount);
    // The total stays a finite number.
    EXPECT_TRUE(std::isfinite(state.total()));
}

// While one checkout is uploading, a second call returns without opening the payment dialog again,
// so the cart is taken only once.
TEST_F(CheckoutTest, PayPressedAgainDuringASlowUploadTakesTheCartOnce)
{
    // Online, so the checkout uploads the order.
    PosScreenState &state = prepare(startOnline());
    // A fault on the order upload that holds it open long enough for the second call to come while
    // it waits.
    m_server->setFault("save_pos_order.php", {0, 500, false, ""});
    m_dialogs.answer = kCash;

    // Started and not yet awaited, so it stops at its first wait and the test can act meanwhile.
    auto first = state.processCheckout(state.total());
    // The payment is done and the upload waits on the server: the pay button is off.
    TRY_VERIFY(m_dialogs.paymentOpened == 1 && !state.isDialogOpen());
    // The flag that keeps the pay button off for the whole checkout.
    EXPECT_TRUE(state.isCheckingOut());
    // The cart is not cleared until the upload ends.
    EXPECT_FALSE(state.cart().isEmpty());
    // A second checkout, run to its end while the first still waits.
    runTask(state.processCheckout(state.total()));
    // The second call opened no dialog.
    EXPECT_EQ(m_dialogs.paymentOpened, 1);

    // Lets the first checkout finish.
    runTask(std::move(first));
    // The flag is off once the checkout has ended.
    EXPECT_FALSE(state.isCheckingOut());
    EXPECT_TRUE(state.cart().isEmpty());
    EXPECT_EQ(m_server.storedOrderIds().size(), 1);
    EXPECT_EQ(m_printing->jobs.size(), 1);
}

// A cancel clears the checking-out flag, so the next checkout opens the dialog again and queues
// its order.
TEST_F(CheckoutTest, ACancelledPaymentLeavesThePayButtonUsable)
{
    PosScreenState &state = prepare(loadOffline());
    // Empty means the first payment is cancelled.
    m_dialogs.answer = std::nullopt;
    // The first checkout ends with the cancel.
    checkout(state);
    // The flag is off after the cancel.
    EXPECT_FALSE(state.isCheckingOut());
    m_dialogs.answer = kCash;
    // A second checkout, this time paid.
    checkout(state);
    // The dialog opened for both checkouts.
    EXPECT_EQ(m_dialogs.paymentOpened, 2);
    EXPECT_EQ(queued().size(), 1);
}

// Two orders created one right after the other get ids that increase, even when the clock has not
// moved between them.
TEST_F(CheckoutTest, TwoPaymentsInOneMillisecondGetTwoIds)
{
    PosScreenState &state = prepare(loadOffline());
    m_dialogs.answer = kCash;
    // The first order is paid and queued.
    checkout(state);
    // Fills the cart again, since the reset emptied it.
    prepare(state);
    checkout(state);
    const QList<QJsonObject> orders = queued();
    ASSERT_EQ(orders.size(), 2);
    // The second id is greater than the first.
    EXPECT_LT(orders.at(0).value(QLatin1String("id")).toInteger(),
              orders.at(1).value(QLatin1String("id")).toInteger());
}

// An unreadable queue is moved to a key of its own with the unreadable-queue prefix, and the queue
// is reset to "[]" with one log line naming that key. Selling goes on normally afterwards.
TEST_F(CheckoutTest, AQueueThatDoesNotReadIsKeptAsideAndSellingGoesOn)
{
    // A JSON array cut off before its end.
    const QString broken = QStringLiteral(R"([{"id": 1, "total": 15)");
    // The queue is stored as raw text.
    put(PreferenceKeys::pendingOrders, broken.toUtf8());
    // Listens to the application-wide signal that reports the key the text was moved to.
    QSignalSpy setAside(&DataEvents::instance(), &DataEvents::queueSetAside);

    // Signing in reaches the sale screen, which counts no queued orders and sets the text aside.
    PosScreenState &state = prepare(loadOffline());
    // Starting the state reads the queue and finds it unreadable.
    state.start();
    // The set-aside is reported once.
    TRY_VERIFY(setAside.count() == 1);
    EXPECT_EQ(state.pendingOrderCount(), 0);
    // The signal's argument is the key holding the moved text.
    const QString kept = setAside.first().first().toString();
    // The key starts with the unreadable-queue prefix.
    EXPECT_TRUE(kept.startsWith(QStringLiteral("pending_orders.unreadable-")));
    EXPECT_EQ(store().getString(kept), broken);
    // The queue key itself holds an empty list again.
    EXPECT_EQ(store().get(PreferenceKeys::pendingOrders), QStringLiteral("[]"));
    // Exactly one log line names the moved key.
    EXPECT_EQ(std::count_if(m_log.lines().cbegin(), m_log.lines().cend(),
                            [&](const QString &line) { return line.contains(kept); }),
              1);

    // The checkout queues, prints and resets as on any day.
    m_dialogs.answer = kCash;
    // The checkout after the set-aside runs as usual.
    checkout(state);
    EXPECT_EQ(queued().size(), 1);
    EXPECT_EQ(m_printing->jobs.size(), 1);
    EXPECT_TRUE(state.cart().isEmpty());
    // The checkout did not set anything aside a second time.
    EXPECT_EQ(setAside.count(), 1);
}

// A queue that is broken after the state has loaded is set aside at the next checkout, and the new
// order is queued on a fresh list.
TEST_F(CheckoutTest, AQueueSpoiledWhileSellingIsKeptAsideAtTheNextCheckout)
{
    PosScreenState &state = prepare(loadOffline());
    // Valid JSON, but an object and not a list.
    const QByteArray broken = "{\"not\": \"a list\"}";
    // Written after the load, as if the queue were spoiled while selling.
    put(PreferenceKeys::pendingOrders, broken);
    QSignalSpy setAside(&DataEvents::instance(), &DataEvents::queueSetAside);
    m_dialogs.answer = kCash;

    // The checkout runs to its end.
    checkout(state);

    // Set aside once, at this checkout.
    ASSERT_EQ(setAside.count(), 1);
    // The text is kept unchanged under the new key.
    EXPECT_EQ(store().getString(setAside.first().first().toString()), QString::fromUtf8(broken));
    EXPECT_EQ(queued().size(), 1);
    EXPECT_TRUE(state.cart().isEmpty());
}

// A small filesystem of our own that the test fills up: the disk of a till that has run out of
// room. Mounting needs root, as CI has; elsewhere the test is skipped.
class FullDisk
{
public:
    // Creates the folder and mounts a 4 MB tmpfs on it. `mounted()` is false when the mount
    // command fails, for example without root.
    FullDisk(const QString &folder) : m_folder(folder)
    {
        QDir().mkpath(folder);
        // `mount` returns 0 only when the filesystem was mounted.
        m_mounted =
            QProcess::execute(QStringLiteral("mount"),
                              {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                               QStringLiteral("size=4m"), QStringLiteral("tmpfs"), folder}) == 0;
    }
    // Unmounts only what this object mounted; "-l" detaches the filesystem even if a file on it is
    // still open.
    ~FullDisk()
    {
        if (m_mounted) {
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), m_folder});
        }
    }
    // Tests skip when this is false.
    bool mounted() const { return m_mounted; }
    // Takes every byte that is left.
    void fill()
    {
        // A filler file on the small filesystem.
        QFile filler(m_folder + QStringLiteral("/filler"));
        // If the file cannot be opened the disk is left as it is.
        if (!filler.open(QIODevice::WriteOnly)) {
            return;
        }
        // Writes 64 KiB blocks until one fails. Each flush pushes QFile's buffer to the
        // filesystem, so the write that finds no room reports it here.
        const QByteArray block(64 * 1024, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        // Then single bytes, to take the room left that is smaller than a block.
        const QByteArray byte(1, 'x');
        while (filler.write(byte) == 1 && filler.flush()) {
        }
    }

private:
    // The mount point, also used to unmount.
    QString m_folder;
    // Set only by a successful mount.
    bool m_mounted = false;
};

// When the upload fails and the store cannot write, the order is neither queued nor printed. The
// cashier gets the not-saved error, and the cart stays for another try.
TEST_F(CheckoutTest, WhenNeitherTheServerNorTheDiskTakesTheOrderTheCashierIsToldAndKeepsTheCart)
{
    // The small filesystem is mounted inside the test's temporary folder.
    FullDisk disk(m_dir.file(QStringLiteral("disk")));
    // Without root the test skips.
    if (!disk.mounted()) {
        GTEST_SKIP() << "mounting a small filesystem needs root";
    }
    // Moves the singleton store onto the small filesystem.
    PreferencesStore::openInstanceAt(m_dir.file(QStringLiteral("disk/prefs.sqlite")));
    // The catalogue on the small disk.
    put(PreferenceKeys::products, kCheckoutCatalogue);
    // An address that answers nothing: the upload fails too.
    put(PreferenceKeys::apiBaseUrl, "http://127.0.0.1:1/api/");
    // The dialogs are installed and the cart filled while the disk still has room.
    PosScreenState &state = prepare(loadOffline());
    const Cart::Lines before = state.cart();
    // The screen counts as shown, so the popups are emitted.
    state.setShown(true);
    QSignalSpy errors(&state, &PosScreenState::errorPopup);
    QSignalSpy successes(&state, &PosScreenState::successPopup);
    // Takes all the room left on the disk.
    disk.fill();
    m_dialogs.answer = kCash;

    // The checkout runs with neither the server nor the store able to take the order.
    checkout(state);

    // One error popup.
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors.first().first().toString(), PosScreenState::kNotSaved);
    EXPECT_EQ(successes.count(), 0);
    EXPECT_EQ(state.cart(), before);
    EXPECT_TRUE(m_printing->jobs.isEmpty());
    // The flag is off, so the pay button can be used again.
    EXPECT_FALSE(state.isCheckingOut());
    // The store's own error is in the log.
    EXPECT_TRUE(std::any_of(m_log.lines().cbegin(), m_log.lines().cend(), [](const QString &line) {
        // The failure line starts with the order-save error prefix followed by the store's own
        // error.
        return line.startsWith(QStringLiteral("خطأ في حفظ الطلب: "));
    })) << m_log.lines().join(u'\n').toStdString();
    // Stopped before being destroyed, so no timer fires meanwhile.
    state.stop();
    // Destroyed here so the fixture's destructor finds no state.
    m_state.reset();
    // Moves the store back to the temporary folder, so no file of the store stays open on the
    // small filesystem when `disk` unmounts it at the end of the test.
    PreferencesStore::openInstanceAt(m_dir.file(QStringLiteral("prefs.sqlite")));
}
