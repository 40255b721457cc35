#include "reports/ReportsScreen.h"

ReportsScreen::ReportsScreen(QWidget *parent) : Screen(parent) {}
