/*
 * Builds the sale screen's entry row and keeps it in step with PosScreenState in both directions.
 * Typing in the search and quantity fields is sent to the state as it happens, and render() copies
 * the state's texts and browser visibility back into the widgets. Enter in either field and the
 * add button all go through submit(), which hands the search text to the state. render() writes a
 * field only when its text differs from the state's, so a field the user is typing in is not reset
 * under the caret.
 */
#include "sale/SearchBar.h"

#include "sale/KeyCaps.h"
#include "sale/PosScreenState.h"
#include "sale/PosWidgets.h"
#include "ui/Icons.h"
#include "ui/Theme.h"
#include "ui/Widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

namespace {
const QString kSearchCaption = QStringLiteral("الباركود أو اسم المادة");
const QString kQuantityCaption = QStringLiteral("العدد");
const QString kAdd = QStringLiteral("إضافة");
const QString kBrowse = QStringLiteral("تصفح المنتجات");
} // namespace

SearchBar::SearchBar(PosScreenState *state, Zoom zoom, QWidget *parent)
    : QWidget(parent), m_state(state), m_search(new QLineEdit), m_quantity(new QLineEdit),
      m_browse(new QToolButton)
{
    setObjectName(QStringLiteral("searchBar"));
    auto *row = Widgets::row(this, 12);

    m_search->setObjectName(QStringLiteral("searchField"));
    PosWidgets::styleField(m_search, zoom);
    m_search->addAction(Icons::icon(QStringLiteral("qr_code_scanner"), Theme::textGrey),
                        QLineEdit::LeadingPosition);
    row->addWidget(PosWidgets::captioned(m_search, kSearchCaption, zoom), 4, Qt::AlignBottom);
    // The cap for kFindKey is placed inside the search field; its width sets the text margin
    // below.
    QLabel *findCap = KeyCaps::show(m_search, KeyCaps::text(kFindKey.toCombined()), zoom);
    // The typed text stops short of the cap.
    const int capRoom = findCap->width() + 2 * zoom(6);
    // The room is kept at the trailing end of the text: on the left right to left, on the right
    // otherwise.
    if (m_search->isRightToLeft()) {
        m_search->setTextMargins(capRoom, 0, 0, 0);
    } else {
        m_search->setTextMargins(0, 0, capRoom, 0);
    }

    m_quantity->setObjectName(QStringLiteral("quantityField"));
    PosWidgets::styleField(m_quantity, zoom);
    m_quantity->setAlignment(Qt::AlignCenter);
    m_quantity->setInputMethodHints(Qt::ImhDigitsOnly);
    // Seeded from the state so the field shows the right quantity before the first render().
    m_quantity->setText(m_state->quantityText());
    row->addWidget(PosWidgets::captioned(m_quantity, kQuantityCaption, zoom), 1, Qt::AlignBottom);

    auto *add = PosWidgets::filledButton(kAdd, Theme::accent, Theme::onFill, zoom);
    add->setObjectName(QStringLiteral("addButton"));
    add->setIcon(Icons::icon(QStringLiteral("add"), Theme::onFill));
    add->setIconSize(QSize(zoom(18), zoom(18)));
    row->addWidget(add, 0, Qt::AlignBottom);

    m_browse->setObjectName(QStringLiteral("browseButton"));
    m_browse->setToolTip(kBrowse);
    m_browse->setCursor(Qt::PointingHandCursor);
    m_browse->setIconSize(QSize(zoom(24), zoom(24)));
    m_browse->setFixedSize(zoom(48), zoom(48));
    m_browse->setStyleSheet(
        QStringLiteral("QToolButton { background: %1; border: 2px solid %2;"
                       " border-radius: 10px; }"
                       "QToolButton:hover { background: %3; }")
            .arg(Theme::cardBackground.name(), Theme::accent.name(), Theme::accentLight.name()));
    row->addWidget(m_browse, 0, Qt::AlignBottom);

    // textEdited, not textChanged: it fires only for the user's own edits, so render()'s setText
    // calls do not echo back into the state.
    connect(m_search, &QLineEdit::textEdited, m_state, &PosScreenState::setSearchText);
    connect(m_quantity, &QLineEdit::textEdited, m_state, &PosScreenState::setQuantityText);
    connect(m_search, &QLineEdit::returnPressed, this, &SearchBar::submit);
    connect(m_quantity, &QLineEdit::returnPressed, this, &SearchBar::submit);
    connect(add, &QPushButton::clicked, this, &SearchBar::submit);
    connect(m_browse, &QToolButton::clicked, m_state, &PosScreenState::toggleBrowser);
}

void SearchBar::submit()
{
    // Only the search text is passed; the quantity already sits in the state through
    // setQuantityText.
    m_state->searchAndAddProduct(m_search->text());
}

void SearchBar::render()
{
    if (m_search->text() != m_state->searchText()) {
        m_search->setText(m_state->searchText());
    }
    if (m_quantity->text() != m_state->quantityText()) {
        m_quantity->setText(m_state->quantityText());
    }
    const bool browsing = m_state->isBrowserVisible();
    // m_shownBrowser starts at -1, which equals neither 0 nor 1, so the first render always sets
    // the icon; after that the icon is made again only when visibility flips.
    if (int(browsing) != m_shownBrowser) {
        m_shownBrowser = int(browsing);
        m_browse->setIcon(Icons::icon(
            browsing ? QStringLiteral("list") : QStringLiteral("grid_view"), Theme::accent));
    }
}
