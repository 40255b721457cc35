/*
 * Wraps the text with QTextLayout at word boundaries, or anywhere when a word is too long, and
 * paints the resulting lines. The size hints and heightForWidth count the same lines, so layouts
 * reserve the height that paintEvent fills. Every setter repaints, and the setters that can change
 * the line count also update geometry.
 */
#include "ui/ElidedLabel.h"

#include <QPainter>
#include <QTextLayout>

ElidedLabel::ElidedLabel(QWidget *parent) : QWidget(parent), m_color(Qt::black)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void ElidedLabel::setText(const QString &text)
{
    m_text = text;
    updateGeometry();
    update();
}

void ElidedLabel::setMaximumLines(int lines)
{
    // At least one line, so wrap() always has a last line to elide into.
    m_maximumLines = qMax(1, lines);
    updateGeometry();
    update();
}

void ElidedLabel::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

void ElidedLabel::setColor(const QColor &color)
{
    m_color = color;
    update();
}

QStringList ElidedLabel::lines(int width) const
{
    return wrap(m_text, font(), width, m_maximumLines, layoutDirection());
}

QStringList ElidedLabel::wrap(const QString &text, const QFont &font, int width, int maximumLines,
                              Qt::LayoutDirection direction)
{
    QStringList result;
    if (text.isEmpty() || width <= 0 || maximumLines <= 0) {
        return result;
    }
    const QFontMetrics metrics(font);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(direction);
    layout.setTextOption(option);
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(width);
        // Example with maximumLines 3: the first two lines are kept as laid out. The third line,
        // reached once two are stored, holds all the remaining text with its whitespace runs
        // collapsed.
        if (result.size() == maximumLines - 1) {
            // The last allowed line takes everything that is left, cut to fit.
            const QString rest = text.mid(line.textStart()).simplified();
            result.append(metrics.elidedText(rest, Qt::ElideRight, width));
            break;
        }
        result.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return result;
}

QSize ElidedLabel::sizeHint() const
{
    const QFontMetrics metrics(font());
    // The width of the text on one line plus a small margin, so the preferred size asks for no
    // wrapping.
    const int width = metrics.horizontalAdvance(m_text) + 2;
    return {width, metrics.lineSpacing() * qMax(1, int(lines(width).size()))};
}

QSize ElidedLabel::minimumSizeHint() const
{
    return {0, QFontMetrics(font()).lineSpacing()};
}

int ElidedLabel::heightForWidth(int width) const
{
    return QFontMetrics(font()).lineSpacing() * qMax(1, int(lines(width).size()));
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(m_color);
    painter.setFont(font());
    const QStringList drawn = lines(width());
    const int lineHeight = QFontMetrics(font()).lineSpacing();
    const int total = lineHeight * int(drawn.size());
    int y = 0;
    // AlignCenter includes AlignVCenter. Example: height 60, line spacing 20 and two lines give a
    // total of 40 and a top of 10. With neither vertical flag, the lines start at the top.
    if (m_alignment & Qt::AlignVCenter) {
        y = (height() - total) / 2;
    } else if (m_alignment & Qt::AlignBottom) {
        y = height() - total;
    }
    const Qt::Alignment horizontal = m_alignment & Qt::AlignHorizontal_Mask;
    for (const QString &line : drawn) {
        painter.drawText(QRect(0, y, width(), lineHeight), int(horizontal | Qt::AlignVCenter),
                         line);
        y += lineHeight;
    }
}
