/*
 * Turns receipt content into Blocks, each a height plus a paint callback, which a document stacks
 * from top to bottom. A Builder measures each piece when it makes it. Texts become right-to-left
 * QTextLayouts broken at the span's width, and letters that neither family covers get a
 * single-family format. Frames, rules, tables, logos and QR codes work out their geometry from the
 * pt() constants. Each paint callback captures what it needs by value and only draws from a given
 * top, so heightOf can total the page before paintAll walks the same blocks with a running top.
 * loadedFaces must succeed first, and a Builder keeps a reference to those Faces, so they must
 * outlive it.
 */
#include "receipt/ReceiptLayout.h"

#include "core/Error.h"
#include "fonts/Fonts.h"

#include <QFontInfo>
#include <QPainterPath>
#include <QTextCharFormat>
#include <QTextLayout>

#include <qrencode.h>

#include <algorithm>
#include <memory>

namespace ReceiptLayout {

namespace {

// Sizes are in points and are converted with pt() where they are used; for example pt(0.5) = 0.5 ×
// 1200 / 72 ≈ 8.33 device units.
constexpr double kFrameWidth = 0.5;
constexpr double kFramePadding = 6;
constexpr double kGridWidth = 0.5;
constexpr double kCellPaddingX = 2;
constexpr double kCellPaddingY = 3;
constexpr double kLogoBox = 70;
constexpr double kQrSide = 50;

// NoFontMerging stops Qt from borrowing glyphs from other fonts, so this font, and the QFontInfo
// built from it, stand for the named family alone.
QFont only(const QString &family, int weight)
{
    QFont font(family);
    font.setWeight(QFont::Weight(weight));
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

// Qt silently substitutes a face when a family or weight is absent; comparing the resolved family
// and weight with the requested ones detects that substitution.
bool resolvesTo(const QString &family, int weight)
{
    const QFontInfo info(only(family, weight));
    return info.family() == family && info.weight() == weight;
}

// Maps each Style to a weight and a point size on the merged faces; a value not handled in the
// switch keeps the 10-point regular default.
QFont fontFor(const Faces &faces, Style style)
{
    struct Look
    {
        bool bold;
        double size;
    };
    Look look{.bold = false, .size = 10};
    switch (style) {
    case Style::Title:
        look = {.bold = true, .size = 14};
        break;
    case Style::Phone:
        look = {.bold = true, .size = 11};
        break;
    case Style::Strong:
        look = {.bold = true, .size = 10};
        break;
    case Style::Plain:
        look = {.bold = false, .size = 10};
        break;
    case Style::Small:
        look = {.bold = false, .size = 9};
        break;
    case Style::SmallStrong:
        look = {.bold = true, .size = 9};
        break;
    case Style::Tiny:
        look = {.bold = false, .size = 8};
        break;
    case Style::Grand:
        look = {.bold = true, .size = 13};
        break;
    case Style::Footer:
        look = {.bold = false, .size = 11};
        break;
    }
    QFont font = look.bold ? faces.bold : faces.regular;
    font.setPointSizeF(look.size);
    return font;
}

// The same look in Tajawal alone, for the letters neither family has.
QFont missingFontFor(const Faces &faces, const QFont &font)
{
    // Only boldness and point size carry over from the given font; the family is always the
    // single-family face.
    QFont missing = font.bold() ? faces.missingBold : faces.missingRegular;
    missing.setPointSizeF(font.pointSizeF());
    return missing;
}

// The stretches of `text` holding letters that neither family has.
QList<QTextLayout::FormatRange> uncovered(const QString &text, const Faces &faces,
                                          const QFont &font)
{
    // Walks code points rather than UTF-16 units: a surrogate pair is read as one character and
    // advances i by 2, while a lone high surrogate at the end is tested as itself.
    QList<QTextLayout::FormatRange> ranges;
    QTextCharFormat missing;
    missing.setFont(missingFontFor(faces, font));
    for (qsizetype i = 0; i < text.size();) {
        const char32_t c = text.at(i).isHighSurrogate() && i + 1 < text.size()
                               ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1))
                               : text.at(i).unicode();
        const int length = QChar::requiresSurrogates(c) ? 2 : 1;
        const QChar::Category category = QChar::category(c);
        // Controls, format marks and separators draw no glyph, so they never join a range even
        // when no font maps them; a space between two missing letters therefore splits them into
        // two ranges.
        const bool drawn = category != QChar::Other_Format && category != QChar::Other_Control &&
                           category != QChar::Separator_Space &&
                           category != QChar::Separator_Line &&
                           category != QChar::Separator_Paragraph;
        if (drawn && !faces.covers(c)) {
            // Adjacent missing characters extend the last range: missing letters at 0 and 1 give
            // {0,1}, and then, since 0 + 1 == 1, {0,2}.
            if (!ranges.isEmpty() && ranges.last().start + ranges.last().length == i) {
                ranges.last().length += length;
            } else {
                ranges.append({.start = int(i), .length = length, .format = missing});
            }
        }
        i += length;
    }
    return ranges;
}

// One paragraph laid out once for both measuring and painting, right to left, lines broken at
// the given width.
struct Paragraph
{
    // Shared so that the copies of a Paragraph held in a stored paint lambda all use the one
    // layout made when measuring; QTextLayout itself cannot be copied.
    std::shared_ptr<QTextLayout> layout;
    double height = 0;

