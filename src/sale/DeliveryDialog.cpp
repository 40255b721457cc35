/*
 * Asks for a delivery's address, telephone and customer name in an overlay card and passes them to
 * PosScreenState. DeliveryDialog::show builds a DeliveryPanel whose fields start from the state's
 * current delivery values, opens it through PosWidgets::openDialog with Dismiss::Never, and awaits
 * its closing. Save, or Enter in any field, hands all three texts to saveDeliveryDetails. A true
 * result closes the dialog with the result true; a false one shows the error line and keeps the
 * dialog open. Cancel closes it without calling the state.
 */
#include "sale/DeliveryDialog.h"

#include "sale/PosScreenState.h"
#include "sale/PosWidgets.h"
#include "sale/Zoom.h"
#include "ui/Icons.h"
#include "ui/OverlayDialog.h"
#include "ui/Theme.h"
#include "ui/Widgets.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
const QString kTitle = QStringLiteral("معلومات التوصيل");
const QString kAddress = QStringLiteral("عنوان التوصيل (مطلوب)");
const QString kPhone = QStringLiteral("رقم الهاتف (مطلوب)");
const QString kName = QStringLiteral("اسم الزبون (اختياري)");
const QString kMissing = QStringLiteral("يرجى إدخال العنوان ورقم الهاتف");
const QString kCancel = QStringLiteral("إلغاء");
const QString kSave = QStringLiteral("حفظ");

// Fixed card width in pixels; it is not scaled by the zoom, while fonts and the title icon are.
constexpr int kWidth = 480;

class DeliveryPanel : public QFrame
{
public:
    DeliveryPanel(PosScreenState *state, const Zoom &z);

    QLineEdit *addressField() const { return m_address; }

private:
    QLineEdit *addField(QVBoxLayout *column, const QString &name, const QString &caption,
                        const QString &icon, const QString &text);
    void save();

    // A QPointer, so save() finds it null rather than dangling if the state object is destroyed
    // while the dialog is open.
    QPointer<PosScreenState> m_state;
    Zoom m_zoom;
    QLineEdit *m_address = nullptr;
    QLineEdit *m_phone = nullptr;
    QLineEdit *m_name = nullptr;
    QLabel *m_error = nullptr;
};

DeliveryPanel::DeliveryPanel(PosScreenState *state, const Zoom &z) : m_state(state), m_zoom(z)
{
    setObjectName(QStringLiteral("deliveryDialog"));
    setProperty("surface", QStringLiteral("card"));
    setFixedWidth(kWidth);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(0);

    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    titleRow->addWidget(Widgets::symbol(QStringLiteral("delivery_dining"), Theme::accent, z(28)));
    auto *title = Widgets::label(kTitle, z.font(18, QFont::Bold), Theme::textDark);
    titleRow->addWidget(title, 1);
    column->addLayout(titleRow);
    column->addSpacing(20);

    // Each field is pre-filled from the state, so reopening the dialog shows what was saved
    // before.
    m_address = addField(column, QStringLiteral("deliveryAddress"), kAddress,
                         QStringLiteral("location_on"), state->deliveryAddress());
    column->addSpacing(14);
    m_phone = addField(column, QStringLiteral("deliveryPhone"), kPhone, QStringLiteral("phone"),
                       state->deliveryPhone());
    // Hints a dial pad to virtual keyboards; it does not stop other characters from being typed.
    m_phone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    column->addSpacing(14);
    m_name = addField(column, QStringLiteral("deliveryName"), kName, QStringLiteral("person"),
                      state->deliveryName());

    // Created hidden and only shown by save() after a refused save; the layout keeps its spacing
    // either way.
    m_error = new QLabel;
    m_error->setObjectName(QStringLiteral("deliveryError"));
    m_error->setWordWrap(true);
    m_error->setFont(z.font(13, QFont::Bold));
    m_error->setStyleSheet(
        QStringLiteral("color: %1; padding-top: 12px;").arg(Theme::errorText.name()));
    m_error->hide();
    column->addWidget(m_error);
    column->addSpacing(20);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    auto *cancel = PosWidgets::filledButton(kCancel, Theme::neutralSoft, Theme::textDark, z);
    cancel->setObjectName(QStringLiteral("deliveryCancel"));
    // Finishing without a result value is the cancel path, which DeliveryDialog::show does not
    // inspect.
    connect(cancel, &QPushButton::clicked, this, [this] { OverlayDialog::finish(this); });
    buttons->addWidget(cancel, 1);

    auto *saveButton = PosWidgets::filledButton(kSave, Theme::accent, Theme::onFill, z);
    saveButton->setObjectName(QStringLiteral("deliverySave"));
    connect(saveButton, &QPushButton::clicked, this, [this] { save(); });
    buttons->addWidget(saveButton, 2);
    column->addLayout(buttons);
}

// Adds a caption label, then the edit under it, to `column`, and returns the edit so the caller
// keeps a pointer to it. The caption doubles as the placeholder.
QLineEdit *DeliveryPanel::addField(QVBoxLayout *column, const QString &name, const QString &caption,
                                   const QString &icon, const QString &text)
{
    auto *label = Widgets::label(caption, m_zoom.font(13, QFont::Bold), Theme::textGrey);
    column->addWidget(label);
    column->addSpacing(6);

    auto *field = new QLineEdit(text);
    field->setObjectName(name);
    field->setPlaceholderText(caption);
    PosWidgets::styleField(field, m_zoom);
    field->addAction(Icons::icon(icon, Theme::textGrey), QLineEdit::LeadingPosition);
    // Enter in any field saves, as the button does.
    connect(field, &QLineEdit::returnPressed, this, [this] { save(); });
    column->addWidget(field);
    return field;
}

void DeliveryPanel::save()
{
    // The state may have been destroyed while the dialog stayed open; saving then does nothing and
    // leaves the dialog as it is.
    if (!m_state) {
        return;
    }
    // All three texts go to the state unchanged, the optional name included; the state decides
    // whether they are enough.
    if (m_state->saveDeliveryDetails(m_address->text(), m_phone->text(), m_name->text())) {
        OverlayDialog::finish(this, true);
        return;
    }
    // Once shown, the error stays visible until the dialog closes, even if the next attempt is
    // also refused.
    m_error->setText(kMissing);
    m_error->show();
}
} // namespace

QCoro::Task<> DeliveryDialog::show(QWidget *anchor, PosScreenState *state)
{
    // With either pointer null, no dialog is opened and the task completes at once.
    if (!anchor || !state) {
        co_return;
    }
    auto *panel = new DeliveryPanel(state, Zoom{state->zoom()});
    auto opening = PosWidgets::openDialog(anchor, state, panel, OverlayDialog::Dismiss::Never, 0);
    // The address is what the cashier types first.
    panel->addressField()->setFocus();
    // The panel was built and focused before this await, so the address field already has focus
    // when the cashier first sees it.
    co_await std::move(opening);
}
