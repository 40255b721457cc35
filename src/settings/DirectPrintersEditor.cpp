/*
 * Settings panel for the receipt printers driven directly, kept in the state's
 * values().directPrinters. One form serves both adding and editing: m_editing is -1 for a new
 * printer or the index of the printer being changed, and submit() passes it with the form's values
 * to saveDirectPrinter(). A returned problem text is shown under the form; no problem resets the
 * form. Below the form render() lists one row per printer with test, edit and delete buttons and
 * the latest test-page outcome, rebuilding the rows only when the printers or those outcome texts
 * differ from what is shown.
 */
#include "settings/DirectPrintersEditor.h"

#include "settings/SettingsScreenState.h"
#include "settings/SettingsWidgets.h"
#include "ui/Icons.h"
#include "ui/Theme.h"
#include "ui/Widgets.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
const QString kHeading = QStringLiteral("طابعات الفواتير المباشرة (ESC/POS)");
const QString kExplanation = QStringLiteral(
    "طابعة حرارية على الشبكة أو موصولة بـ USB تطبع الفاتورة بلا تعريف: اكتب عنوانها IP:المنفذ "
    "(المنفذ 9100 إن تُرك) أو مسار جهازها، ثم حددها في القائمة أعلاه كطابعة افتراضية.");
const QString kNameLabel = QStringLiteral("اسم الطابعة");
const QString kAddressLabel = QStringLiteral("العنوان (192.168.1.50:9100) أو مسار الجهاز");
const QString kPaperLabel = QStringLiteral("عرض الورق");
const QString kWide = QStringLiteral("80 ملم (576 نقطة)");
const QString kNarrow = QStringLiteral("58 ملم (384 نقطة)");
const QString kCut = QStringLiteral("قص الورق بعد الفاتورة");
const QString kDrawer = QStringLiteral("فتح درج النقود عند الدفع نقداً");
const QString kAdd = QStringLiteral("إضافة الطابعة");
const QString kUpdate = QStringLiteral("حفظ التعديل");
const QString kCancel = QStringLiteral("إلغاء");
const QString kNone = QStringLiteral("لا توجد طابعات فواتير مباشرة");
const QString kTestTip = QStringLiteral("طباعة صفحة اختبار");
const QString kEditTip = QStringLiteral("تعديل الطابعة");
const QString kDeleteTip = QStringLiteral("حذف الطابعة");
const QString kTesting = QStringLiteral("جاري طباعة صفحة الاختبار...");
const QString kTestDone = QStringLiteral("تمت طباعة صفحة الاختبار");
const QString kTestFailed = QStringLiteral("تعذرت طباعة صفحة الاختبار: ");

