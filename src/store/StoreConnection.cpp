#include "store/StoreConnection.h"

#include "core/Memory.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QUuid>

#include <sodium.h>
#include <sqlite3.h>

#include <mutex>

namespace {

constexpr int kSecretBytes = 32;

// SQLite's primary result codes for a file that is not a database or whose pages are damaged,
// and for the failures an operator can mend.
constexpr int kSqliteBusy = 5;
constexpr int kSqliteLocked = 6;
constexpr int kSqliteReadOnly = 8;
constexpr int kSqliteCorrupt = 11;
constexpr int kSqliteNotADatabase = 26;

// Throws the store error for a failed statement, telling damage apart from other failures.
[[noreturn]] void fail(const QSqlError &error, const QString &context = QString())
{
    const QString text =
        context.isEmpty() ? error.text() : context + QStringLiteral(": ") + error.text();
    bool numeric = false;
    const int code = error.nativeErrorCode().toInt(&numeric) & 0xff;
    if (!numeric) {
        throw StoreError(text);
    }
    switch (code) {
    case kSqliteCorrupt:
    case kSqliteNotADatabase:
        throw DamagedStoreError(text);
    case kSqliteBusy:
    case kSqliteLocked:
        throw StoreError(text, StoreError::Reason::Locked);
    case kSqliteReadOnly:
        throw StoreError(text, StoreError::Reason::ReadOnly);
    default:
        throw StoreError(text);
    }
}

QString kindOf(const PreferencesStore::Value &value)
{
    switch (value.index()) {
    case 0:
        return QStringLiteral("text");
    case 1:
        return QStringLiteral("list");
    case 2:
        return QStringLiteral("bool");
    default:
        return QStringLiteral("double");
    }
}

// What is bound for a value: a text as its UTF-8 bytes (a blob, so nothing is converted on the
// way in; an older version reads it back as text all the same), anything else as text.
QVariant encodeValue(const PreferencesStore::Value &value)
{
    if (const auto *text = std::get_if<QByteArray>(&value)) {
        // A null byte array would bind as SQL NULL; the empty text is a value like any other.
        return text->isNull() ? QByteArray("", 0) : *text;
    }
    if (const auto *list = std::get_if<QStringList>(&value)) {
        return QString::fromUtf8(
            QJsonDocument(QJsonArray::fromStringList(*list)).toJson(QJsonDocument::Compact));
    }
    if (const auto *flag = std::get_if<bool>(&value)) {
        return *flag ? QStringLiteral("true") : QStringLiteral("false");
    }
    return QString::number(std::get<double>(value), 'g', 17);
}

// Values are read back as their UTF-8 bytes (`CAST(value AS BLOB)`), whether an older version
// stored them as text or this one as a blob. A row whose kind or content cannot be read is left
// out, so it reads as absent.
std::optional<PreferencesStore::Value> decodeValue(const QString &kind, const QByteArray &bytes)
{
    if (kind == QLatin1String("text")) {
        return bytes.isNull() ? QByteArray("", 0) : bytes;
    }
    if (kind == QLatin1String("list")) {
        const QJsonDocument document = QJsonDocument::fromJson(bytes);
        if (!document.isArray()) {
            return std::nullopt;
        }
        QStringList list;
        for (const QJsonValue &item : document.array()) {
            list.append(item.toString());
        }
        return list;
    }
    if (kind == QLatin1String("bool")) {
        return bytes == "true";
    }
    if (kind == QLatin1String("double")) {
        bool ok = false;
        const double number = bytes.toDouble(&ok);
        return ok ? std::optional<PreferencesStore::Value>(number) : std::nullopt;
    }
    return std::nullopt;
}

// SQLite builds a changed row whole in memory before writing it: for the catalogue, a fresh
// block of tens of megabytes at every change, faulted in 4 KiB at a time. Its large blocks are
// advised onto 2 MiB pages, as a download's buffer is; the allocating stays SQLite's own.
constexpr int kLargeBlock = 4 << 20;

sqlite3_mem_methods &sqliteAllocator()
{
    static sqlite3_mem_methods methods{};
    return methods;
}

void *allocateAdvised(int size)
{
    void *block = sqliteAllocator().xMalloc(size);
    if (block && size >= kLargeBlock) {
        adviseLargePages(block, size);
    }
    return block;
}

void *reallocateAdvised(void *old, int size)
{
    void *block = sqliteAllocator().xRealloc(old, size);
    if (block && size >= kLargeBlock) {
        adviseLargePages(block, size);
    }
    return block;
}

// Only before SQLite first starts in the process; afterwards it refuses, and blocks come as before.
void adviseLargeSqliteBlocks()
{
    static std::once_flag once;
    std::call_once(once, [] {
        sqlite3_mem_methods methods{};
        if (sqlite3_config(SQLITE_CONFIG_GETMALLOC, &methods) != SQLITE_OK) {
            return;
        }
        sqliteAllocator() = methods;
        methods.xMalloc = allocateAdvised;
        methods.xRealloc = reallocateAdvised;
        sqlite3_config(SQLITE_CONFIG_MALLOC, &methods);
    });
}

} // namespace

