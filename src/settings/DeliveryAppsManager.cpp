/*
 * Settings panel for the delivery apps held in SettingsScreenState. An add box at the top feeds
 * the state's pending new app through its name field and picture box, and below it one row per
 * saved app offers buttons to change the app's picture or delete it. Every user action only calls
 * the state; the widgets change only in render(), which runs on each changed signal and once at
 * construction. The rows are rebuilt only when the apps list differs from the copy last shown,
 * while the add box's texts are refreshed on every render. m_state is a QPointer, so render() and
 * every handler do nothing once the state object is gone.
 */
#include "settings/DeliveryAppsManager.h"

#include "settings/SettingsScreenState.h"
#include "settings/SettingsWidgets.h"
#include "ui/ElidedLabel.h"
#include "ui/Icons.h"
#include "ui/Theme.h"
#include "ui/Widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
const QString kHeading = QStringLiteral("تطبيقات التوصيل (للطلبات الخارجية)");
const QString kAddTitle = QStringLiteral("إضافة تطبيق جديد:");
const QString kNameLabel = QStringLiteral("اسم التطبيق (مثال: بلي، توترز)");
const QString kPicturePrompt = QStringLiteral("صورة التطبيق (اختياري)");
const QString kAdd = QStringLiteral("إضافة");
const QString kCurrent = QStringLiteral("التطبيقات الحالية المسجلة:");
const QString kNoPicture = QStringLiteral("بدون صورة");
const QString kChangeTip = QStringLiteral("تغيير الصورة");
const QString kDeleteTip = QStringLiteral("حذف التطبيق");
constexpr int kThumbnailSize = 40;

// The new app's picture box: the whole box opens the file dialog.
class PictureBox : public QFrame
{
public:
    // Holds the callback to run on a tap; the height is a fixed 48 pixels and does not follow any
    // zoom.
    explicit PictureBox(std::function<void()> onTap) : m_onTap(std::move(onTap))
    {
        setObjectName(QStringLiteral("newAppPictureBox"));
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(48);
        setStyleSheet(QStringLiteral("#newAppPictureBox { background: %1;"
                                     " border: 1px solid %2; border-radius: 10px; }")
                          .arg(Theme::cardBackground.name(), Theme::border.name()));
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Only a left-button release inside the box counts, so pressing and then dragging out
        // cancels the tap as with a button.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
            m_onTap();
        }
    }

private:
    std::function<void()> m_onTap;
};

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
} // namespace

DeliveryAppsManager::DeliveryAppsManager(SettingsScreenState *state, QWidget *parent)
    : QFrame(parent), m_state(state)
{
    setObjectName(QStringLiteral("deliveryAppsManager"));
    auto *column = Widgets::column(this, 12);
    column->addWidget(SettingsWidgets::heading(kHeading, QStringLiteral("delivery_dining")));
    column->addWidget(buildAddBox());
    column->addWidget(Widgets::label(kCurrent, Theme::font(14, QFont::Bold), Theme::textGrey));

    // Every app at full length: the settings card scrolls, not this list.
    auto *rows = new QWidget;
    m_rows = Widgets::column(rows, 8);
    column->addWidget(rows);

    // Connected before the first render() so no change is missed from here on.
    connect(state, &SettingsScreenState::changed, this, &DeliveryAppsManager::render);
    render();
}

QWidget *DeliveryAppsManager::buildAddBox()
{
    auto *box = new QFrame;
    box->setObjectName(QStringLiteral("newAppBox"));
    box->setStyleSheet(QStringLiteral("#newAppBox { background: %1; border: 1px solid %2;"
                                      " border-radius: 12px; }")
                           .arg(Theme::insetBackground.name(), Theme::divider.name()));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(16, 14, 16, 16);
    column->setSpacing(10);
    column->addWidget(Widgets::label(kAddTitle, Theme::font(14, QFont::Bold), Theme::textDark));

    auto *row = new QHBoxLayout;
    row->setSpacing(10);

    m_nameField = new QLineEdit;
    m_nameField->setObjectName(QStringLiteral("newAppNameField"));
    m_nameField->setPlaceholderText(kNameLabel);
    m_nameField->setToolTip(kNameLabel);
    m_nameField->addAction(Icons::icon(QStringLiteral("apps"), Theme::textGrey),
                           QLineEdit::LeadingPosition);
    // Ignored width lets the stretch factors 3 and 4 share the row between field and picture box,
    // whatever the length of the text in them.
    m_nameField->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // The pending name goes to the state on every keystroke, so adding reads it from the state
    // rather than from this field.
    connect(m_nameField, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (m_state) {
            m_state->setNewAppName(text);
        }
    });
    // Enter and the add button make the same call with no arguments: the name and picture come
    // from what the state holds.
    connect(m_nameField, &QLineEdit::returnPressed, this, [this] {
        if (m_state) {
            m_state->addDeliveryApp();
        }
    });
    row->addWidget(m_nameField, 3);

    // The chosen picture is not read here; it comes back through newAppImage() when render() runs.
    auto *picture = new PictureBox([this] {
        if (m_state) {
            m_state->chooseNewAppImage();
        }
    });
    picture->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    auto *pictureRow = new QHBoxLayout(picture);
    pictureRow->setContentsMargins(12, 0, 12, 0);
    pictureRow->setSpacing(8);
    pictureRow->addWidget(Widgets::symbol(QStringLiteral("image"), Theme::textGrey, 20));
    m_pictureText = new ElidedLabel;
    m_pictureText->setObjectName(QStringLiteral("newAppPictureText"));
    m_pictureText->setMaximumLines(1);
    m_pictureText->setFont(Theme::font(14));
    m_pictureText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Transparent to the mouse so a tap on the text reaches PictureBox's mouseReleaseEvent.
    m_pictureText->setAttribute(Qt::WA_TransparentForMouseEvents);
    pictureRow->addWidget(m_pictureText, 1);
    pictureRow->addWidget(Widgets::symbol(QStringLiteral("folder"), Theme::accent, 20));
    row->addWidget(picture, 4);

    auto *add = Widgets::primaryButton(kAdd);
    add->setObjectName(QStringLiteral("addAppButton"));
    add->setStyleSheet(QStringLiteral("padding: 8px 18px;"));
    connect(add, &QPushButton::clicked, this, [this] {
        if (m_state) {
            m_state->addDeliveryApp();
        }
    });
    row->addWidget(add);
    column->addLayout(row);
    return box;
}

