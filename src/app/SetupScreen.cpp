/*
 * Builds the first-run address form: a centred card with the address field, an error line and a
 * save button. Edits in the field flow into SetupScreenState, and both Enter and the button start
 * its save. Every changed signal from the state re-renders the widgets from the state's values.
 * When saving ends, a warning bar appears if the first download failed, and the route is then
 * always replaced with the sign-in screen. Construction ends by rendering once and then asking the
 * state to load any stored address.
 */
#include "app/SetupScreen.h"

#include "app/SetupScreenState.h"
#include "core/Timings.h"
#include "ui/AppFrame.h"
#include "ui/Icons.h"
#include "ui/Navigator.h"
#include "ui/NoticeArea.h"
#include "ui/Spinner.h"
#include "ui/Theme.h"
#include "ui/Widgets.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// Shown as a warning bar only when `saved` reports that the address was stored but the first sync
// did not reach the server.
const QString SetupScreen::kOfflineNotice = QStringLiteral(
    "تم حفظ الرابط بنجاح، لكن لم يتم الاتصال بالسيرفر حالياً (يمكنك العمل بوضع عدم الاتصال).");

namespace {
const QString kTitle = QStringLiteral("إعداد رابط السيرفر");
const QString kExplanation =
    QStringLiteral("يرجى إدخال الرابط الأساسي للسيرفر (محلي أو سحابي). سيتم حفظ الرابط بشكل دائم.");
// The mark after the address keeps the closing parenthesis with the Arabic text around it.
const QString kFieldLabel = QStringLiteral("رابط السيرفر (مثال: http://127.0.0.1:8080/api\u200F)");
const QString kButton = QStringLiteral("حفظ وجلب البيانات");

// The label is 80 px square with a 40 px radius, half its size, so it draws as a circle. The 40 px
// icon is rendered at the widget's device pixel ratio so it stays sharp on high-density screens.
QWidget *serverBadge(QWidget *parent)
{
    auto *circle = new QLabel(parent);
    circle->setFixedSize(80, 80);
    circle->setAlignment(Qt::AlignCenter);
    circle->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 40px;").arg(Theme::accentLight.name()));
    circle->setPixmap(
        Icons::pixmap(QStringLiteral("dns"), Theme::accent, 40, circle->devicePixelRatioF()));
    return circle;
}
} // namespace

SetupScreen::SetupScreen(QWidget *parent)
    : Screen(parent), m_state(new SetupScreenState(this)), m_field(new QLineEdit),
      m_error(new QLabel), m_button(Widgets::primaryButton(kButton)),
      m_spinner(new Spinner(22, Theme::onFill, 3))
{
    setObjectName(QStringLiteral("setupScreen"));
    watchState(m_state);

    auto *card = Widgets::card();
    card->setFixedWidth(420);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(0);

    // `serverBadge` parents the label to the card, so it is owned by the card.
    column->addWidget(serverBadge(card), 0, Qt::AlignHCenter);
    column->addSpacing(20);
    auto *title = new QLabel(kTitle);
    title->setFont(Theme::font(22, QFont::Bold));
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    column->addSpacing(10);
    auto *explanation = Widgets::label(kExplanation, Theme::font(14), Theme::textGrey);
    explanation->setAlignment(Qt::AlignCenter);
    explanation->setWordWrap(true);
    column->addWidget(explanation);
    column->addSpacing(24);

    auto *label = Widgets::label(kFieldLabel, Theme::font(13, QFont::Medium), Theme::textGrey);
    column->addWidget(label);
    column->addSpacing(6);
    m_field->setObjectName(QStringLiteral("urlField"));
    // An address reads left to right even on a right-to-left screen.
    m_field->setLayoutDirection(Qt::LeftToRight);
    m_field->addAction(Icons::icon(QStringLiteral("link"), Theme::textGrey),
                       QLineEdit::LeadingPosition);
    m_field->setPlaceholderText(QStringLiteral("http://127.0.0.1:8080/api"));
    column->addWidget(m_field);

    m_error->setObjectName(QStringLiteral("errorText"));
    m_error->setWordWrap(true);
    m_error->setFont(Theme::font(13));
    Widgets::setTextColor(m_error, Theme::errorText);
    column->addSpacing(8);
    column->addWidget(m_error);
    column->addSpacing(16);

    m_button->setObjectName(QStringLiteral("saveButton"));
    // The spinner sits inside the button's own row, so while busy it takes the place of the button
    // text that `render` clears.
    auto *buttonLayout = Widgets::row(m_button);
    buttonLayout->addWidget(m_spinner, 0, Qt::AlignCenter);
    column->addWidget(m_button);

    auto *outer = new QVBoxLayout(this);
    outer->addStretch();
    outer->addWidget(card, 0, Qt::AlignHCenter);
    outer->addStretch();

    PowerButton::addTo(this);

    // `textEdited` fires only for user edits, not for `setText`, so `render` writing the field
    // back never feeds into the state again.
    connect(m_field, &QLineEdit::textEdited, m_state, &SetupScreenState::setUrlText);
    connect(m_field, &QLineEdit::returnPressed, m_state, &SetupScreenState::saveUrl);
    connect(m_button, &QPushButton::clicked, m_state, &SetupScreenState::saveUrl);
    connect(m_state, &ScreenState::changed, this, &SetupScreen::render);
    // Navigation to the sign-in screen happens whether or not the sync succeeded. Only the warning
    // bar depends on `synced`, and it is skipped when the screen has no frame.
    connect(m_state, &SetupScreenState::saved, this, [this](bool synced) {
        if (!synced) {
            if (AppFrame *f = frame()) {
                f->notices()->show(
                    Notice::bar(kOfflineNotice, Theme::warning, Timings::current().noticeBar));
            }
        }
        if (Navigator *nav = navigator()) {
            nav->replace(Route::Login);
        }
    });

    // The first render shows the state's initial values: an empty field, no error and an idle
    // button. The stored address arrives later through `changed`.
    render();
    m_state->loadSavedUrl();
}

void SetupScreen::focusInitial()
{
    m_field->setFocus();
}

void SetupScreen::render()
{
    // Writing only on a real difference matters because `QLineEdit::setText` moves the cursor to
    // the end. If it ran on every change, the text being typed would jump.
    if (m_field->text() != m_state->urlText()) {
        m_field->setText(m_state->urlText());
    }
    m_error->setText(m_state->errorMessage());
    // The error line takes no space when the message is empty.
    m_error->setVisible(!m_state->errorMessage().isEmpty());
    const bool busy = m_state->isBusy();
    m_button->setEnabled(!busy);
    // While busy the button is disabled and has no text, leaving room for the spinner. The text
    // comes back when busy clears.
    m_button->setText(busy ? QString() : kButton);
    m_spinner->setVisible(busy);
}
