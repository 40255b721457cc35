#include "sale/PosScreenState.h"

#include "core/AdministratorRule.h"
#include "core/Detached.h"
#include "core/DiagnosticLog.h"
#include "core/ProductImage.h"
#include "core/ProductList.h"
#include "core/ServerAddress.h"
#include "core/Timings.h"
#include "core/Values.h"
#include "data/DataService.h"
#include "data/DeliveryApps.h"
#include "data/PreferenceKeys.h"
#include "net/HttpClient.h"
#include "net/ImageCache.h"
#include "platform/WindowManager.h"
#include "receipt/ReceiptPrinter.h"
#include "store/PreferencesStore.h"

#include <QTimer>

#include <chrono>
#include <cmath>

const QString PosScreenState::kUnknownCashier = QStringLiteral("كاشير غير محدد");
const QString PosScreenState::kNotFound = QStringLiteral("لم يتم العثور على المنتج");
const QString PosScreenState::kOrderDone = QStringLiteral("تم إتمام الطلب والطباعة بنجاح");
const QString PosScreenState::kNotPrinted = QStringLiteral("تم حفظ الطلب ولم تتم طباعة الفاتورة");
const QString PosScreenState::kDrawerOpened = QStringLiteral("تم فتح درج النقود");
const QString PosScreenState::kDrawerNotOpened =
    QStringLiteral("تعذر فتح درج النقود: تحقق من طابعة الدرج في الإعدادات");
const QString PosScreenState::kNotSaved =
    QStringLiteral("لم يتم حفظ الطلب! تعذر إرساله وتعذر حفظه على الجهاز، والسلة كما هي");
const QString PosScreenState::kBadAmount =
    QStringLiteral("لم تتم الإضافة: السعر يجعل المبلغ غير صالح");
const QString PosScreenState::kQuantityTooLarge =
    QStringLiteral("لم تتم الإضافة: العدد المكتوب أكبر من المسموح");

namespace {
using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kReachabilityTimeout = 3s;
constexpr int kFocusAfterLoadMs = 500;
constexpr int kFocusAfterDialogMs = 100;

const QString kAddedPrefix = QStringLiteral("تمت إضافة ");

QJsonObject allCategoriesEntry()
{
    return QJsonObject{{QStringLiteral("id"), kAllCategories},
                       {QStringLiteral("translations"),
                        QJsonObject{{QStringLiteral("ar"), QStringLiteral("الكل")}}}};
}

QTimer *periodicTimer(QObject *parent, std::chrono::milliseconds interval)
{
    auto *timer = new QTimer(parent);
    timer->setInterval(interval);
    return timer;
}
} // namespace

PosScreenState::PosScreenState(QObject *parent)
    : ScreenState(parent), m_selectedCategory(kAllCategories), m_cashierName(kUnknownCashier)
{
}

PosScreenState::~PosScreenState() = default;

void PosScreenState::setFocusProbe(std::function<Field()> focusedField,
                                   std::function<bool()> isTopmost)
{
    m_focusedField = std::move(focusedField);
    m_isTopmost = std::move(isTopmost);
}

void PosScreenState::start()
{
    WindowManager &window = WindowManager::instance();
    connect(&window, &WindowManager::restored, this, &PosScreenState::onWindowRestore);
    connect(&window, &WindowManager::maximized, this, &PosScreenState::onWindowMaximize);
    // The queue changes on queueing, after a flush and when another instance writes it.
    connect(&PreferencesStore::instance(), &PreferencesStore::valueChanged, this,
            [this](const QString &key) {
                if (key == PreferenceKeys::pendingOrders) {
                    countPendingOrders();
                }
            });
    countPendingOrders();
    // The screen builds its regions at this scale while the load runs.
    m_zoom = PreferencesStore::instance().get(PreferenceKeys::uiScale);
    // A queue that does not read is set aside now, not at the first checkout.
    startDetached(DataService::setAsideUnreadableQueue(),
                  QStringLiteral("خطأ في قراءة الطلبات المعلقة: "));
    loadData();
    startConnectionMonitor();
    startAutoUpdate();
    startAutoFocusTimer();
}

void PosScreenState::countPendingOrders()
{
    const int count = int(DataService::pendingOrders().size());
    if (count != m_pendingOrderCount) {
        update([&] { m_pendingOrderCount = count; });
    }
}

void PosScreenState::stop()
{
    disconnect(&WindowManager::instance(), nullptr, this, nullptr);
    disconnect(&PreferencesStore::instance(), nullptr, this, nullptr);
    for (QTimer *timer : {m_focusTimer, m_monitorTimer, m_refreshTimer}) {
        if (timer) {
            timer->stop();
        }
    }
}

