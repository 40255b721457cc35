#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QSlider>
#include <QString>

class QFrame;
class QLabel;
class QLayout;
class QLineEdit;
class QWidget;

// Building blocks shared by the sections of the settings screen.
namespace SettingsWidgets {

// A section heading, with a symbol in front when `icon` is given.
QWidget *heading(const QString &text, const QString &icon = QString());

// A caption above a text field; `leftToRight` for addresses and paths.
QWidget *labelledField(const QString &caption, QLineEdit *field, const QString &icon,
                       bool leftToRight = false);

// The picture of the file at `path` cut to a `size` square (covering it, cropped) with softened
// corners, or `symbol` in `symbolColor` on `ground` when there is no readable picture there.
QLabel *thumbnail(const QString &path, int size, const QString &symbol, const QColor &symbolColor,
                  const QColor &ground);

// True when a file (not a folder) exists at `path`; any failure counts as no file.
bool fileExists(const QString &path);

} // namespace SettingsWidgets

// A setting that is on or off: its title at the start of the row and a switch at the end. The
// whole row toggles.
class SwitchTile : public QAbstractButton
{
    Q_OBJECT

public:
    explicit SwitchTile(const QString &title, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The zoom slider: 0.8 to 1.5 in steps of 0.1 (slider positions 8 to 15). While the thumb is
// held it carries a label with the percentage.
class ZoomSlider : public QSlider
{
    Q_OBJECT

public:
    explicit ZoomSlider(QWidget *parent = nullptr);

    static double zoomAt(int position) { return position / 10.0; }
    static int positionFor(double zoom);

protected:
    void paintEvent(QPaintEvent *event) override;
};
