/*
 * Builds the settings screen lazily: a spinner page stays current until the state finishes
 * loading, then the first render after loading builds the scrolling content card once and switches
 * the stacked layout to it. Widgets send each edit to the SettingsScreenState, and render() runs
 * on each changed signal to push values back, setting texts only when they differ and blocking
 * signals where a programmatic change would echo back. The store, delivery-app and printer
 * sections exist only if the state reports an administrator when the content is built; otherwise
 * m_adminSections stays null and render skips them. The printer rows are rebuilt only when printer
 * names or addresses change, while their ticks are refreshed on every render.
 */
#include "settings/SettingsScreen.h"

#include "settings/DeliveryAppsManager.h"
#include "settings/DirectPrintersEditor.h"
#include "settings/LogoPicker.h"
#include "settings/SettingsScreenState.h"
#include "settings/SettingsWidgets.h"
#include "ui/Icons.h"
#include "ui/Navigator.h"
#include "ui/Spinner.h"
#include "ui/Theme.h"
#include "ui/Widgets.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
const QString kTitle = QStringLiteral("إعدادات النظام");
const QString kStoreHeading = QStringLiteral("إعدادات المتجر والسيرفر");
const QString kServerLabel = QStringLiteral("رابط السيرفر الأساسي (API URL)");
const QString kNameLabel = QStringLiteral("اسم الشركة أو المتجر");
const QString kPhoneLabel = QStringLiteral("رقم الهاتف");
const QString kShowLogo = QStringLiteral("إظهار الشعار في الفاتورة");
const QString kShowQr = QStringLiteral("إظهار QR Code في الفاتورة");
const QString kPrintersHeading = QStringLiteral("إعدادات الطابعات");
const QString kPrintersText = QStringLiteral(
    "حدد الطابعة الافتراضية للطباعة المباشرة للفواتير تلقائياً دون إظهار نافذة الاختيار:");
const QString kNoPrinters = QStringLiteral("لا توجد طابعات متصلة بالنظام حالياً");
const QString kDirectTag = QStringLiteral("طابعة فواتير مباشرة · ");
const QString kInterfaceHeading = QStringLiteral("إعدادات واجهة المستخدم");
const QString kZoomText = QStringLiteral("حجم الشاشة (تكبير/تصغير): ");
const QString kMinimise = QStringLiteral("تصغير");
const QString kSave = QStringLiteral("حفظ والعودة للكاشير");

// The card keeps this width whatever the window size and is centred between two stretches in
// buildContent.
constexpr int kCardWidth = 650;
// The system printer box has a fixed height; longer lists scroll inside it.
constexpr int kPrinterBoxHeight = 160;

// The number SettingsScreenState::zoomPercent gives for the zoom factor, followed by a percent
// sign, as shown next to the slider.
QString percentText(double zoom)
{
    return QString::number(SettingsScreenState::zoomPercent(zoom)) + QStringLiteral("%");
}
} // namespace

// The stacked layout is installed on this screen; the loading page added below is its first page.
SettingsScreen::SettingsScreen(QWidget *parent)
    : Screen(parent), m_state(new SettingsScreenState(this)), m_pages(new QStackedLayout(this))
{
    setObjectName(QStringLiteral("settingsScreen"));
    watchState(m_state);

    // While loading: only the progress indicator, without a title bar.
    auto *loading = new QWidget;
    auto *loadingLayout = new QVBoxLayout(loading);
    auto *spinner = new Spinner(48, Theme::accent);
    spinner->setObjectName(QStringLiteral("loadingSpinner"));
    loadingLayout->addWidget(spinner, 0, Qt::AlignCenter);
    m_pages->addWidget(loading);

    connect(m_state, &ScreenState::changed, this, &SettingsScreen::render);
    // The answer carried by closeRequested is handed to the navigator's pop; without a navigator
    // nothing happens.
    connect(m_state, &SettingsScreenState::closeRequested, this, [this](const QVariant &answer) {
        if (Navigator *nav = navigator()) {
            nav->pop(answer);
        }
    });
    // Called after the connections, so the changed signals sent while loading reach render.
    m_state->initState();
}

