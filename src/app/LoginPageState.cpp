/*
 * Holds the sign-in form's values and runs every sign-in action as a detached coroutine; each
 * public action starts its task with its own log prefix and returns at once. The tasks reread the
 * downloaded account list from the preferences store and check stillShown on a QPointer after each
 * await. They change fields only inside update. A remembered cashier is an account whose digest
 * stored under savedPassword(username) still equals the account's current password field, so a
 * changed password drops the card. Signing in writes currentCashier, optionally the digest, then
 * emits signedIn.
 */
#include "app/LoginPageState.h"

#include "core/Detached.h"
#include "core/DiagnosticLog.h"
#include "core/JsonArrayText.h"
#include "data/PreferenceKeys.h"
#include "store/PasswordDigest.h"
#include "store/PreferencesStore.h"

#include <QJsonArray>
#include <QPointer>

const QString LoginPageState::kWrongCredentials =
    QStringLiteral("اسم المستخدم أو كلمة المرور خاطئة");

namespace {
const QString kUnreadableUsers = QStringLiteral("تعذر قراءة قائمة الحسابات المحفوظة");
const QString kNamelessAccount = QStringLiteral("لا يحمل هذا الحساب اسماً صالحاً للعرض");

// Only the exact texts "cashier" and "admin" pass; other letter case, other types and a missing
// role fail.
bool isSellingRole(const QJsonValue &role)
{
    return role == QJsonValue(QStringLiteral("cashier")) ||
           role == QJsonValue(QStringLiteral("admin"));
}

// The downloaded accounts after a reload of the store: empty when none were downloaded, nothing
// (and a diagnostic line) when the stored text is not a JSON array.
QCoro::Task<std::optional<QJsonArray>> readStoredUsers()
{
    PreferencesStore &store = PreferencesStore::instance();
    auto reloading = store.reload();
    co_await std::move(reloading);
    const QString users = store.get(PreferenceKeys::users).value_or(QString());
    // A missing or empty key means no accounts were downloaded. This is told apart from an
    // unreadable list, which gives nothing.
    if (users.isEmpty()) {
        co_return QJsonArray();
    }
    try {
        co_return parseJsonArray(users.toUtf8());
    } catch (const JsonFormatError &error) {
        logDiagnostic(QStringLiteral("خطأ في قراءة الحسابات المحفوظة: "), error.message());
        co_return std::nullopt;
    }
}
} // namespace

void LoginPageState::setUsername(const QString &text)
{
    // An unchanged value skips update, so no change is announced for it.
    if (text != m_username) {
        update([&] { m_username = text; });
    }
}

void LoginPageState::setPassword(const QString &text)
{
    if (text != m_password) {
        update([&] { m_password = text; });
    }
}

void LoginPageState::setRememberMe(bool remember)
{
    if (remember != m_rememberMe) {
        update([&] { m_rememberMe = remember; });
    }
}

void LoginPageState::loadRememberedCashiers()
{
    startDetached(loadRememberedCashiersTask(), QStringLiteral("خطأ في تحميل الحسابات المحفوظة: "));
}

void LoginPageState::login()
{
    startDetached(loginTask(), QStringLiteral("خطأ في تسجيل الدخول: "));
}

void LoginPageState::quickLogin(const QJsonObject &account)
{
    startDetached(quickLoginTask(account), QStringLiteral("خطأ في تسجيل الدخول: "));
}

void LoginPageState::removeSavedProfile(const QJsonObject &account)
{
    startDetached(removeSavedProfileTask(account), QStringLiteral("خطأ في حذف الحساب المحفوظ: "));
}

QCoro::Task<> LoginPageState::loadRememberedCashiersTask()
{
    QPointer<LoginPageState> self(this);
    auto reading = readStoredUsers();
    const std::optional<QJsonArray> accounts = co_await std::move(reading);
    // The object may have been deleted during the read; self is checked before any member is
    // touched.
    if (!stillShown(self)) {
        co_return;
    }

    const PreferencesStore &store = PreferencesStore::instance();
    QList<QJsonObject> found;
    // An unreadable list counts as empty here, so loading still ends, with no cards shown.
    for (const QJsonValue &element : accounts.value_or(QJsonArray())) {
        // An element that is not an account, or a user name that is not a text, ends the scan;
        // the accounts found before it stay.
        if (!element.isObject()) {
            break;
        }
        const QJsonObject account = element.toObject();
        if (!isSellingRole(account.value(QLatin1String("role")))) {
            continue;
        }
        const QJsonValue username = account.value(QLatin1String("username"));
        if (!username.isString()) {
            break;
        }
        const auto saved = store.get(PreferenceKeys::savedPassword(username.toString()));
        // The stored text must equal the password field exactly, and a non-text field never does.
        // For example, saved "abc" with field "abc" keeps the card; if the field later becomes
        // "xyz", the card is dropped while the saved key stays.
        if (saved && QJsonValue(*saved) == account.value(QLatin1String("password"))) {
            found.append(account);
        }
    }
    // Loading ends even when nothing was found, which lets renderProfiles decide to show or hide
    // the area.
    self->update([&] {
        self->m_remembered = found;
        self->m_loading = false;
    });
}

