/*
 * Builds a two-mode picker for the receipt logo: two exclusive radio buttons choose between a
 * typed address and a local file, and a stacked layout shows the page for the chosen mode. User
 * actions in the constructor and the two build methods go to the shared settings state
 * (setLogoIsUrl, setLogo, browseLogo, clearLogo) rather than to other widgets. render() runs on
 * each changed signal and brings the widgets back in line with the state's values. In file mode it
 * rebuilds the thumbnail only when the trimmed path, or whether that file exists, differs from
 * what m_previewFor and m_previewFound record as shown.
 */
#include "settings/LogoPicker.h"

#include "settings/SettingsScreenState.h"
#include "settings/SettingsWidgets.h"
#include "ui/ElidedLabel.h"
#include "ui/Icons.h"
#include "ui/Theme.h"
#include "ui/Widgets.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
const QString kSourceTitle = QStringLiteral("مصدر الشعار:");
const QString kAddressOption = QStringLiteral("رابط (URL)");
const QString kFileOption = QStringLiteral("مسار من الكمبيوتر");
const QString kAddressLabel = QStringLiteral("رابط الشعار (URL)");
const QString kNoFile = QStringLiteral("لم يتم تحديد ملف بعد");
const QString kMissingFile = QStringLiteral("الملف غير موجود بالمسار المحدد");
const QString kBrowse = QStringLiteral("استعراض...");
const QString kDeleteTip = QStringLiteral("حذف المسار");
// Side in pixels of the square preview slot and of every thumbnail built for it, so a thumbnail
// always matches the fixed slot.
constexpr int kPreviewSize = 50;
} // namespace

LogoPicker::LogoPicker(SettingsScreenState *state, QWidget *parent)
    : QFrame(parent), m_state(state), m_addressOption(new QRadioButton(kAddressOption)),
      m_fileOption(new QRadioButton(kFileOption))
{
    setObjectName(QStringLiteral("logoPicker"));
    setStyleSheet(QStringLiteral("#logoPicker { background: %1; border: 1px solid %2;"
                                 " border-radius: 12px; }")
                      .arg(Theme::insetBackground.name(), Theme::divider.name()));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 16);
    column->setSpacing(10);

    column->addWidget(Widgets::label(kSourceTitle, Theme::font(15, QFont::Bold), Theme::textDark));

    m_addressOption->setObjectName(QStringLiteral("logoAddressOption"));
    m_fileOption->setObjectName(QStringLiteral("logoFileOption"));
    // The group makes the two options exclusive; parented to this frame, it lives as long as the
    // picker.
    auto *options = new QButtonGroup(this);
    options->addButton(m_addressOption);
    options->addButton(m_fileOption);
    auto *optionRow = new QHBoxLayout;
    optionRow->setSpacing(24);
    optionRow->addWidget(m_addressOption);
    optionRow->addWidget(m_fileOption);
    optionRow->addStretch();
    column->addLayout(optionRow);
    // The state is told only when the mode really changes, so a click on the option already chosen
    // sends no change and causes no redraw; the QPointer check skips the call once the state is
    // gone.
    connect(m_addressOption, &QRadioButton::clicked, this, [this] {
        if (m_state && !m_state->values().logoIsUrl) {
            m_state->setLogoIsUrl(true);
        }
    });
    connect(m_fileOption, &QRadioButton::clicked, this, [this] {
        if (m_state && m_state->values().logoIsUrl) {
            m_state->setLogoIsUrl(false);
        }
    });

    // Both pages sit in one stacked container, so only the page for the current mode is shown;
    // render chooses it.
    auto *modes = new QWidget;
    m_modes = new QStackedLayout(modes);
    m_addressPage = buildAddressMode();
    m_filePage = buildFileMode();
    m_modes->addWidget(m_addressPage);
    m_modes->addWidget(m_filePage);
    column->addWidget(modes);

    // The connection uses the raw state pointer; render is connected before its first call, which
    // fills every widget from the state's current values.
    connect(state, &SettingsScreenState::changed, this, &LogoPicker::render);
    render();
}

QWidget *LogoPicker::buildAddressMode()
{
    m_addressField = new QLineEdit;
    m_addressField->setObjectName(QStringLiteral("logoAddressField"));
    m_addressField->setPlaceholderText(QStringLiteral("https://example.com/images/logo.png"));
    // textEdited fires only for the user's typing, not for the setText in render, so the redraw
    // after setLogo does not call back into the state.
    connect(m_addressField, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (m_state) {
            m_state->setLogo(text);
        }
    });
    return SettingsWidgets::labelledField(kAddressLabel, m_addressField, QStringLiteral("link"),
                                          true);
}

