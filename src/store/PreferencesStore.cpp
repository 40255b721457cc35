#include "store/PreferencesStore.h"

#include "core/DiagnosticLog.h"
#include "core/OffThread.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QThread>
#include <QThreadPool>
#include <QUuid>
#include <QtConcurrent>

#include <sodium.h>

#include <exception>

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

constexpr QFileDevice::Permissions kOwnerFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions kOwnerFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions kOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                             QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                             QFileDevice::WriteOther | QFileDevice::ExeOther;

// Takes every right of the group and of other users away from `path`, when it has any.
void tighten(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() || info.isSymLink()) {
        return;
    }
    const QFileDevice::Permissions permissions = QFile::permissions(path);
    if ((permissions & kOthers) && !QFile::setPermissions(path, permissions & ~kOthers)) {
        logDiagnostic(QStringLiteral("The preferences store's rights could not be narrowed: "),
                      path);
    }
}

// The store holds password digests, the installation secret and customers' addresses: its folder
// and files are the user's alone. SQLite gives the journal, the write-ahead log and the shared
// memory the database file's rights, so a database file made 0600 keeps them 0600 too.
void restrictAccess(const QString &filePath)
{
    const QString folder = QFileInfo(filePath).absolutePath();
    if (!QFileInfo::exists(folder)) {
        QDir().mkpath(folder);
        QFile::setPermissions(folder, kOwnerFolder);
    }
    tighten(folder);
    if (QFileInfo(filePath).isDir()) {
        return; // reported when it is opened
    }
    if (!QFileInfo::exists(filePath)) {
        // An empty file is a new database to SQLite.
        QFile file(filePath);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerFile)) {
            file.close();
        }
    }
    for (const QLatin1String suffix : {QLatin1String(""), QLatin1String("-wal"),
                                       QLatin1String("-shm"), QLatin1String("-journal")}) {
        tighten(filePath + suffix);
    }
}

QString &keptDamagedSlot()
{
    static QString kept;
    return kept;
}

std::unique_ptr<PreferencesStore> &instanceSlot()
{
    static std::unique_ptr<PreferencesStore> store;
    return store;
}

// The process's store closes its connection while the application object still exists; at exit
// time Qt's own SQL registry may already be gone.
void closeInstance()
{
    instanceSlot().reset();
}

void keepInstance(std::unique_ptr<PreferencesStore> store)
{
    static bool closeAtExit = false;
    if (!closeAtExit) {
        qAddPostRoutine(closeInstance);
        closeAtExit = true;
    }
    instanceSlot() = std::move(store);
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

} // namespace

struct PreferencesStore::Row
{
    QString key;
    std::optional<Value> value; // empty: the key was removed
};

// The SQLite connection. It lives on the worker thread, the only thread that touches it.
class PreferencesStore::Connection
{
public:
    explicit Connection(QString path)
        : m_path(std::move(path)), m_name(QStringLiteral("preferences-") +
                                          QUuid::createUuid().toString(QUuid::WithoutBraces))
    {
    }

    // Opens the file, creates the tables, and answers the installation secret and every row.
    std::pair<QByteArray, QList<Row>> open()
    {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
            db.setDatabaseName(m_path);
            // Another running instance may hold the write lock for a moment.
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
            if (!db.open()) {
                fail(db.lastError(), QStringLiteral("cannot open preferences store"));
            }
        }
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

    void close()
    {
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }

    // Rows committed by other connections since the last look; nothing when none committed.
    QList<Row> changedRows()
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
        QSqlQuery one = prepare(
            QStringLiteral("SELECT kind, CAST(value AS BLOB) FROM preferences WHERE key = ?"));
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

    void write(const QString &key, const std::optional<Value> &value)
    {
        Transaction transaction(*this);
        store(key,
              value ? std::optional(std::pair(kindOf(*value), encodeValue(*value))) : std::nullopt);
        transaction.commit();
    }

