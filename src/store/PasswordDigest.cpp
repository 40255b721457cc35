/*
 * Turns account passwords into Argon2id digest strings with libsodium and checks passwords against
 * them. The salt is a keyed hash of the user name under the installation secret, so the same name,
 * password and secret always give the same string. compute() writes the salt and limits into the
 * string, and matches() reads them back out and hashes again. digest() and verify() run that
 * blocking work on a worker thread, digest() remembering results for the rest of the run, and
 * digestUsers() starts one digest() per account before awaiting any.
 */
#include "store/PasswordDigest.h"

#include "core/Error.h"
#include "core/OffThread.h"
#include "core/Values.h"
#include "store/PreferencesStore.h"

#include <QHash>
#include <QJsonObject>
#include <QStringList>

#include <vector>

#include <sodium.h>

namespace {

// compute() always writes 32-byte hashes, but matches() accepts a stored hash of 1 to 64 bytes and
// recomputes at that length.
constexpr size_t kHashBytes = 32;
constexpr size_t kSaltBytes = crypto_pwhash_SALTBYTES;
constexpr int kBase64 = sodium_base64_VARIANT_ORIGINAL_NO_PADDING;

QString toBase64(const QByteArray &bytes)
{
    // The encoded length includes a terminating NUL, which sodium_bin2base64 writes, so fromLatin1
    // on the raw pointer stops exactly at the end of the text.
    QByteArray out(static_cast<qsizetype>(sodium_base64_encoded_len(
                       static_cast<size_t>(bytes.size()), kBase64)),
                   Qt::Uninitialized);
    sodium_bin2base64(out.data(), static_cast<size_t>(out.size()),
                      reinterpret_cast<const unsigned char *>(bytes.constData()),
                      static_cast<size_t>(bytes.size()), kBase64);
    return QString::fromLatin1(out.constData());
}

// Fails when the text has a character outside the base64 alphabet (non-Latin-1 characters become
// '?') or decodes to more than maxBytes; otherwise the buffer is cut to the decoded length.
std::optional<QByteArray> fromBase64(const QString &text, size_t maxBytes)
{
    const QByteArray in = text.toLatin1();
    QByteArray out(static_cast<qsizetype>(maxBytes), Qt::Uninitialized);
    size_t length = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char *>(out.data()), maxBytes, in.constData(),
                          static_cast<size_t>(in.size()), nullptr, &length, nullptr, kBase64)
        != 0) {
        return std::nullopt;
    }
    out.truncate(static_cast<qsizetype>(length));
    return out;
}

QByteArray argon2id(const QString &password, const QByteArray &salt, unsigned long long passes,
                    size_t memoryBytes, size_t hashBytes)
{
    const QByteArray secret = password.toUtf8();
    QByteArray hash(static_cast<qsizetype>(hashBytes), Qt::Uninitialized);
    if (crypto_pwhash(reinterpret_cast<unsigned char *>(hash.data()), hashBytes,
                      secret.constData(), static_cast<unsigned long long>(secret.size()),
                      reinterpret_cast<const unsigned char *>(salt.constData()), passes,
                      memoryBytes, crypto_pwhash_ALG_ARGON2ID13)
        != 0) {
        // crypto_pwhash returns nonzero when the memory it asks for cannot be had, so the failure
        // is thrown rather than returned as an empty hash.
        throw PosError(QStringLiteral("password digest failed: out of memory"));
    }
    return hash;
}

QByteArray saltFor(const QString &username, const QByteArray &secret)
{
    const QByteArray name = username.toUtf8();
    QByteArray salt(static_cast<qsizetype>(kSaltBytes), Qt::Uninitialized);
    // BLAKE2b of the UTF-8 name, keyed by the secret, sized to crypto_pwhash_SALTBYTES (16): a
    // deterministic salt in place of a random one.
    crypto_generichash(reinterpret_cast<unsigned char *>(salt.data()), kSaltBytes,
                       reinterpret_cast<const unsigned char *>(name.constData()),
                       static_cast<unsigned long long>(name.size()),
                       reinterpret_cast<const unsigned char *>(secret.constData()),
                       static_cast<size_t>(secret.size()));
    return salt;
}

// Memo of digests already computed in this run, keyed by a keyed hash of user name and password
// so that the memo itself never holds a password.
QHash<QByteArray, QString> &memo()
{
    static QHash<QByteArray, QString> digests;
    return digests;
}

QByteArray memoKey(const QString &password, const QString &username, const QByteArray &secret)
{
    // The NUL between name and password keeps "ab" + "c" and "a" + "bc" from hashing the same
    // input.
    const QByteArray input = username.toUtf8() + '\0' + password.toUtf8();
    QByteArray key(crypto_generichash_BYTES, Qt::Uninitialized);
    crypto_generichash(reinterpret_cast<unsigned char *>(key.data()), crypto_generichash_BYTES,
                       reinterpret_cast<const unsigned char *>(input.constData()),
                       static_cast<unsigned long long>(input.size()),
                       reinterpret_cast<const unsigned char *>(secret.constData()),
                       static_cast<size_t>(secret.size()));
    return key;
}

} // namespace