PreferencesStore::Connection::Connection(QString path)
    : m_path(std::move(path)),
      m_name(QStringLiteral("preferences-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
}

std::pair<QByteArray, QList<PreferencesStore::Row>> PreferencesStore::Connection::open()
{
    adviseLargeSqliteBlocks();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(m_path);
        // Another running instance may hold the write lock for a moment.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
        if (!db.open()) {
            fail(db.lastError(), QStringLiteral("cannot open preferences store"));
        }
    }
    // A new file gets pages of 32 KiB (a file that exists keeps its own): the catalogue is one
    // value of tens of megabytes, written to the log and copied into the file at each change,
    // and at 4 KiB that is thousands of system calls per copy where 32 KiB needs hundreds.
    exec(QStringLiteral("PRAGMA page_size=32768"));
    // WAL with full sync: a committed write survives a power cut, and readers of another
    // instance never block the writer.
    exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    exec(QStringLiteral("PRAGMA synchronous=FULL"));
    exec(QStringLiteral("CREATE TABLE IF NOT EXISTS preferences ("
                        "key TEXT PRIMARY KEY, kind TEXT NOT NULL, value TEXT NOT NULL,"
                        "revision INTEGER NOT NULL)"));
    exec(QStringLiteral("CREATE TABLE IF NOT EXISTS installation ("
                        "id INTEGER PRIMARY KEY CHECK (id = 1), secret BLOB NOT NULL,"
                        "revision INTEGER NOT NULL)"));

    QByteArray secret(kSecretBytes, Qt::Uninitialized);
    randombytes_buf(secret.data(), static_cast<size_t>(secret.size()));
    QSqlQuery insert = prepare(QStringLiteral(
        "INSERT OR IGNORE INTO installation (id, secret, revision) VALUES (1, ?, 0)"));
    insert.addBindValue(secret);
    run(insert);
    QSqlQuery select = query();
    if (!select.exec(QStringLiteral("SELECT secret FROM installation WHERE id = 1"))) {
        fail(select.lastError(), QStringLiteral("cannot read installation secret"));
    }
    if (!select.next()) {
        throw StoreError(QStringLiteral("cannot read installation secret"));
    }
    secret = select.value(0).toByteArray();

    return {secret, changedRows()};
}

void PreferencesStore::Connection::close()
{
    QSqlDatabase::database(m_name, false).close();
    QSqlDatabase::removeDatabase(m_name);
}

QList<PreferencesStore::Row> PreferencesStore::Connection::changedRows()
{
    const qint64 version = dataVersion();
    if (version == m_dataVersion) {
        return {};
    }
    QHash<QString, qint64> revisions;
    QSqlQuery all = query();
    if (!all.exec(QStringLiteral("SELECT key, revision FROM preferences"))) {
        fail(all.lastError());
    }
    while (all.next()) {
        revisions.insert(all.value(0).toString(), all.value(1).toLongLong());
    }
    // A read that stops on a damaged page ends the loop like the last row would.
    if (all.lastError().isValid()) {
        fail(all.lastError());
    }

    QList<Row> rows;
    QSqlQuery one =
        prepare(QStringLiteral("SELECT kind, CAST(value AS BLOB) FROM preferences WHERE key = ?"));
    for (auto it = revisions.cbegin(); it != revisions.cend(); ++it) {
        if (m_known.value(it.key(), -1) == it.value()) {
            continue;
        }
        one.addBindValue(it.key());
        run(one);
        if (one.next()) {
            rows.append(
                {it.key(), decodeValue(one.value(0).toString(), one.value(1).toByteArray())});
        } else if (one.lastError().isValid()) {
            fail(one.lastError());
        }
        one.finish();
    }
    for (auto it = m_known.cbegin(); it != m_known.cend(); ++it) {
        if (!revisions.contains(it.key())) {
            rows.append({it.key(), std::nullopt});
        }
    }
    m_known = std::move(revisions);
    m_dataVersion = version;
    return rows;
}

