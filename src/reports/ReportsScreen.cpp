/*
 * Shows the day's report as a stacked body that switches between a spinning loading page and a
 * content page holding one fixed-width card. The card is rebuilt from ReportsScreenState's values
 * on every change of the state, so each card is a snapshot of the state at that moment. The card
 * has a summary column (count, sales, debtors, close button) and an invoice column (newest first,
 * each row with a reprint button). The state gets the confirmation dialog and the print dialog's
 * parent from the constructor before its fetch starts. Its notices go to the frame's notice area,
 * and its cashierClosed signal sends the navigator back to the sign-in route.
 */
#include "reports/ReportsScreen.h"

#include "core/Money.h"
#include "core/Timings.h"
#include "core/Values.h"
#include "reports/ReportsScreenState.h"
#include "ui/AppFrame.h"
#include "ui/Icons.h"
#include "ui/Navigator.h"
#include "ui/NoticeArea.h"
#include "ui/OverlayDialog.h"
#include "ui/Spinner.h"
#include "ui/Theme.h"
#include "ui/Widgets.h"

#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

// Public so other code can match the screen's title; the title bar shows it in the accent colour.
const QString ReportsScreen::kTitle = QStringLiteral("📊 تقارير المبيعات والدين");

namespace {
const QString kInvoiceCount = QStringLiteral("إجمالي الفواتير:");
const QString kTotalSales = QStringLiteral("إجمالي المبيعات الصافي:");
const QString kDebtsHeading = QStringLiteral("قائمة الديون المستحقة");
const QString kTotalDebt = QStringLiteral("إجمالي الديون: ");
const QString kNoDebts = QStringLiteral("لا توجد ديون مستحقة.");
const QString kCloseButton = QStringLiteral("إغلاق الكاشير وتصدير المبيعات");
const QString kInvoicesHeading = QStringLiteral("فواتير اليوم (لإعادة الطباعة)");
const QString kNoInvoices = QStringLiteral("لا توجد فواتير مسجلة اليوم.");
const QString kReprint = QStringLiteral("إعادة طباعة");
const QString kConfirmTitle = QStringLiteral("تأكيد إغلاق الكاشير");
const QString kConfirmText = QStringLiteral("هل أنت متأكد من إغلاق الكاشير وتصدير مبيعات اليوم؟");
const QString kConfirmNo = QStringLiteral("إلغاء");
const QString kConfirmYes = QStringLiteral("نعم، تأكيد");

// The card keeps this width whatever the window's size; render centres it horizontally in the
// content page.
constexpr int kCardWidth = 900;

// Builds a themed label through Widgets::label and gives it an object name. Callers that need
// different alignment, such as listOrEmpty's centred empty text, set it again afterwards.
QLabel *textLabel(const QString &objectName, const QString &text, int size, QFont::Weight weight,
                  const QColor &color)
{
    auto *label = Widgets::label(text, Theme::font(size, weight), color);
    label->setObjectName(objectName);
    // At the start of the reading direction even when the text itself has no direction (a
    // count, an amount sent as digits and Latin letters).
    label->setAlignment((QGuiApplication::isRightToLeft() ? Qt::AlignRight : Qt::AlignLeft) |
                        Qt::AlignAbsolute | Qt::AlignVCenter);
    return label;
}

// The stylesheet's selector names the object, so it styles only this box and not the labels inside
// it. QLabel is a QFrame subclass, so a bare QFrame selector would give each child label the same
// border. For example, "debtorRow" yields "QFrame#debtorRow { background: …; border: 1px solid …;
// border-radius: 10px; }".
QFrame *boxed(const QString &objectName, const QColor &ground, const QColor &border)
{
    auto *box = new QFrame;
    box->setObjectName(objectName);
    box->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3;"
                                      " border-radius: 10px; }")
                           .arg(objectName, ground.name(), border.name()));
    return box;
}

// A scrolling list of rows, or the centred text that says there are none.
QWidget *listOrEmpty(const QString &listName, const QList<QWidget *> &rows,
                     const QString &emptyName, const QString &emptyText, const QColor &emptyColor)
{
    // With no rows the caller's row list is empty, so only the label is returned and nothing is
    // left unparented.
    if (rows.isEmpty()) {
        auto *empty = textLabel(emptyName, emptyText, 15, QFont::Medium, emptyColor);
        empty->setAlignment(Qt::AlignCenter);
        return empty;
    }
    auto *inner = new QWidget;
    auto *column = new QVBoxLayout(inner);
    // Only the right side keeps a margin, 4 pixels between the rows and the scroll area's right
    // edge.
    column->setContentsMargins(0, 0, 4, 0);
    column->setSpacing(8);
    for (QWidget *row : rows) {
        column->addWidget(row);
    }
    // The stretch after the rows keeps a short list packed at the top instead of spread over the
    // column's height.
    column->addStretch();
    auto *scroll = new QScrollArea;
    scroll->setObjectName(listName);
    // Resizable, so the inner widget follows the viewport's width and each row spans the column.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(inner);
    // The card's white shows through (setWidget turned the filling on).
    inner->setAutoFillBackground(false);
    return scroll;
}

