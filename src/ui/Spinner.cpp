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
        m_angle = (m_angle + 6) % 360;
        update();
    });
}

bool Spinner::isSpinning() const
{
    return m_timer->isActive();
}

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(m_color, m_lineWidth, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    const qreal inset = m_lineWidth / 2 + 1;
    const QRectF area = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    // The arc grows and shrinks as it turns, as the toolkit's indicators do.
    const int span = 60 + int(200 * (0.5 + 0.5 * qSin(qDegreesToRadians(m_angle * 2.0))));
    painter.drawArc(area, -m_angle * 16, span * 16);
}

void Spinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_timer->start();
}

void Spinner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_timer->stop();
}
