#include "sale/PosScreen.h"

#include "core/Detached.h"
#include "core/Timings.h"
#include "sale/CartList.h"
#include "sale/CheckoutPanel.h"
#include "sale/DeliveryDialog.h"
#include "sale/KeyCaps.h"
#include "sale/OptionsDialog.h"
#include "sale/PaymentModal.h"
#include "sale/PosHeader.h"
#include "sale/PosScreenState.h"
#include "sale/ProductBrowser.h"
#include "sale/SearchBar.h"
#include "ui/AppFrame.h"
#include "ui/Navigator.h"
#include "ui/NoticeArea.h"
#include "ui/OverlayDialog.h"
#include "ui/Spinner.h"
#include "ui/Theme.h"
#include "ui/Widgets.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QShortcut>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr int kMargin = 20;

QCoro::Task<> openReportsTask(QPointer<PosScreen> screen)
{
    auto pushing = screen->navigator()->push(Route::Reports);
    co_await std::move(pushing);
}

QCoro::Task<> openSettingsTask(QPointer<PosScreen> screen)
{
    auto pushing = screen->navigator()->push(Route::Settings);
    const QVariant saved = co_await std::move(pushing);
    // Only a save reloads, so that a new zoom, address or app list takes effect.
    if (saved.toBool() && screen && !screen->isDiscarded()) {
        screen->state()->loadData();
    }
}
} // namespace

PosScreen::PosScreen(QWidget *parent)
    : Screen(parent), m_state(new PosScreenState(this)), m_pages(new QStackedLayout(this)),
      m_loadingPage(new QWidget)
{
    setObjectName(QStringLiteral("posScreen"));
    watchState(m_state);

    auto *loadingLayout = new QVBoxLayout(m_loadingPage);
    auto *spinner = new Spinner(48, Theme::accent);
    spinner->setObjectName(QStringLiteral("loadingSpinner"));
    loadingLayout->addWidget(spinner, 0, Qt::AlignCenter);
    m_pages->addWidget(m_loadingPage);

    m_state->setFocusProbe(
        [this] {
            const QWidget *focused = QApplication::focusWidget();
            if (!focused || !m_searchBar) {
                return PosScreenState::Field::None;
            }
            if (focused == m_searchBar->searchField()) {
                return PosScreenState::Field::Search;
            }
            if (focused == m_searchBar->quantityField()) {
                return PosScreenState::Field::Quantity;
            }
            if (focused == m_checkout->discountField()) {
                return PosScreenState::Field::Discount;
            }
            return PosScreenState::Field::None;
        },
        [this] { return navigator() && navigator()->current() == this; });

    connect(m_state, &ScreenState::changed, this, &PosScreen::render);
    connect(m_state, &PosScreenState::searchFocusRequested, this, &PosScreen::focusSearch);
    connect(m_state, &PosScreenState::optionsDialogRequested, this, &PosScreen::showOptionsDialog);
    connect(m_state, &PosScreenState::successPopup, this, [this](const QString &message) {
        if (AppFrame *appFrame = frame()) {
            appFrame->notices()->show(
                Notice::floating(message, Theme::noticeBackground, QStringLiteral("check_circle"),
                                 Theme::success, Timings::current().floatingNotice));
        }
    });
    connect(m_state, &PosScreenState::errorPopup, this, [this](const QString &message) {
        if (AppFrame *appFrame = frame()) {
            appFrame->notices()->show(Notice::floating(message, Theme::errorNoticeBackground,
                                                       QStringLiteral("error"), Theme::onFill,
                                                       Timings::current().floatingNotice));
        }
    });
    connect(m_state, &PosScreenState::signedOut, this, [this] {
        if (!isDiscarded() && navigator()) {
            navigator()->replace(Route::Login);
        }
    });
    connect(this, &Screen::discarded, m_state, &PosScreenState::stop);
    m_state->setCheckoutDialogs({
        [this] { return DeliveryDialog::show(this, m_state); },
        [this](double total, QList<QJsonObject> customers) {
            return PaymentModal::show(this, total, std::move(customers), Zoom{m_state->zoom()});
        },
    });

    addShortcuts();
    render();
    m_state->start();
    // The regions are built and styled in turns of their own while the catalogue loads, so that
    // its arrival only fills them: built at that moment they held the event loop for longer
    // than a frame.
    QTimer::singleShot(0, this, [this] {
        if (!m_content && !isDiscarded()) {
            build();
            QTimer::singleShot(0, this, [this] {
                if (m_content && !isDiscarded()) {
                    m_content->ensurePolished();
                }
            });
        }
    });
}

PosScreen::~PosScreen() = default;

void PosScreen::focusInitial()
{
    focusSearch();
}

void PosScreen::focusSearch()
{
    // An open dialog keeps the keyboard: a scan must not reach the search field behind it.
    if (m_searchBar && !isDiscarded() && !m_state->isDialogOpen()) {
        m_searchBar->searchField()->setFocus(Qt::OtherFocusReason);
    }
}

