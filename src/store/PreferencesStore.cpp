#include "store/PreferencesStore.h"

#include "core/DiagnosticLog.h"
#include "core/OffThread.h"
#include "store/StoreConnection.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>

#include <sodium.h>

#include <exception>

namespace {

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

QString &instanceFileSlot()
{
    static QString path;
    return path;
}

} // namespace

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