void SettingsScreen::render()
{
    // Nothing is built while loading, so the spinner page stays current.
    if (m_state->isLoading()) {
        return;
    }
    // buildContent runs once, on the first render after loading; isAdministrator is read only
    // there, so a later change to it neither adds nor removes the administrator sections.
    if (!m_content) {
        buildContent();
    }
    const SettingsValues &values = m_state->values();
    // Null when the user was not an administrator at build time, so the store and printer widgets
    // were never made.
    if (m_adminSections) {
        // setText only when it differs: a field being typed in keeps its cursor.
        for (auto [field, text] :
             {std::pair{m_serverField, values.serverAddress},
              std::pair{m_nameField, values.storeName}, std::pair{m_phoneField, values.phone}}) {
            if (field->text() != text) {
                field->setText(text);
            }
        }
        m_showLogo->setChecked(values.showLogo);
        m_showQr->setChecked(values.showQr);
        renderPrinters();
    }
    m_zoomText->setText(kZoomText + percentText(values.zoom));
    // While the handle is held the slider is left alone, so it is not pulled from under the user;
    // the percentage text above still follows the value.
    if (!m_slider->isSliderDown()) {
        // Without the blocker, setting the position would emit valueChanged, which calls setZoom
        // and commitZoom again.
        const QSignalBlocker quiet(m_slider);
        m_slider->setValue(ZoomSlider::positionFor(values.zoom));
    }
}

// Layout: the title bar on top, then a scroll area taking the rest of the height, whose page holds
// the fixed-width card between two stretches, aligned to the top.
void SettingsScreen::buildContent()
{
    m_content = new QWidget;
    auto *column = Widgets::column(m_content, 0);
    column->addWidget(buildTitleBar());

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("settingsScroll"));
    scroll->setWidgetResizable(true);
    // The card has a fixed width, so the page only scrolls vertically.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("settingsPage"));
    page->setStyleSheet(
        QStringLiteral("#settingsPage { background: %1; }").arg(Theme::screenBackground.name()));
    auto *pageRow = new QHBoxLayout(page);
    pageRow->setContentsMargins(16, 24, 16, 24);

    auto *card = Widgets::card();
    card->setObjectName(QStringLiteral("settingsCard"));
    card->setFixedWidth(kCardWidth);
    auto *cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(28, 28, 28, 28);
    cardColumn->setSpacing(16);
    if (m_state->isAdministrator()) {
        m_adminSections = new QWidget;
        m_adminSections->setObjectName(QStringLiteral("administratorSections"));
        auto *admin = Widgets::column(m_adminSections, 16);
        admin->addWidget(buildStoreSection());
        admin->addWidget(Widgets::rule(Theme::divider));
        admin->addWidget(new DeliveryAppsManager(m_state));
        admin->addWidget(Widgets::rule(Theme::divider));
        admin->addWidget(buildPrinterSection());
        admin->addWidget(Widgets::rule(Theme::divider));
        cardColumn->addWidget(m_adminSections);
    }
    cardColumn->addWidget(buildInterfaceSection());

    pageRow->addStretch();
    pageRow->addWidget(card, 0, Qt::AlignTop);
    pageRow->addStretch();
    scroll->setWidget(page);
    column->addWidget(scroll, 1);

    // Added as the second page and made current; the loading page stays in the stack behind it.
    m_pages->addWidget(m_content);
    m_pages->setCurrentWidget(m_content);
}

QWidget *SettingsScreen::buildTitleBar()
{
    auto *bar = new QFrame;
    bar->setObjectName(QStringLiteral("titleBar"));
    bar->setFixedHeight(60);
    bar->setStyleSheet(QStringLiteral("#titleBar { background: %1; }").arg(Theme::accent.name()));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 0, 16, 0);
    row->setSpacing(8);

    // Every change is already stored; the screen below keeps its data.
    QToolButton *back = backButton(Theme::onFill);
    row->addWidget(back);

    auto *title = Widgets::label(kTitle, Theme::font(20, QFont::Bold), Theme::onFill);
    title->setObjectName(QStringLiteral("titleText"));
    row->addWidget(title, 1);
    return bar;
}