void PosScreen::addShortcuts()
{
    // Made once for the screen's life: the regions are built again at every new zoom, the keys
    // stay, so a key never has two shortcuts (two would cancel each other out).
    for (const int key : CheckoutPanel::keys()) {
        auto *shortcut = new QShortcut(QKeySequence(key), this);
        // A held key acts once.
        shortcut->setAutoRepeat(false);
        connect(shortcut, &QShortcut::activated, this, [this, key] {
            // The key presses the button that shows it, so it does what a tap does, and nothing
            // while the button is off.
            QAbstractButton *button = takesKeys() ? KeyCaps::buttonFor(m_content, key) : nullptr;
            if (button) {
                button->click();
            }
        });
    }
    auto *find = new QShortcut(QKeySequence(SearchBar::kFindKey), this);
    find->setAutoRepeat(false);
    connect(find, &QShortcut::activated, this, [this] {
        if (takesKeys()) {
            // As the focus keeper does, with the text selected so that the next scan replaces it.
            m_searchBar->searchField()->setFocus(Qt::ShortcutFocusReason);
            m_searchBar->searchField()->selectAll();
        }
    });
}

bool PosScreen::takesKeys() const
{
    // Dialogs are overlays of the frame, so the screen stays visible under them: their own keys
    // reach them first, and every other key of the screen waits until they close.
    return m_content && m_searchBar && !isDiscarded() && !m_state->isLoading() &&
           !m_state->isDialogOpen() && navigator() && navigator()->current() == this &&
           !OverlayDialog::topmost(this);
}

void PosScreen::render()
{
    if (m_state->isLoading()) {
        m_pages->setCurrentWidget(m_loadingPage);
        return;
    }
    // The zoom factor scales every text and many sizes, so a new factor means a new layout;
    // anything else is drawn into the regions in place.
    if (!m_content || m_builtZoom != m_state->zoom()) {
        build();
    }
    m_header->render();
    m_searchBar->render();
    m_cart->render();
    m_browser->setVisible(m_state->isBrowserVisible());
    if (m_state->isBrowserVisible()) {
        m_browser->render();
    }
    m_checkout->render();
    m_pages->setCurrentWidget(m_content);
}

void PosScreen::build()
{
    const bool hadFocus = m_searchBar && m_searchBar->searchField()->hasFocus();
    if (m_content) {
        m_pages->removeWidget(m_content);
        m_content->hide();
        m_content->deleteLater();
    }
    m_builtZoom = m_state->zoom();
    const Zoom zoom{m_builtZoom};

    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("posContent"));
    auto *row = Widgets::row(m_content, 0);

    // Right to left: the checkout panel first, then a thin line, then the working area.
    m_checkout = new CheckoutPanel(m_state, zoom);
    connect(m_checkout, &CheckoutPanel::payRequested, this, [this](double total) {
        startDetached(m_state->processCheckout(total), QStringLiteral("خطأ في الدفع: "));
    });
    // Thirds whatever the content would like; the regions give way inside their share.
    m_checkout->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(m_checkout, 1);
    auto *line = new QFrame;
    line->setFixedWidth(1);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(Theme::border.name()));
    row->addWidget(line);

    auto *work = new QWidget;
    work->setObjectName(QStringLiteral("workArea"));
    work->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto *column = new QVBoxLayout(work);
    column->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    column->setSpacing(0);
    m_header = new PosHeader(m_state, zoom);
    connect(m_header, &PosHeader::reportsRequested, this, &PosScreen::openReports);
    connect(m_header, &PosHeader::settingsRequested, this, &PosScreen::openSettings);
    column->addWidget(m_header);
    column->addSpacing(16);
    m_searchBar = new SearchBar(m_state, zoom);
    column->addWidget(m_searchBar);
    column->addSpacing(16);
    auto *lower = new QHBoxLayout;
    lower->setSpacing(12);
    m_cart = new CartList(m_state, zoom);
    m_browser = new ProductBrowser(m_state);
    // Equal shares while both show; the cart alone takes the whole width otherwise.
    m_cart->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    m_browser->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    lower->addWidget(m_cart, 1);
    lower->addWidget(m_browser, 1);
    column->addLayout(lower, 1);
    row->addWidget(work, 2);

    m_pages->addWidget(m_content);
    if (hadFocus) {
        focusSearch();
    }
}

void PosScreen::showOptionsDialog(const QJsonObject &product, int defaultQty)
{
    OptionsDialog::show(this, m_state, product, defaultQty);
}

void PosScreen::openReports()
{
    if (navigator()) {
        // Nothing reloads when the reports close; the screen kept its state meanwhile.
        startDetached(openReportsTask(this), QStringLiteral("خطأ في فتح التقارير: "));
    }
}

void PosScreen::openSettings()
{
    if (navigator()) {
        startDetached(openSettingsTask(this), QStringLiteral("خطأ في فتح الإعدادات: "));
    }
}