QWidget *LogoPicker::buildFileMode()
{
    auto *box = new QFrame;
    box->setObjectName(QStringLiteral("logoFileBox"));
    box->setStyleSheet(QStringLiteral("#logoFileBox { background: %1; border: 1px solid %2;"
                                      " border-radius: 10px; }")
                           .arg(Theme::cardBackground.name(), Theme::accentLight.name()));
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(12);

    m_previewSlot = new QWidget;
    m_previewSlot->setFixedSize(kPreviewSize, kPreviewSize);
    // The preview is put in later through layout().
    Widgets::column(m_previewSlot);
    row->addWidget(m_previewSlot);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    m_pathText = new ElidedLabel;
    m_pathText->setObjectName(QStringLiteral("logoPathText"));
    m_pathText->setMaximumLines(1);
    m_pathText->setFont(Theme::font(14));
    // An ignored horizontal size policy lets a long path shrink the label instead of widening the
    // row; the ElidedLabel then shortens it to one line.
    m_pathText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(m_pathText);
    m_missingText = Widgets::label(kMissingFile, Theme::font(12), Theme::errorText);
    m_missingText->setObjectName(QStringLiteral("logoMissingText"));
    texts->addWidget(m_missingText);
    row->addLayout(texts, 1);

    m_browseButton = Widgets::primaryButton(kBrowse);
    m_browseButton->setObjectName(QStringLiteral("logoBrowseButton"));
    m_browseButton->setIcon(Icons::icon(QStringLiteral("folder_open"), Theme::onFill));
    m_browseButton->setMinimumHeight(40);
    m_browseButton->setStyleSheet(QStringLiteral("padding: 8px 14px; font-size: 14px;"));
    connect(m_browseButton, &QPushButton::clicked, this, [this] {
        if (m_state) {
            m_state->browseLogo();
        }
    });
    row->addWidget(m_browseButton);

    m_deleteButton = new QToolButton;
    m_deleteButton->setObjectName(QStringLiteral("logoDeleteButton"));
    m_deleteButton->setIcon(Icons::icon(QStringLiteral("delete"), Theme::danger));
    m_deleteButton->setIconSize(QSize(22, 22));
    m_deleteButton->setToolTip(kDeleteTip);
    m_deleteButton->setAutoRaise(true);
    m_deleteButton->setCursor(Qt::PointingHandCursor);
    connect(m_deleteButton, &QToolButton::clicked, this, [this] {
        if (m_state) {
            m_state->clearLogo();
        }
    });
    row->addWidget(m_deleteButton);
    return box;
}

void LogoPicker::render()
{
    if (!m_state) {
        return;
    }
    const SettingsValues &values = m_state->values();
    m_addressOption->setChecked(values.logoIsUrl);
    m_fileOption->setChecked(!values.logoIsUrl);
    m_modes->setCurrentWidget(values.logoIsUrl ? m_addressPage : m_filePage);

    // Text is replaced only when it differs, so the cursor of a field being typed in stays put;
    // the field is kept in step even in file mode, as both modes edit the same logo text.
    if (m_addressField->text() != values.logo) {
        m_addressField->setText(values.logo);
    }
    // In address mode the file page is hidden, so its widgets are left as last drawn.
    if (values.logoIsUrl) {
        return;
    }

    // The file is looked for at every redraw, so a file that appears or goes is noticed.
    const QString path = values.logo.trimmed();
    // An empty path counts as not found without asking the file system.
    const bool found = !path.isEmpty() && SettingsWidgets::fileExists(path);
    // Example: the path stays the same but the file is deleted between two redraws, so found turns
    // from true to false and the thumbnail is rebuilt as the symbol; an unchanged path and state
    // keep the existing thumbnail.
    if (!m_preview || path != m_previewFor || found != m_previewFound) {
        // Deleting the old label also takes it out of the slot's layout; on the first redraw
        // m_preview is null and the delete does nothing.
        delete m_preview;
        // When the file is not found an empty path is passed, and the object name
        // logoPreviewSymbol marks that case.
        m_preview = SettingsWidgets::thumbnail(found ? path : QString(), kPreviewSize,
                                               QStringLiteral("image"), Theme::textGrey,
                                               Theme::screenBackground);
        m_preview->setObjectName(found ? QStringLiteral("logoPreview")
                                       : QStringLiteral("logoPreviewSymbol"));
        m_previewSlot->layout()->addWidget(m_preview);
        m_previewFor = path;
        m_previewFound = found;
    }

    m_pathText->setText(path.isEmpty() ? kNoFile : path);
    m_pathText->setColor(path.isEmpty() ? Theme::textGrey : Theme::textDark);
    // The placeholder message is laid out right to left and a real path left to right;
    // AlignLeading then follows whichever direction is set.
    m_pathText->setLayoutDirection(path.isEmpty() ? Qt::RightToLeft : Qt::LeftToRight);
    m_pathText->setAlignment(Qt::AlignVCenter | Qt::AlignLeading);
    // The warning shows only for a path that is set but not found; the delete button shows for any
    // set path, even a missing one.
    m_missingText->setVisible(!path.isEmpty() && !found);
    m_deleteButton->setVisible(!path.isEmpty());
}
