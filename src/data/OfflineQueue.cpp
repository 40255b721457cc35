#include "data/DataService.h"

#include "core/DiagnosticLog.h"
#include "core/JsonArrayText.h"
#include "data/DataEvents.h"
#include "data/PreferenceKeys.h"
#include "net/HttpClient.h"
#include "store/PreferencesStore.h"

#include <QDateTime>
#include <QObject>
#include <QSet>

#include <QCoro/QCoroSignal>

// The order upload and the offline queue: a paid order is committed to the queue before its
// upload starts and taken out on 200; a flush uploads what is queued.

namespace {

const QString kUploadDone = QStringLiteral("تم ترحيل الطلب بنجاح إلى السيرفر");
const QString kUploadQueued = QStringLiteral("لا يوجد اتصال، سيتم حفظ الطلب محلياً كطلب معلق: ");
const QString kUploadRefused = QStringLiteral("فشل الإرسال");
const QString kQueueWriteFailed = QStringLiteral("The offline queue could not be written: ");
const QString kQueueSetAside =
    QStringLiteral("The offline queue could not be read; its text is kept under the key ");
const QString kNoServerAddress = QStringLiteral("no server address stored");

const HttpHeaders kJsonBody{{"Content-Type", "application/json"}};

// One POST of the order's JSON text to save_pos_order.php; only the reply's status matters.
QCoro::Task<HttpReply> uploadOrder(const QString &baseUrl, const OrderRecord &order,
                                   std::chrono::milliseconds timeout)
{
    return HttpClient::instance().post(QUrl(baseUrl + QStringLiteral("save_pos_order.php")),
                                       order.json(), kJsonBody, timeout);
}

// One running operation at a time: later callers wait for the running one to end.
class Gate : public QObject
{
    Q_OBJECT
public:
    bool running = false;
    // Someone asked for the operation while it ran: it runs once more.
    bool again = false;

    // Held while the operation runs, however it ends; then the waiting callers go on.
    class Pass
    {
    public:
        explicit Pass(Gate &gate) : m_gate(gate) { m_gate.running = true; }
        ~Pass()
        {
            m_gate.running = false;
            Q_EMIT m_gate.finished();
        }
        Pass(const Pass &) = delete;
        Pass &operator=(const Pass &) = delete;

    private:
        Gate &m_gate;
    };
Q_SIGNALS:
    void finished();
};

Gate &flushGate()
{
    static Gate gate;
    return gate;
}

// Two set-asides of one unreadable text (the sale screen's start and a flush, say) would keep
// it twice and tell the operator twice.
Gate &setAsideGate()
{
    static Gate gate;
    return gate;
}

// The queue without these entries: for each, the first queued entry with exactly its text. An
// order is matched by its whole text, not its id, so another order that happens to carry the
// same id stays. Entries appended meanwhile are untouched. A queue that does not read is left as
// it is.
QByteArray withoutEntries(const QByteArray &queue, QList<QByteArray> entries)
{
    QList<QByteArray> all;
    try {
        all = splitJsonArray(queue);
    } catch (const JsonFormatError &) {
        return queue;
    }
    QList<QByteArray> kept;
    for (const QByteArray &entry : all) {
        if (!entries.removeOne(entry)) {
            kept.append(entry);
        }
    }
    return kept.size() == all.size() ? queue : joinJsonArray(kept);
}

// The order texts that a checkout is uploading at this moment.
QSet<QByteArray> &uploadsInFlight()
{
    static QSet<QByteArray> texts;
    return texts;
}

// Marks an order's text as being uploaded for as long as it lives.
class InFlight
{
public:
    explicit InFlight(QByteArray text) : m_text(std::move(text))
    {
        m_added = !uploadsInFlight().contains(m_text);
        uploadsInFlight().insert(m_text);
    }
    ~InFlight()
    {
        if (m_added) {
            uploadsInFlight().remove(m_text);
        }
    }
    InFlight(const InFlight &) = delete;
    InFlight &operator=(const InFlight &) = delete;

private:
    QByteArray m_text;
    bool m_added = false;
};

// The queue could not be written after an upload that the server took.
class OrderStoreError : public PosError
{
public:
    using PosError::PosError;
};

} // namespace