// --- Loading ---

void PosScreenState::loadData()
{
    startDetached(loadDataTask(), QStringLiteral("خطأ في تحميل البيانات: "));
}

QCoro::Task<> PosScreenState::loadDataTask()
{
    QPointer<PosScreenState> self(this);
    update([&] { m_loading = true; });
    // A reload is the cashier's "try again": pictures that failed load afresh too.
    ImageCache::instance().forgetFailures();

    PreferencesStore &store = PreferencesStore::instance();
    // A failed step is logged and the load goes on with what it has: the spinner must not stay.
    try {
        auto reloading = store.reload();
        co_await std::move(reloading);
    } catch (const std::exception &error) {
        logDiagnostic(QStringLiteral("خطأ في قراءة البيانات المحفوظة: "),
                      QString::fromUtf8(error.what()));
    }
    if (!stillShown(self)) {
        co_return;
    }
    m_cashierName = store.get(PreferenceKeys::currentCashier).value_or(kUnknownCashier);
    m_administrator = AdministratorRule::holds({
        .cashier = store.get(PreferenceKeys::currentCashier),
        .username = store.get(PreferenceKeys::currentCashierUsername),
        .role = store.get(PreferenceKeys::currentCashierRole),
        .users = store.get(PreferenceKeys::users),
    });
    m_baseUrl = store.get(PreferenceKeys::apiBaseUrl);
    m_zoom = store.get(PreferenceKeys::uiScale);
    m_deliveryApps = DeliveryApps::read(store);

    auto checking = checkConnection();
    const bool reachable = co_await std::move(checking);
    if (!stillShown(self)) {
        co_return;
    }
    if (reachable) {
        try {
            auto syncing = DataService::syncData();
            co_await std::move(syncing);
        } catch (const std::exception &error) {
            logDiagnostic(QStringLiteral("خطأ في مزامنة البيانات: "),
                          QString::fromUtf8(error.what()));
        }
        // The screen may have gone while the server answered.
        if (!stillShown(self)) {
            co_return;
        }
    }

    auto reading = readCatalogue(ReadOrder::CategoriesFirst, m_selectedCategory, m_sources);
    Catalogue catalogue = co_await std::move(reading);
    if (!stillShown(self)) {
        co_return;
    }

    update([&] {
        replaceCatalogue(std::move(catalogue));
        m_loading = false;
    });
    focusSearchLater(kFocusAfterLoadMs);
}

void PosScreenState::replaceCatalogue(Catalogue catalogue)
{
    for (auto it = catalogue.sources.cbegin(); it != catalogue.sources.cend(); ++it) {
        m_sources.insert(it.key(), it.value());
    }
    if (catalogue.categories) {
        catalogue.categories->prepend(allCategoriesEntry());
        m_categories = std::move(*catalogue.categories);
    }
    if (catalogue.discounts) {
        m_discounts = std::move(*catalogue.discounts);
    }
    if (catalogue.customers) {
        m_customers = std::move(*catalogue.customers);
    }
    if (catalogue.products) {
        m_products = std::move(*catalogue.products);
        // The cashier may have picked another category while the lists were read.
        if (catalogue.filteredFor == m_selectedCategory) {
            m_filtered = std::move(catalogue.filtered);
            ++m_catalogueVersion;
        } else {
            refilter();
        }
    }
    // Whatever path replaced the lists (the first load, the header's refresh, a return from the
    // settings, the periodic refresh), the cart and the discount follow them at once.
    m_draft.reprice(m_products, m_discounts);
}

void PosScreenState::refilter()
{
    m_filtered = m_products.inCategory(m_selectedCategory);
    ++m_catalogueVersion;
}

QCoro::Task<bool> PosScreenState::checkConnection()
{
    const std::optional<QString> baseUrl = m_baseUrl;
    if (!baseUrl || baseUrl->isEmpty()) {
        co_return false;
    }
    const QUrl url(serverRoot(*baseUrl) + QStringLiteral("/api/categories.json?ping=") +
                   cacheBustingValue());
    try {
        auto requesting = HttpClient::instance().get(url, {}, kReachabilityTimeout);
        const HttpReply reply = co_await std::move(requesting);
        co_return reply.status == 200;
    } catch (const std::exception &) {
        // Unreachable is an answer here, not a failure.
        co_return false;
    }
}

// --- Timers ---

