#pragma once

#include "platform/PrintingService.h"
#include "ui/Screen.h"

#include <QPointer>

class QCheckBox;
class QLabel;
class QLineEdit;
class QStackedLayout;
class QVBoxLayout;
class SettingsScreenState;
class SwitchTile;
class ZoomSlider;

// The settings kept on this computer: server, store, receipt, delivery apps, printers and zoom.
// Administrators see every section; other cashiers only the user-interface section. It answers
// true to the screen below when closed by the save button, nothing when closed by the back arrow.
class SettingsScreen : public Screen
{
    Q_OBJECT

public:
    explicit SettingsScreen(QWidget *parent = nullptr);

    SettingsScreenState *state() const { return m_state; }

private:
    void render();
    void buildContent();
    QWidget *buildTitleBar();
    QWidget *buildStoreSection();
    QWidget *buildPrinterSection();
    QWidget *buildInterfaceSection();
    void renderPrinters();
    void buildPrinterRows(const QList<PrinterInfo> &printers);

    SettingsScreenState *m_state;
    QStackedLayout *m_pages;
    QWidget *m_content = nullptr;
    QWidget *m_adminSections = nullptr;
    QLineEdit *m_serverField = nullptr;
    QLineEdit *m_nameField = nullptr;
    QLineEdit *m_phoneField = nullptr;
    SwitchTile *m_showLogo = nullptr;
    SwitchTile *m_showQr = nullptr;
    QVBoxLayout *m_printerBox = nullptr;
    QStringList m_shownPrinterState;
    bool m_printerRowsBuilt = false;
    QLabel *m_zoomText = nullptr;
    ZoomSlider *m_slider = nullptr;
};
