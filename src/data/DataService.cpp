#include "data/DataService.h"

#include "core/DiagnosticLog.h"
#include "core/JsonArrayText.h"
#include "core/ServerAddress.h"
#include "data/PreferenceKeys.h"
#include "net/HttpClient.h"
#include "store/PasswordDigest.h"
#include "store/PreferencesStore.h"

#include <QJsonDocument>
#include <QObject>
#include <QtConcurrent>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>

#include <array>

namespace {

const QString kSyncDone = QStringLiteral("تمت المزامنة بنجاح");
const QString kSyncOffline = QStringLiteral("لا يوجد اتصال بالإنترنت، سيتم العمل بوضع الأوفلاين: ");
const QString kUploadDone = QStringLiteral("تم ترحيل الطلب بنجاح إلى السيرفر");
const QString kUploadQueued =
    QStringLiteral("لا يوجد اتصال، سيتم حفظ الطلب محلياً كطلب معلق: ");
const QString kUploadRefused = QStringLiteral("فشل الإرسال");
const QString kNoServerAddress = QStringLiteral("no server address stored");

const HttpHeaders kJsonBody{{"Content-Type", "application/json"}};

// One POST of the order's JSON text to save_pos_order.php; only the reply's status matters.
QCoro::Task<HttpReply> uploadOrder(const QString &baseUrl, const OrderRecord &order,
                                   std::chrono::milliseconds timeout)
{
    return HttpClient::instance().post(QUrl(baseUrl + QStringLiteral("save_pos_order.php")),
                                       order.json(), kJsonBody, timeout);
}

// Tells waiting callers that the running flush has ended.
class FlushGate : public QObject
{
    Q_OBJECT
public:
    bool running = false;
Q_SIGNALS:
    void finished();
};

FlushGate &flushGate()
{
    static FlushGate gate;
    return gate;
}

// The queue with the accepted orders taken out: for each accepted order, the first queued entry
// with its id. Entries appended meanwhile are untouched.
QByteArray withoutAccepted(const QByteArray &queue, QStringList acceptedIds)
{
    QList<QByteArray> kept;
    for (const QByteArray &entry : splitJsonArray(queue)) {
        const auto order = OrderRecord::fromJson(entry);
        if (order && acceptedIds.removeOne(order->id())) {
            continue;
        }
        kept.append(entry);
    }
    return joinJsonArray(kept);
}

} // namespace

DataService::Timeouts &DataService::timeouts()
{
    static Timeouts values;
    return values;
}

QCoro::Task<std::optional<QString>> DataService::getBaseUrl()
{
    PreferencesStore &store = PreferencesStore::instance();
    co_await store.reload();
    co_return store.getString(PreferenceKeys::apiBaseUrl);
}

QCoro::Task<> DataService::saveBaseUrl(QString typed)
{
    const std::optional<QString> url = normaliseBaseUrl(typed);
    if (!url) {
        co_return;
    }
    PreferencesStore &store = PreferencesStore::instance();
    QCoro::Task<> saving = store.setString(PreferenceKeys::apiBaseUrl, *url);
    co_await std::move(saving);
    co_await store.reload();
}

