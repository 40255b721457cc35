/*
 * Builds the sign-in screen: a 350-pixel form card above a flowing set of remembered-account
 * cards, all inside a scroll area, with LoginPageState holding every value the widgets show.
 * Typing, the checkbox and the two sign-in triggers go straight to the state, and the state's
 * changed signal calls render, which copies the state back into the widgets. The profile cards are
 * rebuilt only when the remembered list differs from the one last drawn. A signedIn signal
 * replaces this screen with the sale route when a navigator is present. Each card captures its
 * account by value and hands that same object back to the state on a tap or a removal.
 */
#include "app/LoginPage.h"

#include "app/LoginPageState.h"
#include "ui/ElidedLabel.h"
#include "ui/FlowLayout.h"
#include "ui/Icons.h"
#include "ui/Navigator.h"
#include "ui/Theme.h"
#include "ui/Widgets.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
const QString kTitle = QStringLiteral("تسجيل الدخول");
const QString kSubtitle = QStringLiteral("نظام إدارة المبيعات");
const QString kUsername = QStringLiteral("اسم المستخدم");
const QString kPassword = QStringLiteral("كلمة المرور");
const QString kRemember = QStringLiteral("تذكر حسابي");
const QString kButton = QStringLiteral("دخول الكاشير");
const QString kProfilesHeading = QStringLiteral("الحسابات المحفوظة (دخول سريع)");
const QString kNoName = QStringLiteral("مستخدم");
const QString kAdminRole = QStringLiteral("مدير نظام");
const QString kCashierRole = QStringLiteral("كاشير");

constexpr int kProfileWidth = 120;
constexpr int kBadgeSize = 24;
// How far the card is inset from its holder's top and left edges, so the removal badge has room to
// stick out past the card's corner.
constexpr int kBadgeOverhang = 8;

// A remembered account: tapping it signs in.
class ProfileCard : public QFrame
{
public:
    // Called on a left-button release inside the card; while it is empty, a release does nothing.
    std::function<void()> onTap;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The release must land inside the card, so pressing on a card and dragging off it before
        // letting go does not sign in.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
            onTap) {
            onTap();
        }
    }
};

// Centred label in Theme::textGrey with Theme::font(size); used for the form's subtitle and for
// each profile's role line.
QLabel *greyLabel(const QString &text, int size)
{
    auto *label = Widgets::label(text, Theme::font(size), Theme::textGrey);
    label->setAlignment(Qt::AlignCenter);
    return label;
}
} // namespace

// m_profilesLayout takes m_profiles as its parent. This works only because the header declares
// m_profiles before m_profilesLayout, so m_profiles is built first.
LoginPage::LoginPage(QWidget *parent)
    : Screen(parent), m_state(new LoginPageState(this)), m_username(new QLineEdit),
      m_password(new QLineEdit), m_remember(new QCheckBox(kRemember)), m_error(new QLabel),
      m_button(Widgets::primaryButton(kButton)), m_profilesHeading(new QLabel(kProfilesHeading)),
      m_profiles(new QWidget), m_profilesLayout(new FlowLayout(m_profiles, 24, 24))
{
    setObjectName(QStringLiteral("loginPage"));
    watchState(m_state);

    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("loginContent"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 48, 24, 48);
    column->setSpacing(0);
    // Together with the stretch at the end, this centres the form and the profiles vertically when
    // they are shorter than the viewport.
    column->addStretch();
    column->addWidget(buildForm(), 0, Qt::AlignHCenter);
    column->addSpacing(40);
    m_profilesHeading->setFont(Theme::font(16, QFont::Bold));
    m_profilesHeading->setAlignment(Qt::AlignCenter);
    column->addWidget(m_profilesHeading);
    column->addSpacing(20);
    m_profiles->setObjectName(QStringLiteral("profiles"));
    column->addWidget(m_profiles);
    column->addStretch();

    auto *scroll = new QScrollArea;
    // The content follows the viewport's size, so the two stretches have height to share and the
    // profiles widget gets the full width.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);
    // With auto-fill off on both the viewport and the content, the page's own background shows
    // through the scroll area.
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    auto *outer = Widgets::column(this);
    outer->addWidget(scroll);

    PowerButton::addTo(this);

    // textEdited fires only on user edits and not on setText, so render writing the state's text
    // back does not loop into the setters.
    connect(m_username, &QLineEdit::textEdited, m_state, &LoginPageState::setUsername);
    connect(m_password, &QLineEdit::textEdited, m_state, &LoginPageState::setPassword);
    // Pressing Enter in the password field signs in, the same as the button.
    connect(m_password, &QLineEdit::returnPressed, m_state, &LoginPageState::login);
    connect(m_remember, &QCheckBox::toggled, m_state, &LoginPageState::setRememberMe);
    connect(m_button, &QPushButton::clicked, m_state, &LoginPageState::login);
    connect(m_state, &ScreenState::changed, this, &LoginPage::render);
    // Without a navigator the signal is ignored and the page stays.
    connect(m_state, &LoginPageState::signedIn, this, [this] {
        if (Navigator *nav = navigator()) {
            nav->replace(Route::Sale);
        }
    });

    // The first render runs while the state is still loading, so the profiles heading and area
    // start hidden until the load finishes.
    render();
    m_state->loadRememberedCashiers();
}