void PosScreenState::startConnectionMonitor()
{
    startDetached(monitorCheck(true), QStringLiteral("خطأ في فحص الاتصال: "));
    m_monitorTimer = periodicTimer(this, Timings::current().connectionMonitor);
    // Ticks do not wait for each other: with a slow server a new check starts while the last
    // one is still waiting, and the answers apply in the order they arrive.
    connect(m_monitorTimer, &QTimer::timeout, this,
            [this] { startDetached(monitorCheck(false), QStringLiteral("خطأ في فحص الاتصال: ")); });
    m_monitorTimer->start();
}

QCoro::Task<> PosScreenState::monitorCheck(bool first)
{
    QPointer<PosScreenState> self(this);
    auto checking = checkConnection();
    const bool online = co_await std::move(checking);
    if (!stillShown(self)) {
        co_return;
    }
    if (first || online != self->m_online) {
        // Pictures that failed while the server was away get another chance.
        if (online && !self->m_online) {
            ImageCache::instance().forgetFailures();
        }
        self->update([&] { self->m_online = online; });
    }
}

void PosScreenState::startAutoUpdate()
{
    m_refreshTimer = periodicTimer(this, Timings::current().refresh);
    connect(m_refreshTimer, &QTimer::timeout, this, &PosScreenState::refresh);
    m_refreshTimer->start();
}

void PosScreenState::refresh()
{
    startDetached(refreshTask(), QStringLiteral("خطأ في تحديث البيانات: "));
}

QCoro::Task<> PosScreenState::refreshTask()
{
    // A refresh that is still waiting on a slow server is not joined by another one.
    if (!isShown() || !m_online || m_refreshing) {
        co_return;
    }
    QPointer<PosScreenState> self(this);
    m_refreshing = true;
    struct Done
    {
        QPointer<PosScreenState> state;
        ~Done()
        {
            if (state) {
                state->m_refreshing = false;
            }
        }
    } done{self};

    // The lists are taken as soon as the sync has them in the store's memory: the cashier sees
    // new prices while a large catalogue is still being committed to disk.
    std::optional<QCoro::Task<>> taking;
    const auto inMemory = [self, &taking] {
        if (stillShown(self)) {
            taking.emplace(self->takeStoredLists());
        }
    };
    auto syncing = DataService::syncData(inMemory);
    co_await std::move(syncing);
    if (!taking) {
        // The sync failed before it stored anything; another instance may have.
        if (!stillShown(self)) {
            co_return;
        }
        taking.emplace(takeStoredLists());
    }
    co_await std::move(*taking);
}

QCoro::Task<> PosScreenState::takeStoredLists()
{
    QPointer<PosScreenState> self(this);
    auto reading = readCatalogue(ReadOrder::ProductsFirst, m_selectedCategory, m_sources);
    Catalogue catalogue = co_await std::move(reading);
    if (!stillShown(self)) {
        co_return;
    }
    // Nothing stored anew since the last read: the lists, the discount and the prices are what
    // they were, so there is nothing to replace or redraw.
    if (catalogue.isEmpty()) {
        co_return;
    }
    self->update([&] { self->replaceCatalogue(std::move(catalogue)); });
}

void PosScreenState::startAutoFocusTimer()
{
    m_focusTimer = periodicTimer(this, Timings::current().focusKeeper);
    connect(m_focusTimer, &QTimer::timeout, this, &PosScreenState::focusKeeperTick);
    m_focusTimer->start();
}

void PosScreenState::focusKeeperTick()
{
    if (!isShown() || m_dialogOpen) {
        return;
    }
    if (m_isTopmost && !m_isTopmost()) {
        return;
    }
    const Field focused = m_focusedField ? m_focusedField() : Field::None;
    if (focused == Field::Quantity || focused == Field::Discount || focused == Field::Search) {
        return;
    }
    emit searchFocusRequested();
}

void PosScreenState::focusSearchLater(int delayMs)
{
    QPointer<PosScreenState> self(this);
    QTimer::singleShot(delayMs, this, [self] {
        if (stillShown(self)) {
            emit self->searchFocusRequested();
        }
    });
}

void PosScreenState::onWindowRestore()
{
    emit changed();
}

void PosScreenState::onWindowMaximize()
{
    emit changed();
}

// --- Product browser ---

QList<QJsonObject> PosScreenState::filteredProducts() const
{
    QList<QJsonObject> shown;
    shown.reserve(m_filtered.size());
    for (const qsizetype position : m_filtered) {
        shown.append(m_products.at(position));
    }
    return shown;
}

void PosScreenState::selectCategory(const QJsonValue &id)
{
    if (!id.isString()) {
        return;
    }
    update([&] {
        m_selectedCategory = id.toString();
        refilter();
    });
}