    std::optional<QString> update(const QString &key, const TextChange &change)
    {
        Transaction transaction(*this);
        std::optional<QString> current;
        QSqlQuery select = prepare(
            QStringLiteral("SELECT kind, CAST(value AS BLOB) FROM preferences WHERE key = ?"));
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

private:
    // BEGIN IMMEDIATE takes the write lock up front, so a read-modify-write of another instance
    // waits instead of failing half-way.
    class Transaction
    {
    public:
        explicit Transaction(Connection &connection) : m_connection(connection)
        {
            m_connection.exec(QStringLiteral("BEGIN IMMEDIATE"));
        }
        ~Transaction()
        {
            if (!m_committed) {
                QSqlQuery rollback = m_connection.query();
                rollback.exec(QStringLiteral("ROLLBACK"));
            }
        }
        void commit()
        {
            m_connection.exec(QStringLiteral("COMMIT"));
            m_committed = true;
        }

    private:
        Connection &m_connection;
        bool m_committed = false;
    };

    void store(const QString &key, const std::optional<std::pair<QString, QVariant>> &kindAndText)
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

    qint64 dataVersion()
    {
        QSqlQuery pragma = query();
        if (!pragma.exec(QStringLiteral("PRAGMA data_version")) || !pragma.next()) {
            fail(pragma.lastError());
        }
        return pragma.value(0).toLongLong();
    }

    QSqlQuery query() { return QSqlQuery(QSqlDatabase::database(m_name, false)); }

    QSqlQuery prepare(const QString &sql)
    {
        QSqlQuery prepared = query();
        if (!prepared.prepare(sql)) {
            fail(prepared.lastError());
        }
        return prepared;
    }

    void run(QSqlQuery &prepared)
    {
        if (!prepared.exec()) {
            fail(prepared.lastError());
        }
    }

    void exec(const QString &sql)
    {
        QSqlQuery statement = query();
        if (!statement.exec(sql)) {
            fail(statement.lastError(), sql);
        }
    }

    QString m_path;
    QString m_name;
    qint64 m_dataVersion = -1;
    QHash<QString, qint64> m_known; // revision of every row as last read or written here
};

PreferencesStore::PreferencesStore(const QString &filePath)
    : m_filePath(filePath), m_worker(std::make_unique<QThreadPool>()),
      m_connection(std::make_shared<Connection>(filePath))
{
    if (sodium_init() < 0) {
        throw StoreError(QStringLiteral("libsodium could not be initialised"));
    }
    // One thread that never expires: the SQLite connection belongs to it, and jobs run in the
    // order they were asked for.
    m_worker->setMaxThreadCount(1);
    m_worker->setExpiryTimeout(-1);
    if (QFileInfo(filePath).isDir()) {
        throw StoreError(QStringLiteral("a folder stands where the preferences store belongs: ") +
                             filePath,
                         StoreError::Reason::NotAFile);
    }
    restrictAccess(filePath);
    // SQLite would open a file it cannot write read-only and fail later on words that say less.
    const QFileInfo file(filePath);
    if (!file.isWritable() || !QFileInfo(file.absolutePath()).isWritable()) {
        throw StoreError(QStringLiteral("the preferences store or its folder is read-only: ") +
                             filePath,
                         StoreError::Reason::ReadOnly);
    }

    // Opening happens once, before anything can be read, so it is waited for here.
    auto connection = m_connection;
    QFuture<std::pair<QByteArray, QList<Row>>> opened =
        QtConcurrent::run(m_worker.get(), [connection]() { return connection->open(); });
    try {
        opened.waitForFinished();
        const auto &[secret, rows] = opened.result();
        m_installationSecret = secret;
        for (const Row &row : rows) {
            if (row.value) {
                m_values.insert(row.key, *row.value);
            }
        }
    } catch (const QUnhandledException &error) {
        m_worker->start([connection]() { connection->close(); });
        m_worker->waitForDone();
        if (error.exception()) {
            std::rethrow_exception(error.exception());
        }
        throw StoreError(QStringLiteral("cannot open preferences store"));
    }
}

PreferencesStore::~PreferencesStore()
{
    auto connection = m_connection;
    m_worker->start([connection]() { connection->close(); });
    m_worker->waitForDone();
}

QString &instanceFileSlot()
{
    static QString path;
    return path;
}

PreferencesStore &PreferencesStore::instance()
{
    if (!instanceSlot()) {
        keepInstance(openRecovering(instanceFilePath()));
    }
    return *instanceSlot();
}

bool PreferencesStore::isInstanceOpen()
{
    return instanceSlot() != nullptr;
}

QString PreferencesStore::instanceFilePath()
{
    return instanceFileSlot().isEmpty() ? defaultFilePath() : instanceFileSlot();
}

void PreferencesStore::setInstanceFilePath(const QString &filePath)
{
    instanceSlot().reset();
    instanceFileSlot() = filePath;
}

QCoro::Task<> PreferencesStore::openInstance()
{
    if (instanceSlot()) {
        co_return;
    }
    const QString path = instanceFilePath();
    QThread *uiThread = QThread::currentThread();
    // Made on a worker, then handed to this thread, which alone uses it from then on.
    auto open = [path, uiThread]() {
        std::unique_ptr<PreferencesStore> store = openRecovering(path);
        store->moveToThread(uiThread);
        return store.release();
    };
    QCoro::Task<PreferencesStore *> opening =
        runOffThread(QThreadPool::globalInstance(), std::move(open));
    std::unique_ptr<PreferencesStore> store(co_await std::move(opening));
    // Another caller may have opened it meanwhile; the first one stays.
    if (!instanceSlot()) {
        keepInstance(std::move(store));
    }
}

void PreferencesStore::openInstanceAt(const QString &filePath)
{
    setInstanceFilePath(filePath);
    keepInstance(openRecovering(filePath));
}

std::unique_ptr<PreferencesStore> PreferencesStore::openRecovering(const QString &filePath)
{
    try {
        auto store = std::make_unique<PreferencesStore>(filePath);
        keptDamagedSlot().clear();
        return store;
    } catch (const DamagedStoreError &error) {
        // The damaged file may still hold the only copy of queued orders, so it is kept for
        // someone to rescue, never deleted; the shop goes on selling from a fresh store.
        const QString stamp =
            QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        QString kept = filePath + QStringLiteral(".damaged-") + stamp;
        for (int n = 2; QFileInfo::exists(kept); ++n) {
            kept = filePath + QStringLiteral(".damaged-") + stamp + QLatin1Char('-') +
                   QString::number(n);
        }
        if (!QFile::rename(filePath, kept)) {
            throw StoreError(QStringLiteral("cannot move the damaged preferences store aside: ") +
                             error.message());
        }
        // The journal files belong to the damaged database; a fresh one must not replay them.
        for (const QLatin1String suffix : {QLatin1String("-wal"), QLatin1String("-shm")}) {
            if (QFileInfo::exists(filePath + suffix)) {
                QFile::rename(filePath + suffix, kept + suffix);
            }
        }
        logDiagnostic(QStringLiteral("Damaged preferences store kept as ") + kept +
                          QStringLiteral(": "),
                      error.message());
        keptDamagedSlot() = kept;
        return std::make_unique<PreferencesStore>(filePath);
    }
}

QString PreferencesStore::keptDamagedFile()
{
    return keptDamagedSlot();
}

QString PreferencesStore::defaultFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/preferences.sqlite");
}

