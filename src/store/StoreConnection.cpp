#include "store/StoreConnection.h"

#include "core/Memory.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMultiHash>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QUuid>

#include <sodium.h>
#include <sqlite3.h>

#include <cstring>
#include <mutex>
#include <new>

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

// The kind of a row whose text is kept as pieces (TextPieces.h) and whose value is their
// manifest. An earlier version of the application does not know the kind and reads the key as
// absent: it downloads the catalogue again at its first sync, and its own write of the key
// leaves the pieces behind, which the next pieced write here reuses or deletes.
const QString &piecesKind()
{
    static const QString kind = QStringLiteral("pieces");
    return kind;
}

// SQLite builds a row whole in memory to read or write it: for a large value kept whole (a
// catalogue an earlier version stored, read until its next write makes it pieces), a fresh block
// of tens of megabytes, faulted in 4 KiB at a time. Its large blocks are advised onto 2 MiB
// pages, as a download's buffer is; the allocating stays SQLite's own.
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
    // A rowid table, as SQLite advises for large blobs; the unique index finds a key's pieces.
    exec(QStringLiteral("CREATE TABLE IF NOT EXISTS pieces ("
                        "key TEXT NOT NULL, digest BLOB NOT NULL, bytes BLOB NOT NULL,"
                        "UNIQUE (key, digest))"));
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
    Transaction snapshot(*this, Transaction::Lock::Read);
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
    for (auto it = revisions.cbegin(); it != revisions.cend(); ++it) {
        if (m_known.value(it.key(), -1) == it.value()) {
            continue;
        }
        if (const auto found = rowOf(it.key())) {
            rows.append({it.key(), readValue(it.key(), found->first, found->second)});
        }
    }
    for (auto it = m_known.cbegin(); it != m_known.cend(); ++it) {
        if (!revisions.contains(it.key())) {
            rows.append({it.key(), std::nullopt});
            m_cutTexts.remove(it.key());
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
    store(key, value);
    transaction.commit();
    m_unsoundPieces.remove(key);
}

std::optional<QString> PreferencesStore::Connection::update(const QString &key,
                                                            const TextChange &change)
{
    Transaction transaction(*this);
    std::optional<QString> current;
    const auto found = rowOf(key);
    // The offline queue outgrows the pieced size when many orders wait, so a pieced text is
    // read here like a whole one; a value of another kind, or one that does not read, is absent.
    if (found) {
        const std::optional<Value> value = readValue(key, found->first, found->second);
        if (const QByteArray *text = value ? std::get_if<QByteArray>(&*value) : nullptr) {
            current = QString::fromUtf8(*text);
        }
    }
    const std::optional<QString> next = change(current);
    // Memory gets its own copy of the committed text, so the one read or written here is not
    // kept; it served this write already.
    if (!next) {
        m_cutTexts.remove(key);
        return current;
    }
    store(key, Value(next->toUtf8()));
    transaction.commit();
    m_unsoundPieces.remove(key);
    m_cutTexts.remove(key);
    return next;
}

// The kind and the stored bytes of a key's row, as they stand (a manifest for a pieced text);
// nothing when the key has no row.
std::optional<std::pair<QString, QByteArray>>
PreferencesStore::Connection::rowOf(const QString &key)
{
    QSqlQuery select =
        prepare(QStringLiteral("SELECT kind, CAST(value AS BLOB) FROM preferences WHERE key = ?"));
    select.addBindValue(key);
    run(select);
    std::optional<std::pair<QString, QByteArray>> found;
    if (select.next()) {
        found.emplace(select.value(0).toString(), select.value(1).toByteArray());
    } else if (select.lastError().isValid()) {
        fail(select.lastError());
    }
    return found;
}

PreferencesStore::Connection::Transaction::Transaction(Connection &connection, Lock lock)
    : m_connection(connection)
{
    m_connection.exec(lock == Lock::Write ? QStringLiteral("BEGIN IMMEDIATE")
                                          : QStringLiteral("BEGIN DEFERRED"));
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

void PreferencesStore::Connection::store(const QString &key,
                                         const std::optional<PreferencesStore::Value> &value)
{
    exec(QStringLiteral("UPDATE installation SET revision = revision + 1 WHERE id = 1"));
    QSqlQuery revisionQuery = query();
    if (!revisionQuery.exec(QStringLiteral("SELECT revision FROM installation WHERE id = 1")) ||
        !revisionQuery.next()) {
        fail(revisionQuery.lastError());
    }
    const qint64 revision = revisionQuery.value(0).toLongLong();
    if (value) {
        QString kind = kindOf(*value);
        QVariant bound;
        const QByteArray *text = std::get_if<QByteArray>(&*value);
        if (text && text->size() >= kPiecedTextBytes) {
            kind = piecesKind();
            bound = storePieces(key, *text);
        } else {
            removePieces(key);
            m_cutTexts.remove(key);
            bound = encodeValue(*value);
        }
        QSqlQuery upsert = prepare(QStringLiteral(
            "INSERT INTO preferences (key, kind, value, revision) VALUES (?, ?, ?, ?) "
            "ON CONFLICT(key) DO UPDATE SET kind = excluded.kind, value = excluded.value, "
            "revision = excluded.revision"));
        upsert.addBindValue(key);
        upsert.addBindValue(kind);
        upsert.addBindValue(bound);
        upsert.addBindValue(revision);
        run(upsert);
        m_known.insert(key, revision);
    } else {
        removePieces(key);
        m_cutTexts.remove(key);
        QSqlQuery remove = prepare(QStringLiteral("DELETE FROM preferences WHERE key = ?"));
        remove.addBindValue(key);
        run(remove);
        m_known.remove(key);
    }
}

// Writes only the pieces the key does not hold yet and deletes those the text no longer uses,
// in the caller's transaction; answers the manifest for the key's row. After a price change that
// is a piece or two of tens of kilobytes in place of the whole catalogue.
QByteArray PreferencesStore::Connection::storePieces(const QString &key, const QByteArray &text)
{
    const auto cut = m_cutTexts.constFind(key);
    const QList<TextPiece> pieces = cut != m_cutTexts.cend()
                                        ? recutIntoPieces(text, cut->text, cut->pieces)
                                        : cutIntoPieces(text);
    // The pieces are the text's whether or not this write commits.
    m_cutTexts.insert(key, {text, pieces});
    if (m_unsoundPieces.contains(key)) {
        // A piece that did not read back is not reused: the text is stored afresh.
        removePieces(key);
    }
    QSet<QByteArray> held;
    QSqlQuery select = prepare(QStringLiteral("SELECT digest FROM pieces WHERE key = ?"));
    select.addBindValue(key);
    run(select);
    while (select.next()) {
        held.insert(select.value(0).toByteArray());
    }
    if (select.lastError().isValid()) {
        fail(select.lastError());
    }
    select.finish();

    QSet<QByteArray> used;
    used.reserve(pieces.size());
    QSqlQuery insert =
        prepare(QStringLiteral("INSERT INTO pieces (key, digest, bytes) VALUES (?, ?, ?)"));
    for (const TextPiece &piece : pieces) {
        // A piece that repeats in the text is stored once.
        if (used.contains(piece.digest)) {
            continue;
        }
        used.insert(piece.digest);
        if (held.contains(piece.digest)) {
            continue;
        }
        insert.addBindValue(key);
        insert.addBindValue(piece.digest);
        // Bound without a copy: the statement runs before the text can go.
        insert.addBindValue(QByteArray::fromRawData(text.constData() + piece.offset, piece.size));
        run(insert);
    }
    QSqlQuery remove = prepare(QStringLiteral("DELETE FROM pieces WHERE key = ? AND digest = ?"));
    for (const QByteArray &digest : std::as_const(held)) {
        if (!used.contains(digest)) {
            remove.addBindValue(key);
            remove.addBindValue(digest);
            run(remove);
        }
    }
    return encodeManifest(pieces);
}

void PreferencesStore::Connection::removePieces(const QString &key)
{
    QSqlQuery remove = prepare(QStringLiteral("DELETE FROM pieces WHERE key = ?"));
    remove.addBindValue(key);
    run(remove);
}

std::optional<PreferencesStore::Value>
PreferencesStore::Connection::readValue(const QString &key, const QString &kind,
                                        const QByteArray &bytes)
{
    if (kind == piecesKind()) {
        std::optional<QByteArray> text = readPieces(key, bytes);
        if (!text) {
            m_unsoundPieces.insert(key);
            m_cutTexts.remove(key);
            return std::nullopt;
        }
        return Value(std::move(*text));
    }
    m_cutTexts.remove(key);
    return decodeValue(kind, bytes);
}

// The text a manifest names, put together from the key's pieces in one query. A manifest that
// does not read, a piece that is missing, or one whose bytes do not match its digest or size,
// make the key read as absent, like any other row that cannot be read.
std::optional<QByteArray> PreferencesStore::Connection::readPieces(const QString &key,
                                                                   const QByteArray &manifest)
{
    const std::optional<QList<TextPiece>> pieces = decodeManifest(manifest);
    if (!pieces) {
        return std::nullopt;
    }
    if (pieces->isEmpty()) {
        return QByteArray("", 0);
    }
    QMultiHash<QByteArray, qsizetype> places;
    places.reserve(pieces->size());
    for (qsizetype i = 0; i < pieces->size(); ++i) {
        places.insert(pieces->at(i).digest, i);
    }
    const qsizetype size = pieces->last().offset + pieces->last().size;
    QByteArray text;
    try {
        // A damaged size may ask for more than there is; what it gets is touched only as pieces
        // that match their digests fill it.
        text = QByteArray(size, Qt::Uninitialized);
    } catch (const std::bad_alloc &) {
        return std::nullopt;
    }

    QSqlQuery select = prepare(QStringLiteral("SELECT digest, bytes FROM pieces WHERE key = ?"));
    select.addBindValue(key);
    run(select);
    qsizetype placed = 0;
    while (select.next()) {
        const auto [first, last] = places.equal_range(select.value(0).toByteArray());
        if (first == last) {
            continue;
        }
        const QByteArray bytes = select.value(1).toByteArray();
        if (pieceDigest(bytes) != first.key()) {
            return std::nullopt;
        }
        for (auto it = first; it != last; ++it) {
            const TextPiece &piece = pieces->at(*it);
            if (piece.size != bytes.size()) {
                return std::nullopt;
            }
            std::memcpy(text.data() + piece.offset, bytes.constData(), size_t(bytes.size()));
            ++placed;
        }
    }
    if (select.lastError().isValid()) {
        fail(select.lastError());
    }
    if (placed != pieces->size()) {
        return std::nullopt;
    }
    m_cutTexts.insert(key, {text, *pieces});
    return text;
}

qint64 PreferencesStore::Connection::dataVersion()
{
    QSqlQuery pragma = query();
    if (!pragma.exec(QStringLiteral("PRAGMA data_version")) || !pragma.next()) {
        fail(pragma.lastError());
    }
    return pragma.value(0).toLongLong();
}

// Every statement only steps forward; a scrolling one would keep each row it read, every piece
// of a large text among them.
QSqlQuery PreferencesStore::Connection::query()
{
    QSqlQuery statement(QSqlDatabase::database(m_name, false));
    statement.setForwardOnly(true);
    return statement;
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
