#include "data/DataService.h"

#include "core/DiagnosticLog.h"
#include "core/JsonArrayText.h"
#include "core/Memory.h"
#include "core/OffThread.h"
#include "core/ProductList.h"
#include "core/ServerAddress.h"
#include "data/CatalogueText.h"
#include "data/DataEvents.h"
#include "data/PreferenceKeys.h"
#include "net/HttpClient.h"
#include "store/PasswordDigest.h"
#include "store/PreferencesStore.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QHash>
#include <QJsonDocument>
#include <QObject>
#include <QSet>
#include <QThread>

#include <QCoro/QCoroSignal>

#include <algorithm>
#include <array>
#include <vector>

namespace {

const QString kSyncDone = QStringLiteral("تمت المزامنة بنجاح");
const QString kSyncOffline = QStringLiteral("لا يوجد اتصال بالإنترنت، سيتم العمل بوضع الأوفلاين: ");
const QString kUploadDone = QStringLiteral("تم ترحيل الطلب بنجاح إلى السيرفر");
const QString kUploadQueued = QStringLiteral("لا يوجد اتصال، سيتم حفظ الطلب محلياً كطلب معلق: ");
const QString kUploadRefused = QStringLiteral("فشل الإرسال");
const QString kQueueWriteFailed = QStringLiteral("The offline queue could not be written: ");
const QString kQueueSetAside =
    QStringLiteral("The offline queue could not be read; its text is kept under the key ");
const QString kNoServerAddress = QStringLiteral("no server address stored");
const QString kNotAList = QStringLiteral("The cached copy is kept; the server sent no JSON list: ");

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
constexpr size_t kProducts = 1;
constexpr size_t kUsers = 4;

// The validators of the last 200 reply of a document, and the very text that reply left in the
// store. They are sent back only while the store still holds that same text: a value written by
// anyone else, removed, or undone after a failed write gets a full download again.
struct Validators
{
    QString address;
    QByteArray etag;
    QByteArray lastModified;
    QByteArray stored;
};

QHash<QString, Validators> &validatorsByKey()
{
    static QHash<QString, Validators> validators;
    return validators;
}

// The same bytes object, not merely equal bytes: an O(1) test that no one replaced the value.
bool isSameText(const std::optional<QByteArray> &current, const QByteArray &remembered)
{
    return current && current->size() == remembered.size() &&
           current->constData() == remembered.constData();
}

// The digest of each stored catalogue text, with the text it was taken of: a reply is compared
// with the store by its digest, and the stored text is hashed at most once per value.
struct StoredDigest
{
    QByteArray stored;
    QByteArray digest;
};

QHash<QString, StoredDigest> &digestsByKey()
{
    static QHash<QString, StoredDigest> digests;
    return digests;
}

std::optional<QByteArray> knownDigest(const QString &key, const std::optional<QByteArray> &stored)
{
    const auto known = digestsByKey().constFind(key);
    if (known == digestsByKey().constEnd() || !isSameText(stored, known->stored)) {
        return std::nullopt;
    }
    return known->digest;
}

// The users' text is stored with digests in place of the passwords, so it cannot be compared with
// a reply; the digest of the reply that produced the stored text is kept instead.
StoredDigest &servedUsers()
{
    static StoredDigest served;
    return served;
}

// The records parsed from a text that a sync stored, kept until the screen asks for that key's
// records while the store still holds that very text: the list is parsed once, not again.
struct ParsedText
{
    QByteArray stored;
    QList<QJsonObject> records;
};

QHash<QString, ParsedText> &parsedByKey()
{
    static QHash<QString, ParsedText> parsed;
    return parsed;
}

// The same for the product list, which the screen holds as compact records.
struct ParsedProducts
{
    QByteArray stored;
    ProductList list;
};

ParsedProducts &parsedProducts()
{
    static ParsedProducts parsed;
    return parsed;
}

// The product list of a text, parsed on a worker; throws JsonFormatError when the text is not a
// JSON array.
QCoro::Task<ProductList> parseProducts(QByteArray text)
{
    return runOffThread(nullptr, [text]() { return ProductList::parse(text); });
}

// The JSON array of a text, parsed on a worker; throws JsonFormatError when it holds anything
// else.
QCoro::Task<QJsonArray> parseList(QByteArray text)
{
    return runOffThread(nullptr, [text]() { return parseJsonArray(text); });
}

// A cached list that does not read, named by its key.
JsonFormatError unreadableCache(const QString &key, const JsonFormatError &failure)
{
    return JsonFormatError(key + QStringLiteral(": ") + failure.message());
}

HttpHeaders conditionsFor(const QString &address, const QString &key, const PreferencesStore &store)
{
    const auto known = validatorsByKey().constFind(key);
    if (known == validatorsByKey().constEnd() || known->address != address ||
        !isSameText(store.getText(key), known->stored)) {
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
    const std::optional<QByteArray> stored = store.getText(key);
    Validators validators{address, reply.header("ETag"), reply.header("Last-Modified"),
                          stored.value_or(QByteArray())};
    if (!stored || (validators.etag.isEmpty() && validators.lastModified.isEmpty())) {
        validatorsByKey().remove(key);
        return;
    }
    validatorsByKey().insert(key, std::move(validators));
}

// The validators outlive the process in the store, each bound to the length and digest of the
// UTF-8 text it describes. A new process sends them only for a stored text with that very digest,
// so a value changed by anyone in between is downloaded whole. (Entries of earlier versions
// described the text in another form under other names; they match nothing and cost one full
// download.)
const QString kAddress = QStringLiteral("address");
const QString kETag = QStringLiteral("etag");
const QString kLastModified = QStringLiteral("last_modified");
const QString kLength = QStringLiteral("utf8_length");
const QString kDigest = QStringLiteral("xxh128");

QJsonObject savedValidators(const PreferencesStore &store)
{
    const std::optional<QByteArray> text = store.getText(PreferenceKeys::catalogueValidators);
    return text ? QJsonDocument::fromJson(*text).object() : QJsonObject();
}

// Takes into memory the saved validators whose stored text is still the one they describe. The
// texts are hashed on a worker: the catalogue's is megabytes long. Their digests are kept for the
// comparison of the replies.
QCoro::Task<> restoreValidators(const QString &baseUrl, const PreferencesStore &store)
{
    const QJsonObject saved = savedValidators(store);
    QList<std::pair<QString, Validators>> candidates;
    QList<QByteArray> digests;
    for (const Document &document : kDocuments) {
        const QString address = baseUrl + document.file;
        const std::optional<QByteArray> current = store.getText(document.key);
        const auto known = validatorsByKey().constFind(document.key);
        if (!current || (known != validatorsByKey().constEnd() && known->address == address &&
                         isSameText(current, known->stored))) {
            continue;
        }
        const QJsonObject entry = saved.value(document.key).toObject();
        if (entry.value(kAddress).toString() != address ||
            entry.value(kLength).toInteger(-1) != current->size()) {
            continue;
        }
        candidates.append(
            {document.key, Validators{address, entry.value(kETag).toString().toUtf8(),
                                      entry.value(kLastModified).toString().toUtf8(), *current}});
        digests.append(entry.value(kDigest).toString().toLatin1());
    }
    if (candidates.isEmpty()) {
        co_return;
    }
    auto hashing = runOffThread(nullptr, [candidates] {
        QList<QByteArray> actual;
        for (const auto &candidate : candidates) {
            actual.append(documentDigest(candidate.second.stored));
        }
        return actual;
    });
    const QList<QByteArray> actual = co_await std::move(hashing);
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        const QString &key = candidates[i].first;
        if (key != kDocuments[kUsers].key) {
            digestsByKey().insert(key, StoredDigest{candidates[i].second.stored, actual[i]});
        }
        if (!digests[i].isEmpty() && actual[i] == digests[i]) {
            validatorsByKey().insert(key, candidates[i].second);
        }
    }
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
    auto reloading = store.reload();
    co_await std::move(reloading);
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
    auto reloading = store.reload();
    co_await std::move(reloading);
}

QCoro::Task<bool> DataService::syncData()
{
    auto addressing = getBaseUrl();
    const std::optional<QString> baseUrl = co_await std::move(addressing);
    if (!baseUrl || baseUrl->isEmpty()) {
        co_return false;
    }

    QString failure;
    try {
        auto flushing = syncPendingOrders();
        co_await std::move(flushing);

        const QString query = QStringLiteral("?v=") + cacheBustingValue();
        PreferencesStore &store = PreferencesStore::instance();
        auto restoring = restoreValidators(*baseUrl, store);
        co_await std::move(restoring);

        // All five replies first: a failed request must leave every key as it was.
        std::array<HttpReply, kDocuments.size()> replies;
        for (size_t i = 0; i < kDocuments.size(); ++i) {
            const QString address = *baseUrl + kDocuments[i].file;
            const HttpHeaders conditions = conditionsFor(address, kDocuments[i].key, store);
            QCoro::Task<HttpReply> request =
                HttpClient::instance().get(QUrl(address + query), conditions, timeouts().document);
            replies[i] = co_await std::move(request);
        }

        // Each body is made into the bytes to store, hashed and compared with the stored copy by
        // digest on a worker, the five at once: an unchanged document costs one hash, also from
        // a server that sends no validators.
        struct Incoming
        {
            QByteArray body;
            QByteArray contentType;
            std::optional<QByteArray> stored;       // hashed when its digest is not known yet
            std::optional<QByteArray> storedDigest; // known already
        };
        struct Checked
        {
            QByteArray bytes;
            QByteArray digest;
            std::optional<QByteArray> storedDigest; // taken of `hashed` just now
            QByteArray hashed;
            bool unchanged = false;
        };
        std::array<std::optional<QCoro::Task<Checked>>, kDocuments.size()> checking;
        for (size_t i = 0; i < kDocuments.size(); ++i) {
            if (replies[i].status != 200) {
                continue;
            }
            const QString &key = kDocuments[i].key;
            Incoming incoming{replies[i].body, replies[i].contentType, store.getText(key), {}};
            if (i == kUsers) {
                if (isSameText(incoming.stored, servedUsers().stored)) {
                    incoming.storedDigest = servedUsers().digest;
                }
                incoming.stored.reset(); // its passwords are digests: it never equals a reply
            } else {
                incoming.storedDigest = knownDigest(key, incoming.stored);
            }
            checking[i].emplace(runOffThread(nullptr, [incoming] {
                Checked checked;
                checked.bytes = documentBytes(incoming.body, incoming.contentType);
                checked.digest = documentDigest(checked.bytes);
                std::optional<QByteArray> storedDigest = incoming.storedDigest;
                if (!storedDigest && incoming.stored) {
                    storedDigest = documentDigest(*incoming.stored);
                    checked.storedDigest = storedDigest;
                    checked.hashed = *incoming.stored;
                }
                checked.unchanged = storedDigest && *storedDigest == checked.digest;
                return checked;
            }));
        }
        std::array<std::optional<Checked>, kDocuments.size()> checked;
        for (size_t i = 0; i < kDocuments.size(); ++i) {
            if (!checking[i]) {
                continue;
            }
            Checked result = co_await std::move(*checking[i]);
            if (result.storedDigest) {
                digestsByKey().insert(kDocuments[i].key,
                                      StoredDigest{result.hashed, *result.storedDigest});
            }
            checked[i] = std::move(result);
        }

        // A new text that is not a JSON list (an error page served with 200, a cut-off body) is
        // refused: storing it would leave the cashier without the cached list it replaces. The
        // check is the one parse of the list, and its records go to the screen.
        std::array<bool, kDocuments.size()> refused{};
        std::array<std::optional<QList<QJsonObject>>, kDocuments.size()> records;
        std::optional<ProductList> products;
        // Passwords are replaced by their digests before anything is stored. The users' list is
        // read first and its digests, a fraction of a second each, are started at once: they run
        // while the other lists parse.
        std::optional<QCoro::Task<QJsonArray>> digesting;
        bool parsedAny = false;
        for (const size_t i : {kUsers, size_t(0), size_t(1), size_t(2), size_t(3)}) {
            if (!checked[i] || checked[i]->unchanged) {
                continue;
            }
            parsedAny = true;
            try {
                if (i == kProducts) {
                    auto parsing = parseProducts(checked[i]->bytes);
                    products = co_await std::move(parsing);
                    continue;
                }
                auto parsing = parseRecords(checked[i]->bytes);
                QList<QJsonObject> parsed = co_await std::move(parsing);
                if (i != kUsers) {
                    records[i] = std::move(parsed);
                } else if (const QJsonDocument decoded = QJsonDocument::fromJson(checked[i]->bytes);
                           decoded.isArray()) {
                    digesting.emplace(PasswordDigest::digestUsers(decoded.array()));
                }
            } catch (const JsonFormatError &) {
                refused[i] = true;
                logDiagnostic(kNotAList, kDocuments[i].file);
            }
        }
        if (parsedAny) {
            releaseFreedMemoryLater();
        }

        std::optional<QByteArray> users;
        if (checked[kUsers] && !checked[kUsers]->unchanged && !refused[kUsers]) {
            users = checked[kUsers]->bytes;
            if (digesting) {
                const QJsonArray digested = co_await std::move(*digesting);
                users = QJsonDocument(digested).toJson(QJsonDocument::Compact);
            }
            const std::optional<QByteArray> storedUsers = store.getText(kDocuments[kUsers].key);
            if (storedUsers && *storedUsers == *users) {
                users.reset();
            }
        }

        QJsonObject saved = savedValidators(store);
        const QJsonObject savedBefore = saved;
        for (size_t i = 0; i < kDocuments.size(); ++i) {
            const QString address = *baseUrl + kDocuments[i].file;
            const QString &key = kDocuments[i].key;
            if (replies[i].status != 200 || refused[i]) {
                continue; // 304, every other status and a refused text leave the key as it was
            }
            const bool isUsers = i == kUsers;
            std::optional<QByteArray> value;
            if (isUsers) {
                value = users;
            } else if (!checked[i]->unchanged) {
                value = checked[i]->bytes;
            }
            if (value) {
                QCoro::Task<> saving = store.setText(key, *value);
                co_await std::move(saving);
            }
            // The store holds the new text from here on; the validators describe it (an unchanged
            // text is not written, and they now describe it too).
            const std::optional<QByteArray> stored = store.getText(key);
            if (stored) {
                if (isUsers) {
                    servedUsers() = StoredDigest{*stored, checked[i]->digest};
                } else {
                    digestsByKey().insert(key, StoredDigest{*stored, checked[i]->digest});
                    if (records[i]) {
                        parsedByKey().insert(key, ParsedText{*stored, std::move(*records[i])});
                    }
                    if (i == kProducts && products) {
                        parsedProducts() = ParsedProducts{*stored, std::move(*products)};
                    }
                }
            }
            remember(address, key, replies[i], store);
            const auto known = validatorsByKey().constFind(key);
            if (known == validatorsByKey().constEnd()) {
                saved.remove(key);
                continue;
            }
            const Validators &validators = *known;
            const QByteArray digest =
                isUsers ? documentDigest(validators.stored) : checked[i]->digest;
            saved.insert(key,
                         QJsonObject{{kAddress, validators.address},
                                     {kETag, QString::fromUtf8(validators.etag)},
                                     {kLastModified, QString::fromUtf8(validators.lastModified)},
                                     {kLength, validators.stored.size()},
                                     {kDigest, QString::fromLatin1(digest)}});
        }
        if (saved != savedBefore) {
            QCoro::Task<> saving = store.setString(
                PreferenceKeys::catalogueValidators,
                QString::fromUtf8(QJsonDocument(saved).toJson(QJsonDocument::Compact)));
            co_await std::move(saving);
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
    const std::optional<QByteArray> cached = PreferencesStore::instance().getText(key);
    if (!cached) {
        co_return QJsonArray();
    }
    // A large catalogue is decoded off the UI thread.
    auto parsing = parseList(*cached);
    try {
        co_return co_await std::move(parsing);
    } catch (const JsonFormatError &failure) {
        throw unreadableCache(key, failure);
    }
}

namespace {

// Below this many bytes one parse is quicker than cutting and handing out pieces.
constexpr qsizetype kParallelParseFrom = 1'000'000;

QList<QJsonObject> recordsOf(const QJsonArray &array)
{
    QList<QJsonObject> records;
    records.reserve(array.size());
    for (const QJsonValue &element : array) {
        if (element.isObject()) {
            records.append(element.toObject());
        }
    }
    return records;
}

using Records = std::optional<QList<QJsonObject>>;

} // namespace

QCoro::Task<QList<QJsonObject>> DataService::getLocalRecords(QString key)
{
    const std::optional<QByteArray> cached = PreferencesStore::instance().getText(key);
    // What a sync parsed is taken, not copied: the screen becomes its only holder.
    ParsedText parsed = parsedByKey().take(key);
    if (!cached) {
        co_return QList<QJsonObject>();
    }
    if (isSameText(cached, parsed.stored)) {
        co_return std::move(parsed.records);
    }
    parsed = {};
    auto parsing = parseRecords(*cached);
    try {
        co_return co_await std::move(parsing);
    } catch (const JsonFormatError &failure) {
        throw unreadableCache(key, failure);
    }
}

QCoro::Task<QList<QJsonObject>> DataService::parseRecords(QByteArray text)
{
    // The check is the parse itself, Qt's, whose verdict on what is a list the cache has always
    // followed. A large list is cut into one piece per core (the cut too scans the whole text)
    // and each piece is parsed into records on its own worker. A text that does not cut or a
    // piece that does not parse is parsed whole below, which gives the same records or the
    // parser's own error.
    std::optional<QList<QJsonObject>> joined;
    if (text.size() >= kParallelParseFrom) {
        const qsizetype count = std::max(2, QThread::idealThreadCount());
        auto cutting = runOffThread(
            nullptr, [text, count] { return cutJsonArray(QByteArrayView(text), count); });
        const std::optional<QList<QByteArrayView>> pieces = co_await std::move(cutting);
        if (pieces && pieces->size() > 1) {
            std::vector<QCoro::Task<Records>> parsing;
            for (const QByteArrayView piece : *pieces) {
                parsing.push_back(runOffThread(nullptr, [text, piece]() -> Records {
                    const std::optional<QJsonArray> elements = parseJsonArrayPiece(piece);
                    return elements ? Records(recordsOf(*elements)) : std::nullopt;
                }));
            }
            QList<Records> parts;
            for (QCoro::Task<Records> &part : parsing) {
                Records records = co_await std::move(part);
                parts.append(std::move(records));
            }
            if (std::all_of(parts.cbegin(), parts.cend(), [](const Records &r) { return r; })) {
                joined = std::move(*parts.first());
                for (qsizetype i = 1; i < parts.size(); ++i) {
                    joined->append(std::move(*parts[i]));
                }
            }
        }
    }
    if (joined) {
        releaseFreedMemoryLater();
        co_return std::move(*joined);
    }

    auto parsing = runOffThread(nullptr, [text]() { return recordsOf(parseJsonArray(text)); });
    co_return co_await std::move(parsing);
}

QCoro::Task<QJsonArray> DataService::getLocalCategories()
{
    return readCachedList(PreferenceKeys::categories);
}

QCoro::Task<ProductList> DataService::getLocalProducts()
{
    const std::optional<QByteArray> cached =
        PreferencesStore::instance().getText(PreferenceKeys::products);
    // What a sync parsed is taken, not copied: the screen becomes its only holder.
    ParsedProducts parsed = std::exchange(parsedProducts(), ParsedProducts());
    if (!cached) {
        co_return ProductList();
    }
    if (isSameText(cached, parsed.stored)) {
        co_return std::move(parsed.list);
    }
    parsed = {};
    auto parsing = parseProducts(*cached);
    try {
        ProductList list = co_await std::move(parsing);
        releaseFreedMemoryLater();
        co_return std::move(list);
    } catch (const JsonFormatError &failure) {
        releaseFreedMemoryLater();
        throw unreadableCache(PreferenceKeys::products, failure);
    }
}

QCoro::Task<QJsonArray> DataService::getLocalDiscounts()
{
    return readCachedList(PreferenceKeys::discounts);
}

QCoro::Task<QJsonArray> DataService::getLocalCustomers()
{
    return readCachedList(PreferenceKeys::customers);
}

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
        PreferencesStore::instance().getString(PreferenceKeys::pendingOrders);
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
    const std::optional<QString> text = store.getString(PreferenceKeys::pendingOrders);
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
    QString kept = PreferenceKeys::pendingOrders + QStringLiteral(".unreadable-") + stamp;
    for (int n = 2; store.contains(kept); ++n) {
        kept = PreferenceKeys::pendingOrders + QStringLiteral(".unreadable-") + stamp +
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

#include "DataService.moc"
