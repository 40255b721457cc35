#include "data/DataService.h"

#include "core/DiagnosticLog.h"
#include "core/Memory.h"
#include "core/OffThread.h"
#include "core/ServerAddress.h"
#include "data/CachedLists.h"
#include "data/CatalogueText.h"
#include "data/PreferenceKeys.h"
#include "net/HttpClient.h"
#include "store/PasswordDigest.h"
#include "store/PreferencesStore.h"

#include <QHash>
#include <QJsonDocument>

#include <array>
#include <exception>
#include <functional>
#include <vector>

// The server address and the catalogue sync with its conditional requests. The cached lists are
// read in CachedLists.cpp, the orders and their queue live in OfflineQueue.cpp.

namespace {

const QString kSyncDone = QStringLiteral("تمت المزامنة بنجاح");
const QString kSyncOffline = QStringLiteral("لا يوجد اتصال بالإنترنت، سيتم العمل بوضع الأوفلاين: ");
const QString kNotAList = QStringLiteral("The cached copy is kept; the server sent no JSON list: ");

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

// `text` is what the reply left in the store: the validators are sent back only while the store
// holds that very text.
void remember(const QString &address, const QString &key, const HttpReply &reply,
              const QByteArray &text)
{
    Validators validators{address, reply.header("ETag"), reply.header("Last-Modified"), text};
    if (validators.etag.isEmpty() && validators.lastModified.isEmpty()) {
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

// The five answers of one sync, in the order of kDocuments.
using Replies = std::array<HttpReply, kDocuments.size()>;

// A body answered with 200, made into the bytes to store and compared with the stored copy.
struct Checked
{
    QByteArray bytes;
    QByteArray digest;
    std::optional<QByteArray> storedDigest; // taken of `hashed` just now
    QByteArray hashed;
    bool unchanged = false;
};
using Checks = std::array<std::optional<Checked>, kDocuments.size()>;

// What the parse of the new texts left: the texts refused, the records and the product list for
// the screen, and the users' digests under way.
struct Parsed
{
    std::array<bool, kDocuments.size()> refused{};
    std::array<std::optional<QList<QJsonObject>>, kDocuments.size()> records;
    std::optional<ProductList> products;
    std::optional<QCoro::Task<QJsonArray>> digesting;
};

// Every document, asked for with the validators of the text the store holds. All five replies
// come before anything is stored: a failed request must leave every key as it was.
QCoro::Task<Replies> fetchDocuments(QString baseUrl)
{
    const QString query = QStringLiteral("?v=") + cacheBustingValue();
    PreferencesStore &store = PreferencesStore::instance();
    auto restoring = restoreValidators(baseUrl, store);
    co_await std::move(restoring);

    Replies replies;
    for (size_t i = 0; i < kDocuments.size(); ++i) {
        const QString address = baseUrl + kDocuments[i].file;
        const HttpHeaders conditions = conditionsFor(address, kDocuments[i].key, store);
        QCoro::Task<HttpReply> request = HttpClient::instance().get(
            QUrl(address + query), conditions, DataService::timeouts().document);
        replies[i] = co_await std::move(request);
    }
    co_return replies;
}

// Each body is made into the bytes to store, hashed and compared with the stored copy by digest
// on a worker, the five at once: an unchanged document costs one hash, also from a server that
// sends no validators.
QCoro::Task<Checks> compareWithStore(Replies replies)
{
    struct Incoming
    {
        QByteArray body;
        QByteArray contentType;
        std::optional<QByteArray> stored;       // hashed when its digest is not known yet
        std::optional<QByteArray> storedDigest; // known already
    };
    const PreferencesStore &store = PreferencesStore::instance();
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
    Checks checked;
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
    co_return checked;
}

// A new text that is not a JSON list (an error page served with 200, a cut-off body) is refused:
// storing it would leave the cashier without the cached list it replaces. The check is the one
// parse of the list, and what it gives goes on: records and the product list to the screen, the
// users' list to its password digests. Passwords are replaced by their digests before anything
// is stored; the users' list is read first and its digests, a fraction of a second each, are
// started at once, so they run while the other lists parse.
QCoro::Task<Parsed> parseChanged(Checks checked)
{
    Parsed parsed;
    bool parsedAny = false;
    for (const size_t i : {kUsers, size_t(0), size_t(1), size_t(2), size_t(3)}) {
        if (!checked[i] || checked[i]->unchanged) {
            continue;
        }
        parsedAny = true;
        try {
            if (i == kProducts) {
                auto parsing = parseProducts(checked[i]->bytes);
                parsed.products = co_await std::move(parsing);
            } else if (i == kUsers) {
                auto parsing = parseList(checked[i]->bytes);
                const QJsonArray users = co_await std::move(parsing);
                parsed.digesting.emplace(PasswordDigest::digestUsers(users));
            } else {
                auto parsing = parseRecords(checked[i]->bytes);
                parsed.records[i] = co_await std::move(parsing);
            }
        } catch (const JsonFormatError &) {
            parsed.refused[i] = true;
            logDiagnostic(kNotAList, kDocuments[i].file);
        }
    }
    if (parsedAny) {
        releaseFreedMemoryLater();
    }
    co_return std::move(parsed);
}

// The users' text to store: the served list with digests for its passwords. Nothing when it was
// not parsed (not answered with 200, unchanged or refused) or the store holds that text already.
QCoro::Task<std::optional<QByteArray>>
usersToStore(std::optional<QCoro::Task<QJsonArray>> digesting)
{
    if (!digesting) {
        co_return std::nullopt;
    }
    const QJsonArray digested = co_await std::move(*digesting);
    const QByteArray users = QJsonDocument(digested).toJson(QJsonDocument::Compact);
    const std::optional<QByteArray> stored =
        PreferencesStore::instance().getText(kDocuments[kUsers].key);
    if (stored && *stored == users) {
        co_return std::nullopt;
    }
    co_return users;
}

// `stored` is the text of document `i` that the store holds from here on (written now, or left
// as it was when unchanged): its digest, and what the sync parsed of it for the screen, are kept
// against that very text. A commit that fails puts another text back, which they never match.
void handOver(size_t i, const QByteArray &digest, Parsed &parsed, const QByteArray &stored)
{
    const QString &key = kDocuments[i].key;
    if (i == kUsers) {
        servedUsers() = StoredDigest{stored, digest};
        return;
    }
    digestsByKey().insert(key, StoredDigest{stored, digest});
    if (parsed.records[i]) {
        parsedByKey().insert(key, ParsedText{stored, std::move(*parsed.records[i])});
    }
    if (i == kProducts && parsed.products) {
        parsedProducts() = ParsedProducts{stored, std::move(*parsed.products)};
    }
}

// The saved form of the validators that memory now holds for `key`; without them the key's entry
// goes. The users' text is described by the digest of the stored text, the others by the reply's.
void describeValidators(QJsonObject &saved, const QString &key, const QByteArray &replyDigest)
{
    const auto known = validatorsByKey().constFind(key);
    if (known == validatorsByKey().constEnd()) {
        saved.remove(key);
        return;
    }
    const Validators &validators = *known;
    const QByteArray digest =
        key == kDocuments[kUsers].key ? documentDigest(validators.stored) : replyDigest;
    saved.insert(key, QJsonObject{{kAddress, validators.address},
                                  {kETag, QString::fromUtf8(validators.etag)},
                                  {kLastModified, QString::fromUtf8(validators.lastModified)},
                                  {kLength, validators.stored.size()},
                                  {kDigest, QString::fromLatin1(digest)}});
}

// Stores each new text that was answered with 200 and not refused, hands over what was parsed of
// it, and keeps the validators of its reply in memory and in the store. Every new text is in the
// store's memory, where the lists are read from, before the first of them is on disk: `inMemory`
// is told then, so a screen can show them while a large catalogue's commit (tens of
// milliseconds, more on a slow disk) goes on. The commits follow one another on the store's
// worker; the validators are saved once all of them succeeded.
QCoro::Task<> storeDocuments(QString baseUrl, Replies replies, Checks checked, Parsed parsed,
                             std::optional<QByteArray> users, std::function<void()> inMemory)
{
    PreferencesStore &store = PreferencesStore::instance();
    QJsonObject saved = savedValidators(store);
    const QJsonObject savedBefore = saved;
    std::vector<QCoro::Task<>> commits;
    for (size_t i = 0; i < kDocuments.size(); ++i) {
        const QString &key = kDocuments[i].key;
        if (replies[i].status != 200 || parsed.refused[i]) {
            continue; // 304, every other status and a refused text leave the key as it was
        }
        std::optional<QByteArray> value;
        if (i == kUsers) {
            value = users;
        } else if (!checked[i]->unchanged) {
            value = checked[i]->bytes;
        }
        if (value) {
            commits.push_back(store.setText(key, *value));
        }
        const std::optional<QByteArray> stored = value ? value : store.getText(key);
        if (!stored) {
            continue;
        }
        handOver(i, checked[i]->digest, parsed, *stored);
        remember(baseUrl + kDocuments[i].file, key, replies[i], *stored);
        describeValidators(saved, key, checked[i]->digest);
    }
    if (inMemory) {
        inMemory();
    }
    // Each commit is awaited, also after one failed: a failed one has put its key's earlier
    // value back in memory, and the first failure is the sync's.
    std::exception_ptr failure;
    for (QCoro::Task<> &commit : commits) {
        try {
            co_await std::move(commit);
        } catch (...) {
            if (!failure) {
                failure = std::current_exception();
            }
        }
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    if (saved != savedBefore) {
        QCoro::Task<> saving =
            store.set(PreferenceKeys::catalogueValidators,
                      QString::fromUtf8(QJsonDocument(saved).toJson(QJsonDocument::Compact)));
        co_await std::move(saving);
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
    co_return store.get(PreferenceKeys::apiBaseUrl);
}

QCoro::Task<> DataService::saveBaseUrl(QString typed)
{
    const std::optional<QString> url = normaliseBaseUrl(typed);
    if (!url) {
        co_return;
    }
    PreferencesStore &store = PreferencesStore::instance();
    QCoro::Task<> saving = store.set(PreferenceKeys::apiBaseUrl, *url);
    co_await std::move(saving);
    auto reloading = store.reload();
    co_await std::move(reloading);
}

QCoro::Task<bool> DataService::syncData(std::function<void()> inMemory)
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
        auto fetching = fetchDocuments(*baseUrl);
        Replies replies = co_await std::move(fetching);
        auto comparing = compareWithStore(replies);
        Checks checked = co_await std::move(comparing);
        auto parsing = parseChanged(checked);
        Parsed parsed = co_await std::move(parsing);
        auto digesting = usersToStore(std::move(parsed.digesting));
        std::optional<QByteArray> users = co_await std::move(digesting);
        auto storing = storeDocuments(*baseUrl, std::move(replies), std::move(checked),
                                      std::move(parsed), std::move(users), std::move(inMemory));
        co_await std::move(storing);
        logDiagnostic(kSyncDone);
        co_return true;
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    logDiagnostic(kSyncOffline, failure);
    co_return false;
}