void PosScreenState::toggleBrowser()
{
    update([&] { m_browserVisible = !m_browserVisible; });
}

void PosScreenState::closeBrowser()
{
    update([&] { m_browserVisible = false; });
}

// --- Search ---

void PosScreenState::searchAndAddProduct(const QString &text)
{
    if (text.isEmpty()) {
        return;
    }
    const std::optional<qsizetype> found = m_products.find(text.trimmed());
    if (!found) {
        showErrorPopup();
        emit searchFocusRequested();
        return;
    }
    bool ok = false;
    int quantity = m_quantityText.trimmed().toInt(&ok);
    if (!ok) {
        // A whole number too large for a quantity is most likely a barcode scanned into the
        // wrong field: nothing is added, and both fields stay for the cashier to correct.
        static const QRegularExpression wholeNumber(QStringLiteral("^[+-]?[0-9]+$"));
        if (wholeNumber.match(m_quantityText.trimmed()).hasMatch()) {
            showErrorPopup(kQuantityTooLarge);
            emit searchFocusRequested();
            return;
        }
        quantity = 1;
    }
    // A copy: the selection may add to the cart, which does not touch the product list, but the
    // options dialog keeps the product for as long as it is open.
    const QJsonObject product = m_products.at(*found);
    handleProductSelection(product, quantity);
    update([&] {
        m_searchText.clear();
        m_quantityText = QStringLiteral("1");
    });
    emit searchFocusRequested();
}

// --- Product selection and cart ---

void PosScreenState::handleProductSelection(const QJsonObject &product, int defaultQty)
{
    const QJsonValue options = product.value(QLatin1String("options"));
    if (isFlagSet(product.value(QLatin1String("hasOptions"))) && options.isArray() &&
        !options.toArray().isEmpty()) {
        emit optionsDialogRequested(product, defaultQty);
        return;
    }
    addToCart(product, defaultQty);
    showSuccessPopup(kAddedPrefix + displayLabel(product, kProductFallbackLabel));
}

void PosScreenState::addToCart(const QJsonObject &product, int qty,
                               const QJsonArray &selectedOptions)
{
    // The line takes the price the screen holds now: an options dialog opened before a refresh
    // still hands over the product as it was then.
    const auto position = m_products.findById(product.value(QLatin1String("id")));
    const QJsonObject &current = position ? m_products.at(*position) : product;
    Cart::Lines cart = m_draft.cart;
    Cart::add(cart, current, qty, selectedOptions);
    if (!std::isfinite(Cart::subtotal(cart))) {
        showErrorPopup(kBadAmount);
        return;
    }
    update([&] { m_draft.cart = std::move(cart); });
}

void PosScreenState::updateQty(qsizetype index, int delta)
{
    Cart::Lines cart = m_draft.cart;
    Cart::updateQty(cart, index, delta);
    if (!std::isfinite(Cart::subtotal(cart))) {
        showErrorPopup(kBadAmount);
        return;
    }
    update([&] { m_draft.cart = std::move(cart); });
}

void PosScreenState::removeLine(qsizetype index)
{
    update([&] { Cart::remove(m_draft.cart, index); });
}

QString PosScreenState::getImageUrl(const QJsonObject &record) const
{
    return productImageUrl(m_baseUrl, record);
}

// --- Order type ---

void PosScreenState::chooseDirect()
{
    update([&] { m_draft.chooseDirect(); });
}

bool PosScreenState::saveDeliveryDetails(const QString &address, const QString &phone,
                                         const QString &name)
{
    OrderDraft draft = m_draft;
    if (!draft.saveDelivery(address, phone, name)) {
        return false;
    }
    update([&] { m_draft = std::move(draft); });
    return true;
}

void PosScreenState::pickApp(const QString &name)
{
    update([&] { m_draft.pickApp(name); });
}

// --- Checkout panel ---

void PosScreenState::checkDiscount(const QString &text)
{
    update([&] { m_draft.applyDiscountCode(text, m_discounts); });
}

void PosScreenState::clearOrder()
{
    update([&] { m_draft.clearCartAndDiscount(); });
}

// --- Notices ---

void PosScreenState::showSuccessPopup(const QString &message)
{
    if (isShown()) {
        emit successPopup(message);
    }
}

void PosScreenState::showErrorPopup(const QString &message)
{
    if (isShown()) {
        emit errorPopup(message);
    }
}

// --- Checkout ---

