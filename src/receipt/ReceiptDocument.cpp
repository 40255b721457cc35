/*
 * Builds the receipt and printer test-page PDFs. A caller-supplied function turns the order or
 * test data into layout blocks; writeDocument sizes one 80 mm page to the blocks' height and
 * paints them through a PDF writer into memory, then patches the bytes twice. The page width is
 * set back to its exact value in place, and the runs drawn in the fallback face get their real
 * text through PdfActualText, which needs the same blocks painted once more on a recording device.
 * The remaining functions derive the payment word, order type and QR text that callers put into
 * ReceiptInputs.
 */
#include "receipt/ReceiptDocument.h"

#include "core/Error.h"
#include "core/Money.h"
#include "core/ServerAddress.h"
#include "core/Values.h"
#include "fonts/Fonts.h"
#include "receipt/PdfActualText.h"
#include "receipt/ReceiptLayout.h"

#include <QBuffer>
#include <QJsonArray>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <vector>

namespace ReceiptDocument {

using namespace ReceiptLayout;

namespace {

// Margins in points; the larger right one narrows the content span, and top and bottom are added
// to the page height.
constexpr double kMarginLeft = 5;
constexpr double kMarginTop = 10;
constexpr double kMarginRight = 25;
constexpr double kMarginBottom = 10;

QJsonValue field(const QJsonObject &object, const char *name)
{
    return object.value(QLatin1String(name));
}

bool present(const QJsonValue &value)
{
    // A missing key reads as undefined, so an absent field and a JSON null both count as not
    // present.
    return !value.isUndefined() && !value.isNull();
}

// The text form when it is there and not empty.
std::optional<QString> filled(const QJsonValue &value)
{
    std::optional<QString> text = textForm(value);
    // Empty text counts as absent, so an empty customer name or delivery detail prints no row.
    if (text && text->isEmpty()) {
        return std::nullopt;
    }
    return text;
}

// The text set as one left-to-right unit inside right-to-left text.
QString leftToRight(const QString &text)
{
    // Wrapped in a left-to-right isolate and its closing pop, so the surrounding Arabic does not
    // reorder the parts.
    return QChar(0x2066) + text + QChar(0x2069);
}

QString withCurrency(const QJsonValue &amount)
{
    return formatPrice(amount) + kCurrencySuffix;
}

// One table row for an item, in column order total, price, count, name. Without a qty the line
// total is the price; a qty that does not read as a number gives 0, e.g. price 2500 and qty 3 give
// 7500. A missing qty prints as 1, and the name is the "ar" translation when there is one, else
// the item's name.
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
    // Two spaces keep the total and the name apart from their neighbouring columns.
    return {formatPrice(lineTotal) + QStringLiteral("  "), formatPrice(field(item, "price")),
            textForm(qtyValue).value_or(QStringLiteral("1")), QStringLiteral("  ") + name};
}

// Blocks from top to bottom; each optional section appears only when its input asks for it and
// brings its own spacing, so an absent section leaves no gap.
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
    // An order's cashier text is used even when empty, unlike the customer name, which goes
    // through filled.
    const QString cashier = textForm(field(order, "cashier")).value_or(inputs.fallbackCashier);
    blocks.push_back(b.row(QStringLiteral(" الدفع: ") + inputs.paymentLabel, Style::Plain,
                           QStringLiteral(" الكاشير: ") + cashier + QLatin1Char(' '), Style::Plain,
                           page));
    if (inputs.showCustomerRow) {
        // The row needs a non-empty customer name; the invoice number is the id's last four
        // characters, e.g. id 100245 prints #0245.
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
            // Each detail prints only when filled, so a delivery with none shows the heading
            // alone.
            for (const auto &[name, label] : details) {
                if (const auto value = filled(field(order, name))) {
                    lines.push_back(b.text(label + *value, Style::Tiny, inner, Qt::AlignRight));
                }
            }
            return lines;
        }));
        blocks.push_back(b.space(10));
    }

    // Header row first; columns run left to right as total, price, count, name, so the name ends
    // at the right edge where right-to-left reading starts.
    std::vector<QStringList> rows{{QStringLiteral("المجموع"), QStringLiteral("السعر"),
                                   QStringLiteral("عدد"), QStringLiteral("الصنف")}};
    for (const QJsonValue &entry : field(order, "items").toArray()) {
        rows.push_back(itemCells(entry));
    }
    // The weights share the width; the name takes 3.5 of 7.4, about 47%.
    blocks.push_back(b.table({{.weight = 1.8, .alignment = Qt::AlignLeft},
                              {.weight = 1.3, .alignment = Qt::AlignHCenter},
                              {.weight = 0.8, .alignment = Qt::AlignHCenter},
                              {.weight = 3.5, .alignment = Qt::AlignRight}},
                             rows, page));
    blocks.push_back(b.space(10));

    blocks.push_back(b.framed(page, [&](Span inner) {
        Blocks lines;
        // Subtotal, discount and a rule appear only with a positive discount; otherwise the frame
        // holds the grand total alone.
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
    // Cash paid and change show only for methods in cashBoxMethods; a missing amountPaid prints
    // the total as paid.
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
    // E.g. written width 227 and exact 226.77 print as "227.000000" and "226.770000", ten
    // characters each, so the replacement keeps every offset.
    const QByteArray written = "/MediaBox [0 0 " + QByteArray::number(writtenWidth, 'f', 6) + ' ';
    const QByteArray exact = "/MediaBox [0 0 " + QByteArray::number(kPageWidth, 'f', 6) + ' ';
    // Left alone when the lengths differ or when the box text is absent or repeated.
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
    // A recorder that cannot be painted on gives the PDF without marks.
    if (!painter.begin(&recorder)) {
        return pdf;
    }
    // The same blocks and top offset as the page, so the runs arrive in the page's order.
    paintAll(blocks, painter, pt(kMarginTop));
    painter.end();
    // A run counts as fallback when any code point is missing from the main face and present in
    // the fallback face; this must agree with the face the page used, or withActualText returns
    // the PDF unchanged.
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
    // The faces serve the layout here and the fallback test in withFallbackText.
    const Faces faces = loadedFaces();

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(kResolution);

    const Builder builder(faces, &writer);
    // The content span runs from the left margin to the page width less the right margin.
    const Span content{.left = pt(kMarginLeft), .right = pt(kPageWidth - kMarginRight)};
    const Blocks blocks = blocksFor(builder, content);

    // Whole points, rounded up, so that the writer keeps the height as it is.
    const double height =
        std::ceil(heightOf(blocks) / kUnitsPerPoint + kMarginTop + kMarginBottom - 1e-6);
    // The width as the writer will state it, 227, which setExactWidth looks for.
    const int writtenWidth = int(std::lround(kPageWidth));
    // No page margins: the content span and the top offset already place the blocks.
    writer.setPageLayout(QPageLayout(
        QPageSize(QSizeF(kPageWidth, height), QPageSize::Point, QString(), QPageSize::ExactMatch),
        QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point, QMarginsF(0, 0, 0, 0)));

    QPainter painter;
    // A painter that fails to begin or end throws, so no partial bytes are returned.
    if (!painter.begin(&writer)) {
        throw PosError(QStringLiteral("The receipt document cannot be written"));
    }
    paintAll(blocks, painter, pt(kMarginTop));
    if (!painter.end()) {
        throw PosError(QStringLiteral("The receipt document cannot be written"));
    }
    // The buffer is closed before its bytes are patched.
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
        // Fixed Arabic sample lines around the printer's name, address and time; address and time
        // are isolated left to right like the receipt's date.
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
    // Longest forms first: a base ending in "/admin/api/" keeps one "/", which the chop below then
    // removes, and shorter forms are dropped.
    text.replace(QLatin1String("/admin/api/"), QLatin1String("/"));
    text.replace(QLatin1String("/admin/api"), QString());
    text.replace(QLatin1String("admin/api/"), QString());
    text.replace(QLatin1String("admin/api"), QString());
    if (text.endsWith(QLatin1Char('/'))) {
        text.chop(1);
    }
    // An address that reduces to nothing gives the placeholder.
    return text.isEmpty() ? kReceiptPlaceholderQr : text;
}

} // namespace ReceiptDocument