// The name takes the spare width (stretch 1) and wraps when long; the amount keeps its natural
// width beside it. A missing `name` shows as empty text, and `totalDebt` goes through decimalOr
// and amountText like the summary's amounts.
QWidget *debtorRow(const QJsonObject &customer)
{
    auto *row =
        boxed(QStringLiteral("debtorRow"), Theme::deferredPanel, Theme::deferredPanelBorder);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(14, 10, 14, 10);
    auto *name =
        textLabel(QStringLiteral("debtorName"), textOrEmpty(customer.value(QLatin1String("name"))),
                  15, QFont::Bold, Theme::textDark);
    name->setWordWrap(true);
    layout->addWidget(name, 1);
    layout->addWidget(textLabel(QStringLiteral("debtorDebt"),
                                amountText(decimalOr(customer.value(QLatin1String("totalDebt")))),
                                15, QFont::Bold, Theme::errorText));
    return row;
}
} // namespace

// Order matters here. The two pages are added loading first, then content. The state gets its
// dialog parent and confirmation before start(), because closeCashier returns at once without a
// confirmation. render() runs before start() while the state is still loading, so the spinner
// shows first.
ReportsScreen::ReportsScreen(QWidget *parent)
    : Screen(parent), m_state(new ReportsScreenState(this)), m_body(new QStackedWidget),
      m_loadingPage(new QWidget), m_contentPage(new QWidget)
{
    setObjectName(QStringLiteral("reportsScreen"));
    watchState(m_state);

    auto *outer = Widgets::column(this, 0);
    outer->addWidget(buildTitleBar());
    outer->addWidget(m_body, 1);

    auto *loadingLayout = new QVBoxLayout(m_loadingPage);
    auto *spinner = new Spinner(48, Theme::accent);
    spinner->setObjectName(QStringLiteral("loadingSpinner"));
    loadingLayout->addWidget(spinner, 0, Qt::AlignCenter);
    m_body->addWidget(m_loadingPage);

    auto *contentLayout = new QVBoxLayout(m_contentPage);
    contentLayout->setContentsMargins(24, 24, 24, 24);
    m_body->addWidget(m_contentPage);

    m_state->setDialogParent(this);
    m_state->setConfirmClose([this] { return confirmClose(); });
    connect(m_state, &ScreenState::changed, this, &ReportsScreen::render);
    connect(m_state, &ReportsScreenState::notice, this, [this](const QString &text, bool success) {
        // The frame's notice area outlives this screen, so the notice stays over the sign-in.
        if (AppFrame *appFrame = frame()) {
            appFrame->notices()->show(Notice::bar(text, success ? Theme::success : Theme::danger,
                                                  Timings::current().noticeBar));
        }
    });
    // The navigation is skipped once the screen is discarded or has no navigator; the state's
    // signal can arrive after the screen left.
    connect(m_state, &ReportsScreenState::cashierClosed, this, [this] {
        if (!isDiscarded() && navigator()) {
            navigator()->resetTo(Route::Login);
        }
    });

    render();
    m_state->start();
}

QWidget *ReportsScreen::buildTitleBar()
{
    auto *bar = new QFrame;
    bar->setObjectName(QStringLiteral("reportsTitleBar"));
    bar->setStyleSheet(QStringLiteral("QFrame#reportsTitleBar { background: %1;"
                                      " border-bottom: 1px solid %2; }")
                           .arg(Theme::cardBackground.name(), Theme::divider.name()));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(8);

    // The back button in the accent colour, followed by the title label, which takes all remaining
    // width.
    QToolButton *back = backButton(Theme::accent);
    row->addWidget(back);

    row->addWidget(
        textLabel(QStringLiteral("reportsTitle"), kTitle, 20, QFont::Bold, Theme::accent), 1);
    return bar;
}

// Called on every render that is not loading. Both columns have stretch 1, so they share the
// 900-pixel card equally after the 24-pixel margins and spacing.
QWidget *ReportsScreen::buildCard()
{
    auto *card = Widgets::card();
    card->setObjectName(QStringLiteral("reportsCard"));
    card->setFixedWidth(kCardWidth);
    auto *columns = new QHBoxLayout(card);
    columns->setContentsMargins(24, 24, 24, 24);
    columns->setSpacing(24);
    // The first column stands on the right in the right-to-left layout.
    columns->addWidget(buildSummaryColumn(), 1);
    columns->addWidget(buildInvoiceColumn(), 1);
    return card;
}

