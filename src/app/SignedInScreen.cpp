/*
 * Shows who is signed in and offers sign-out. The cashier name is read once, synchronously, from
 * the preferences store during construction, with a fixed text when no name is stored. Sign-out
 * runs a detached coroutine that removes the three cashier keys in turn. If the screen is still
 * alive, it then replaces the route with the sign-in screen.
 */
#include "app/SignedInScreen.h"

#include "core/Detached.h"
#include "data/PreferenceKeys.h"
#include "store/PreferencesStore.h"
#include "ui/Navigator.h"
#include "ui/Theme.h"
#include "ui/Widgets.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
const QString kUnknownCashier = QStringLiteral("كاشير غير محدد");

// The screen may be destroyed or discarded while the removals are awaited, so it is checked
// through a guarded pointer before navigating.
QCoro::Task<> signOutTask(QPointer<SignedInScreen> screen)
{
    PreferencesStore &store = PreferencesStore::instance();
    // Each removal is awaited before the next starts. If one throws, the remaining keys stay and
    // no navigation happens.
    for (const QString &key : {PreferenceKeys::currentCashier, PreferenceKeys::currentCashierUsername,
                               PreferenceKeys::currentCashierRole}) {
        auto removing = store.remove(key);
        co_await std::move(removing);
    }
    if (screen && !screen->isDiscarded() && screen->navigator()) {
        screen->navigator()->replace(Route::Login);
    }
}
} // namespace

SignedInScreen::SignedInScreen(QWidget *parent) : Screen(parent), m_name(new QLabel)
{
    setObjectName(QStringLiteral("signedInScreen"));
    // The name is read only here, so later changes to the stored name do not appear on this
    // screen.
    const QString name = PreferencesStore::instance()
                             .getString(PreferenceKeys::currentCashier)
                             .value_or(kUnknownCashier);

    auto *card = Widgets::card();
    card->setFixedWidth(420);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(12);
    column->addWidget(Widgets::symbol(QStringLiteral("point_of_sale"), Theme::accent, 64), 0,
                      Qt::AlignHCenter);
    auto *heading = new QLabel(QStringLiteral("تم تسجيل الدخول"));
    heading->setFont(Theme::font(22, QFont::Bold));
    heading->setAlignment(Qt::AlignCenter);
    column->addWidget(heading);
    m_name->setObjectName(QStringLiteral("cashierName"));
    m_name->setText(name);
    m_name->setFont(Theme::font(18));
    m_name->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::accent.name()));
    m_name->setAlignment(Qt::AlignCenter);
    column->addWidget(m_name);
    auto *note = new QLabel(QStringLiteral("شاشة البيع قيد الإعداد."));
    note->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::textGrey.name()));
    note->setAlignment(Qt::AlignCenter);
    column->addWidget(note);
    column->addSpacing(8);
    auto *signOutButton = Widgets::primaryButton(QStringLiteral("خروج"));
    signOutButton->setObjectName(QStringLiteral("signOutButton"));
    column->addWidget(signOutButton);
    connect(signOutButton, &QPushButton::clicked, this, &SignedInScreen::signOut);

    auto *outer = new QVBoxLayout(this);
    outer->addStretch();
    outer->addWidget(card, 0, Qt::AlignHCenter);
    outer->addStretch();
}

// Returns the label's text, which is the fallback text when no name was stored.
QString SignedInScreen::cashierName() const
{
    return m_name->text();
}

void SignedInScreen::signOut()
{
    startDetached(signOutTask(this), QStringLiteral("خطأ في تسجيل الخروج: "));
}
