/*
 * Sets up the shared state of the security tests. It opens the preference store on a file in the
 * test's temporary folder and shortens the DataService time-outs, which the destructor resets to a
 * default-constructed value. It supplies three sample accounts and builds from them the users JSON
 * the reference server serves. It reads back from the store every password digest for inspection.
 * encodings gives the byte forms a secret may take inside a file, so raw file searches can find
 * it.
 */
#include "SecurityFixture.h"

#include "data/DataService.h"
#include "data/PreferenceKeys.h"
#include "support/Await.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>

using namespace std::chrono_literals;

const QString SecurityFixture::kWrongPassword = QStringLiteral("Khata-خطأ-Guess-0042");
const QString SecurityFixture::kOrderMarker = QStringLiteral("Marker-زبون-5531");

SecurityFixture::SecurityFixture()
{
    PreferencesStore::openInstanceAt(m_dir.file(QStringLiteral("prefs.sqlite")));
    // Each of the three time-outs becomes 2000 ms, so a server that fails to answer ends a test
    // within seconds.
    DataService::timeouts() = {2000ms, 2000ms, 2000ms};
}

SecurityFixture::~SecurityFixture()
{
    DataService::timeouts() = {};
}

const QList<SampleAccount> &SecurityFixture::accounts()
{
    // A function-local static, built on the first call and shared by every test; entry 1 is the
    // account the password tests sign in with.
    static const QList<SampleAccount> list{
        {QStringLiteral("admin"), QStringLiteral("Adm1n-Sirr-Qx7713"), QStringLiteral("admin"),
         QStringLiteral("أحمد علي")},
        {QStringLiteral("huda"), QStringLiteral("كلمة-سر-Huda-2291"), QStringLiteral("cashier"),
         QStringLiteral("هدى")},
        {QStringLiteral("cashier2"), QStringLiteral("Tawil-Pass-phrase-5508"),
         QStringLiteral("cashier"), QStringLiteral("علي كريم")},
    };
    return list;
}

QByteArray SecurityFixture::usersDocument()
{
    QJsonArray users;
    for (const SampleAccount &account : accounts()) {
        users.append(QJsonObject{{QStringLiteral("username"), account.username},
                                 {QStringLiteral("password"), account.password},
                                 {QStringLiteral("role"), account.role},
                                 {QStringLiteral("name"), account.name}});
    }
    return QJsonDocument(users).toJson();
}

void SecurityFixture::useServer()
{
    // The server serves this exact document as users.json, plain passwords included, so the tests
    // can check they never reach disk.
    m_server->setDataFile("users.json", usersDocument().toStdString());
    // The address is saved through DataService, as the setup screen would, so later sync calls
    // reach this server; the task's result is not checked.
    runTask(DataService::saveBaseUrl(m_server.baseUrl()));
}

OrderRecord SecurityFixture::markedOrder(qint64 id)
{
    // Only customer_name carries the marker; the other fields are fixed values shared by every
    // marked order.
    return OrderRecord::fromFields({
        {QStringLiteral("id"), static_cast<double>(id)},
        {QStringLiteral("date"), QStringLiteral("2026-12-15T10:00:00.000")},
        {QStringLiteral("cashier"), QStringLiteral("هدى")},
        {QStringLiteral("customer_name"), kOrderMarker},
        {QStringLiteral("method"), QStringLiteral("Cash")},
        {QStringLiteral("total"), 4500},
    });
}

QStringList SecurityFixture::storedDigests()
{
    QStringList digests;
    // A missing users entry or text that is not a JSON array gives an empty array, so no account
    // digests are added.
    const QJsonArray users =
        QJsonDocument::fromJson(store().get(PreferenceKeys::users).value_or(QString()).toUtf8())
            .array();
    for (const QJsonValue &user : users) {
        const QString digest = user.toObject().value(QStringLiteral("password")).toString();
        // Accounts with no password field, or a non-string one, are skipped.
        if (!digest.isEmpty()) {
            digests.append(digest);
        }
    }
    for (const SampleAccount &account : accounts()) {
        // A remembered-password entry exists only for accounts signed in with remember me; each
        // one present is added after the account digests.
        if (const auto saved = store().get(PreferenceKeys::savedPassword(account.username))) {
            digests.append(*saved);
        }
    }
    return digests;
}

QList<QByteArray> SecurityFixture::encodings(const QString &secret)
{
    QByteArray littleEndian;
    QByteArray bigEndian;
    // Each UTF-16 code unit is split into its two bytes; for 'A' (U+0041) that is 41 00
    // little-endian and 00 41 big-endian.
    for (const QChar c : secret) {
        const char low = static_cast<char>(c.unicode() & 0xff);
        const char high = static_cast<char>(c.unicode() >> 8);
        littleEndian.append(low).append(high);
        bigEndian.append(high).append(low);
    }
    // No byte order mark is added, so a match anywhere inside a file counts.
    return {secret.toUtf8(), littleEndian, bigEndian};
}