void LoginPage::focusInitial()
{
    m_username->setFocus();
}

QWidget *LoginPage::buildForm()
{
    auto *card = Widgets::card();
    card->setObjectName(QStringLiteral("loginCard"));
    card->setFixedWidth(350);
    auto *form = new QVBoxLayout(card);
    form->setContentsMargins(28, 32, 28, 28);
    form->setSpacing(0);

    auto *title = Widgets::label(kTitle, Theme::font(26, QFont::Bold), Theme::accent);
    title->setAlignment(Qt::AlignCenter);
    form->addWidget(title);
    form->addSpacing(6);
    form->addWidget(greyLabel(kSubtitle, 14));
    form->addSpacing(28);

    m_username->setObjectName(QStringLiteral("usernameField"));
    m_username->setPlaceholderText(kUsername);
    m_username->addAction(Icons::icon(QStringLiteral("person"), Theme::textGrey),
                          QLineEdit::LeadingPosition);
    form->addWidget(m_username);
    form->addSpacing(14);

    m_password->setObjectName(QStringLiteral("passwordField"));
    m_password->setPlaceholderText(kPassword);
    // Typed characters are masked; the text itself is still sent to the state as entered.
    m_password->setEchoMode(QLineEdit::Password);
    m_password->addAction(Icons::icon(QStringLiteral("lock"), Theme::textGrey),
                          QLineEdit::LeadingPosition);
    form->addWidget(m_password);
    form->addSpacing(10);

    m_remember->setObjectName(QStringLiteral("rememberBox"));
    m_remember->setCursor(Qt::PointingHandCursor);
    form->addWidget(m_remember);

    m_error->setObjectName(QStringLiteral("errorText"));
    m_error->setWordWrap(true);
    m_error->setAlignment(Qt::AlignCenter);
    m_error->setFont(Theme::font(13));
    m_error->setStyleSheet(
        QStringLiteral("color: %1; padding-top: 10px;").arg(Theme::errorText.name()));
    form->addWidget(m_error);
    form->addSpacing(18);

    m_button->setObjectName(QStringLiteral("loginButton"));
    form->addWidget(m_button);
    return card;
}