// A flat icon-only button: autoRaise draws no frame until the pointer is over it.
QToolButton *iconButton(const QString &icon, const QColor &color, const QString &tip)
{
    auto *button = new QToolButton;
    button->setIcon(Icons::icon(icon, color));
    button->setIconSize(QSize(22, 22));
    button->setToolTip(tip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// The row's summary line: the paper width first, then cut and drawer only when set. Any width
// other than kNarrowDots shows as the wide label, so a narrow printer that cuts but opens no
// drawer gives two parts joined by the separator.
QString detailsOf(const DirectPrinter &printer)
{
    QStringList parts{printer.paperDots == DirectPrinter::kNarrowDots ? QStringLiteral("58 ملم")
                                                                      : QStringLiteral("80 ملم")};
    if (printer.cut) {
        parts << QStringLiteral("قص الورق");
    }
    if (printer.openDrawer) {
        parts << QStringLiteral("درج النقود");
    }
    return parts.join(QStringLiteral("، "));
}

// No result gives an empty text, which buildRow() takes as no outcome line; a running test gives
// the in-progress text; a finished one gives success, or failure with the state's detail appended.
QString resultText(const std::optional<TestPageResult> &result)
{
    if (!result) {
        return {};
    }
    if (result->running) {
        return kTesting;
    }
    return result->printed ? kTestDone : kTestFailed + result->detail;
}
} // namespace

DirectPrintersEditor::DirectPrintersEditor(SettingsScreenState *state, QWidget *parent)
    : QFrame(parent), m_state(state)
{
    setObjectName(QStringLiteral("directPrintersEditor"));
    auto *column = Widgets::column(this, 10);
    column->addWidget(SettingsWidgets::heading(kHeading, QStringLiteral("receipt_long")));
    auto *explanation = Widgets::label(kExplanation, Theme::font(13), Theme::textGrey);
    explanation->setWordWrap(true);
    column->addWidget(explanation);
    column->addWidget(buildForm());

    auto *rows = new QWidget;
    m_rows = Widgets::column(rows, 8);
    column->addWidget(rows);

    // Connected before the first render() so no change is missed from here on.
    connect(state, &SettingsScreenState::changed, this, &DirectPrintersEditor::render);
    render();
}

QWidget *DirectPrintersEditor::buildForm()
{
    auto *box = new QFrame;
    box->setObjectName(QStringLiteral("directPrinterForm"));
    box->setStyleSheet(QStringLiteral("#directPrinterForm { background: %1; border: 1px solid"
                                      " %2; border-radius: 12px; }")
                           .arg(Theme::insetBackground.name(), Theme::divider.name()));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(16, 14, 16, 16);
    column->setSpacing(10);

    auto *fields = new QHBoxLayout;
    fields->setSpacing(10);
    m_nameField = new QLineEdit;
    m_nameField->setObjectName(QStringLiteral("directPrinterName"));
    fields->addWidget(
        SettingsWidgets::labelledField(kNameLabel, m_nameField, QStringLiteral("print")), 2);
    m_addressField = new QLineEdit;
    m_addressField->setObjectName(QStringLiteral("directPrinterAddress"));
    // The sample address shows only while the field is empty.
    m_addressField->setPlaceholderText(QStringLiteral("192.168.1.50:9100"));
    fields->addWidget(
        SettingsWidgets::labelledField(kAddressLabel, m_addressField, QStringLiteral("dns"), true),
        3);
    column->addLayout(fields);

    auto *paperRow = new QHBoxLayout;
    paperRow->setSpacing(10);
    paperRow->addWidget(Widgets::label(kPaperLabel, Theme::font(14), Theme::textDark));
    m_paper = new QComboBox;
    m_paper->setObjectName(QStringLiteral("directPrinterPaper"));
    // Each item carries its dot width as data: submit() reads it back and startEditing() finds the
    // item by it, not by position.
    m_paper->addItem(kWide, DirectPrinter::kWideDots);
    m_paper->addItem(kNarrow, DirectPrinter::kNarrowDots);
    paperRow->addWidget(m_paper);
    paperRow->addStretch();
    column->addLayout(paperRow);

    m_cut = new SwitchTile(kCut);
    m_cut->setObjectName(QStringLiteral("directPrinterCut"));
    // Cut starts on and the drawer off, the same defaults clearForm() restores.
    m_cut->setChecked(true);
    column->addWidget(m_cut);
    m_drawer = new SwitchTile(kDrawer);
    m_drawer->setObjectName(QStringLiteral("directPrinterDrawer"));
    column->addWidget(m_drawer);

    m_problem = Widgets::label(QString(), Theme::font(13), Theme::errorText);
    m_problem->setObjectName(QStringLiteral("directPrinterProblem"));
    m_problem->setWordWrap(true);
    // Hidden until saveDirectPrinter() reports a problem.
    m_problem->hide();
    column->addWidget(m_problem);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    m_submit = Widgets::primaryButton(kAdd);
    m_submit->setObjectName(QStringLiteral("directPrinterSubmit"));
    connect(m_submit, &QPushButton::clicked, this, &DirectPrintersEditor::submit);
    buttons->addWidget(m_submit);
    m_cancel = new QPushButton(kCancel);
    m_cancel->setObjectName(QStringLiteral("directPrinterCancel"));
    m_cancel->setCursor(Qt::PointingHandCursor);
    // Shown only while an existing printer is being edited.
    m_cancel->hide();
    connect(m_cancel, &QPushButton::clicked, this, &DirectPrintersEditor::clearForm);
    buttons->addWidget(m_cancel);
    buttons->addStretch();
    column->addLayout(buttons);
    // Enter in either text field submits the same way as the button.
    connect(m_nameField, &QLineEdit::returnPressed, this, &DirectPrintersEditor::submit);
    connect(m_addressField, &QLineEdit::returnPressed, this, &DirectPrintersEditor::submit);
    return box;
}

void DirectPrintersEditor::submit()
{
    if (!m_state) {
        return;
    }
    const DirectPrinter printer{
        .name = m_nameField->text(),
        .address = m_addressField->text(),
        .paperDots = m_paper->currentData().toInt(),
        .cut = m_cut->isChecked(),
        .openDrawer = m_drawer->isChecked(),
    };
    // No value means saved; m_editing of -1 asks for a new printer, any other value names the one
    // to replace.
    const std::optional<QString> problem = m_state->saveDirectPrinter(m_editing, printer);
    if (problem) {
        m_problem->setText(*problem);
        m_problem->show();
        // On a problem the form keeps its values and its editing index so the user can correct
        // them and submit again.
        return;
    }
    clearForm();
}

void DirectPrintersEditor::startEditing(int index)
{
    // An index outside the current list is ignored and leaves the form as it was.
    if (!m_state || index < 0 || index >= m_state->values().directPrinters.size()) {
        return;
    }
    const DirectPrinter &printer = m_state->values().directPrinters.at(index);
    m_editing = index;
    m_nameField->setText(printer.name);
    m_addressField->setText(printer.address);
    // The paper item is looked up by its dot width.
    m_paper->setCurrentIndex(m_paper->findData(printer.paperDots));
    m_cut->setChecked(printer.cut);
    m_drawer->setChecked(printer.openDrawer);
    m_problem->hide();
    m_submit->setText(kUpdate);
    m_cancel->show();
    // The button text, cancel button and focus mark the form as editing until submit or cancel
    // resets it.
    m_nameField->setFocus();
}

void DirectPrintersEditor::clearForm()
{
    // Back to adding a new printer, with the defaults buildForm() set: wide paper, cut on, drawer
    // off.
    m_editing = -1;
    m_nameField->clear();
    m_addressField->clear();
    m_paper->setCurrentIndex(0);
    m_cut->setChecked(true);
    m_drawer->setChecked(false);
    m_problem->hide();
    m_submit->setText(kAdd);
    m_cancel->hide();
}

void DirectPrintersEditor::render()
{
    if (!m_state) {
        return;
    }
    const QList<DirectPrinter> &printers = m_state->values().directPrinters;
    QStringList results;
    for (const DirectPrinter &printer : printers) {
        // The outcome texts are worked out on every render, looked up by printer name, so a test
        // that starts or finishes rebuilds the rows even when the printers themselves are
        // unchanged.
        results.append(resultText(m_state->testPageResult(printer.name)));
    }
    // Nothing differs from what is on screen, so the rows, and the row the user may be about to
    // tap, stay as they are.
    if (m_rowsBuilt && printers == m_shownPrinters && results == m_shownResults) {
        return;
    }
    // A printer being changed that is gone meanwhile leaves the form to add a new one.
    if (m_editing >= printers.size()) {
        clearForm();
    }
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        // Later: the click that changed the list may come from a button in the old row.
        if (QWidget *old = item->widget()) {
            old->hide();
            old->setParent(nullptr);
            old->deleteLater();
        }
        delete item;
    }
    // An empty list shows a single notice in place of rows; it is removed with the rows on the
    // next rebuild.
    if (printers.isEmpty()) {
        auto *none = Widgets::label(kNone, Theme::font(13), Theme::textGrey);
        none->setObjectName(QStringLiteral("noDirectPrinters"));
        m_rows->addWidget(none);
        // Shown at once so the list on screen is the list now.
        none->show();
    }
    for (int i = 0; i < printers.size(); ++i) {
        QWidget *row = buildRow(i, printers.at(i));
        m_rows->addWidget(row);
        row->show();
    }
    m_shownPrinters = printers;
    m_shownResults = results;
    m_rowsBuilt = true;
}

