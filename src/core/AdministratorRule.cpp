/*
 * Decides whether the signed-in cashier is an administrator from stored preference values. The
 * cashier name, user name and role are tried first, and any of them passes when, after trimming,
 * it equals "admin" in any letter case. Otherwise the cached account list, stored as JSON text,
 * must be an array of objects only. Some account in it must then both match the cashier and be an
 * administrator.
 */
#include "core/AdministratorRule.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

bool readsAdmin(const QString &text)
{
    // For example, " Admin " passes, but "administrator" does not.
    return text.trimmed().compare(QLatin1String("admin"), Qt::CaseInsensitive) == 0;
}

bool readsAdmin(const std::optional<QString> &text)
{
    return text && readsAdmin(*text);
}

// A JSON text equal to `text`; numbers and other kinds never are.
bool isText(const QJsonValue &value, const QString &text)
{
    return value.isString() && value.toString() == text;
}

bool isAdministratorAccount(const QJsonObject &account)
{
    // The role must be exactly the JSON text "admin". The username and name are trimmed and
    // case-insensitive, and a non-text value reads as empty, so it fails.
    return isText(account.value(QLatin1String("role")), QStringLiteral("admin")) ||
           readsAdmin(account.value(QLatin1String("username")).toString()) ||
           readsAdmin(account.value(QLatin1String("name")).toString());
}

bool accountTest(const AdministratorRule::SignedIn &signedIn)
{
    // Without both a cashier and a cached list there is nothing to match, so the result is false.
    if (!signedIn.cashier || !signedIn.users) {
        return false;
    }
    const QJsonDocument document = QJsonDocument::fromJson(signedIn.users->toUtf8());
    // Malformed JSON and non-array documents both give false.
    if (!document.isArray()) {
        return false;
    }
    const QJsonArray accounts = document.array();
    // A list with anything but accounts in it is not trusted at all.
    for (const QJsonValue &account : accounts) {
        if (!account.isObject()) {
            return false;
        }
    }
    const QString &cashier = *signedIn.cashier;
    for (const QJsonValue &value : accounts) {
        const QJsonObject account = value.toObject();
        const QJsonValue username = account.value(QLatin1String("username"));
        // Matching is exact and case-sensitive. An account matches by name or username equal to
        // the cashier, or by username equal to the stored username.
        const bool matches = isText(account.value(QLatin1String("name")), cashier) ||
                             isText(username, cashier) ||
                             (signedIn.username && isText(username, *signedIn.username));
        if (matches && isAdministratorAccount(account)) {
            return true;
        }
    }
    return false;
}

} // namespace

bool AdministratorRule::holds(const SignedIn &signedIn)
{
    return readsAdmin(signedIn.cashier) || readsAdmin(signedIn.username) ||
           readsAdmin(signedIn.role) || accountTest(signedIn);
}