QCoro::Task<> PosScreenState::processCheckout(double total)
{
    // A second press while the first payment is still being saved would take the same cart twice.
    if (m_draft.cart.isEmpty() || m_checkingOut) {
        co_return;
    }
    if (!std::isfinite(total)) {
        showErrorPopup(kBadAmount);
        co_return;
    }
    QPointer<PosScreenState> self(this);
    // Only the address is required here; the cashier presses pay again after the dialog.
    if (m_draft.needsDeliveryAddress()) {
        if (m_dialogs.delivery) {
            auto asking = m_dialogs.delivery();
            co_await std::move(asking);
        }
        co_return;
    }
    if (!m_dialogs.payment) {
        co_return;
    }

    // The record is built from the order as the cashier was asked to pay it, whatever a refresh
    // re-prices while the dialog is open.
    const CheckoutSnapshot snapshot =
        CheckoutSnapshot::take(m_draft.cart, m_draft.discountCode, m_draft.discountPercent);
    setDialogOpen(true);
    update([&] { m_checkingOut = true; });
    auto paying = m_dialogs.payment(total, m_customers);
    const std::optional<Payment> payment = co_await std::move(paying);
    if (!self) {
        co_return;
    }
    setDialogOpen(false);
    focusSearchLater(kFocusAfterDialogMs);
    if (!payment) {
        update([&] { m_checkingOut = false; });
        co_return;
    }

    const OrderContext context{
        m_cashierName,           m_draft.recordedOrderType(), total,
        m_draft.deliveryAddress, m_draft.deliveryPhone,       m_draft.deliveryName};
    const auto now = std::chrono::system_clock::now();
    const OrderRecord order = buildOrderRecord(snapshot, *payment, context, now, nextOrderId(now));

    // Saving and printing go on even if the screen closes meanwhile; nothing below touches the
    // state unless it still exists.
    const QString baseUrl = m_baseUrl.value_or(QString());
    const QString cashierName = m_cashierName;
    try {
        auto saving = DataService::saveOrder(order);
        co_await std::move(saving);
    } catch (const std::exception &error) {
        // Neither the server nor the disk has the sale: the cart stays as it was so the cashier
        // can pay again or write it down, and no receipt pretends otherwise.
        logDiagnostic(QStringLiteral("خطأ في حفظ الطلب: "), errorText(error));
        if (self) {
            update([&] { m_checkingOut = false; });
            showErrorPopup(kNotSaved);
        }
        co_return;
    }
    auto printing = printReceipt(order, baseUrl, cashierName);
    const bool printed = co_await std::move(printing);
    if (!self) {
        co_return;
    }
    resetAfterCheckout();
    if (printed) {
        showSuccessPopup(kOrderDone);
    } else {
        // The order is safe; the cashier reprints the receipt from the reports.
        showErrorPopup(kNotPrinted);
    }
    if (isShown()) {
        emit searchFocusRequested();
    }
}

QCoro::Task<bool> PosScreenState::printReceipt(OrderRecord order, QString baseUrl,
                                               QString cashierName)
{
    auto printing =
        ReceiptPrinter::printReceipt(order.object(), std::move(baseUrl), std::move(cashierName));
    co_return co_await std::move(printing);
}

void PosScreenState::resetAfterCheckout()
{
    update([&] {
        m_checkingOut = false;
        m_draft.reset();
    });
}

// --- Cash drawer ---

void PosScreenState::openCashDrawer()
{
    if (!m_administrator) {
        return;
    }
    startDetached(openCashDrawerTask(), QStringLiteral("Cash drawer error: "));
}

QCoro::Task<> PosScreenState::openCashDrawerTask()
{
    QPointer<PosScreenState> self(this);
    auto opening = ReceiptPrinter::openCashDrawer();
    const bool opened = co_await std::move(opening);
    if (!stillShown(self)) {
        co_return;
    }
    if (opened) {
        self->showSuccessPopup(kDrawerOpened);
    } else {
        self->showErrorPopup(kDrawerNotOpened);
    }
}

// --- Sign-out ---

void PosScreenState::signOut()
{
    startDetached(signOutTask(), QStringLiteral("خطأ في تسجيل الخروج: "));
}

QCoro::Task<> PosScreenState::signOutTask()
{
    QPointer<PosScreenState> self(this);
    PreferencesStore &store = PreferencesStore::instance();
    for (const QString &key :
         {PreferenceKeys::currentCashier, PreferenceKeys::currentCashierUsername,
          PreferenceKeys::currentCashierRole}) {
        auto removing = store.remove(key);
        co_await std::move(removing);
    }
    if (stillShown(self)) {
        emit self->signedOut();
    }
}
