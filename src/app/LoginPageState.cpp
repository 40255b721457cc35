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

bool isSellingRole(const QJsonValue &role)
{
    return role == QJsonValue(QStringLiteral("cashier")) || role == QJsonValue(QStringLiteral("admin"));
}
} // namespace

void LoginPageState::setUsername(const QString &text)
{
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
    PreferencesStore &store = PreferencesStore::instance();
    auto reloading = store.reload();
    co_await std::move(reloading);
    if (!stillShown(self)) {
        co_return;
    }

    QList<QJsonObject> found;
    const QString users = store.getString(PreferenceKeys::users).value_or(QString());
    if (!users.isEmpty()) {
        try {
            for (const QJsonValue &element : parseJsonArray(users.toUtf8())) {
                // An element that is not an account, or a user name that is not a text, ends the
                // scan; the accounts found before it stay.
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
                const auto saved = store.getString(PreferenceKeys::savedPassword(username.toString()));
                if (saved && QJsonValue(*saved) == account.value(QLatin1String("password"))) {
                    found.append(account);
                }
            }
        } catch (const JsonFormatError &error) {
            logDiagnostic(QStringLiteral("خطأ في قراءة الحسابات المحفوظة: "), error.message());
        }
    }
    update([&] {
        m_remembered = found;
        m_loading = false;
    });
}

QCoro::Task<> LoginPageState::loginTask()
{
    QPointer<LoginPageState> self(this);
    const QString typedName = m_username;
    const QString typedPassword = m_password;
    const bool remember = m_rememberMe;

    PreferencesStore &store = PreferencesStore::instance();
    auto reloading = store.reload();
    co_await std::move(reloading);

    const auto users = store.getString(PreferenceKeys::users);
    QJsonArray accounts;
    if (users) {
        try {
            accounts = parseJsonArray(users->toUtf8());
        } catch (const JsonFormatError &error) {
            logDiagnostic(QStringLiteral("خطأ في قراءة الحسابات المحفوظة: "), error.message());
            if (stillShown(self)) {
                self->update([&] { self->m_errorMessage = kUnreadableUsers; });
            }
            co_return;
        }
    }

    std::optional<QJsonObject> match;
    for (const QJsonValue &element : std::as_const(accounts)) {
        const QJsonObject account = element.toObject();
        // Exact user name, letter case and spaces included; the role is checked before the
        // digest only because it is cheaper, the outcome is the same.
        if (account.value(QLatin1String("username")) != QJsonValue(typedName)
            || !isSellingRole(account.value(QLatin1String("role")))) {
            continue;
        }
        const QJsonValue stored = account.value(QLatin1String("password"));
        if (!stored.isString()) {
            continue;
        }
        auto verifying = PasswordDigest::verify(typedPassword, stored.toString());
        if (co_await std::move(verifying)) {
            match = account;
            break;
        }
    }

    if (!match) {
        if (stillShown(self)) {
            self->update([&] { self->m_errorMessage = kWrongCredentials; });
        }
        co_return;
    }
    const QJsonValue name = match->value(QLatin1String("name"));
    if (!name.isString()) {
        if (stillShown(self)) {
            self->update([&] { self->m_errorMessage = kNamelessAccount; });
        }
        co_return;
    }

    auto signingIn = store.setString(PreferenceKeys::currentCashier, name.toString());
    co_await std::move(signingIn);
    if (remember) {
        const QString username = match->value(QLatin1String("username")).toString();
        const QString digest = match->value(QLatin1String("password")).toString();
        auto remembering = store.setString(PreferenceKeys::savedPassword(username), digest);
        co_await std::move(remembering);
    }
    if (stillShown(self)) {
        emit self->signedIn();
    }
}

QCoro::Task<> LoginPageState::quickLoginTask(QJsonObject account)
{
    QPointer<LoginPageState> self(this);
    const QJsonValue name = account.value(QLatin1String("name"));
    if (!name.isString()) {
        update([&] { m_errorMessage = kNamelessAccount; });
        co_return;
    }
    auto signingIn = PreferencesStore::instance().setString(PreferenceKeys::currentCashier,
                                                            name.toString());
    co_await std::move(signingIn);
    if (stillShown(self)) {
        emit self->signedIn();
    }
}

QCoro::Task<> LoginPageState::removeSavedProfileTask(QJsonObject account)
{
    QPointer<LoginPageState> self(this);
    const QJsonValue username = account.value(QLatin1String("username"));
    auto removing = PreferencesStore::instance().remove(
        PreferenceKeys::savedPassword(username.toString()));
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