namespace PasswordDigest {

QString compute(const QString &password, const QString &username, const QByteArray &secret)
{
    const unsigned long long passes = crypto_pwhash_OPSLIMIT_INTERACTIVE;
    const size_t memory = crypto_pwhash_MEMLIMIT_INTERACTIVE;
    const QByteArray salt = saltFor(username, secret);
    const QByteArray hash = argon2id(password, salt, passes, memory, kHashBytes);
    // The memory limit is in bytes, but the string records KiB. With libsodium's interactive
    // limits (64 MiB, 2 passes) this gives "m=65536,t=2,p=1".
    return QStringLiteral("$argon2id$v=19$m=%1,t=%2,p=1$%3$%4")
        .arg(memory / 1024)
        .arg(passes)
        .arg(toBase64(salt), toBase64(hash));
}

bool matches(const QString &password, const QString &digest)
{
    // "", "argon2id", "v=19", "m=..,t=..,p=1", salt, hash
    const QStringList parts = digest.split(QLatin1Char('$'));
    if (parts.size() != 6 || parts.at(1) != QLatin1String("argon2id")
        || parts.at(2) != QLatin1String("v=19")) {
        return false;
    }
    unsigned long long memoryKiB = 0;
    unsigned long long passes = 0;
    // Settings other than m= and t= (such as p=) are ignored; a missing one stays 0 and is
    // rejected below.
    for (const QString &setting : parts.at(3).split(QLatin1Char(','))) {
        if (setting.startsWith(QLatin1String("m="))) {
            memoryKiB = setting.mid(2).toULongLong();
        } else if (setting.startsWith(QLatin1String("t="))) {
            passes = setting.mid(2).toULongLong();
        }
    }
    const auto salt = fromBase64(parts.at(4), kSaltBytes);
    const auto hash = fromBase64(parts.at(5), 64);
    // A digest whose limits lie outside what libsodium allows, or whose memory is above the
    // sensitive limit, is refused before any hashing is tried.
    if (!salt || !hash || salt->size() != static_cast<qsizetype>(kSaltBytes) || hash->isEmpty()
        || passes < crypto_pwhash_OPSLIMIT_MIN || memoryKiB * 1024 < crypto_pwhash_MEMLIMIT_MIN
        || memoryKiB * 1024 > crypto_pwhash_MEMLIMIT_SENSITIVE) {
        return false;
    }
    const QByteArray again = argon2id(password, *salt, passes, static_cast<size_t>(memoryKiB * 1024),
                                      static_cast<size_t>(hash->size()));
    // sodium_memcmp takes the same time wherever the bytes differ.
    return sodium_memcmp(again.constData(), hash->constData(), static_cast<size_t>(hash->size()))
           == 0;
}

QCoro::Task<QString> digest(QString password, QString username)
{
    const QByteArray secret = PreferencesStore::instance().installationSecret();
    const QByteArray key = memoKey(password, username, secret);
    // The memo is checked on the calling thread before any work starts; a hit returns without
    // leaving it.
    if (const auto it = memo().constFind(key); it != memo().cend()) {
        co_return *it;
    }
    auto computing = runOffThread(
        nullptr, [password, username, secret]() { return compute(password, username, secret); });
    const QString result = co_await std::move(computing);
    // Only successful results are remembered; if compute throws, the exception leaves through the
    // co_await and nothing is inserted.
    memo().insert(key, result);
    co_return result;
}

QCoro::Task<bool> verify(QString password, QString digest)
{
    auto checking =
        runOffThread(nullptr, [password, digest]() { return matches(password, digest); });
    co_return co_await std::move(checking);
}

QCoro::Task<QJsonArray> digestUsers(QJsonArray users)
{
    // Every digest is started before the first is awaited, so they run on all cores at once: each
    // takes a fraction of a second, and a first run waits for all of them.
    std::vector<std::pair<qsizetype, QCoro::Task<QString>>> digesting;
    for (qsizetype i = 0; i < users.size(); ++i) {
        if (!users.at(i).isObject()) {
            continue;
        }
        const QJsonObject user = users.at(i).toObject();
        const auto password = textForm(user.value(QLatin1String("password")));
        if (!password) {
            continue;
        }
        const QString username = textOrEmpty(user.value(QLatin1String("username")));
        // Each task keeps the index it came from, so results go back into the same position even
        // though skipped elements leave gaps.
        digesting.emplace_back(i, digest(*password, username));
    }
    for (auto &[position, task] : digesting) {
        QJsonObject user = users.at(position).toObject();
        // Tasks are awaited in the order they were started; replacing the element keeps every
        // other field of the account object.
        user.insert(QLatin1String("password"), co_await std::move(task));
        users.replace(position, user);
    }
    co_return users;
}

} // namespace PasswordDigest