    void draw(QPainter &painter, double left, double top) const
    {
        layout->draw(&painter, QPointF(left, top));
    }
};

// The whole text is one right-to-left paragraph: a wrapped line keeps the direction of the cell,
// so a Latin option list or a number inside Arabic text keeps its reading order across lines.
Paragraph paragraph(const QString &text, const Faces &faces, const QFont &font, double width,
                    Qt::Alignment alignment, const QPaintDevice *device)
{
    // Laid out against the paint device, so the line heights measured here match what is drawn on
    // it.
    auto layout = std::make_shared<QTextLayout>(text, font, device);
    layout->setFormats(uncovered(text, faces, font));
    // AlignAbsolute keeps AlignLeft and AlignRight meaning the physical edges even though the text
    // direction is right to left.
    QTextOption option(alignment | Qt::AlignAbsolute);
    option.setTextDirection(Qt::RightToLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // The blanks around the texts are part of the look: they keep words off frames and grid.
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    double height = 0;
    layout->beginLayout();
    // Every line gets the full width and sits under the previous one; the running sum of line
    // heights becomes the paragraph's height.
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout->endLayout();
    return {.layout = std::move(layout), .height = height};
}

} // namespace

Faces loadedFaces()
{
    // Loading happens on every call, before the check, and both the Regular and Bold weights must
    // resolve exactly or no Faces are returned.
    Fonts::load();
    for (const QString &family : {Fonts::family, Fonts::fallbackFamily}) {
        if (!resolvesTo(family, QFont::Normal) || !resolvesTo(family, QFont::Bold)) {
            throw PosError(
                QStringLiteral("The receipt fonts %1 Regular and Bold are missing").arg(family));
        }
    }
    // A font listing both families lets Qt take each letter from Fonts::family first and from
    // Fonts::fallbackFamily only where the first lacks it.
    const auto merged = [](int weight) {
        QFont font;
        font.setFamilies({Fonts::family, Fonts::fallbackFamily});
        font.setWeight(QFont::Weight(weight));
        return font;
    };
    return Faces{.regular = merged(QFont::Normal),
                 .bold = merged(QFont::Bold),
                 .missingRegular = only(Fonts::family, QFont::Normal),
                 .missingBold = only(Fonts::family, QFont::Bold),
                 .tajawal = QFontMetricsF(only(Fonts::family, QFont::Normal)),
                 .noto = QFontMetricsF(only(Fonts::fallbackFamily, QFont::Normal))};
}

// The total height of a stack of blocks, which is the page length that paintAll will cover.
double heightOf(const Blocks &blocks)
{
    double height = 0;
    for (const Block &block : blocks) {
        height += block.height;
    }
    return height;
}

void paintAll(const Blocks &blocks, QPainter &painter, double top)
{
    for (const Block &block : blocks) {
        // A block without a painter, such as a space, still moves top down by its height.
        if (block.paint) {
            block.paint(painter, top);
        }
        top += block.height;
    }
}

Builder::Builder(const Faces &faces, const QPaintDevice *device) : m_faces(faces), m_device(device)
{
}

Block Builder::space(double points) const
{
    // The paint callback is left empty: paintAll only advances past this height.
    return {.height = pt(points), .paint = {}};
}

Block Builder::text(const QString &text, Style style, Span span, Qt::Alignment alignment) const
{
    const Paragraph p =
        paragraph(text, m_faces, fontFor(m_faces, style), span.width(), alignment, m_device);
    // The paragraph is as wide as the span, so the alignment places the text inside the span, and
    // it is drawn from span.left.
    return {.height = p.height,
            .paint = [p, span](QPainter &painter, double top) { p.draw(painter, span.left, top); }};
}

Block Builder::row(const QString &right, Style rightStyle, const QString &left, Style leftStyle,
                   Span span) const
{
    const Paragraph r = paragraph(right, m_faces, fontFor(m_faces, rightStyle), span.width(),
                                  Qt::AlignRight, m_device);
    const Paragraph l = paragraph(left, m_faces, fontFor(m_faces, leftStyle), span.width(),
                                  Qt::AlignLeft, m_device);
    // Both sides take the full width and align to opposite edges; the shorter one is centred
    // vertically. For example, with heights 40 and 30 the 30-high text is drawn 5 units down.
    const double height = std::max(r.height, l.height);
    return {.height = height, .paint = [r, l, span, height](QPainter &painter, double top) {
                r.draw(painter, span.left, top + (height - r.height) / 2);
                l.draw(painter, span.left, top + (height - l.height) / 2);
            }};
}

Block Builder::framed(Span span, const std::function<Blocks(Span)> &content) const
{
    // Frame line plus padding on every side: pt(6.5) ≈ 108.3 units, so the inner span is about
    // 216.7 units narrower and the block that much taller than its content.
    const double inset = pt(kFrameWidth + kFramePadding);
    const Blocks inner = content(span.inset(inset));
    const double height = heightOf(inner) + 2 * inset;
    return {.height = height, .paint = [inner, span, height, inset](QPainter &painter, double top) {
                // A pen is centred on its path, so insetting the rectangle by half the line width
                // keeps the stroke's outer edge on the span's sides and on the block's top and
                // bottom.
                const double half = pt(kFrameWidth) / 2;
                painter.setPen(
                    QPen(Qt::black, pt(kFrameWidth), Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
                painter.setBrush(Qt::NoBrush);
                painter.drawRect(QRectF(span.left + half, top + half, span.width() - 2 * half,
                                        height - 2 * half));
                paintAll(inner, painter, top + inset);
            }};
}

Block Builder::rule(Span span, double band) const
{
    // For a 10-point band: pt(10) ≈ 166.7 units tall, and the ≈ 8.33-unit bar starts (166.7 −
    // 8.33) / 2 ≈ 79.2 below top.
    return {.height = pt(band), .paint = [span, band](QPainter &painter, double top) {
                const double thickness = pt(kFrameWidth);
                painter.fillRect(
                    QRectF(span.left, top + (pt(band) - thickness) / 2, span.width(), thickness),
                    Qt::black);
            }};
}

Block Builder::logo(const QImage &image, Span span) const
{
    // Fits the picture into the 70-point box keeping its proportions; a smaller picture is scaled
    // up until it touches the box.
    QSizeF size =
        QSizeF(image.size()).scaled(QSizeF(pt(kLogoBox), pt(kLogoBox)), Qt::KeepAspectRatio);
    // Pictures far sharper than any receipt printer only make the document heavy and slow.
    const QSize sharpest = (size / kResolution * 300).toSize().expandedTo(QSize(1, 1));
    // The limit is size / kResolution inches × 300 pixels per inch; the full box gives 1166.7 /
    // 1200 × 300 ≈ 292. A 1000×500 logo fits to 1166.7×583.3 units and is resampled to 292×146
    // pixels, while a smaller image is kept as it is and stretched by drawImage.
    const QImage picture =
        image.width() > sharpest.width() || image.height() > sharpest.height()
            ? image.scaled(sharpest, Qt::KeepAspectRatio, Qt::SmoothTransformation)
            : image;
    return {.height = size.height(), .paint = [picture, span, size](QPainter &painter, double top) {
                const double left = span.left + (span.width() - size.width()) / 2;
                painter.drawImage(QRectF(QPointF(left, top), size), picture);
            }};
}

Block Builder::qrCode(const QString &text, Span span) const
{
    const QByteArray utf8 = text.toUtf8();
    // Version 0 lets the library pick the smallest symbol that fits, at the lowest error
    // correction level and in 8-bit mode; the unique_ptr frees it on every path, including the
    // throw.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString(utf8.constData(), 0, QR_ECLEVEL_L, QR_MODE_8, 1), &QRcode_free);
    if (!code) {
        throw PosError(QStringLiteral("The receipt's QR code cannot encode: ") + text);
    }
    // All dark modules in one path, runs of a row merged, so a viewer's smoothing leaves no
    // seams between neighbours.
    const int modules = code->width;
    const double side = pt(kQrSide);
    const double left = span.left + (span.width() - side) / 2;
    // Edges are computed from the integer index so that neighbouring rectangles share exact
    // coordinates: with 21 modules and pt(50) ≈ 833.3, module 3 starts at 833.3 × 3 / 21 ≈ 119.0.
    const auto edge = [&](int index) { return side * index / modules; };
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    for (int y = 0; y < modules; ++y) {
        const unsigned char *row = code->data + y * modules;
        for (int x = 0; x < modules;) {
            // Bit 0 of each module byte marks a dark module; the other bits are ignored.
            if ((row[x] & 1) == 0) {
                ++x;
                continue;
            }
            const int start = x;
            // Runs to the first light module or to the row's end, leaving x one past the run, so
            // the rectangle spans start..x.
            while (x < modules && (row[x] & 1) != 0) {
                ++x;
            }
            // Path coordinates start at y = 0; the paint callback translates by top.
            path.addRect(
                QRectF(QPointF(left + edge(start), edge(y)), QPointF(left + edge(x), edge(y + 1))));
        }
    }
    return {.height = side, .paint = [path](QPainter &painter, double top) {
                painter.save();
                // With antialiasing off, module edges stay hard; save and restore undo this and
                // the translation for the blocks painted later.
                painter.setRenderHint(QPainter::Antialiasing, false);
                painter.translate(0, top);
                painter.fillPath(path, Qt::black);
                painter.restore();
            }};
}

Block Builder::table(const std::vector<Column> &columns, const std::vector<QStringList> &rows,
                     Span span) const
{
    // Column widths are proportional to the weights: weights 2, 1, 1 over a 400-unit span put the
    // edges at left, +200, +300 and +400.
    double totalWeight = 0;
    for (const Column &column : columns) {
        totalWeight += column.weight;
    }
    std::vector<double> edges{span.left};
    for (const Column &column : columns) {
        edges.push_back(edges.back() + span.width() * column.weight / totalWeight);
    }
    // Pinning the last edge to span.right stops rounding in the running sum from leaving a gap or
    // an overhang on the right.
    edges.back() = span.right;

    struct Row
    {
        std::vector<Paragraph> cells;
        double height;
    };
    std::vector<Row> laid;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        // Row 0 is the heading and is set in SmallStrong; every other row uses Small.
        const QFont font = fontFor(m_faces, r == 0 ? Style::SmallStrong : Style::Small);
        Row row{.cells = {}, .height = 0};
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const double width = edges[c + 1] - edges[c] - 2 * pt(kCellPaddingX);
            // value() gives an empty string when a row has fewer cells than there are columns; the
            // floor of 1 keeps a very narrow column from getting a zero or negative line width.
            row.cells.push_back(paragraph(rows[r].value(qsizetype(c)), m_faces, font,
                                          std::max(width, 1.0), columns[c].alignment, m_device));
            row.height = std::max(row.height, row.cells.back().height);
        }
        // A row is as tall as its tallest cell plus the vertical padding above and below.
        row.height += 2 * pt(kCellPaddingY);
        laid.push_back(std::move(row));
    }
    double height = 0;
    for (const Row &row : laid) {
        height += row.height;
    }

    return {.height = height, .paint = [laid, edges, span, height](QPainter &painter, double top) {
                const double half = pt(kGridWidth) / 2;
                // The heading shade is filled before anything else, so the text and grid bars are
                // drawn over it.
                if (!laid.empty()) {
                    // Ink for paper, not a screen colour: it stays out of Theme, like the black.
                    painter.fillRect(QRectF(span.left, top, span.width(), laid[0].height),
                                     QColor(0xEE, 0xEE, 0xEE));
                }
                painter.setPen(Qt::black);
                double y = top;
                for (const Row &row : laid) {
                    for (std::size_t c = 0; c < row.cells.size(); ++c) {
                        const Paragraph &cell = row.cells[c];
                        cell.draw(painter, edges[c] + pt(kCellPaddingX), y + pt(kCellPaddingY));
                    }
                    y += row.height;
                }
                // Grid lines as filled bars, the outer ones inside the table's span.
                const double thickness = pt(kGridWidth);
                for (std::size_t c = 0; c < edges.size(); ++c) {
                    // The clamp keeps the outer bars inside the span: the first starts at
                    // span.left instead of half a width to its left, and the last ends at
                    // span.right.
                    const double x = std::clamp(edges[c] - half, span.left, span.right - thickness);
                    painter.fillRect(QRectF(x, top, thickness, height), Qt::black);
                }
                y = top;
                // Draws rows + 1 bars, one above each row and one under the last; y reaches the
                // bottom after the final row, and the clamp keeps that bar inside the table.
                for (std::size_t r = 0; r <= laid.size(); ++r) {
                    const double lineY = std::clamp(y - half, top, top + height - thickness);
                    painter.fillRect(QRectF(span.left, lineY, span.width(), thickness), Qt::black);
                    if (r < laid.size()) {
                        y += laid[r].height;
                    }
                }
            }};
}

} // namespace ReceiptLayout