QCoro::Task<> PreferencesStore::reload()
{
    const quint64 askedAt = m_writeSequence;
    auto connection = m_connection;
    auto job = [connection]() { return connection->changedRows(); };
    QCoro::Task<QList<Row>> reading = runOffThread(m_worker.get(), std::move(job));
    const QList<Row> rows = co_await std::move(reading);
    for (const Row &row : rows) {
        if (m_localWrites.value(row.key) > askedAt) {
            continue;
        }
        if (row.value) {
            m_values.insert(row.key, *row.value);
        } else {
            m_values.remove(row.key);
        }
        Q_EMIT valueChanged(row.key);
    }
}

namespace {

// A key holding another kind than T reads as absent.
template <typename T>
std::optional<T> valueOf(const QHash<QString, PreferencesStore::Value> &values, const QString &key)
{
    const auto it = values.constFind(key);
    if (it == values.cend() || !std::holds_alternative<T>(*it)) {
        return std::nullopt;
    }
    return std::get<T>(*it);
}

} // namespace

std::optional<QString> PreferencesStore::getString(const QString &key) const
{
    const std::optional<QByteArray> text = valueOf<QByteArray>(m_values, key);
    return text ? std::optional(QString::fromUtf8(*text)) : std::nullopt;
}

std::optional<QByteArray> PreferencesStore::getText(const QString &key) const
{
    return valueOf<QByteArray>(m_values, key);
}

