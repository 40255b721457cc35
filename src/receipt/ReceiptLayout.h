#pragma once

// The receipt's page layout, private to the receipt library: its faces and text styles, and the
// blocks (text, two-sided rows, frames, rules, pictures, QR codes, grids) that a document stacks
// down one 80 mm page. Measures are in device units of the PDF writer.

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace ReceiptLayout {

// Device units per point. The writer's default 1200 dpi keeps rounding far below a printer dot.
constexpr int kResolution = 1200;
constexpr double kUnitsPerPoint = kResolution / 72.0;

constexpr double pt(double points)
{
    return points * kUnitsPerPoint;
}

enum class Style { Title, Phone, Strong, Plain, Small, SmallStrong, Tiny, Grand, Footer };

// The receipt's two families: Tajawal, and Noto Sans Arabic for exactly the letters Tajawal
// lacks. Both are compiled in, so every till prints the same document.
struct Faces
{
    QFont regular;
    QFont bold;
    // Tajawal alone, drawing its empty-box glyph: for a letter neither family has, which would
    // otherwise come from whatever font the system offers and print in a third family.
    QFont missingRegular;
    QFont missingBold;
    QFontMetricsF tajawal;
    QFontMetricsF noto;

    bool covers(char32_t c) const { return tajawal.inFontUcs4(c) || noto.inFontUcs4(c); }
};

// The faces, checked at every document: the font database may lose application fonts while the
// process runs, and a silent substitute would print in another family. Throws PosError when
// either family's Regular or Bold is missing.
Faces loadedFaces();

// A horizontal stretch of the page in device units.
struct Span
{
    double left;
    double right;
    double width() const { return right - left; }
    Span inset(double by) const { return {.left = left + by, .right = right - by}; }
};

// A band of the page: its height and how it paints itself from a top edge.
struct Block
{
    double height;
    std::function<void(QPainter &, double top)> paint;
};

using Blocks = std::vector<Block>;

double heightOf(const Blocks &blocks);
void paintAll(const Blocks &blocks, QPainter &painter, double top);

// Makes the blocks, each text laid out once for the device it will be painted on. Texts are
// right-to-left paragraphs broken at the span's width.
class Builder
{
public:
    Builder(const Faces &faces, const QPaintDevice *device);

    Block space(double points) const;
    Block text(const QString &text, Style style, Span span, Qt::Alignment alignment) const;
    // Two texts on one line: the first at the right edge, the second at the left edge.
    Block row(const QString &right, Style rightStyle, const QString &left, Style leftStyle,
              Span span) const;
    // A box with a thin black frame round the blocks made by `content` for the inner span.
    Block framed(Span span, const std::function<Blocks(Span)> &content) const;
    // A black rule across the span, centred in a band.
    Block rule(Span span, double band) const;
    // The picture centred, at most 70 points square, no sharper than a receipt printer prints.
    Block logo(const QImage &image, Span span) const;
    // Throws PosError when the text cannot be encoded.
    Block qrCode(const QString &text, Span span) const;

    // A grid of cells: every row's cells from the left edge to the right edge; the first row is
    // the heading.
    struct Column
    {
        double weight;
        Qt::Alignment alignment;
    };
    Block table(const std::vector<Column> &columns, const std::vector<QStringList> &rows,
                Span span) const;

private:
    const Faces &m_faces;
    const QPaintDevice *m_device;
};

} // namespace ReceiptLayout
