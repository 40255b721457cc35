#pragma once

// The preferences store's SQLite connection, private to the store library.

#include "store/PreferencesStore.h"
#include "store/TextPieces.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <optional>
#include <utility>

struct PreferencesStore::Row
{
    QString key;
    std::optional<Value> value; // empty: the key was removed
};

// The SQLite connection. It lives on the worker thread, the only thread that touches it; every
// failure is thrown as a StoreError (a DamagedStoreError when the file is not a sound database).
class PreferencesStore::Connection
{
public:
    explicit Connection(QString path);

    // Opens the file, creates the tables, and answers the installation secret and every row.
    std::pair<QByteArray, QList<Row>> open();
    void close();
    // Rows committed by other connections since the last look; nothing when none committed.
    QList<Row> changedRows();
    void write(const QString &key, const std::optional<Value> &value);
    std::optional<QString> update(const QString &key, const TextChange &change);

private:
    // BEGIN IMMEDIATE takes the write lock up front, so a read-modify-write of another instance
    // waits instead of failing half-way. A read transaction sees one commit throughout, so that
    // a manifest and the pieces it names are read as the same write left them.
    class Transaction
    {
    public:
        enum class Lock { Write, Read };
        explicit Transaction(Connection &connection, Lock lock = Lock::Write);
        ~Transaction();
        void commit();

    private:
        Connection &m_connection;
        bool m_committed = false;
    };

    void store(const QString &key, const std::optional<Value> &value);
    std::optional<std::pair<QString, QByteArray>> rowOf(const QString &key);
    QByteArray storePieces(const QString &key, const QByteArray &text);
    void removePieces(const QString &key);
    std::optional<Value> readValue(const QString &key, const QString &kind,
                                   const QByteArray &bytes);
    std::optional<QByteArray> readPieces(const QString &key, const QByteArray &manifest);
    qint64 dataVersion();
    QSqlQuery query();
    QSqlQuery prepare(const QString &sql);
    void run(QSqlQuery &prepared);
    void exec(const QString &sql);

    QString m_path;
    QString m_name;
    qint64 m_dataVersion = -1;
    QHash<QString, qint64> m_known; // revision of every row as last read or written here
    // Keys whose pieces did not read back here: their next write stores every piece afresh.
    QSet<QString> m_unsoundPieces;
    // The pieced text of a key as last read or written here, with its pieces, so that the next
    // write cuts only around what changed. The bytes are those memory holds, shared, not a copy.
    struct CutText
    {
        QByteArray text;
        QList<TextPiece> pieces;
    };
    QHash<QString, CutText> m_cutTexts;
};
