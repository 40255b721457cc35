/*
 * Builds the screen for a preferences store that cannot be opened: a card with a title, reason,
 * file path, system detail and a retry button. The button calls the state's `retry`. On every
 * changed signal, `render` re-reads the reason, path and detail and enables retry only while no
 * attempt is running.
 */
#include "app/StoreProblemScreen.h"

#include "app/StoreProblemScreenState.h"
#include "ui/Icons.h"
#include "ui/Theme.h"
#include "ui/Widgets.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
const QString kFileLabel = QStringLiteral("الملف: ");
} // namespace

StoreProblemScreen::StoreProblemScreen(QWidget *parent)
    : Screen(parent), m_state(new StoreProblemScreenState(this))
{
    setObjectName(QStringLiteral("storeProblemScreen"));
    watchState(m_state);
    // Without auto-fill, the palette's window colour would not be painted behind the card.
    setAutoFillBackground(true);
    QPalette page = palette();
    page.setColor(QPalette::Window, Theme::screenBackground);
    setPalette(page);

    auto *outer = new QVBoxLayout(this);
    outer->addStretch();
    QFrame *card = Widgets::card();
    card->setObjectName(QStringLiteral("storeProblemCard"));
    card->setFixedWidth(640);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(14);

    auto *title = Widgets::label(StoreProblemScreenState::kTitle, Theme::font(22, QFont::Bold),
                                 Theme::danger);
    title->setObjectName(QStringLiteral("storeProblemTitle"));
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);

    m_reason = Widgets::label(QString(), Theme::font(16), Theme::textDark);
    m_reason->setObjectName(QStringLiteral("storeProblemReason"));
    m_reason->setWordWrap(true);
    column->addWidget(m_reason);

    // Paths and the system's words read left to right.
    m_file = Widgets::label(QString(), Theme::font(14, QFont::Bold), Theme::textDark);
    m_file->setObjectName(QStringLiteral("storeProblemFile"));
    m_file->setWordWrap(true);
    // The path can be selected with the mouse so it can be copied.
    m_file->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_file);

    m_detail = Widgets::label(QString(), Theme::font(12), Theme::textGrey);
    m_detail->setObjectName(QStringLiteral("storeProblemDetail"));
    m_detail->setWordWrap(true);
    // Unlike the other lines, the system detail is laid out and aligned left to right.
    m_detail->setLayoutDirection(Qt::LeftToRight);
    m_detail->setAlignment(Qt::AlignLeft);
    column->addWidget(m_detail);

    m_retry = Widgets::primaryButton(StoreProblemScreenState::kRetry);
    m_retry->setObjectName(QStringLiteral("retryButton"));
    m_retry->setIcon(Icons::icon(QStringLiteral("refresh"), Theme::onFill));
    column->addWidget(m_retry);
    connect(m_retry, &QPushButton::clicked, m_state, &StoreProblemScreenState::retry);

    outer->addWidget(card, 0, Qt::AlignHCenter);
    outer->addStretch();

    connect(m_state, &ScreenState::changed, this, &StoreProblemScreen::render);
    // Until `setFailure` is called, the fields are empty apart from the label before the path.
    render();
}

void StoreProblemScreen::focusInitial()
{
    // Focus on the button lets the keyboard trigger a retry at once.
    m_retry->setFocus();
}

void StoreProblemScreen::render()
{
    m_reason->setText(m_state->reasonText());
    // The path itself is kept whole in one direction inside the Arabic line.
    m_file->setText(kFileLabel + QChar(0x2066) + m_state->filePath() + QChar(0x2069));
    m_detail->setText(m_state->detail());
    m_retry->setEnabled(!m_state->isTrying());
}