QCoro::Task<bool> DataService::syncData()
{
    const std::optional<QString> baseUrl = co_await getBaseUrl();
    if (!baseUrl || baseUrl->isEmpty()) {
        co_return false;
    }

    QString failure;
    try {
        co_await syncPendingOrders();

        struct Document
        {
            QString file;
            QString key;
        };
        static const std::array<Document, 5> documents{{
            {QStringLiteral("categories.json"), PreferenceKeys::categories},
            {QStringLiteral("products.json"), PreferenceKeys::products},
            {QStringLiteral("discounts.json"), PreferenceKeys::discounts},
            {QStringLiteral("customers_debts.json"), PreferenceKeys::customers},
            {QStringLiteral("users.json"), PreferenceKeys::users},
        }};
        const QString query = QStringLiteral("?v=") + cacheBustingValue();

        // All five replies first: a failed request must leave every key as it was.
        std::array<HttpReply, 5> replies;
        for (size_t i = 0; i < documents.size(); ++i) {
            const QUrl address(*baseUrl + documents[i].file + query);
            QCoro::Task<HttpReply> request =
                HttpClient::instance().get(address, {}, timeouts().document);
            replies[i] = co_await std::move(request);
        }

        std::array<std::optional<QString>, 5> values;
        for (size_t i = 0; i < documents.size(); ++i) {
            if (replies[i].status == 200) {
                values[i] = replies[i].text().trimmed();
            }
        }
        // Passwords are replaced by their digests before anything is stored.
        std::optional<QString> &users = values[4];
        if (users) {
            const QJsonDocument decoded = QJsonDocument::fromJson(users->toUtf8());
            if (decoded.isArray()) {
                QCoro::Task<QJsonArray> digesting = PasswordDigest::digestUsers(decoded.array());
                const QJsonArray digested = co_await std::move(digesting);
                users = QString::fromUtf8(QJsonDocument(digested).toJson(QJsonDocument::Compact));
            }
        }

        PreferencesStore &store = PreferencesStore::instance();
        for (size_t i = 0; i < documents.size(); ++i) {
            if (values[i]) {
                QCoro::Task<> saving = store.setString(documents[i].key, *values[i]);
                co_await std::move(saving);
            }
        }
        logDiagnostic(kSyncDone);
        co_return true;
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    logDiagnostic(kSyncOffline, failure);
    co_return false;
}

QCoro::Task<QJsonArray> DataService::readCachedList(QString key)
{
    const std::optional<QString> cached = PreferencesStore::instance().getString(key);
    if (!cached) {
        co_return QJsonArray();
    }
    // A large catalogue is decoded off the UI thread.
    const QByteArray text = cached->toUtf8();
    auto parse = [text]() {
        try {
            return std::pair(parseJsonArray(text), QString());
        } catch (const JsonFormatError &failure) {
            return std::pair(QJsonArray(), failure.message());
        }
    };
    QFuture<std::pair<QJsonArray, QString>> parsing = QtConcurrent::run(std::move(parse));
    const auto [list, error] = co_await parsing;
    if (!error.isEmpty()) {
        throw JsonFormatError(key + QStringLiteral(": ") + error);
    }
    co_return list;
}

QCoro::Task<QJsonArray> DataService::getLocalCategories()
{
    return readCachedList(PreferenceKeys::categories);
}

QCoro::Task<QJsonArray> DataService::getLocalProducts()
{
    return readCachedList(PreferenceKeys::products);
}

QCoro::Task<QJsonArray> DataService::getLocalDiscounts()
{
    return readCachedList(PreferenceKeys::discounts);
}

QCoro::Task<QJsonArray> DataService::getLocalCustomers()
{
    return readCachedList(PreferenceKeys::customers);
}

QCoro::Task<> DataService::saveOrder(OrderRecord order)
{
    const std::optional<QString> baseUrl = co_await getBaseUrl();
    QString failure = kNoServerAddress;
    if (baseUrl && !baseUrl->isEmpty()) {
        try {
            QCoro::Task<HttpReply> upload = uploadOrder(*baseUrl, order, timeouts().upload);
            const HttpReply reply = co_await std::move(upload);
            if (reply.status == 200) {
                logDiagnostic(kUploadDone);
                co_return;
            }
            failure = kUploadRefused;
        } catch (const std::exception &error) {
            failure = errorText(error);
        }
    }
    // Without an address the order waits in the queue too: the first sync after an address is
    // stored uploads it.
    logDiagnostic(kUploadQueued, failure);
    QCoro::Task<> queueing = savePendingOrder(std::move(order));
    co_await std::move(queueing);
}

QCoro::Task<> DataService::savePendingOrder(OrderRecord order)
{
    const QByteArray entry = order.json();
    auto append = [entry](const std::optional<QString> &queue) {
        QList<QByteArray> entries;
        if (queue) {
            entries = splitJsonArray(queue->toUtf8());
        }
        entries.append(entry);
        return std::optional(QString::fromUtf8(joinJsonArray(entries)));
    };
    QCoro::Task<std::optional<QString>> appending =
        PreferencesStore::instance().updateString(PreferenceKeys::pendingOrders, std::move(append));
    co_await std::move(appending);
}

QList<OrderRecord> DataService::pendingOrders()
{
    QList<OrderRecord> orders;
    const std::optional<QString> queue =
        PreferencesStore::instance().getString(PreferenceKeys::pendingOrders);
    if (!queue) {
        return orders;
    }
    for (const QByteArray &entry : splitJsonArray(queue->toUtf8())) {
        if (auto order = OrderRecord::fromJson(entry)) {
            orders.append(std::move(*order));
        }
    }
    return orders;
}

QCoro::Task<> DataService::syncPendingOrders()
{
    FlushGate &gate = flushGate();
    if (gate.running) {
        auto flushEnded = qCoro(&gate, &FlushGate::finished);
        co_await std::move(flushEnded);
        co_return;
    }
    gate.running = true;
    std::exception_ptr failure;
    try {
        co_await flushPendingOrders();
    } catch (...) {
        failure = std::current_exception();
    }
    gate.running = false;
    Q_EMIT gate.finished();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

QCoro::Task<> DataService::flushPendingOrders()
{
    const QList<OrderRecord> orders = pendingOrders();
    if (orders.isEmpty()) {
        co_return;
    }
    const std::optional<QString> baseUrl = co_await getBaseUrl();
    if (!baseUrl || baseUrl->isEmpty()) {
        co_return;
    }

    // No lock is held while the uploads wait on the network; the removal below works on the
    // queue as it stands then.
    QStringList acceptedIds;
    for (const OrderRecord &order : orders) {
        try {
            QCoro::Task<HttpReply> upload = uploadOrder(*baseUrl, order, timeouts().queuedUpload);
            const HttpReply reply = co_await std::move(upload);
            if (reply.status == 200) {
                acceptedIds.append(order.id());
            }
        } catch (const NetworkError &) {
            // Kept in its place; the next sync offers it again.
        }
    }
    if (acceptedIds.isEmpty()) {
        co_return;
    }
    auto removeAccepted = [acceptedIds](const std::optional<QString> &current) {
        return std::optional(QString::fromUtf8(
            withoutAccepted(current.value_or(QStringLiteral("[]")).toUtf8(), acceptedIds)));
    };
    QCoro::Task<std::optional<QString>> removing =
        PreferencesStore::instance().updateString(PreferenceKeys::pendingOrders,
                                                  std::move(removeAccepted));
    co_await std::move(removing);
}

#include "DataService.moc"