void DeliveryAppsManager::render()
{
    if (!m_state) {
        return;
    }
    // Written only on a difference so the caret is not reset while the user types.
    if (m_nameField->text() != m_state->newAppName()) {
        m_nameField->setText(m_state->newAppName());
    }
    const QString picture = m_state->newAppImage();
    // With no picture chosen the prompt shows in grey; a chosen path shows in dark text.
    m_pictureText->setText(picture.isEmpty() ? kPicturePrompt : picture);
    m_pictureText->setColor(picture.isEmpty() ? Theme::textGrey : Theme::textDark);
    // A path is laid out left to right so its separators and order read as written; the prompt
    // stays right to left. AlignLeading then follows whichever direction was set.
    m_pictureText->setLayoutDirection(picture.isEmpty() ? Qt::RightToLeft : Qt::LeftToRight);
    m_pictureText->setAlignment(Qt::AlignVCenter | Qt::AlignLeading);

    const QList<QJsonObject> &apps = m_state->values().deliveryApps;
    // The whole list is compared, so a change in any app's name or picture rebuilds every row; the
    // first render builds even an empty list because m_rowsBuilt is still false.
    if (m_rowsBuilt && apps == m_shownApps) {
        return;
    }
    // takeAt(0) returns null once the layout is empty, which ends the loop.
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        // Later: the click that changed the list may come from a button in the old row.
        if (QWidget *old = item->widget()) {
            old->hide();
            // Hidden and unparented now so the old row leaves the screen and the layout at once,
            // while its memory waits for deleteLater.
            old->setParent(nullptr);
            old->deleteLater();
        }
        // Frees only the layout item; the widget it held is freed by deleteLater.
        delete item;
    }
    for (int i = 0; i < apps.size(); ++i) {
        QWidget *row = buildRow(i, apps.at(i));
        m_rows->addWidget(row);
        // At once, not when the layout gets round to it: the list on screen is the list now.
        row->show();
    }
    // The copy kept for the next comparison.
    m_shownApps = apps;
    m_rowsBuilt = true;
}

QWidget *DeliveryAppsManager::buildRow(int index, const QJsonObject &app)
{
    // A missing key gives an empty string, so a nameless app shows an empty label and an app with
    // no picture gets the no-picture text.
    const QString name = app.value(QLatin1String("name")).toString();
    const QString image = app.value(QLatin1String("image")).toString();

    auto *row = new QFrame;
    row->setObjectName(QStringLiteral("appRow"));
    row->setStyleSheet(QStringLiteral("#appRow { background: %1; border: 1px solid %2;"
                                      " border-radius: 10px; }")
                           .arg(Theme::cardBackground.name(), Theme::divider.name()));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setSpacing(12);

    // A picture only from a file that is there; a web address or a lost file shows the symbol.
    layout->addWidget(SettingsWidgets::thumbnail(
        SettingsWidgets::fileExists(image) ? image : QString(), kThumbnailSize,
        QStringLiteral("delivery_dining"), Theme::accent, Theme::accentLight));

    auto *nameLabel = Widgets::label(name, Theme::font(15, QFont::Bold), Theme::textDark);
    nameLabel->setObjectName(QStringLiteral("appName"));
    // Ignored width lets the stretch factors 2 and 3 split the room between name and path however
    // long they are.
    nameLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(nameLabel, 2);

    auto *path = new ElidedLabel;
    path->setObjectName(QStringLiteral("appImagePath"));
    path->setMaximumLines(1);
    path->setFont(Theme::font(12));
    path->setColor(Theme::textGrey);
    // The stored path shows even when its file is missing; only the thumbnail falls back to the
    // symbol.
    path->setText(image.isEmpty() ? kNoPicture : image);
    path->setLayoutDirection(image.isEmpty() ? Qt::RightToLeft : Qt::LeftToRight);
    path->setAlignment(Qt::AlignVCenter | Qt::AlignLeading);
    path->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(path, 3);

    auto *change = iconButton(QStringLiteral("folder_open"), Theme::accent, kChangeTip);
    change->setObjectName(QStringLiteral("changeAppImageButton"));
    // The index is captured by value; the rows are rebuilt whenever the list changes, which keeps
    // it matched to the app's place in the list last shown.
    connect(change, &QToolButton::clicked, this, [this, index] {
        if (m_state) {
            m_state->changeAppImage(index);
        }
    });
    layout->addWidget(change);

    auto *remove = iconButton(QStringLiteral("delete"), Theme::danger, kDeleteTip);
    remove->setObjectName(QStringLiteral("deleteAppButton"));
    connect(remove, &QToolButton::clicked, this, [this, index] {
        if (m_state) {
            m_state->deleteApp(index);
        }
    });
    layout->addWidget(remove);
    return row;
}