QWidget *SettingsScreen::buildStoreSection()
{
    auto *section = new QWidget;
    auto *column = Widgets::column(section, 14);
    column->addWidget(SettingsWidgets::heading(kStoreHeading, QStringLiteral("storefront")));

    m_serverField = new QLineEdit;
    m_serverField->setObjectName(QStringLiteral("serverField"));
    m_serverField->setPlaceholderText(QStringLiteral("http://127.0.0.1:8080/api"));
    column->addWidget(
        SettingsWidgets::labelledField(kServerLabel, m_serverField, QStringLiteral("dns"), true));
    // textEdited, not textChanged, so the setText in render does not call setServerAddress back.
    connect(m_serverField, &QLineEdit::textEdited, m_state, &SettingsScreenState::setServerAddress);
    // Enter or leaving the field: only a finished address is stored.
    connect(m_serverField, &QLineEdit::editingFinished, m_state,
            &SettingsScreenState::commitServerAddress);

    m_nameField = new QLineEdit;
    m_nameField->setObjectName(QStringLiteral("storeNameField"));
    column->addWidget(
        SettingsWidgets::labelledField(kNameLabel, m_nameField, QStringLiteral("store")));
    // Unlike the server address, the name and phone have no separate commit connection; each
    // keystroke goes straight to the state.
    connect(m_nameField, &QLineEdit::textEdited, m_state, &SettingsScreenState::setStoreName);

    m_phoneField = new QLineEdit;
    m_phoneField->setObjectName(QStringLiteral("phoneField"));
    column->addWidget(
        SettingsWidgets::labelledField(kPhoneLabel, m_phoneField, QStringLiteral("phone")));
    connect(m_phoneField, &QLineEdit::textEdited, m_state, &SettingsScreenState::setPhone);

    column->addWidget(new LogoPicker(m_state));

    m_showLogo = new SwitchTile(kShowLogo);
    m_showLogo->setObjectName(QStringLiteral("showLogoSwitch"));
    connect(m_showLogo, &SwitchTile::clicked, m_state, &SettingsScreenState::setShowLogo);
    column->addWidget(m_showLogo);
    m_showQr = new SwitchTile(kShowQr);
    m_showQr->setObjectName(QStringLiteral("showQrSwitch"));
    connect(m_showQr, &SwitchTile::clicked, m_state, &SettingsScreenState::setShowQr);
    column->addWidget(m_showQr);
    return section;
}

QWidget *SettingsScreen::buildPrinterSection()
{
    auto *section = new QWidget;
    auto *column = Widgets::column(section, 10);
    column->addWidget(SettingsWidgets::heading(kPrintersHeading, QStringLiteral("print")));
    auto *explanation = Widgets::label(kPrintersText, Theme::font(14), Theme::textGrey);
    explanation->setWordWrap(true);
    column->addWidget(explanation);

    auto *box = new QFrame;
    box->setObjectName(QStringLiteral("printerBox"));
    box->setFixedHeight(kPrinterBoxHeight);
    box->setStyleSheet(QStringLiteral("#printerBox { border: 1px solid %1; border-radius: 10px; }")
                           .arg(Theme::border.name()));
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(1, 1, 1, 1);
    // Kept so buildPrinterRows can swap the box's contents; the 1-pixel margins leave the box's
    // border clear of its contents.
    m_printerBox = boxLayout;
    column->addWidget(box);
    column->addWidget(new DirectPrintersEditor(m_state));
    return section;
}

void SettingsScreen::renderPrinters()
{
    // The system's printers stay as they were; the direct ones change while the screen is shown.
    const QList<PrinterInfo> printers = m_state->allPrinters();
    // The names and addresses are flattened into one list: two printers give nameA, urlA, nameB,
    // urlB, so any change to a name, address, order or count makes the lists differ.
    QStringList shown;
    for (const PrinterInfo &printer : printers) {
        shown << printer.name << printer.url;
    }
    // The flag forces the first build even with no printers, where shown is empty and equal to the
    // still-empty stored list.
    if (!m_printerRowsBuilt || shown != m_shownPrinterState) {
        buildPrinterRows(printers);
        m_shownPrinterState = shown;
        m_printerRowsBuilt = true;
    }
    const QStringList &chosen = m_state->values().defaultPrinters;
    // The ticks are found by object name across the administrator sections; each carries its
    // printer's name in the property set by buildPrinterRows.
    for (QCheckBox *tick :
         m_adminSections->findChildren<QCheckBox *>(QStringLiteral("printerTick"))) {
        const QSignalBlocker quiet(tick);
        // A box is ticked exactly when its printer's name is in defaultPrinters; matching is by
        // name, so printers sharing a name tick together.
        tick->setChecked(chosen.contains(tick->property("printerName").toString()));
    }
}