void PreferencesStore::Connection::write(const QString &key,
                                         const std::optional<PreferencesStore::Value> &value)
{
    Transaction transaction(*this);
    store(key,
          value ? std::optional(std::pair(kindOf(*value), encodeValue(*value))) : std::nullopt);
    transaction.commit();
}

std::optional<QString> PreferencesStore::Connection::update(const QString &key,
                                                            const TextChange &change)
{
    Transaction transaction(*this);
    std::optional<QString> current;
    QSqlQuery select =
        prepare(QStringLiteral("SELECT kind, CAST(value AS BLOB) FROM preferences WHERE key = ?"));
    select.addBindValue(key);
    run(select);
    if (select.next() && select.value(0).toString() == QLatin1String("text")) {
        current = QString::fromUtf8(select.value(1).toByteArray());
    }
    select.finish();
    const std::optional<QString> next = change(current);
    if (!next) {
        return current;
    }
    store(key, std::pair(QStringLiteral("text"), encodeValue(next->toUtf8())));
    transaction.commit();
    return next;
}

PreferencesStore::Connection::Transaction::Transaction(Connection &connection)
    : m_connection(connection)
{
    m_connection.exec(QStringLiteral("BEGIN IMMEDIATE"));
}

PreferencesStore::Connection::Transaction::~Transaction()
{
    if (!m_committed) {
        QSqlQuery rollback = m_connection.query();
        rollback.exec(QStringLiteral("ROLLBACK"));
    }
}

void PreferencesStore::Connection::Transaction::commit()
{
    m_connection.exec(QStringLiteral("COMMIT"));
    m_committed = true;
}

void PreferencesStore::Connection::store(
    const QString &key, const std::optional<std::pair<QString, QVariant>> &kindAndText)
{
    exec(QStringLiteral("UPDATE installation SET revision = revision + 1 WHERE id = 1"));
    QSqlQuery revisionQuery = query();
    if (!revisionQuery.exec(QStringLiteral("SELECT revision FROM installation WHERE id = 1")) ||
        !revisionQuery.next()) {
        fail(revisionQuery.lastError());
    }
    const qint64 revision = revisionQuery.value(0).toLongLong();
    if (kindAndText) {
        QSqlQuery upsert = prepare(QStringLiteral(
            "INSERT INTO preferences (key, kind, value, revision) VALUES (?, ?, ?, ?) "
            "ON CONFLICT(key) DO UPDATE SET kind = excluded.kind, value = excluded.value, "
            "revision = excluded.revision"));
        upsert.addBindValue(key);
        upsert.addBindValue(kindAndText->first);
        upsert.addBindValue(kindAndText->second);
        upsert.addBindValue(revision);
        run(upsert);
        m_known.insert(key, revision);
    } else {
        QSqlQuery remove = prepare(QStringLiteral("DELETE FROM preferences WHERE key = ?"));
        remove.addBindValue(key);
        run(remove);
        m_known.remove(key);
    }
}

qint64 PreferencesStore::Connection::dataVersion()
{
    QSqlQuery pragma = query();
    if (!pragma.exec(QStringLiteral("PRAGMA data_version")) || !pragma.next()) {
        fail(pragma.lastError());
    }
    return pragma.value(0).toLongLong();
}

QSqlQuery PreferencesStore::Connection::query()
{
    return QSqlQuery(QSqlDatabase::database(m_name, false));
}

QSqlQuery PreferencesStore::Connection::prepare(const QString &sql)
{
    QSqlQuery prepared = query();
    if (!prepared.prepare(sql)) {
        fail(prepared.lastError());
    }
    return prepared;
}

void PreferencesStore::Connection::run(QSqlQuery &prepared)
{
    if (!prepared.exec()) {
        fail(prepared.lastError());
    }
}

void PreferencesStore::Connection::exec(const QString &sql)
{
    QSqlQuery statement = query();
    if (!statement.exec(sql)) {
        fail(statement.lastError(), sql);
    }
}
