#pragma once

#include <QWidget>

// Text that wraps onto at most a given number of lines; the last line ends with an ellipsis when
// the text does not fit.
class ElidedLabel : public QWidget
{
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget *parent = nullptr);

    void setText(const QString &text);
    QString text() const { return m_text; }
    void setMaximumLines(int lines);
    void setAlignment(Qt::Alignment alignment);
    void setColor(const QColor &color);

    // The lines as drawn at the given width (tests read them).
    QStringList lines(int width) const;

    // `text` broken into at most `maximumLines` lines of `width`, the last one ending with an
    // ellipsis when the text goes on; for views that paint their own labels.
    static QStringList wrap(const QString &text, const QFont &font, int width, int maximumLines,
                            Qt::LayoutDirection direction);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    int m_maximumLines = 1;
    Qt::Alignment m_alignment = Qt::AlignCenter;
    QColor m_color;
};
