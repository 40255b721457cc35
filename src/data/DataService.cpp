#include "data/DataService.h"

#include "core/DiagnosticLog.h"
#include "core/JsonArrayText.h"
#include "core/ServerAddress.h"
#include "data/PreferenceKeys.h"
#include "net/HttpClient.h"
#include "store/PasswordDigest.h"
#include "store/PreferencesStore.h"

#include <QHash>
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
const QString kUploadQueued = QStringLiteral("لا يوجد اتصال، سيتم حفظ الطلب محلياً كطلب معلق: ");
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

struct Document
{
    QString file;
    QString key;
};
const std::array<Document, 5> kDocuments{{
    {QStringLiteral("categories.json"), PreferenceKeys::categories},
    {QStringLiteral("products.json"), PreferenceKeys::products},
    {QStringLiteral("discounts.json"), PreferenceKeys::discounts},
    {QStringLiteral("customers_debts.json"), PreferenceKeys::customers},
    {QStringLiteral("users.json"), PreferenceKeys::users},
}};
constexpr size_t kUsers = 4;

// The validators of the last 200 reply of a document, and the very text that reply left in the
// store. They are sent back only while the store still holds that same text: a value written by
// anyone else, removed, or undone after a failed write gets a full download again.
struct Validators
{
    QString address;
    QByteArray etag;
    QByteArray lastModified;
    QString stored;
};

QHash<QString, Validators> &validatorsByKey()
{
    static QHash<QString, Validators> validators;
    return validators;
}

// The same text object, not merely equal text: an O(1) test that no one replaced the value.
bool isSameText(const std::optional<QString> &current, const QString &remembered)
{
    return current && current->size() == remembered.size() &&
           current->constData() == remembered.constData();
}

HttpHeaders conditionsFor(const QString &address, const QString &key, const PreferencesStore &store)
{
    const auto known = validatorsByKey().constFind(key);
    if (known == validatorsByKey().constEnd() || known->address != address ||
        !isSameText(store.getString(key), known->stored)) {
        return {};
    }
    HttpHeaders headers;
    if (!known->etag.isEmpty()) {
        headers.append({"If-None-Match", known->etag});
    }
    if (!known->lastModified.isEmpty()) {
        headers.append({"If-Modified-Since", known->lastModified});
    }
    return headers;
}

void remember(const QString &address, const QString &key, const HttpReply &reply,
              const PreferencesStore &store)
{
    const std::optional<QString> stored = store.getString(key);
    Validators validators{address, reply.header("ETag"), reply.header("Last-Modified"),
                          stored.value_or(QString())};
    if (!stored || (validators.etag.isEmpty() && validators.lastModified.isEmpty())) {
        validatorsByKey().remove(key);
        return;
    }
    validatorsByKey().insert(key, std::move(validators));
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

        const QString query = QStringLiteral("?v=") + cacheBustingValue();
        PreferencesStore &store = PreferencesStore::instance();

        // All five replies first: a failed request must leave every key as it was.
        std::array<HttpReply, kDocuments.size()> replies;
        for (size_t i = 0; i < kDocuments.size(); ++i) {
            const QString address = *baseUrl + kDocuments[i].file;
            const HttpHeaders conditions = conditionsFor(address, kDocuments[i].key, store);
            QCoro::Task<HttpReply> request =
                HttpClient::instance().get(QUrl(address + query), conditions, timeouts().document);
            replies[i] = co_await std::move(request);
        }

        // Decoding and comparing megabytes of text is done on a worker; what comes back is the
        // text to store for each document that answered 200 with something new.
        struct Downloaded
        {
            QByteArray body;
            QByteArray contentType;
            std::optional<QString> stored; // the users' text is compared once digested
        };
        std::array<std::optional<Downloaded>, kDocuments.size()> downloaded;
        for (size_t i = 0; i < kDocuments.size(); ++i) {
            if (replies[i].status == 200) {
                downloaded[i] =
                    Downloaded{replies[i].body, replies[i].contentType,
                               i == kUsers ? std::nullopt : store.getString(kDocuments[i].key)};
            }
        }
        auto decode = [downloaded]() {
            std::array<std::optional<QString>, kDocuments.size()> texts;
            for (size_t i = 0; i < kDocuments.size(); ++i) {
                if (!downloaded[i]) {
                    continue;
                }
                QString text =
                    decodeBody(downloaded[i]->body, downloaded[i]->contentType).trimmed();
                if (!downloaded[i]->stored || *downloaded[i]->stored != text) {
                    texts[i] = std::move(text);
                }
            }
            return texts;
        };
        QFuture<std::array<std::optional<QString>, kDocuments.size()>> decoding =
            QtConcurrent::run(std::move(decode));
        auto values = co_await decoding;

        // Passwords are replaced by their digests before anything is stored.
        std::optional<QString> &users = values[kUsers];
        if (users) {
            const QJsonDocument decoded = QJsonDocument::fromJson(users->toUtf8());
            if (decoded.isArray()) {
                QCoro::Task<QJsonArray> digesting = PasswordDigest::digestUsers(decoded.array());
                const QJsonArray digested = co_await std::move(digesting);
                users = QString::fromUtf8(QJsonDocument(digested).toJson(QJsonDocument::Compact));
            }
            const std::optional<QString> storedUsers = store.getString(kDocuments[kUsers].key);
            if (storedUsers && *storedUsers == *users) {
                users.reset();
            }
        }

        for (size_t i = 0; i < kDocuments.size(); ++i) {
            const QString address = *baseUrl + kDocuments[i].file;
            if (replies[i].status != 200) {
                continue; // 304 and every other status leave the key and its validators
            }
            if (values[i]) {
                QCoro::Task<> saving = store.setString(kDocuments[i].key, *values[i]);
                // The store's memory holds the new text from here on; the validators describe it.
                remember(address, kDocuments[i].key, replies[i], store);
                co_await std::move(saving);
            } else {
                // Unchanged text: nothing is written, and the validators now describe it too.
                remember(address, kDocuments[i].key, replies[i], store);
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
    // A large catalogue is converted and decoded off the UI thread.
    auto parse = [text = *cached]() {
        try {
            return std::pair(parseJsonArray(text.toUtf8()), QString());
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
    QCoro::Task<std::optional<QString>> removing = PreferencesStore::instance().updateString(
        PreferenceKeys::pendingOrders, std::move(removeAccepted));
    co_await std::move(removing);
}

#include "DataService.moc"