std::optional<QStringList> PreferencesStore::getStringList(const QString &key) const
{
    return valueOf<QStringList>(m_values, key);
}

std::optional<bool> PreferencesStore::getBool(const QString &key) const
{
    return valueOf<bool>(m_values, key);
}

std::optional<double> PreferencesStore::getDouble(const QString &key) const
{
    return valueOf<double>(m_values, key);
}

QCoro::Task<> PreferencesStore::setString(QString key, QString value)
{
    return write(std::move(key), Value(value.toUtf8()));
}

QCoro::Task<> PreferencesStore::setText(QString key, QByteArray utf8)
{
    return write(std::move(key), Value(utf8.isNull() ? QByteArray("", 0) : std::move(utf8)));
}

QCoro::Task<> PreferencesStore::setStringList(QString key, QStringList value)
{
    return write(std::move(key), Value(std::move(value)));
}

QCoro::Task<> PreferencesStore::setBool(QString key, bool value)
{
    return write(std::move(key), Value(value));
}

QCoro::Task<> PreferencesStore::setDouble(QString key, double value)
{
    return write(std::move(key), Value(value));
}

QCoro::Task<> PreferencesStore::remove(QString key)
{
    return write(std::move(key), std::nullopt);
}

quint64 PreferencesStore::noteLocalWrite(const QString &key)
{
    const quint64 sequence = ++m_writeSequence;
    m_localWrites.insert(key, sequence);
    return sequence;
}

QCoro::Task<> PreferencesStore::write(QString key, std::optional<Value> value)
{
    // Memory changes before the first suspension, so readers see the value at once.
    std::optional<Value> previous;
    if (const auto it = m_values.constFind(key); it != m_values.cend()) {
        previous = *it;
    }
    if (value) {
        m_values.insert(key, *value);
    } else {
        m_values.remove(key);
    }
    const quint64 sequence = noteLocalWrite(key);
    Q_EMIT valueChanged(key);

    auto connection = m_connection;
    std::exception_ptr failure;
    auto job = [connection, key, value]() {
        connection->write(key, value);
        return true;
    };
    QCoro::Task<bool> writing = runOffThread(m_worker.get(), std::move(job));
    try {
        co_await std::move(writing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Memory follows the disk: undo the change unless a later write replaced it.
        if (m_localWrites.value(key) == sequence) {
            if (previous) {
                m_values.insert(key, *previous);
            } else {
                m_values.remove(key);
            }
            Q_EMIT valueChanged(key);
        }
        std::rethrow_exception(failure);
    }
}

QCoro::Task<std::optional<QString>> PreferencesStore::updateString(QString key, TextChange change)
{
    const quint64 sequence = noteLocalWrite(key);
    auto connection = m_connection;
    auto job = [connection, key, change = std::move(change)]() {
        return connection->update(key, change);
    };
    QCoro::Task<std::optional<QString>> updating = runOffThread(m_worker.get(), std::move(job));
    const std::optional<QString> committed = co_await std::move(updating);
    if (m_localWrites.value(key) == sequence) {
        if (committed) {
            m_values.insert(key, committed->toUtf8());
        } else {
            m_values.remove(key);
        }
        Q_EMIT valueChanged(key);
    }
    co_return committed;
}
