#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QString>

#include <QCoro/QCoroTask>

// Salted one-way digests of account passwords (Argon2id). The salt is derived from the store's
// installation secret and the account's user name, so an unchanged password gives the same digest
// at every download; the remembered-cashier check compares digests.
//
// A digest is stored as "$argon2id$v=19$m=<KiB>,t=<passes>,p=1$<salt>$<hash>" (base64 without
// padding), which names everything needed to check a password against it.
namespace PasswordDigest {

// Blocking: about a tenth of a second of work. Never call it on the UI thread.
QString compute(const QString &password, const QString &username, const QByteArray &secret);

// Blocking as well: recomputes with the salt and limits written in the digest.
bool matches(const QString &password, const QString &digest);

// The digest computed on a worker thread, with the installation secret of the process's store.
// Within one run an unchanged password is not hashed twice (the memo is kept in memory only).
QCoro::Task<QString> digest(QString password, QString username);

// The same check as matches(), on a worker thread.
QCoro::Task<bool> verify(QString password, QString digest);

// A copy of a downloaded users list with every account's `password` replaced by its digest.
// Elements that are not objects, and objects without a password, are kept as they are.
QCoro::Task<QJsonArray> digestUsers(QJsonArray users);

} // namespace PasswordDigest
