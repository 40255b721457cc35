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
