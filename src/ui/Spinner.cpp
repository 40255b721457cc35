/*
 * Draws a turning arc. A 16 ms timer that runs only while the widget is visible advances the angle
 * through nextAngle and repaints. paintArc is static so other widgets can draw the same arc at
 * their own angle.
 */
#include "ui/Spinner.h"

#include <QPainter>
#include <QTimer>

Spinner::Spinner(int diameter, const QColor &color, qreal lineWidth, QWidget *parent)
    : QWidget(parent), m_diameter(diameter), m_color(color), m_lineWidth(lineWidth),
      m_timer(new QTimer(this))
{
    setFixedSize(diameter, diameter);
    m_timer->setInterval(16);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_angle = nextAngle(m_angle);
        update();
    });
}

bool Spinner::isSpinning() const
{
    return m_timer->isActive();
}

void Spinner::paintArc(QPainter &painter, const QRectF &area, const QColor &color,
                       qreal lineWidth, int angle)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, lineWidth, Qt::SolidLine, Qt::RoundCap));
    // Insetting by half the pen width plus a pixel keeps the round caps inside the area.
    const qreal inset = lineWidth / 2 + 1;
    // The arc grows and shrinks as it turns, as the toolkit's indicators do.
    const int span = 60 + int(200 * (0.5 + 0.5 * qSin(qDegreesToRadians(angle * 2.0))));
    // Qt arc angles are in sixteenths of a degree, counter-clockwise positive, so the negated
    // angle makes the start turn clockwise. The span swings between 60 and 260 degrees: angle 45
    // gives sin 90° = 1 and a span of 260; angle 135 gives sin 270° = -1 and a span of 60.
    painter.drawArc(area.adjusted(inset, inset, -inset, -inset), -angle * 16, span * 16);
    painter.restore();
}

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintArc(painter, QRectF(rect()), m_color, m_lineWidth, m_angle);
}

void Spinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The timer starts on show and stops on hide, so a hidden spinner takes no ticks.
    m_timer->start();
}

void Spinner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_timer->stop();
}
