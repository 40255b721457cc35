#pragma once

#include <QFrame>
#include <QPointer>

class ElidedLabel;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStackedLayout;
class QToolButton;
class SettingsScreenState;

// Where the receipt logo comes from: a web address typed in, or a picture file chosen through
// the system's open-file dialog. Both modes edit the same logo text.
class LogoPicker : public QFrame
{
    Q_OBJECT

public:
    explicit LogoPicker(SettingsScreenState *state, QWidget *parent = nullptr);

private:
    void render();
    QWidget *buildAddressMode();
    QWidget *buildFileMode();

    QPointer<SettingsScreenState> m_state;
    QRadioButton *m_addressOption;
    QRadioButton *m_fileOption;
    QStackedLayout *m_modes = nullptr;
    QWidget *m_addressPage = nullptr;
    QWidget *m_filePage = nullptr;
    QLineEdit *m_addressField = nullptr;
    QWidget *m_previewSlot = nullptr;
    QLabel *m_preview = nullptr;
    QString m_previewFor;
    bool m_previewFound = false;
    ElidedLabel *m_pathText = nullptr;
    QLabel *m_missingText = nullptr;
    QPushButton *m_browseButton = nullptr;
    QToolButton *m_deleteButton = nullptr;
};