QCoro::Task<> DataService::saveOrder(OrderRecord order, std::function<void()> committed)
{
    // A flush meanwhile leaves this entry to this checkout instead of sending it twice.
    InFlight inFlight(order.json());
    // On disk before anything else: from here on a killed or powered-off till still has it.
    QString storeFailure;
    try {
        QCoro::Task<> queueing = savePendingOrder(order);
        co_await std::move(queueing);
        if (committed) {
            committed();
        }
    } catch (const std::exception &error) {
        storeFailure = errorText(error);
        logDiagnostic(kQueueWriteFailed, storeFailure);
    }
    const bool queued = storeFailure.isEmpty();

    QString failure = kNoServerAddress;
    try {
        auto addressing = getBaseUrl();
        const std::optional<QString> baseUrl = co_await std::move(addressing);
        if (baseUrl && !baseUrl->isEmpty()) {
            QCoro::Task<HttpReply> upload = uploadOrder(*baseUrl, order, timeouts().upload);
            const HttpReply reply = co_await std::move(upload);
            if (reply.status == 200) {
                logDiagnostic(kUploadDone);
                if (queued) {
                    QCoro::Task<> removing = removeFromQueue({order.json()});
                    co_await std::move(removing);
                }
                co_return;
            }
            failure = kUploadRefused + QStringLiteral(": ") + reply.statusText();
        }
    } catch (const OrderStoreError &error) {
        // The server has the order; the queued copy goes at the next flush, which the server
        // takes as the resend it is.
        logDiagnostic(kQueueWriteFailed, errorText(error));
        co_return;
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (!queued) {
        throw OrderNotSavedError(storeFailure);
    }
    // Without an address the order waits in the queue too: the first sync after an address is
    // stored uploads it.
    logDiagnostic(kUploadQueued, failure);
}

QCoro::Task<> DataService::savePendingOrder(OrderRecord order)
{
    QCoro::Task<> checking = setAsideUnreadableQueue();
    co_await std::move(checking);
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

QCoro::Task<> DataService::removeFromQueue(QList<QByteArray> entries)
{
    auto remove = [entries](const std::optional<QString> &current) -> std::optional<QString> {
        if (!current) {
            return std::nullopt;
        }
        const QByteArray queue = current->toUtf8();
        const QByteArray kept = withoutEntries(queue, entries);
        if (kept.size() == queue.size()) {
            return std::nullopt; // already gone: nothing to write
        }
        return QString::fromUtf8(kept);
    };
    try {
        QCoro::Task<std::optional<QString>> removing = PreferencesStore::instance().updateString(
            PreferenceKeys::pendingOrders, std::move(remove));
        co_await std::move(removing);
    } catch (const std::exception &error) {
        throw OrderStoreError(errorText(error));
    }
}

QList<OrderRecord> DataService::pendingOrders()
{
    QList<OrderRecord> orders;
    const std::optional<QString> queue =
        PreferencesStore::instance().get(PreferenceKeys::pendingOrders);
    if (!queue) {
        return orders;
    }
    try {
        for (const QByteArray &entry : splitJsonArray(queue->toUtf8())) {
            if (auto order = OrderRecord::fromJson(entry)) {
                orders.append(std::move(*order));
            }
        }
    } catch (const JsonFormatError &) {
        // Set aside by the queue's next operation; until then nothing reads as queued.
    }
    return orders;
}

QCoro::Task<> DataService::setAsideUnreadableQueue()
{
    PreferencesStore &store = PreferencesStore::instance();
    const std::optional<QString> text = store.get(PreferenceKeys::pendingOrders);
    if (!text) {
        co_return;
    }
    QString problem;
    try {
        splitJsonArray(text->toUtf8());
        co_return;
    } catch (const JsonFormatError &error) {
        problem = error.message();
    }
    Gate &gate = setAsideGate();
    if (gate.running) {
        auto setAside = qCoro(&gate, &Gate::finished);
        co_await std::move(setAside);
        co_return;
    }
    const Gate::Pass pass(gate);

    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString kept = PreferenceKeys::pendingOrders.text() + QStringLiteral(".unreadable-") + stamp;
    for (int n = 2; store.contains(kept); ++n) {
        kept = PreferenceKeys::pendingOrders.text() + QStringLiteral(".unreadable-") + stamp +
               QLatin1Char('-') + QString::number(n);
    }
    // Kept first: the queue is emptied only once its text is safe elsewhere.
    QCoro::Task<> keeping = store.setString(kept, *text);
    co_await std::move(keeping);
    const QString unreadable = *text;
    auto replace = [unreadable](const std::optional<QString> &current) -> std::optional<QString> {
        // Another writer may have mended or replaced it meanwhile; that text stays.
        if (!current || *current != unreadable) {
            return std::nullopt;
        }
        return QStringLiteral("[]");
    };
    QCoro::Task<std::optional<QString>> replacing =
        store.updateString(PreferenceKeys::pendingOrders, std::move(replace));
    co_await std::move(replacing);
    logDiagnostic(kQueueSetAside, kept + QStringLiteral(" (") + problem + QLatin1Char(')'));
    Q_EMIT DataEvents::instance().queueSetAside(kept);
}

QCoro::Task<> DataService::syncPendingOrders()
{
    // A flush that is already running may have started before the server came back, or before
    // the caller's order was queued: it runs once more before it ends, and the caller waits for
    // that.
    Gate &gate = flushGate();
    if (gate.running) {
        gate.again = true;
        auto flushEnded = qCoro(&gate, &Gate::finished);
        co_await std::move(flushEnded);
        co_return;
    }
    const Gate::Pass pass(gate);
    do {
        gate.again = false;
        QCoro::Task<> flushing = flushPendingOrders();
        co_await std::move(flushing);
    } while (gate.again);
}

QCoro::Task<> DataService::flushPendingOrders()
{
    QCoro::Task<> checking = setAsideUnreadableQueue();
    co_await std::move(checking);
    const QList<OrderRecord> orders = pendingOrders();
    if (orders.isEmpty()) {
        co_return;
    }
    auto addressing = getBaseUrl();
    const std::optional<QString> baseUrl = co_await std::move(addressing);
    if (!baseUrl || baseUrl->isEmpty()) {
        co_return;
    }

    // No lock is held while the uploads wait on the network; the removal below works on the
    // queue as it stands then.
    QList<QByteArray> accepted;
    for (const OrderRecord &order : orders) {
        if (uploadsInFlight().contains(order.json())) {
            continue; // its checkout is uploading it right now
        }
        try {
            QCoro::Task<HttpReply> upload = uploadOrder(*baseUrl, order, timeouts().queuedUpload);
            const HttpReply reply = co_await std::move(upload);
            if (reply.status == 200) {
                accepted.append(order.json());
            }
        } catch (const NetworkError &) {
            // Kept in its place; the next sync offers it again.
        }
    }
    if (accepted.isEmpty()) {
        co_return;
    }
    QCoro::Task<> removing = removeFromQueue(std::move(accepted));
    co_await std::move(removing);
}

#include "OfflineQueue.moc"