// Reads the state's count, totals and debtors once, at build time; later changes show only through
// a new card from render.
QWidget *ReportsScreen::buildSummaryColumn()
{
    auto *column = new QWidget;
    column->setObjectName(QStringLiteral("summaryColumn"));
    auto *layout = Widgets::column(column, 10);

    auto *summary = boxed(QStringLiteral("summaryBox"), Theme::accentSoft, Theme::accentLight);
    auto *summaryLayout = new QVBoxLayout(summary);
    summaryLayout->setContentsMargins(16, 14, 16, 14);
    summaryLayout->setSpacing(4);
    summaryLayout->addWidget(Widgets::label(kInvoiceCount, Theme::font(15), Theme::textGrey));
    summaryLayout->addWidget(textLabel(QStringLiteral("invoiceCount"),
                                       QString::number(m_state->invoiceCount()), 30, QFont::Bold,
                                       Theme::textDark));
    summaryLayout->addSpacing(8);
    summaryLayout->addWidget(Widgets::label(kTotalSales, Theme::font(15), Theme::textGrey));
    summaryLayout->addWidget(textLabel(QStringLiteral("totalSales"),
                                       amountText(m_state->totalSales()), 30, QFont::Bold,
                                       Theme::success));
    layout->addWidget(summary);
    layout->addSpacing(6);

    layout->addWidget(Widgets::label(kDebtsHeading, Theme::font(18, QFont::Bold), Theme::textDark));
    // The heading's prefix and the formatted total form one label; the value is whatever the last
    // successful fetch stored, 0 before any.
    layout->addWidget(textLabel(QStringLiteral("totalDebt"),
                                kTotalDebt + amountText(m_state->totalDebt()), 15, QFont::Bold,
                                Theme::errorText));

    QList<QWidget *> rows;
    for (const QJsonObject &customer : m_state->debtors()) {
        rows.append(debtorRow(customer));
    }
    layout->addWidget(listOrEmpty(QStringLiteral("debtorList"), rows, QStringLiteral("noDebtors"),
                                  kNoDebts, Theme::success),
                      1);

    // The click reaches the state's closeShift, which first awaits confirmClose through the
    // function set in the constructor. Only a yes leads to the export and the sign-out.
    auto *close = new QPushButton(kCloseButton);
    close->setObjectName(QStringLiteral("closeCashierButton"));
    close->setCursor(Qt::PointingHandCursor);
    close->setMinimumHeight(48);
    close->setFont(Theme::font(16, QFont::Bold));
    close->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: %2; border: none;"
                       " border-radius: 10px; padding: 12px; }"
                       "QPushButton:hover { background: %3; }")
            .arg(Theme::onFill.name(), Theme::danger.name(), Theme::danger.darker(110).name()));
    // m_state is the connection's context, so the connection ends when the state is destroyed.
    connect(close, &QPushButton::clicked, m_state, &ReportsScreenState::closeShift);
    layout->addWidget(close);
    return column;
}

QWidget *ReportsScreen::buildInvoiceColumn()
{
    auto *column = new QWidget;
    column->setObjectName(QStringLiteral("invoiceColumn"));
    auto *layout = Widgets::column(column, 10);
    layout->addWidget(
        Widgets::label(kInvoicesHeading, Theme::font(18, QFont::Bold), Theme::textDark));
    layout->addWidget(Widgets::rule(Theme::divider));

    QList<QWidget *> rows;
    const QList<QJsonObject> &invoices = m_state->invoices();
    // The server lists the oldest first; the newest comes first here.
    for (auto it = invoices.crbegin(); it != invoices.crend(); ++it) {
        // A copy per row, so the reprint lambda below holds its own order and not a reference into
        // the state's list.
        const QJsonObject order = *it;
        auto *row = boxed(QStringLiteral("invoiceRow"), Theme::cardBackground, Theme::border);
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(14, 10, 10, 10);
        auto *lines = new QVBoxLayout;
        lines->setSpacing(4);
        lines->addWidget(
            textLabel(QStringLiteral("invoiceMeta"),
                      QStringLiteral("الوقت: ") + ReportsScreenState::invoiceTime(order) +
                          QStringLiteral(" | الدفع: ") + ReportsScreenState::paymentLabel(order),
                      12, QFont::Normal, Theme::textGrey));
        // The amount is the order's `total` text as the server sent it plus the currency suffix,
        // not a value through amountText like the summary's.
        lines->addWidget(
            textLabel(QStringLiteral("invoiceAmount"),
                      textOrEmpty(order.value(QLatin1String("total"))) + kCurrencySuffix, 16,
                      QFont::Bold, Theme::accent));
        rowLayout->addLayout(lines, 1);

        auto *print = new QToolButton;
        print->setObjectName(QStringLiteral("reprintButton"));
        print->setCursor(Qt::PointingHandCursor);
        print->setAutoRaise(true);
        print->setToolTip(kReprint);
        print->setIcon(Icons::icon(QStringLiteral("print"), Theme::accent));
        print->setIconSize(QSize(24, 24));
        print->setFixedSize(40, 40);
        // The lambda captures the order by value and runs with m_state as context. A reprint
        // changes nothing on the screen, so the row stays as it is.
        connect(print, &QToolButton::clicked, m_state, [this, order] { m_state->reprint(order); });
        rowLayout->addWidget(print);
        rows.append(row);
    }
    layout->addWidget(listOrEmpty(QStringLiteral("invoiceList"), rows, QStringLiteral("noInvoices"),
                                  kNoInvoices, Theme::textGrey),
                      1);
    return column;
}

