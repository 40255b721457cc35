#pragma once

#include "ui/Screen.h"

// The settings kept on this computer: server, store, receipt, delivery apps, printers and zoom.
class SettingsScreen : public Screen
{
    Q_OBJECT

public:
    explicit SettingsScreen(QWidget *parent = nullptr);
};
