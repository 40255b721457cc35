#pragma once

#include "core/Cart.h"
#include "core/Checkout.h"
#include "core/OrderDraft.h"
#include "core/ProductList.h"
#include "sale/CatalogueReader.h"
#include "ui/ScreenState.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class QTimer;

// Everything the sale screen knows while it lives: the catalogue lists, the cart, the order type,
// the discount, the fields' texts, and the three background timers (focus keeper, connection
// monitor, periodic refresh). The screen draws it; nothing here touches a widget.
class PosScreenState : public ScreenState
{
    Q_OBJECT

public:
    static const QString kUnknownCashier;
    // The order types by the names the sale screen's regions use.
    static inline const QString &kDirect = OrderVocabulary::kDirect;
    static inline const QString &kDelivery = OrderVocabulary::kDelivery;
    static inline const QString &kApps = OrderVocabulary::kApps;
    static const QString kNotFound;         // the error notice's text
    static const QString kQuantityTooLarge; // a whole number beyond the range of a quantity
    static const QString kOrderDone;        // a finished order whose receipt printed
    static const QString kNotPrinted;       // a finished order that no printer took
    static const QString kNotSaved;         // an order that neither the server nor the queue took
    static const QString kDrawerOpened;     // the drawer opened without a sale
    static const QString kDrawerNotOpened;  // no printer took the drawer pulse
    static const QString kBadAmount;        // an add that would make the total no number

    // The dialogs a checkout opens; the screen provides them.
    struct CheckoutDialogs
    {
        // The delivery details; completes when it has closed.
        std::function<QCoro::Task<>()> delivery;
        // The payment for `total`; nothing when cancelled.
        std::function<QCoro::Task<std::optional<Payment>>(double total,
                                                          QList<QJsonObject> customers)>
            payment;
    };

    // Which of the screen's text fields holds the keyboard focus.
    enum class Field { None, Search, Quantity, Discount };

    explicit PosScreenState(QObject *parent = nullptr);
    ~PosScreenState() override;

    // What the screen tells the state about its widgets: the focused field and whether the sale
    // screen is the top screen. Until set, nothing counts as focused and the screen as on top.
    void setFocusProbe(std::function<Field()> focusedField, std::function<bool()> isTopmost);

    // The creation sequence: listen to the window, load, start the three timers.
    void start();
    // Discarding: stop listening to the window and cancel the timers.
    void stop();

    // --- Catalogue ---
    const QList<QJsonObject> &categories() const { return m_categories; }
    const ProductList &products() const { return m_products; }
    const QList<QJsonObject> &discounts() const { return m_discounts; }
    const QList<QJsonObject> &customers() const { return m_customers; }
    // Changes whenever the product list or the selected category is replaced, so views can tell
    // whether the grid needs new rows.
    quint64 catalogueVersion() const { return m_catalogueVersion; }
    bool isLoading() const { return m_loading; }
    // A periodic refresh is waiting on the server or the store.
    bool isRefreshing() const { return m_refreshing; }
    std::optional<QString> baseUrl() const { return m_baseUrl; }
    QString cashierName() const { return m_cashierName; }
    // The signed-in cashier may open the cash drawer without a sale (the administrator rule).
    bool isAdministrator() const { return m_administrator; }
    double zoom() const { return m_zoom; }
    bool isOnline() const { return m_online; }
    // Orders waiting in the offline queue for upload; follows every change of the queue.
    int pendingOrderCount() const { return m_pendingOrderCount; }
    const QList<QJsonObject> &deliveryApps() const { return m_deliveryApps; }

    // --- Product browser ---
    QString selectedCategoryId() const { return m_selectedCategory; }
    bool isBrowserVisible() const { return m_browserVisible; }
    QList<QJsonObject> filteredProducts() const;
    // The positions in products() of filteredProducts(), kept until the list or the category
    // changes.
    const QList<qsizetype> &filteredPositions() const { return m_filtered; }
    // A category whose id is not a text cannot be selected.
    void selectCategory(const QJsonValue &id);
    void toggleBrowser();
    void closeBrowser();

    // --- Search bar ---
    QString searchText() const { return m_searchText; }
    QString quantityText() const { return m_quantityText; }
    // What the cashier typed; the fields show it already, so nothing is redrawn.
    void setSearchText(const QString &text) { m_searchText = text; }
    void setQuantityText(const QString &text) { m_quantityText = text; }
    void searchAndAddProduct(const QString &text);

    // --- Product selection and cart ---
    void handleProductSelection(const QJsonObject &product, int defaultQty = 1);
    void addToCart(const QJsonObject &product, int qty, const QJsonArray &selectedOptions = {});
    void updateQty(qsizetype index, int delta);
    void removeLine(qsizetype index);
    const Cart::Lines &cart() const { return m_draft.cart; }
    QString getImageUrl(const QJsonObject &record) const;