QWidget *DirectPrintersEditor::buildRow(int index, const DirectPrinter &printer)
{
    auto *row = new QFrame;
    row->setObjectName(QStringLiteral("directPrinterRow"));
    row->setStyleSheet(QStringLiteral("#directPrinterRow { background: %1; border: 1px solid"
                                      " %2; border-radius: 10px; }")
                           .arg(Theme::cardBackground.name(), Theme::divider.name()));
    auto *column = new QVBoxLayout(row);
    column->setContentsMargins(12, 8, 12, 8);
    column->setSpacing(4);
    auto *line = new QHBoxLayout;
    line->setSpacing(12);
    line->addWidget(Widgets::symbol(QStringLiteral("print"), Theme::accent, 24));

    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto *name = Widgets::label(printer.name, Theme::font(15, QFont::Bold), Theme::textDark);
    name->setObjectName(QStringLiteral("directPrinterRowName"));
    texts->addWidget(name);
    auto *address = Widgets::label(printer.address, Theme::font(12), Theme::textGrey);
    address->setObjectName(QStringLiteral("directPrinterRowAddress"));
    // The address keeps left-to-right character order; AlignAbsolute makes AlignRight mean the
    // right edge even right to left, where it lines up with the name above it.
    address->setLayoutDirection(Qt::LeftToRight);
    address->setAlignment(Qt::AlignVCenter | Qt::AlignRight | Qt::AlignAbsolute);
    texts->addWidget(address);
    texts->addWidget(Widgets::label(detailsOf(printer), Theme::font(12), Theme::textGrey));
    line->addLayout(texts, 1);

    // The same lookup by name that render() compared, so the button state and outcome line match
    // what was checked.
    const std::optional<TestPageResult> result = m_state->testPageResult(printer.name);
    auto *test = iconButton(QStringLiteral("print"), Theme::accent, kTestTip);
    test->setObjectName(QStringLiteral("directPrinterTest"));
    // Disabled while this printer's test is running, so the row cannot start a second one; no
    // result or a finished one leaves it enabled.
    test->setEnabled(!result || !result->running);
    // The index is captured by value; the rows are rebuilt whenever the list changes, which keeps
    // it matched to the printer's place in the list last shown.
    connect(test, &QToolButton::clicked, this, [this, index] {
        if (m_state) {
            m_state->printTestPage(index);
        }
    });
    line->addWidget(test);
    auto *edit = iconButton(QStringLiteral("edit"), Theme::accent, kEditTip);
    edit->setObjectName(QStringLiteral("directPrinterEdit"));
    // Editing only fills the form; nothing reaches the state until submit().
    connect(edit, &QToolButton::clicked, this, [this, index] { startEditing(index); });
    line->addWidget(edit);
    auto *remove = iconButton(QStringLiteral("delete"), Theme::danger, kDeleteTip);
    remove->setObjectName(QStringLiteral("directPrinterDelete"));
    connect(remove, &QToolButton::clicked, this, [this, index] {
        if (m_state) {
            m_state->removeDirectPrinter(index);
        }
    });
    line->addWidget(remove);
    column->addLayout(line);

    const QString outcome = resultText(result);
    if (!outcome.isEmpty()) {
        // result is set here, since only a present result gives a non-empty outcome: grey while
        // running, the success colour when printed, the error colour otherwise.
        const QColor color = result->running   ? Theme::textGrey
                             : result->printed ? Theme::success
                                               : Theme::errorText;
        auto *label = Widgets::label(outcome, Theme::font(13, QFont::Medium), color);
        label->setObjectName(QStringLiteral("directPrinterTestResult"));
        label->setWordWrap(true);
        column->addWidget(label);
    }
    return row;
}
