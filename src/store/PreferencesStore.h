#pragma once

#include "core/Error.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

class QThreadPool;

// A key that names the kind of value it holds (data/PreferenceKeys.h): `Value`, its `text()`, and,
// when it has one, the `defaultValue()` it reads as while absent.
template <typename K>
concept TypedPreferenceKey = requires(const K &key)
{
    typename K::Value;
    {
        key.text()
        } -> std::convertible_to<QString>;
};

class StoreError : public PosError
{
public:
    // What the operator can do something about when the file cannot be opened.
    enum class Reason {
        Other,
        Locked,   // another program holds the file's lock
        ReadOnly, // the file or its folder cannot be written
        NotAFile, // something else (a folder) stands where the file belongs
    };

    explicit StoreError(const QString &message, Reason reason = Reason::Other)
        : PosError(message), m_reason(reason)
    {
    }
    Reason reason() const { return m_reason; }

private:
    Reason m_reason;
};

// The file is not a database or its contents are damaged (as opposed to locked or unreadable).
class DamagedStoreError : public StoreError
{
public:
    using StoreError::StoreError;
};

// The persistent key-value preferences of the current user: one SQLite file, read into memory
// when opened. Reads answer from memory; writes change memory at once and complete when the value
// is committed to disk. Disk work runs on one worker thread, in the order it was asked for, so a
// large catalogue write never stalls the screen.
class PreferencesStore : public QObject
{
    Q_OBJECT

public:
    // A text is held as its UTF-8 bytes, in memory and on disk: a catalogue is tens of megabytes,
    // and it arrives, is parsed and is hashed as UTF-8.
    using Value = std::variant<QByteArray, QStringList, bool, double>;
    // Gets the committed text of a key (empty when absent) and answers the text to commit in its
    // place, or nothing to leave the key as it is. Runs on the store's worker thread.
    using TextChange = std::function<std::optional<QString>(const std::optional<QString> &)>;

    // Opens (creating when needed) the store file; throws StoreError when it cannot. The folder
    // and the files (the database, its journal and shared memory) are the user's alone: created
    // so, and tightened when they are looser.
    explicit PreferencesStore(const QString &filePath);
    ~PreferencesStore() override;

    // The one store of the process, in the per-user application data folder.
    static PreferencesStore &instance();
    // Replaces the process's store by one on the given file (tests use a temporary folder).
    static void openInstanceAt(const QString &filePath);
    // Whether the process's store is open; instance() opens it (and throws StoreError when it
    // cannot) otherwise.
    static bool isInstanceOpen();
    // The file the process's store opens: defaultFilePath() unless tests name another. Closes
    // the store that is open.
    static QString instanceFilePath();
    static void setInstanceFilePath(const QString &filePath);
    // Opens the process's store off the UI thread, which keeps turning while another program's
    // lock is waited for; throws StoreError when the file cannot be opened. Does nothing when the
    // store is open.
    static QCoro::Task<> openInstance();
    static QString defaultFilePath();
    // Opens the file; a damaged one is first moved aside (never deleted) under a new name and a
    // fresh store is made in its place. Throws StoreError for any other failure.
    static std::unique_ptr<PreferencesStore> openRecovering(const QString &filePath);
    // Where the process's damaged store file was kept, when opening found one; empty otherwise.
    static QString keptDamagedFile();

    QString filePath() const { return m_filePath; }

    // Re-reads what other running instances committed since the last read.
    QCoro::Task<> reload();

    // A key holding another kind than the one asked for reads as absent.
    std::optional<QString> getString(const QString &key) const;
    // A text key's UTF-8 bytes as held, shared rather than converted (the same object until the
    // value changes, so a caller can tell a new value by its data pointer).
    std::optional<QByteArray> getText(const QString &key) const;
    std::optional<QStringList> getStringList(const QString &key) const;
    std::optional<bool> getBool(const QString &key) const;
    std::optional<double> getDouble(const QString &key) const;
    bool contains(const QString &key) const { return m_values.contains(key); }