    // --- Order type ---
    QString orderType() const { return m_draft.orderType; }
    QString appName() const { return m_draft.appName; }
    QString deliveryName() const { return m_draft.deliveryName; }
    QString deliveryPhone() const { return m_draft.deliveryPhone; }
    QString deliveryAddress() const { return m_draft.deliveryAddress; }
    void chooseDirect();
    // Trims the address and the telephone; false (and nothing changes) when either is empty.
    bool saveDeliveryDetails(const QString &address, const QString &phone, const QString &name);
    void pickApp(const QString &name);

    // --- Checkout panel ---
    QString discountText() const { return m_draft.discountText; }
    QString discountCode() const { return m_draft.discountCode; }
    double discountPercent() const { return m_draft.discountPercent; }
    void checkDiscount(const QString &text);
    // The cart and the discount; the order type and the delivery details stay.
    void clearOrder();
    double subtotal() const { return m_draft.subtotal(); }
    double discountAmount() const { return m_draft.discountAmount(); }
    double total() const { return m_draft.total(); }

    // --- Checkout ---
    void setCheckoutDialogs(CheckoutDialogs dialogs) { m_dialogs = std::move(dialogs); }
    // From the pay button to a saved, printed order and a fresh screen. `total` is the one the
    // pay button showed.
    QCoro::Task<> processCheckout(double total);
    // From the payment dialog's opening until the paid cart has been reset (or the payment was
    // cancelled): a second checkout of the same cart cannot start meanwhile.
    bool isCheckingOut() const { return m_checkingOut; }

    // --- Dialogs and focus ---
    bool isDialogOpen() const { return m_dialogOpen; }
    void setDialogOpen(bool open) { m_dialogOpen = open; }
    // Asks the screen to put the focus in the search field after `delayMs`, if still shown.
    void focusSearchLater(int delayMs);
    // The floating notices; dropped when the screen is no longer shown.
    void showSuccessPopup(const QString &message);
    void showErrorPopup(const QString &message = kNotFound);

    // --- Loading, connection, sign-out ---
    void loadData();
    // One periodic refresh now, as the refresh timer runs it.
    void refresh();
    QCoro::Task<bool> checkConnection();
    void signOut();
    // Opens the cash drawer without a sale (administrators only); a notice tells the outcome.
    void openCashDrawer();

signals:
    void searchFocusRequested();
    void optionsDialogRequested(const QJsonObject &product, int defaultQty);
    void successPopup(const QString &message);
    void errorPopup(const QString &message);
    void signedOut();

private:
    QCoro::Task<> loadDataTask();
    QCoro::Task<> refreshTask();
    // Reads the lists stored anew since the last read and puts them in place.
    QCoro::Task<> takeStoredLists();
    QCoro::Task<> monitorCheck(bool first);
    QCoro::Task<> signOutTask();
    QCoro::Task<> openCashDrawerTask();
    void startConnectionMonitor();
    void countPendingOrders();
    void startAutoUpdate();
    void startAutoFocusTimer();
    void focusKeeperTick();
    void onWindowRestore();
    void onWindowMaximize();
    // Replaces the lists that were read (the category list gets the "all" entry first); a new
    // product list comes with its index and filter.
    void replaceCatalogue(Catalogue catalogue);
    void refilter();
    // Static: it runs on after the screen has closed.
    static QCoro::Task<bool> printReceipt(OrderRecord order, QString baseUrl, QString cashierName);
    void resetAfterCheckout();

    QList<QJsonObject> m_categories;
    ProductList m_products;
    QList<qsizetype> m_filtered;
    CatalogueSources m_sources;
    quint64 m_catalogueVersion = 0;
    // The cart, the order type, the delivery details and the discount.
    OrderDraft m_draft;
    QList<QJsonObject> m_discounts;
    QList<QJsonObject> m_customers;
    QString m_selectedCategory;
    bool m_loading = true;
    std::optional<QString> m_baseUrl = QString();
    QString m_cashierName;
    bool m_administrator = false;
    QString m_searchText;
    QString m_quantityText = QStringLiteral("1");
    bool m_dialogOpen = false;
    bool m_browserVisible = false;
    QList<QJsonObject> m_deliveryApps;
    double m_zoom = 1.0;
    bool m_online = true;
    int m_pendingOrderCount = 0;
    bool m_refreshing = false;
    bool m_checkingOut = false;

    QTimer *m_focusTimer = nullptr;
    QTimer *m_monitorTimer = nullptr;
    QTimer *m_refreshTimer = nullptr;
    CheckoutDialogs m_dialogs;
    std::function<Field()> m_focusedField;
    std::function<bool()> m_isTopmost;
};
