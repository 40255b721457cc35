#include "receipt/ReceiptDocument.h"

#include "core/Error.h"
#include "core/Money.h"
#include "core/ServerAddress.h"
#include "core/Values.h"
#include "fonts/Fonts.h"
#include "receipt/PdfActualText.h"

#include <QBuffer>
#include <QFontInfo>
#include <QJsonArray>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QTextCharFormat>
#include <QTextLayout>

#include <qrencode.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ReceiptDocument {

namespace {

// Device units per point. The writer's default 1200 dpi keeps rounding far below a printer dot.
constexpr int kResolution = 1200;
constexpr double kUnitsPerPoint = kResolution / 72.0;

constexpr double pt(double points)
{
    return points * kUnitsPerPoint;
}

constexpr double kMarginLeft = 5;
constexpr double kMarginTop = 10;
constexpr double kMarginRight = 25;
constexpr double kMarginBottom = 10;

constexpr double kFrameWidth = 0.5;
constexpr double kFramePadding = 6;
constexpr double kGridWidth = 0.5;
constexpr double kCellPaddingX = 2;
constexpr double kCellPaddingY = 3;
constexpr double kLogoBox = 70;
constexpr double kQrSide = 50;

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

QFont only(const QString &family, int weight)
{
    QFont font(family);
    font.setWeight(QFont::Weight(weight));
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

bool resolvesTo(const QString &family, int weight)
{
    const QFontInfo info(only(family, weight));
    return info.family() == family && info.weight() == weight;
}

// The faces, checked at every document: the font database may lose application fonts while the
// process runs, and a silent substitute would print in another family.
Faces loadedFaces()
{
    Fonts::load();
    for (const QString &family : {Fonts::family, Fonts::fallbackFamily}) {
        if (!resolvesTo(family, QFont::Normal) || !resolvesTo(family, QFont::Bold)) {
            throw PosError(
                QStringLiteral("The receipt fonts %1 Regular and Bold are missing").arg(family));
        }
    }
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
    QFont missing = font.bold() ? faces.missingBold : faces.missingRegular;
    missing.setPointSizeF(font.pointSizeF());
    return missing;
}

// The stretches of `text` holding letters that neither family has.
QList<QTextLayout::FormatRange> uncovered(const QString &text, const Faces &faces,
                                          const QFont &font)
{
    QList<QTextLayout::FormatRange> ranges;
    QTextCharFormat missing;
    missing.setFont(missingFontFor(faces, font));
    for (qsizetype i = 0; i < text.size();) {
        const char32_t c = text.at(i).isHighSurrogate() && i + 1 < text.size()
                               ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1))
                               : text.at(i).unicode();
        const int length = QChar::requiresSurrogates(c) ? 2 : 1;
        const QChar::Category category = QChar::category(c);
        const bool drawn = category != QChar::Other_Format && category != QChar::Other_Control &&
                           category != QChar::Separator_Space &&
                           category != QChar::Separator_Line &&
                           category != QChar::Separator_Paragraph;
        if (drawn && !faces.covers(c)) {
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

// A horizontal stretch of the page in device units.
struct Span
{
    double left;
    double right;
    double width() const { return right - left; }
    Span inset(double by) const { return {.left = left + by, .right = right - by}; }
};

// One paragraph laid out once for both measuring and painting, right to left, lines broken at
// the given width.
struct Paragraph
{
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
    auto layout = std::make_shared<QTextLayout>(text, font, device);
    layout->setFormats(uncovered(text, faces, font));
    QTextOption option(alignment | Qt::AlignAbsolute);
    option.setTextDirection(Qt::RightToLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // The blanks around the texts are part of the look: they keep words off frames and grid.
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    double height = 0;
    layout->beginLayout();
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout->endLayout();
    return {.layout = std::move(layout), .height = height};
}

// A band of the page: its height and how it paints itself from a top edge.
struct Block
{
    double height;
    std::function<void(QPainter &, double top)> paint;
};

using Blocks = std::vector<Block>;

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
        if (block.paint) {
            block.paint(painter, top);
        }
        top += block.height;
    }
}

class Builder
{
public:
    Builder(const Faces &faces, const QPaintDevice *device) : m_faces(faces), m_device(device) {}

    Block space(double points) const { return {.height = pt(points), .paint = {}}; }

    Block text(const QString &text, Style style, Span span, Qt::Alignment alignment) const
    {
        const Paragraph p =
            paragraph(text, m_faces, fontFor(m_faces, style), span.width(), alignment, m_device);
        return {.height = p.height, .paint = [p, span](QPainter &painter, double top) {
                    p.draw(painter, span.left, top);
                }};
    }

    // Two texts on one line: the first at the right edge, the second at the left edge.
    Block row(const QString &right, Style rightStyle, const QString &left, Style leftStyle,
              Span span) const
    {
        const Paragraph r = paragraph(right, m_faces, fontFor(m_faces, rightStyle), span.width(),
                                      Qt::AlignRight, m_device);
        const Paragraph l = paragraph(left, m_faces, fontFor(m_faces, leftStyle), span.width(),
                                      Qt::AlignLeft, m_device);
        const double height = std::max(r.height, l.height);
        return {.height = height, .paint = [r, l, span, height](QPainter &painter, double top) {
                    r.draw(painter, span.left, top + (height - r.height) / 2);
                    l.draw(painter, span.left, top + (height - l.height) / 2);
                }};
    }

    // A box with a thin black frame round the blocks made by `content` for the inner span.
    Block framed(Span span, const std::function<Blocks(Span)> &content) const
    {
        const double inset = pt(kFrameWidth + kFramePadding);
        const Blocks inner = content(span.inset(inset));
        const double height = heightOf(inner) + 2 * inset;
        return {.height = height,
                .paint = [inner, span, height, inset](QPainter &painter, double top) {
                    const double half = pt(kFrameWidth) / 2;
                    painter.setPen(QPen(Qt::black, pt(kFrameWidth), Qt::SolidLine, Qt::SquareCap,
                                        Qt::MiterJoin));
                    painter.setBrush(Qt::NoBrush);
                    painter.drawRect(QRectF(span.left + half, top + half, span.width() - 2 * half,
                                            height - 2 * half));
                    paintAll(inner, painter, top + inset);
                }};
    }

    // A black rule across the span, centred in a band.
    Block rule(Span span, double band) const
    {
        return {.height = pt(band), .paint = [span, band](QPainter &painter, double top) {
                    const double thickness = pt(kFrameWidth);
                    painter.fillRect(QRectF(span.left, top + (pt(band) - thickness) / 2,
                                            span.width(), thickness),
                                     Qt::black);
                }};
    }

    Block logo(const QImage &image, Span span) const
    {
        QSizeF size =
            QSizeF(image.size()).scaled(QSizeF(pt(kLogoBox), pt(kLogoBox)), Qt::KeepAspectRatio);
        // Pictures far sharper than any receipt printer only make the document heavy and slow.
        const QSize sharpest = (size / kResolution * 300).toSize().expandedTo(QSize(1, 1));
        const QImage picture =
            image.width() > sharpest.width() || image.height() > sharpest.height()
                ? image.scaled(sharpest, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                : image;
        return {.height = size.height(),
                .paint = [picture, span, size](QPainter &painter, double top) {
                    const double left = span.left + (span.width() - size.width()) / 2;
                    painter.drawImage(QRectF(QPointF(left, top), size), picture);
                }};
    }

    Block qrCode(const QString &text, Span span) const
    {
        const QByteArray utf8 = text.toUtf8();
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
        const auto edge = [&](int index) { return side * index / modules; };
        QPainterPath path;
        path.setFillRule(Qt::WindingFill);
        for (int y = 0; y < modules; ++y) {
            const unsigned char *row = code->data + y * modules;
            for (int x = 0; x < modules;) {
                if ((row[x] & 1) == 0) {
                    ++x;
                    continue;
                }
                const int start = x;
                while (x < modules && (row[x] & 1) != 0) {
                    ++x;
                }
                path.addRect(QRectF(QPointF(left + edge(start), edge(y)),
                                    QPointF(left + edge(x), edge(y + 1))));
            }
        }
        return {.height = side, .paint = [path](QPainter &painter, double top) {
                    painter.save();
                    painter.setRenderHint(QPainter::Antialiasing, false);
                    painter.translate(0, top);
                    painter.fillPath(path, Qt::black);
                    painter.restore();
                }};
    }

    // A grid of cells: every row's cells from the left edge to the right edge.
    struct Column
    {
        double weight;
        Qt::Alignment alignment;
    };

    Block table(const std::vector<Column> &columns, const std::vector<QStringList> &rows,
                Span span) const
    {
        double totalWeight = 0;
        for (const Column &column : columns) {
            totalWeight += column.weight;
        }
        std::vector<double> edges{span.left};
        for (const Column &column : columns) {
            edges.push_back(edges.back() + span.width() * column.weight / totalWeight);
        }
        edges.back() = span.right;

        struct Row
        {
            std::vector<Paragraph> cells;
            double height;
        };
        std::vector<Row> laid;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const QFont font = fontFor(m_faces, r == 0 ? Style::SmallStrong : Style::Small);
            Row row{.cells = {}, .height = 0};
            for (std::size_t c = 0; c < columns.size(); ++c) {
                const double width = edges[c + 1] - edges[c] - 2 * pt(kCellPaddingX);
                row.cells.push_back(paragraph(rows[r].value(qsizetype(c)), m_faces, font,
                                              std::max(width, 1.0), columns[c].alignment,
                                              m_device));
                row.height = std::max(row.height, row.cells.back().height);
            }
            row.height += 2 * pt(kCellPaddingY);
            laid.push_back(std::move(row));
        }
        double height = 0;
        for (const Row &row : laid) {
            height += row.height;
        }

        return {
            .height = height, .paint = [laid, edges, span, height](QPainter &painter, double top) {
                const double half = pt(kGridWidth) / 2;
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
                    const double x = std::clamp(edges[c] - half, span.left, span.right - thickness);
                    painter.fillRect(QRectF(x, top, thickness, height), Qt::black);
                }
                y = top;
                for (std::size_t r = 0; r <= laid.size(); ++r) {
                    const double lineY = std::clamp(y - half, top, top + height - thickness);
                    painter.fillRect(QRectF(span.left, lineY, span.width(), thickness), Qt::black);
                    if (r < laid.size()) {
                        y += laid[r].height;
                    }
                }
            }};
    }

private:
    const Faces &m_faces;
    const QPaintDevice *m_device;
};

QJsonValue field(const QJsonObject &object, const char *name)
{
    return object.value(QLatin1String(name));
}

bool present(const QJsonValue &value)
{
    return !value.isUndefined() && !value.isNull();
}

// The text form when it is there and not empty.
std::optional<QString> filled(const QJsonValue &value)
{
    std::optional<QString> text = textForm(value);
    if (text && text->isEmpty()) {
        return std::nullopt;
    }
    return text;
}

// The text set as one left-to-right unit inside right-to-left text.
QString leftToRight(const QString &text)
{
    return QChar(0x2066) + text + QChar(0x2069);
}

QString withCurrency(const QJsonValue &amount)
{
    return formatPrice(amount) + kCurrencySuffix;
}

QStringList itemCells(const QJsonValue &entry)
{
    const QJsonObject item = entry.toObject();
    const QJsonValue qtyValue = field(item, "qty");
    const double price = decimalOr(field(item, "price"));
    double lineTotal = price;
    if (present(qtyValue)) {
        const std::optional<double> qty = readDecimal(qtyValue);
        lineTotal = qty ? price * *qty : 0;
    }
    const QJsonValue translations = field(item, "translations");
    const std::optional<QString> arabic =
        translations.isObject() ? textForm(field(translations.toObject(), "ar")) : std::nullopt;
    const QString name = arabic ? *arabic : textOrEmpty(field(item, "name"));
    return {formatPrice(lineTotal) + QStringLiteral("  "), formatPrice(field(item, "price")),
            textForm(qtyValue).value_or(QStringLiteral("1")), QStringLiteral("  ") + name};
}

Blocks receiptBlocks(const ReceiptInputs &inputs, const Builder &b, Span page)
{
    const QJsonObject &order = inputs.order;
    Blocks blocks;

    if (!inputs.logo.isNull()) {
        blocks.push_back(b.logo(inputs.logo, page));
        blocks.push_back(b.space(6));
    }
    blocks.push_back(b.text(QLatin1Char(' ') + inputs.storeName + QLatin1Char(' '), Style::Title,
                            page, Qt::AlignHCenter));
    if (!inputs.storePhone.isEmpty()) {
        blocks.push_back(b.space(2));
        blocks.push_back(b.text(QLatin1Char(' ') + inputs.storePhone + QLatin1Char(' '),
                                Style::Phone, page, Qt::AlignHCenter));
    }
    blocks.push_back(b.space(10));

    // Heading. A date text shorter than a minute's precision prints whole. Among Arabic words
    // the parts of 2025-03-14 would be set right to left (14-03-2025); the date keeps its own
    // left-to-right order.
    const QString date = textOrEmpty(field(order, "date")).left(16);
    blocks.push_back(b.row(QStringLiteral(" الطلب: ") + inputs.orderTypeText, Style::Strong,
                           QStringLiteral(" التاريخ: ") + leftToRight(date) + QLatin1Char(' '),
                           Style::Small, page));
    blocks.push_back(b.space(4));
    const QString cashier = textForm(field(order, "cashier")).value_or(inputs.fallbackCashier);
    blocks.push_back(b.row(QStringLiteral(" الدفع: ") + inputs.paymentLabel, Style::Plain,
                           QStringLiteral(" الكاشير: ") + cashier + QLatin1Char(' '), Style::Plain,
                           page));
    if (inputs.showCustomerRow) {
        if (const auto customer = filled(field(order, "customer_name"))) {
            const QString id = textOrEmpty(field(order, "id"));
            blocks.push_back(b.space(4));
            blocks.push_back(b.row(QStringLiteral(" الزبون: ") + *customer, Style::Strong,
                                   QStringLiteral(" رقم الفاتورة: #") + id.right(4), Style::Small,
                                   page));
        }
    }
    blocks.push_back(b.space(10));

    if (inputs.showDeliveryBlock &&
        textForm(field(order, "orderType")) == OrderVocabulary::kDelivery) {
        blocks.push_back(b.framed(page, [&](Span inner) {
            Blocks lines{b.text(QStringLiteral("بيانات التوصيل:"), Style::SmallStrong, inner,
                                Qt::AlignRight)};
            const std::pair<const char *, QString> details[] = {
                {"deliveryName", QStringLiteral("المستلم: ")},
                {"deliveryPhone", QStringLiteral("الهاتف: ")},
                {"deliveryAddress", QStringLiteral("العنوان: ")},
            };
            for (const auto &[name, label] : details) {
                if (const auto value = filled(field(order, name))) {
                    lines.push_back(b.text(label + *value, Style::Tiny, inner, Qt::AlignRight));
                }
            }
            return lines;
        }));
        blocks.push_back(b.space(10));
    }

    std::vector<QStringList> rows{{QStringLiteral("المجموع"), QStringLiteral("السعر"),
                                   QStringLiteral("عدد"), QStringLiteral("الصنف")}};
    for (const QJsonValue &entry : field(order, "items").toArray()) {
        rows.push_back(itemCells(entry));
    }
    blocks.push_back(b.table({{.weight = 1.8, .alignment = Qt::AlignLeft},
                              {.weight = 1.3, .alignment = Qt::AlignHCenter},
                              {.weight = 0.8, .alignment = Qt::AlignHCenter},
                              {.weight = 3.5, .alignment = Qt::AlignRight}},
                             rows, page));
    blocks.push_back(b.space(10));

    blocks.push_back(b.framed(page, [&](Span inner) {
        Blocks lines;
        if (decimalOr(field(order, "discountAmount")) > 0) {
            lines.push_back(b.row(QStringLiteral("المجموع الفرعي:"), Style::Plain,
                                  withCurrency(field(order, "subTotal")), Style::Strong, inner));
            lines.push_back(b.space(4));
            lines.push_back(b.row(QStringLiteral("الخصم:"), Style::Plain,
                                  withCurrency(field(order, "discountAmount")), Style::Strong,
                                  inner));
            lines.push_back(b.space(6));
            lines.push_back(b.rule(inner, 16));
            lines.push_back(b.space(6));
        }
        lines.push_back(b.row(QStringLiteral("الإجمالي الكلي:"), Style::Grand,
                              withCurrency(field(order, "total")), Style::Grand, inner));
        return lines;
    }));

    const std::optional<QString> method = textForm(field(order, "method"));
    if (method && inputs.cashBoxMethods.contains(*method)) {
        blocks.push_back(b.space(8));
        blocks.push_back(b.framed(page, [&](Span inner) {
            const QJsonValue paid = field(order, "amountPaid");
            return Blocks{
                b.row(QStringLiteral("المدفوع نقداً:"), Style::Plain,
                      withCurrency(present(paid) ? paid : field(order, "total")), Style::Strong,
                      inner),
                b.space(4),
                b.row(QStringLiteral("المبلغ المتبقي:"), Style::Plain,
                      withCurrency(field(order, "change")), Style::Strong, inner),
            };
        }));
    }
    blocks.push_back(b.space(16));

    if (inputs.showQr) {
        blocks.push_back(b.qrCode(inputs.qrText, page));
        blocks.push_back(b.space(16));
    }
    blocks.push_back(b.text(inputs.closingLine, Style::Footer, page, Qt::AlignHCenter));
    return blocks;
}

// The writer states page sizes in whole points; the one page's width goes back to exactly
// 80 mm. Both numbers print with six decimals, so no byte moves and the cross-reference table
// stays valid.
void setExactWidth(QByteArray &pdf, int writtenWidth)
{
    const QByteArray written = "/MediaBox [0 0 " + QByteArray::number(writtenWidth, 'f', 6) + ' ';
    const QByteArray exact = "/MediaBox [0 0 " + QByteArray::number(kPageWidth, 'f', 6) + ' ';
    if (written.size() == exact.size() && pdf.count(written) == 1) {
        pdf.replace(written, exact);
    }
}

// The letters drawn in Noto Sans Arabic given back as text: the same blocks painted once more on
// a device that only keeps the text runs, matched one to one with the page's text objects.
QByteArray withFallbackText(const QByteArray &pdf, const Blocks &blocks, const Faces &faces,
                            double heightInPoints)
{
    PdfActualText::RunRecorder recorder(
        kResolution, QSize(int(pt(kPageWidth)) + 1, int(pt(heightInPoints)) + 1));
    QPainter painter;
    if (!painter.begin(&recorder)) {
        return pdf;
    }
    paintAll(blocks, painter, pt(kMarginTop));
    painter.end();
    const auto drawnInFallback = [&faces](const QString &text) {
        const QList<uint> codes = text.toUcs4();
        return std::any_of(codes.begin(), codes.end(), [&faces](uint c) {
            return !faces.tajawal.inFontUcs4(c) && faces.noto.inFontUcs4(c);
        });
    };
    return PdfActualText::withActualText(pdf, recorder.runs(), Fonts::fallbackFamily,
                                         drawnInFallback);
}

} // namespace