    QCoro::Task<> setString(QString key, QString value);
    // The same as setString with the text's UTF-8 bytes, which are stored as they are.
    QCoro::Task<> setText(QString key, QByteArray utf8);
    QCoro::Task<> setStringList(QString key, QStringList value);
    QCoro::Task<> setBool(QString key, bool value);
    QCoro::Task<> setDouble(QString key, double value);
    QCoro::Task<> remove(QString key);

    // A typed key's value: its default while absent when it has one, else an optional.
    template <TypedPreferenceKey K> auto get(const K &key) const
    {
        std::optional<typename K::Value> value = stored(key);
        if constexpr (requires { key.defaultValue(); }) {
            return value ? std::move(*value) : key.defaultValue();
        } else {
            return value;
        }
    }
    // What the file holds under a typed key, absent when it holds nothing of the key's kind.
    template <TypedPreferenceKey K> std::optional<typename K::Value> stored(const K &key) const
    {
        using V = typename K::Value;
        if constexpr (std::same_as<V, QString>) {
            return getString(key.text());
        } else if constexpr (std::same_as<V, QStringList>) {
            return getStringList(key.text());
        } else if constexpr (std::same_as<V, bool>) {
            return getBool(key.text());
        } else {
            static_assert(std::same_as<V, double>,
                          "a preference holds a text, a list, a bool or a number");
            return getDouble(key.text());
        }
    }
    template <TypedPreferenceKey K> QCoro::Task<> set(const K &key, typename K::Value value)
    {
        using V = typename K::Value;
        if constexpr (std::same_as<V, QString>) {
            return setString(key.text(), std::move(value));
        } else if constexpr (std::same_as<V, QStringList>) {
            return setStringList(key.text(), std::move(value));
        } else if constexpr (std::same_as<V, bool>) {
            return setBool(key.text(), value);
        } else {
            static_assert(std::same_as<V, double>,
                          "a preference holds a text, a list, a bool or a number");
            return setDouble(key.text(), value);
        }
    }
    // A typed key goes through get, stored and set, which take the kind from the key.
    template <TypedPreferenceKey K> void getString(const K &) const = delete;
    template <TypedPreferenceKey K> void getStringList(const K &) const = delete;
    template <TypedPreferenceKey K> void getBool(const K &) const = delete;
    template <TypedPreferenceKey K> void getDouble(const K &) const = delete;
    template <TypedPreferenceKey K> void setString(const K &, QString) = delete;
    template <TypedPreferenceKey K> void setStringList(const K &, QStringList) = delete;
    template <TypedPreferenceKey K> void setBool(const K &, bool) = delete;
    template <TypedPreferenceKey K> void setDouble(const K &, double) = delete;

    // Read-modify-write of a text key inside one transaction, so that no other writer (in this
    // process or another) can slip in between. Memory then holds the committed value, which is
    // returned. Exceptions thrown by `change` abort the transaction and reach the caller.
    QCoro::Task<std::optional<QString>> updateString(QString key, TextChange change);

    // Random bytes made once per store file; password digests derive their salts from them.
    QByteArray installationSecret() const { return m_installationSecret; }

signals:
    // The value of `key` in memory changed (a write here, or a reload of another's write).
    void valueChanged(const QString &key);

private:
    struct Row;
    class Connection;

    QCoro::Task<> write(QString key, std::optional<Value> value);
    quint64 noteLocalWrite(const QString &key);

    QString m_filePath;
    std::unique_ptr<QThreadPool> m_worker;
    std::shared_ptr<Connection> m_connection;
    QHash<QString, Value> m_values;
    // Sequence number of the latest write asked for in this process, per key. A reload that was
    // asked for before such a write must not put an older value back into memory.
    QHash<QString, quint64> m_localWrites;
    quint64 m_writeSequence = 0;
    QByteArray m_installationSecret;
};
