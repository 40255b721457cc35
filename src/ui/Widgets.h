#pragma once

#include <QColor>
#include <QPushButton>
#include <QString>

class QFrame;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class QWidget;

// Small building blocks that several screens share.
namespace Widgets {

// A white rounded card with a soft shadow.
QFrame *card(QWidget *parent = nullptr);

// A text label in a font and a colour.
QLabel *label(const QString &text, const QFont &font, const QColor &color);

// The colour a label or button draws its text in (a style sheet rule, so it wins over the
// palette as the rest of the theme does).
void setTextColor(QWidget *widget, const QColor &color);

// A label showing a symbol.
QLabel *symbol(const QString &icon, const QColor &color, int size, QWidget *parent = nullptr);

// A full-width indigo button.
QPushButton *primaryButton(const QString &text, QWidget *parent = nullptr);

// A thin horizontal rule across the layout.
QWidget *rule(const QColor &color);

// A row or a column with no margins, set on `parent` when one is given. A negative spacing keeps
// the style's.
QHBoxLayout *row(QWidget *parent = nullptr, int spacing = -1);
QVBoxLayout *column(QWidget *parent = nullptr, int spacing = -1);

} // namespace Widgets

// The red round button in the top right corner of a screen that closes the window (only where the
// window has no title bar of its own). It keeps its corner when the screen is resized.
class PowerButton : public QPushButton
{
    Q_OBJECT

public:
    // Adds the button to `screen` unless the window has the legacy title bar.
    static void addTo(QWidget *screen);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit PowerButton(QWidget *screen);
    void place();
};
