#include "settings/SettingsScreen.h"

SettingsScreen::SettingsScreen(QWidget *parent) : Screen(parent) {}