QCoro::Task<> LoginPageState::loginTask()
{
    QPointer<LoginPageState> self(this);
    // The fields are copied before the first await, so edits made during the read do not change
    // which credentials are checked.
    const QString typedName = m_username;
    const QString typedPassword = m_password;
    const bool remember = m_rememberMe;

    auto reading = readStoredUsers();
    const std::optional<QJsonArray> accounts = co_await std::move(reading);
    if (!accounts) {
        if (stillShown(self)) {
            self->showError(kUnreadableUsers);
        }
        co_return;
    }

    std::optional<QJsonObject> match;
    for (const QJsonValue &element : *accounts) {
        // A non-object element becomes an empty object, whose missing user name never equals the
        // typed text, so it is skipped.
        const QJsonObject account = element.toObject();
        // Exact user name, letter case and spaces included; the role is checked before the
        // digest only because it is cheaper, the outcome is the same.
        if (account.value(QLatin1String("username")) != QJsonValue(typedName) ||
            !isSellingRole(account.value(QLatin1String("role")))) {
            continue;
        }
        const QJsonValue stored = account.value(QLatin1String("password"));
        if (!stored.isString()) {
            continue;
        }
        // Candidates are verified one at a time in list order; the first one that verifies wins,
        // even when user names repeat.
        auto verifying = PasswordDigest::verify(typedPassword, stored.toString());
        if (co_await std::move(verifying)) {
            match = account;
            break;
        }
    }

    if (!match) {
        if (stillShown(self)) {
            self->showError(kWrongCredentials);
        }
        co_return;
    }
    auto signingIn = signIn(self, *match, remember);
    co_await std::move(signingIn);
}

QCoro::Task<> LoginPageState::quickLoginTask(QJsonObject account)
{
    // A remembered card signs in without any password check, and remember is false, so the saved
    // digest is not rewritten.
    auto signingIn = signIn(this, std::move(account), false);
    co_await std::move(signingIn);
}

QCoro::Task<> LoginPageState::signIn(QPointer<LoginPageState> self, QJsonObject account,
                                     bool remember)
{
    // Any text passes, the empty one included; a missing or non-text name stops the sign-in before
    // anything is written.
    const QJsonValue name = account.value(QLatin1String("name"));
    if (!name.isString()) {
        if (stillShown(self)) {
            self->showError(kNamelessAccount);
        }
        co_return;
    }
    PreferencesStore &store = PreferencesStore::instance();
    auto signingIn = store.set(PreferenceKeys::currentCashier, name.toString());
    co_await std::move(signingIn);
    if (remember) {
        // Coming from loginTask, both values are texts: the user name equalled the typed one, and
        // the password passed isString.
        const QString username = account.value(QLatin1String("username")).toString();
        const QString digest = account.value(QLatin1String("password")).toString();
        auto remembering = store.set(PreferenceKeys::savedPassword(username), digest);
        co_await std::move(remembering);
    }
    if (stillShown(self)) {
        emit self->signedIn();
    }
}

void LoginPageState::showError(const QString &message)
{
    update([&] { m_errorMessage = message; });
}

QCoro::Task<> LoginPageState::removeSavedProfileTask(QJsonObject account)
{
    QPointer<LoginPageState> self(this);
    // A missing user name becomes the empty text for the store key. The removeIf below compares
    // QJsonValues, so every shown card with the same value goes, repeats included.
    const QJsonValue username = account.value(QLatin1String("username"));
    auto removing =
        PreferencesStore::instance().remove(PreferenceKeys::savedPassword(username.toString()));
    co_await std::move(removing);
    if (!stillShown(self)) {
        co_return;
    }
    self->update([&] {
        self->m_remembered.removeIf([&](const QJsonObject &shown) {
            return shown.value(QLatin1String("username")) == username;
        });
    });
}
