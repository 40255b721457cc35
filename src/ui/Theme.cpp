/*
 * Applies the shared look at start-up. It loads the fonts, sets a 14 px default font, tints the
 * style's standard palette with theme colours and installs a style sheet filled from the same
 * colours. It then turns the layout direction to right-to-left.
 */
#include "ui/Theme.h"

#include "core/DiagnosticLog.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>

namespace Theme {

namespace {
QString styleSheet()
{
    // %1 to %13 take the arguments below in order, so a new colour is appended to the list and
    // used under the next number. name() gives #rrggbb, which drops alpha. The selectors match
    // properties set elsewhere: surface "screen" on Screen, surface "card" on Widgets::card, kind
    // "primary" and "power" on buttons.
    return QStringLiteral(R"(
QWidget[surface="screen"] { background: %1; }
QFrame[surface="card"] { background: %8; border-radius: 16px; }
QLabel { color: %2; }
QLineEdit {
  background: %8; border: 1px solid %3; border-radius: 10px;
  padding: 10px 12px; font-size: 15px; color: %2;
  selection-background-color: %4;
}
QLineEdit:focus { border: 2px solid %4; padding: 9px 11px; }
QPushButton[kind="primary"] {
  background: %4; color: %9; border: none; border-radius: 10px;
  padding: 12px; font-size: 16px; font-weight: bold;
}
QPushButton[kind="primary"]:hover { background: %10; }
QPushButton[kind="primary"]:disabled { background: %5; }
QPushButton[kind="power"] { background: %6; border: none; border-radius: 22px; }
QPushButton[kind="power"]:hover { background: %11; }
QCheckBox { color: %2; font-size: 14px; spacing: 8px; }
QScrollArea { background: transparent; border: none; }
QToolTip { color: %9; background: %7; border: none; padding: 4px 8px; }
QScrollBar:vertical { background: transparent; width: 8px; margin: 2px; }
QScrollBar:horizontal { background: transparent; height: 8px; margin: 2px; }
QScrollBar::handle { background: %12; border-radius: 2px; }
QScrollBar::handle:hover { background: %13; }
QScrollBar::handle:vertical { min-height: 32px; }
QScrollBar::handle:horizontal { min-width: 32px; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }
)")
        .arg(screenBackground.name(), textDark.name(), border.name(), accent.name(),
             accentDisabled.name(), danger.name(), noticeBackground.name(), cardBackground.name(),
             onFill.name(), accentHover.name(), dangerHover.name(), scrollHandle.name(),
             scrollHandleHover.name());
}
} // namespace

void install(QApplication &app)
{
    Fonts::load();
    QApplication::setFont(font(14));
    // Toolkit's own light look, tinted with the indigo accent.
    QPalette palette = app.style()->standardPalette();
    palette.setColor(QPalette::Window, screenBackground);
    palette.setColor(QPalette::Base, cardBackground);
    palette.setColor(QPalette::Text, textDark);
    palette.setColor(QPalette::WindowText, textDark);
    palette.setColor(QPalette::ButtonText, textDark);
    palette.setColor(QPalette::Highlight, accent);
    palette.setColor(QPalette::HighlightedText, onFill);
    palette.setColor(QPalette::Link, accent);
    QApplication::setPalette(palette);
    // The sheet is set after the palette; where a rule and a palette role both apply, the rule
    // wins.
    app.setStyleSheet(styleSheet());
    // The locale stays as it is; only the direction turns.
    QGuiApplication::setLayoutDirection(Qt::RightToLeft);
}

} // namespace Theme