// While the state is loading (the first fetch, or a close in progress), only the page switches and
// any existing card stays in place for later.
void ReportsScreen::render()
{
    if (m_state->isLoading()) {
        m_body->setCurrentWidget(m_loadingPage);
        return;
    }
    // The old card is hidden at once so it never shows beside the new one. deleteLater defers its
    // destruction to the event loop, so a widget of the old card that is still inside a signal is
    // not destroyed under it.
    if (m_card) {
        m_card->hide();
        m_card->deleteLater();
    }
    m_card = buildCard();
    // Each new card is appended to the content layout. The old one leaves the layout when its
    // deferred deletion runs.
    m_contentPage->layout()->addWidget(m_card);
    m_contentPage->layout()->setAlignment(m_card, Qt::AlignHCenter);
    m_body->setCurrentWidget(m_contentPage);
}

// Builds a fixed-width panel with a title, wrapped text and two buttons, and shows it through
// OverlayDialog over this screen. The coroutine resumes with the dialog's answer.
QCoro::Task<bool> ReportsScreen::confirmClose()
{
    auto *panel = Widgets::card();
    panel->setObjectName(QStringLiteral("closeConfirmDialog"));
    panel->setFixedWidth(420);
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(24, 22, 24, 18);
    layout->setSpacing(12);
    layout->addWidget(
        textLabel(QStringLiteral("confirmTitle"), kConfirmTitle, 20, QFont::Bold, Theme::textDark));
    auto *text =
        textLabel(QStringLiteral("confirmText"), kConfirmText, 15, QFont::Normal, Theme::textDark);
    text->setWordWrap(true);
    layout->addWidget(text);
    layout->addSpacing(6);

    auto *actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addStretch();
    auto *no = new QPushButton(kConfirmNo);
    no->setObjectName(QStringLiteral("cancelCloseButton"));
    no->setCursor(Qt::PointingHandCursor);
    no->setFont(Theme::font(15, QFont::Bold));
    no->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent;"
                                     " border: none; padding: 10px 16px; }")
                          .arg(Theme::accent.name()));
    // Each button ends the dialog with its own value; the panel is the context, so the connections
    // die with it.
    connect(no, &QPushButton::clicked, panel, [panel] { OverlayDialog::finish(panel, false); });
    actions->addWidget(no);
    auto *yes = new QPushButton(kConfirmYes);
    yes->setObjectName(QStringLiteral("confirmCloseButton"));
    yes->setCursor(Qt::PointingHandCursor);
    yes->setFont(Theme::font(15, QFont::Bold));
    yes->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: %2; border: none;"
                       " border-radius: 8px; padding: 10px 18px; }"
                       "QPushButton:hover { background: %3; }")
            .arg(Theme::onFill.name(), Theme::danger.name(), Theme::danger.darker(110).name()));
    connect(yes, &QPushButton::clicked, panel, [panel] { OverlayDialog::finish(panel, true); });
    actions->addWidget(yes);
    layout->addLayout(actions);

    // The dialog can also be dismissed by a tap outside the panel. The task is stored, then moved
    // into the co_await.
    auto opening = OverlayDialog::open(this, panel, OverlayDialog::Dismiss::OnTapOutside);
    const QVariant answer = co_await std::move(opening);
    // Only a valid answer that converts to true is a yes. An invalid answer, or false, means no,
    // and closeCashier then returns without exporting.
    co_return answer.isValid() && answer.toBool();
}