namespace {

// Lays out the blocks that `blocksFor` makes on one 80 mm page as tall as they are.
QByteArray writeDocument(const std::function<Blocks(const Builder &, Span)> &blocksFor)
{
    const Faces faces = loadedFaces();

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(kResolution);

    const Builder builder(faces, &writer);
    const Span content{.left = pt(kMarginLeft), .right = pt(kPageWidth - kMarginRight)};
    const Blocks blocks = blocksFor(builder, content);

    // Whole points, rounded up, so that the writer keeps the height as it is.
    const double height =
        std::ceil(heightOf(blocks) / kUnitsPerPoint + kMarginTop + kMarginBottom - 1e-6);
    const int writtenWidth = int(std::lround(kPageWidth));
    writer.setPageLayout(QPageLayout(
        QPageSize(QSizeF(kPageWidth, height), QPageSize::Point, QString(), QPageSize::ExactMatch),
        QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point, QMarginsF(0, 0, 0, 0)));

    QPainter painter;
    if (!painter.begin(&writer)) {
        throw PosError(QStringLiteral("The receipt document cannot be written"));
    }
    paintAll(blocks, painter, pt(kMarginTop));
    if (!painter.end()) {
        throw PosError(QStringLiteral("The receipt document cannot be written"));
    }
    buffer.close();
    setExactWidth(bytes, writtenWidth);
    return withFallbackText(bytes, blocks, faces, height);
}

} // namespace

