#pragma once

#include <QColor>
#include <QWidget>

class QPainter;
class QTimer;

// A circular progress indicator that turns while it is visible.
class Spinner : public QWidget
{
    Q_OBJECT

public:
    explicit Spinner(int diameter, const QColor &color, qreal lineWidth = 4, QWidget *parent = nullptr);

    QSize sizeHint() const override { return {m_diameter, m_diameter}; }
    bool isSpinning() const;

    // Draws the indicator's arc at a turn angle (degrees) into `area`; for screens that paint
    // their own content.
    static void paintArc(QPainter &painter, const QRectF &area, const QColor &color,
                         qreal lineWidth, int angle);
    // The next turn angle, 60 steps a second.
    static int nextAngle(int angle) { return (angle + 6) % 360; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int m_diameter;
    QColor m_color;
    qreal m_lineWidth;
    int m_angle = 0;
    QTimer *m_timer;
};
