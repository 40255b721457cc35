#pragma once

#include "core/DirectPrinter.h"

#include <QFrame>
#include <QList>
#include <QPointer>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class SettingsScreenState;
class SwitchTile;

// The receipt printers the till drives itself (ESC/POS, on the network or behind a device file):
// a form to add one or change one, and a row per printer with its test page, change and delete
// buttons. Every change is saved by the state.
class DirectPrintersEditor : public QFrame
{
    Q_OBJECT

public:
    explicit DirectPrintersEditor(SettingsScreenState *state, QWidget *parent = nullptr);

private:
    QWidget *buildForm();
    QWidget *buildRow(int index, const DirectPrinter &printer);
    void render();
    void submit();
    void startEditing(int index);
    void clearForm();

    QPointer<SettingsScreenState> m_state;
    QLineEdit *m_nameField = nullptr;
    QLineEdit *m_addressField = nullptr;
    QComboBox *m_paper = nullptr;
    SwitchTile *m_cut = nullptr;
    SwitchTile *m_drawer = nullptr;
    QLabel *m_problem = nullptr;
    QPushButton *m_submit = nullptr;
    QPushButton *m_cancel = nullptr;
    QVBoxLayout *m_rows = nullptr;
    int m_editing = -1;
    QList<DirectPrinter> m_shownPrinters;
    QStringList m_shownResults;
    bool m_rowsBuilt = false;
};