QByteArray pdfBytes(const ReceiptInputs &inputs)
{
    return writeDocument(
        [&](const Builder &b, Span page) { return receiptBlocks(inputs, b, page); });
}

QByteArray testPageBytes(const QString &printerName, const QString &address, const QString &time)
{
    return writeDocument([&](const Builder &b, Span page) {
        return Blocks{
            b.text(QStringLiteral(" صفحة اختبار الطابعة "), Style::Title, page, Qt::AlignHCenter),
            b.space(6),
            b.row(QStringLiteral(" الطابعة: ") + printerName, Style::Strong,
                  leftToRight(address) + QLatin1Char(' '), Style::Small, page),
            b.space(4),
            b.row(QStringLiteral(" الوقت: "), Style::Plain, leftToRight(time) + QLatin1Char(' '),
                  Style::Plain, page),
            b.rule(page, 16),
            b.text(QStringLiteral("إذا قرأت هذه الأسطر بوضوح فالطابعة جاهزة لطباعة الفواتير."),
                   Style::Plain, page, Qt::AlignRight),
            b.space(4),
            b.text(QStringLiteral("خط صغير: أبجد هوز حطي كلمن سعفص قرشت ثخذ ضظغ ٠١٢٣٤٥٦٧٨٩"),
                   Style::Tiny, page, Qt::AlignRight),
            b.space(4),
            b.row(QStringLiteral("الإجمالي الكلي:"), Style::Grand,
                  formatPrice(QJsonValue(12500)) + kCurrencySuffix, Style::Grand, page),
            b.space(10),
        };
    });
}

QString paymentLabel(const QJsonObject &order)
{
    return OrderVocabulary::paymentWord(field(order, "method"), OrderVocabulary::kReceiptCashWord);
}

QString orderTypeText(const QJsonObject &order)
{
    return textForm(field(order, "orderType")).value_or(OrderVocabulary::kDirect);
}

QString qrTextFor(const QString &baseUrl)
{
    // Every customer gets the receipt: a user name and password in the address stay off it.
    QString text = shownAddress(QUrl(baseUrl));
    text.replace(QLatin1String("/admin/api/"), QLatin1String("/"));
    text.replace(QLatin1String("/admin/api"), QString());
    text.replace(QLatin1String("admin/api/"), QString());
    text.replace(QLatin1String("admin/api"), QString());
    if (text.endsWith(QLatin1Char('/'))) {
        text.chop(1);
    }
    return text.isEmpty() ? kReceiptPlaceholderQr : text;
}

} // namespace ReceiptDocument