void SettingsScreen::buildPrinterRows(const QList<PrinterInfo> &printers)
{
    // takeAt(0) returns null once the layout is empty, which ends the loop.
    while (QLayoutItem *item = m_printerBox->takeAt(0)) {
        // Later: the click that changed the list may come from inside the old rows.
        if (QWidget *old = item->widget()) {
            // Hiding and unparenting make the old rows vanish at once even though their deletion
            // waits.
            old->hide();
            old->setParent(nullptr);
            old->deleteLater();
        }
        // This deletes the layout item only; the widget is handled above.
        delete item;
    }
    // With no printers a centred message takes the box instead of a scroll list.
    if (printers.isEmpty()) {
        auto *none = Widgets::label(kNoPrinters, Theme::font(14), Theme::textGrey);
        none->setObjectName(QStringLiteral("noPrintersText"));
        none->setAlignment(Qt::AlignCenter);
        m_printerBox->addWidget(none);
        // At once, not when the layout gets round to it: the box on screen is the box now.
        none->show();
        return;
    }

    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    auto *list = new QWidget;
    list->setObjectName(QStringLiteral("printerList"));
    list->setStyleSheet(QStringLiteral("#printerList { background: transparent; }"));
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(8, 6, 8, 6);
    rows->setSpacing(4);
    // Latin names keep to the start of the row like Arabic ones.
    const Qt::Alignment start =
        (layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft) |
        Qt::AlignAbsolute | Qt::AlignVCenter;
    for (const PrinterInfo &printer : printers) {
        auto *row = new QHBoxLayout;
        row->setSpacing(10);
        auto *tick = new QCheckBox;
        tick->setObjectName(QStringLiteral("printerTick"));
        tick->setProperty("printerName", printer.name);
        // The lambda holds a copy of the name and the state pointer; with m_state as its context
        // the connection ends when the state is destroyed.
        const QString name = printer.name;
        connect(tick, &QCheckBox::clicked, m_state,
                [state = m_state, name](bool ticked) { state->setPrinterTicked(name, ticked); });
        row->addWidget(tick, 0, Qt::AlignVCenter);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto *title = Widgets::label(printer.name, Theme::font(15, QFont::Bold), Theme::textDark);
        title->setObjectName(QStringLiteral("printerName"));
        title->setAlignment(start);
        texts->addWidget(title);
        // Direct printers get the tag in front of their address; other printers show the address
        // alone.
        const QString address = printer.direct ? kDirectTag + printer.url : printer.url;
        auto *addressLabel = Widgets::label(address, Theme::font(12), Theme::textGrey);
        addressLabel->setObjectName(QStringLiteral("printerAddress"));
        addressLabel->setAlignment(start);
        texts->addWidget(addressLabel);
        row->addLayout(texts, 1);
        rows->addLayout(row);
    }
    // The stretch keeps a short list at the top of the box.
    rows->addStretch();
    scroll->setWidget(list);
    m_printerBox->addWidget(scroll);
    // Shown at once, like the empty message, so the new list appears in the box without waiting
    // for the layout.
    scroll->show();
}

QWidget *SettingsScreen::buildInterfaceSection()
{
    auto *section = new QWidget;
    section->setObjectName(QStringLiteral("interfaceSection"));
    auto *column = Widgets::column(section, 12);
    column->addWidget(SettingsWidgets::heading(kInterfaceHeading, QStringLiteral("zoom_in")));

    m_zoomText = Widgets::label(QString(), Theme::font(15, QFont::Medium), Theme::textDark);
    m_zoomText->setObjectName(QStringLiteral("zoomText"));
    column->addWidget(m_zoomText);

    m_slider = new ZoomSlider;
    m_slider->setObjectName(QStringLiteral("zoomSlider"));
    // The starting position is set before valueChanged is connected, so building the slider calls
    // neither setZoom nor commitZoom.
    m_slider->setValue(ZoomSlider::positionFor(m_state->values().zoom));
    // A drag only moves the percentages; its end saves. A change by keyboard, wheel or a click
    // on the groove is not a drag and saves at once.
    connect(m_slider, &QSlider::valueChanged, m_state, [this](int position) {
        m_state->setZoom(ZoomSlider::zoomAt(position));
        if (!m_slider->isSliderDown()) {
            m_state->commitZoom();
        }
    });
    // The release commits the value the drag ended on; during the drag valueChanged only calls
    // setZoom, because the slider is down.
    connect(m_slider, &QSlider::sliderReleased, m_state, &SettingsScreenState::commitZoom);
    column->addWidget(m_slider);
    column->addWidget(Widgets::rule(Theme::divider));

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    auto *minimise = new QPushButton(kMinimise);
    minimise->setObjectName(QStringLiteral("minimiseButton"));
    minimise->setIcon(Icons::icon(QStringLiteral("minimize"), Theme::onFill));
    minimise->setCursor(Qt::PointingHandCursor);
    minimise->setMinimumHeight(48);
    minimise->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2;"
                                           " border: none; border-radius: 10px; padding: 12px;"
                                           " font-size: 16px; font-weight: bold; }")
                                .arg(Theme::warning.name(), Theme::onFill.name()));
    connect(minimise, &QPushButton::clicked, m_state, &SettingsScreenState::minimise);
    // Stretch factors 1 and 2 give the save button twice the minimise button's share of the row's
    // spare width.
    buttons->addWidget(minimise, 1);

    auto *save = Widgets::primaryButton(kSave);
    save->setObjectName(QStringLiteral("saveButton"));
    save->setIcon(Icons::icon(QStringLiteral("save"), Theme::onFill));
    connect(save, &QPushButton::clicked, m_state, &SettingsScreenState::saveAndClose);
    buttons->addWidget(save, 2);
    column->addLayout(buttons);
    return section;
}