// Returns a holder of kProfileWidth + kBadgeOverhang pixels, 128 wide. The card sits in it by
// explicit geometry rather than a layout, so the badge can overlap the card's corner.
QWidget *LoginPage::buildProfileCard(const QJsonObject &account)
{
    // The badge hangs over the card's top left corner, so the card sits inset in its holder.
    auto *holder = new QWidget;
    holder->setFixedWidth(kProfileWidth + kBadgeOverhang);
    holder->setObjectName(QStringLiteral("profileCard"));
    // A missing user name becomes an invalid QVariant on the property rather than an empty text.
    holder->setProperty("username", account.value(QLatin1String("username")).toVariant());

    auto *card = new ProfileCard;
    card->setParent(holder);
    card->setProperty("surface", QStringLiteral("card"));
    card->setCursor(Qt::PointingHandCursor);
    // The account is captured by value, so a tap signs in with the account as it was when this
    // card was drawn.
    card->onTap = [this, account] { m_state->quickLogin(account); };
    card->setObjectName(QStringLiteral("profileTap"));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(10, 16, 10, 14);
    layout->setSpacing(6);

    auto *avatar = new QLabel;
    avatar->setFixedSize(56, 56);
    avatar->setAlignment(Qt::AlignCenter);
    avatar->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 28px;").arg(Theme::accentLight.name()));
    avatar->setPixmap(
        Icons::pixmap(QStringLiteral("person"), Theme::accent, 32, avatar->devicePixelRatioF()));
    layout->addWidget(avatar, 0, Qt::AlignHCenter);

    const QJsonValue name = account.value(QLatin1String("name"));
    auto *nameLabel = new ElidedLabel;
    nameLabel->setObjectName(QStringLiteral("profileName"));
    nameLabel->setFont(Theme::font(14, QFont::Bold));
    nameLabel->setColor(Theme::textDark);
    // A name that is missing, not a text or empty is shown as kNoName.
    nameLabel->setText(name.isString() && !name.toString().isEmpty() ? name.toString() : kNoName);
    nameLabel->setMaximumLines(1);
    layout->addWidget(nameLabel);

    // Only a role exactly equal to the text "admin" gets the admin label; any other value, missing
    // included, is labelled as a cashier.
    const bool admin = account.value(QLatin1String("role")) == QJsonValue(QStringLiteral("admin"));
    auto *role = greyLabel(admin ? kAdminRole : kCashierRole, 12);
    role->setObjectName(QStringLiteral("profileRole"));
    layout->addWidget(role);

    card->setFixedWidth(kProfileWidth);
    // The height is read after the width is fixed, so wrapped text is counted. For example, a hint
    // of 150 gives a 150-high card at (8, 8) and a 158-high holder.
    const int cardHeight = card->sizeHint().height();
    card->setGeometry(kBadgeOverhang, kBadgeOverhang, kProfileWidth, cardHeight);
    holder->setFixedHeight(cardHeight + kBadgeOverhang);

    auto *badge = new QToolButton(holder);
    badge->setObjectName(QStringLiteral("removeProfile"));
    badge->setCursor(Qt::PointingHandCursor);
    badge->setFixedSize(kBadgeSize, kBadgeSize);
    badge->setIcon(Icons::icon(QStringLiteral("close"), Theme::onFill));
    badge->setIconSize(QSize(14, 14));
    badge->setStyleSheet(
        QStringLiteral("QToolButton { background: %1; border: none; border-radius: %2px; }")
            .arg(Theme::danger.name())
            .arg(kBadgeSize / 2));
    // The physical top left corner, whatever the text direction.
    badge->move(kBadgeOverhang - kBadgeSize / 2 + 4, kBadgeOverhang - kBadgeSize / 2 + 4);
    // The move above works out to 8 - 12 + 4 = 0, so the 24-pixel badge covers holder pixels 0 to
    // 23 and overlaps the card, which starts at 8, by 16 on each axis. raise keeps it stacked
    // above the card, so that corner takes the badge's clicks.
    badge->raise();
    // The removal passes the captured account, and the state matches shown cards by its username
    // value.
    connect(badge, &QToolButton::clicked, this,
            [this, account] { m_state->removeSavedProfile(account); });
    return holder;
}

void LoginPage::render()
{
    // Texts are written only when they differ, because setText moves the cursor and clears undo,
    // which would disturb typing on every render.
    if (m_username->text() != m_state->username()) {
        m_username->setText(m_state->username());
    }
    if (m_password->text() != m_state->password()) {
        m_password->setText(m_state->password());
    }
    m_remember->setChecked(m_state->rememberMe());
    m_error->setText(m_state->errorMessage());
    // An empty message hides the label, so its top padding takes no room in the form.
    m_error->setVisible(!m_state->errorMessage().isEmpty());
    renderProfiles();
}

void LoginPage::renderProfiles()
{
    // The heading and cards are hidden while loading and when no account is remembered, even if
    // old cards are still in the layout.
    const bool show = !m_state->isLoading() && !m_state->rememberedAccounts().isEmpty();
    m_profilesHeading->setVisible(show);
    m_profiles->setVisible(show);
    // Equal lists skip the rebuild, so a render caused by a keystroke does not recreate every
    // card.
    if (m_shownProfiles == m_state->rememberedAccounts()) {
        return;
    }
    m_shownProfiles = m_state->rememberedAccounts();
    // takeAt(0) is repeated until it returns null, which empties the layout. hide removes each old
    // card from view at once, and deleteLater defers its deletion to the event loop, so a card
    // whose own click led here is not destroyed while its handler runs.
    while (QLayoutItem *item = m_profilesLayout->takeAt(0)) {
        if (QWidget *old = item->widget()) {
            old->hide();
            old->deleteLater();
        }
        delete item;
    }
    for (const QJsonObject &account : std::as_const(m_shownProfiles)) {
        QWidget *card = buildProfileCard(account);
        m_profilesLayout->addWidget(card);
        card->show();
    }
}
