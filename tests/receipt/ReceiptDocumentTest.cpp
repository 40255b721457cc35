/*
 * Checks the 80 mm receipt PDF built by ReceiptDocument::pdfBytes by extracting its text through
 * PdfText and searching it line by line. inputsFor fills ReceiptInputs from an order and derives
 * the payment label and order-type text once, so any case that changes the method or the type must
 * set those again. lineWith, lineIndex, amountBeside and hasWords match each word of an anchor
 * separately within a line, so word order inside a line does not matter. Parameterised suites vary
 * one field of a cash sale to check which blocks appear, how item rows are computed and which font
 * faces are embedded. Further tests cover the QR code, the logo, the page size and the label
 * helpers.
 */
#include "receipt/ReceiptDocument.h"
#include "core/Error.h"
#include "receipt/PdfActualText.h"
#include "support/PdfText.h"
#include "support/TestPictures.h"
#include "fonts/Fonts.h"

#include <QBuffer>
#include <QFontDatabase>
#include <QJsonArray>
#include <QJsonObject>
#include <QPdfDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>

// Failures show texts as text.
static void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

// Turns a UTF-8 source literal into a QString; all the Arabic test strings go through it.
QString s(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// Price and quantity are JSON values, so cases can pass numbers, text or null. An undefined
// quantity leaves the key out altogether, which is the absent case.
QJsonObject item(const char *name, QJsonValue price, QJsonValue qty)
{
    QJsonObject line{{QStringLiteral("name"), s(name)}, {QStringLiteral("price"), price}};
    if (!qty.isUndefined()) {
        line.insert(QStringLiteral("qty"), qty);
    }
    return line;
}

// A paid cash sale of 17,500 with a named customer, as the checkout records it.
QJsonObject cashSale()
{
    // Tea at a text price of 1500 times 3 is 4,500. Adding 8,000 and 5 × 1,000 gives the 17,500
    // subtotal, and 20,000 paid leaves 2,500 change.
    QJsonObject tea = item("Tea", QStringLiteral("1500"), 3);
    tea.insert(QStringLiteral("translations"), QJsonObject{{QStringLiteral("ar"), s("شاي")}});
    return QJsonObject{
        {QStringLiteral("id"), 1734567890123.0},
        {QStringLiteral("date"), QStringLiteral("2025-03-14T09:05:07.123456")},
        {QStringLiteral("orderType"), s("سفري")},
        {QStringLiteral("method"), QStringLiteral("Cash")},
        {QStringLiteral("cashier"), s("أحمد")},
        {QStringLiteral("customer_name"), s("علي حسن")},
        {QStringLiteral("items"),
         QJsonArray{tea, item("برجر", 8000, 1), item("بيبسي", QStringLiteral("1000"), 5)}},
        {QStringLiteral("subTotal"), 17500},
        {QStringLiteral("discountAmount"), 0},
        {QStringLiteral("total"), 17500},
        {QStringLiteral("amountPaid"), 20000},
        {QStringLiteral("change"), 2500},
    };
}

// paymentLabel and orderTypeText are computed here from the order, so later changes to the order
// do not update them.
ReceiptInputs inputsFor(const QJsonObject &order)
{
    ReceiptInputs inputs;
    inputs.order = order;
    inputs.storeName = QStringLiteral("Store Name");
    inputs.storePhone = QStringLiteral("07701234567");
    inputs.qrText = QStringLiteral("http://127.0.0.1:8080/shop");
    inputs.paymentLabel = ReceiptDocument::paymentLabel(order);
    inputs.orderTypeText = ReceiptDocument::orderTypeText(order);
    inputs.fallbackCashier = s("مدير");
    return inputs;
}

// Builds the PDF and returns its extracted page text, one laid-out line per newline.
QString textOf(const ReceiptInputs &inputs)
{
    return PdfText::text(ReceiptDocument::pdfBytes(inputs));
}

// The line of the page (as laid out) holding every word of `anchor`; empty when none does.
QString lineWith(const QString &text, const QString &anchor)
{
    // Each word of the anchor must be found in the line on its own, so their order within the line
    // does not matter. The first matching line wins.
    const QStringList words = anchor.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (std::all_of(words.begin(), words.end(), [&](const QString &word) {
                return PdfText::containsSqueezed(line, word);
            })) {
            return line;
        }
    }
    return {};
}

int lineIndex(const QString &text, const QString &anchor)
{
    const QString line = lineWith(text, anchor);
    // Looks the found line up again to get its position. The result is -1 when no line matched,
    // which the order checks rely on.
    return line.isEmpty() ? -1 : int(text.split(QLatin1Char('\n')).indexOf(line));
}

// The amount printed on the line of `label` (the only number there).
QString amountBeside(const QString &text, const QString &label)
{
    // Takes the first digit run, with thousands commas and an optional minus sign. The result is
    // empty when the line is missing or holds no number.
    static const QRegularExpression number(QStringLiteral("-?[0-9][0-9,]*"));
    return number.match(lineWith(text, label)).captured();
}

bool hasWords(const QString &text, const QString &words)
{
    return !lineWith(text, words).isEmpty();
}

// Checks every block of the paid cash sale for presence, then requires the anchors' line positions
// to rise in the order the blocks are printed.
TEST(ReceiptDocumentTest, CashSalePrintsEveryBlockTopToBottom)
{
    const QString text = textOf(inputsFor(cashSale()));

    EXPECT_TRUE(hasWords(text, QStringLiteral("Store Name"))) << text.toStdString();
    EXPECT_TRUE(hasWords(text, QStringLiteral("07701234567")));

    const QString heading = lineWith(text, s("الطلب سفري"));
    // The date is shown to the minute, so the seconds must be absent.
    EXPECT_TRUE(PdfText::containsSqueezed(heading, s("التاريخ 2025-03-14T09:05")))
        << heading.toStdString();
    EXPECT_FALSE(PdfText::containsSqueezed(heading, QStringLiteral("09:05:07")));
    EXPECT_TRUE(hasWords(text, s("الدفع نقدى الكاشير أحمد")));
    // The invoice number is the last four characters of the id.
    const QString customer = lineWith(text, s("الزبون علي حسن"));
    EXPECT_TRUE(PdfText::containsSqueezed(customer, s("رقم الفاتورة 0123"))) << text.toStdString();
    // 90123 must not appear, so the printed number has four characters and not five.
    EXPECT_FALSE(PdfText::containsSqueezed(customer, QStringLiteral("90123")));

    EXPECT_TRUE(hasWords(text, s("المجموع السعر عدد الصنف")));
    EXPECT_EQ(amountBeside(text, s("الإجمالي الكلي")), QStringLiteral("17,500"));
    EXPECT_EQ(amountBeside(text, s("المدفوع نقداً")), QStringLiteral("20,000"));
    EXPECT_EQ(amountBeside(text, s("المبلغ المتبقي")), QStringLiteral("2,500"));
    EXPECT_TRUE(hasWords(text, s("د.ع")));
    // The discount label is absent because discountAmount is 0.
    EXPECT_FALSE(hasWords(text, s("الخصم")));
    EXPECT_TRUE(hasWords(text, kReceiptClosingLine));

    const std::vector<int> order{
        lineIndex(text, QStringLiteral("Store Name")),
        lineIndex(text, QStringLiteral("07701234567")),
        lineIndex(text, s("الطلب")),
        lineIndex(text, s("الدفع")),
        lineIndex(text, s("الزبون")),
        lineIndex(text, s("الصنف")),
        lineIndex(text, s("شاي")),
        lineIndex(text, s("بيبسي")),
        lineIndex(text, s("الإجمالي")),
        lineIndex(text, s("المدفوع")),
        lineIndex(text, s("المتبقي")),
        lineIndex(text, kReceiptClosingLine),
    };
    // An anchor that is not found gives -1, which would still sort first, so missing lines are
    // counted separately before the order is checked.
    EXPECT_EQ(std::count(order.begin(), order.end(), -1), 0);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << text.toStdString();
}

// One variation of the cash sale and the words that must and must not be on the page.
struct BlockCase
{
    std::string name;
    // Changes a fresh cash sale. present and absent are word groups, each checked with hasWords.
    std::function<void(ReceiptInputs &)> change;
    QStringList present;
    QStringList absent;
};

// Lets gtest show the case by its name.
void PrintTo(const BlockCase &c, std::ostream *os)
{
    *os << c.name;
}

class ReceiptBlocks : public ::testing::TestWithParam<BlockCase>
{
};

// On failure, prints the offending word group together with the whole page text.
TEST_P(ReceiptBlocks, ShowOnlyUnderTheirConditions)
{
    ReceiptInputs inputs = inputsFor(cashSale());
    GetParam().change(inputs);
    const QString text = textOf(inputs);
    for (const QString &words : GetParam().present) {
        EXPECT_TRUE(hasWords(text, words)) << words.toStdString() << "\n" << text.toStdString();
    }
    for (const QString &words : GetParam().absent) {
        EXPECT_FALSE(hasWords(text, words)) << words.toStdString() << "\n" << text.toStdString();
    }
}

void setField(ReceiptInputs &inputs, const char *name, const QJsonValue &value)
{
    // Undefined removes the key, while Null stores an explicit null, so absent and null fields are
    // tested separately.
    if (value.isUndefined()) {
        inputs.order.remove(QLatin1String(name));
    } else {
        inputs.order.insert(QLatin1String(name), value);
    }
}

void makeDelivery(ReceiptInputs &inputs, const QString &orderType)
{
    setField(inputs, "orderType", orderType);
    setField(inputs, "deliveryName", s("سارة"));
    setField(inputs, "deliveryPhone", QStringLiteral("07801112233"));
    setField(inputs, "deliveryAddress", s("الكرادة شارع 62"));
    // orderTypeText is set directly because inputsFor took it from the original order.
    inputs.orderTypeText = orderType;
}

// Word groups shared by several cases: the customer row, the delivery block, the cash box and the
// discount lines.
const QStringList kCustomerRow{s("الزبون"), s("رقم الفاتورة")};
const QStringList kDeliveryBlock{s("بيانات التوصيل"), s("المستلم سارة"),
                                 QStringLiteral("07801112233"), s("العنوان الكرادة شارع")};
const QStringList kCashBox{s("المدفوع نقداً"), s("المبلغ المتبقي")};
const QStringList kDiscountLines{s("المجموع الفرعي"), s("الخصم")};

// Among the cases, an id of 917 prints whole and A2345 keeps 2345. An Arabic cash method gets the
// cash box, while a reprint whose cash-method list holds only lower-case cash gives Cash none. An
// unreadable or missing discount drops both discount lines.
INSTANTIATE_TEST_SUITE_P(
    ReceiptDocumentTest, ReceiptBlocks,
    ::testing::Values(
        BlockCase{"customer row without a customer",
                  [](ReceiptInputs &i) { setField(i, "customer_name", QJsonValue()); },
                  {},
                  kCustomerRow},
        BlockCase{"customer row with a null customer",
                  [](ReceiptInputs &i) { setField(i, "customer_name", QJsonValue::Null); },
                  {},
                  kCustomerRow},
        BlockCase{"customer row with an empty customer",
                  [](ReceiptInputs &i) { setField(i, "customer_name", QString()); },
                  {},
                  kCustomerRow},
        BlockCase{"customer row left out of a reprint",
                  [](ReceiptInputs &i) { i.showCustomerRow = false; },
                  {},
                  kCustomerRow},
        BlockCase{"short invoice number prints whole",
                  [](ReceiptInputs &i) { setField(i, "id", 917); },
                  {s("رقم الفاتورة 917")},
                  {}},
        BlockCase{"five character invoice number keeps its last four",
                  [](ReceiptInputs &i) { setField(i, "id", QStringLiteral("A2345")); },
                  {s("رقم الفاتورة 2345")},
                  {QStringLiteral("A2345")}},
        BlockCase{"missing cashier prints the fallback",
                  [](ReceiptInputs &i) { setField(i, "cashier", QJsonValue::Null); },
                  {s("الكاشير مدير")},
                  {}},
        BlockCase{"short date prints whole",
                  [](ReceiptInputs &i) { setField(i, "date", QStringLiteral("2025-03-14")); },
                  {s("التاريخ 2025-03-14")},
                  {}},
        BlockCase{"missing date leaves the label alone",
                  [](ReceiptInputs &i) { setField(i, "date", QJsonValue()); },
                  {s("التاريخ"), s("الطلب سفري")},
                  {QStringLiteral("2025")}},
        BlockCase{"no phone line without a phone",
                  [](ReceiptInputs &i) { i.storePhone.clear(); },
                  {QStringLiteral("Store Name")},
                  {QStringLiteral("07701234567")}},
        BlockCase{"delivery order shows its details",
                  [](ReceiptInputs &i) { makeDelivery(i, s("توصيل")); },
                  kDeliveryBlock + QStringList{s("الطلب توصيل")},
                  {}},
        BlockCase{"delivery details only when filled",
                  [](ReceiptInputs &i) {
                      makeDelivery(i, s("توصيل"));
                      setField(i, "deliveryPhone", QJsonValue::Null);
                      // A null phone and an empty address both count as unfilled, so only the
                      // block heading and the name line remain.
                      setField(i, "deliveryAddress", QString());
                  },
                  {s("بيانات التوصيل"), s("المستلم سارة")},
                  {s("الهاتف"), s("العنوان")}},
        BlockCase{"app order has no delivery block",
                  [](ReceiptInputs &i) { makeDelivery(i, s("تطبيق طلبات")); },
                  {s("الطلب تطبيق طلبات")},
                  kDeliveryBlock},
        BlockCase{"delivery block left out of a reprint",
                  [](ReceiptInputs &i) {
                      makeDelivery(i, s("توصيل"));
                      // The flag hides the block even for a delivery order with full details.
                      i.showDeliveryBlock = false;
                  },
                  {},
                  kDeliveryBlock},
        BlockCase{"card payment has no cash box",
                  [](ReceiptInputs &i) {
                      setField(i, "method", QStringLiteral("Card"));
                      // The label is recomputed because inputsFor derived it from Cash. The cash
                      // box itself follows the order's method: in the no-method case the label is
                      // still the cash one, yet no box is shown.
                      i.paymentLabel = ReceiptDocument::paymentLabel(i.order);
                  },
                  {s("الدفع بطاقة")},
                  kCashBox},
        BlockCase{"order without a method has no cash box",
                  [](ReceiptInputs &i) { setField(i, "method", QJsonValue()); },
                  {},
                  kCashBox},
        BlockCase{"Arabic cash method has the cash box",
                  [](ReceiptInputs &i) { setField(i, "method", s("نقد")); },
                  kCashBox,
                  {}},
        BlockCase{"cash methods of a reprint",
                  [](ReceiptInputs &i) { i.cashBoxMethods = QStringList{QStringLiteral("cash")}; },
                  {},
                  kCashBox},
        BlockCase{"no discount lines for an unreadable discount",
                  [](ReceiptInputs &i) { setField(i, "discountAmount", QStringLiteral("n/a")); },
                  {s("الإجمالي الكلي")},
                  kDiscountLines},
        BlockCase{"no discount lines without a discount",
                  [](ReceiptInputs &i) { setField(i, "discountAmount", QJsonValue()); },
                  {s("الإجمالي الكلي")},
                  kDiscountLines},
        BlockCase{"own closing line",
                  [](ReceiptInputs &i) { i.closingLine = s("نراكم قريباً"); },
                  {s("نراكم قريباً")},
                  {kReceiptClosingLine}}),
    [](const ::testing::TestParamInfo<BlockCase> &info) { return caseName(info); });

TEST(ReceiptDocumentTest, DiscountShowsSubtotalAndDiscountRoundedToWholeAmounts)
{
    QJsonObject order = cashSale();
    // A subtotal of 1001, a discount given as the text 125.125 and a total of 875.875 print as
    // 1,001, 125 and 876, so amounts are rounded to whole numbers.
    order.insert(QStringLiteral("subTotal"), 1001);
    order.insert(QStringLiteral("discountAmount"), QStringLiteral("125.125"));
    order.insert(QStringLiteral("total"), 875.875);
    // Without paid and change, paid falls back to the total of 876 and change prints 0.
    order.remove(QStringLiteral("amountPaid"));
    order.remove(QStringLiteral("change"));
    const QString text = textOf(inputsFor(order));

    EXPECT_EQ(amountBeside(text, s("المجموع الفرعي")), QStringLiteral("1,001"))
        << text.toStdString();
    EXPECT_EQ(amountBeside(text, s("الخصم")), QStringLiteral("125"));
    EXPECT_EQ(amountBeside(text, s("الإجمالي الكلي")), QStringLiteral("876"));
    // Paid defaults to the total, change to nothing.
    EXPECT_EQ(amountBeside(text, s("المدفوع نقداً")), QStringLiteral("876"));
    EXPECT_EQ(amountBeside(text, s("المبلغ المتبقي")), QStringLiteral("0"));
    // The discount line comes above the total.
    EXPECT_LT(lineIndex(text, s("الخصم")), lineIndex(text, s("الإجمالي الكلي")));
}

// An order line and its row as read from left to right: line total, unit price, quantity, item.
struct LineCase
{
    std::string name;
    QJsonObject line;
    QString anchor;
    // The row as read from left to right. It is compared after PdfText::squeezed, so differences
    // in spacing do not count.
    QString row;
};

void PrintTo(const LineCase &c, std::ostream *os)
{
    *os << c.name;
}

class ItemsTable : public ::testing::TestWithParam<LineCase>
{
};

TEST_P(ItemsTable, RowReadsTotalPriceQuantityItemFromTheLeft)
{
    QJsonObject order = cashSale();
    // Only the case's line is on the order, so its row is the only item row.
    order.insert(QStringLiteral("items"), QJsonArray{GetParam().line});
    const QString text = textOf(inputsFor(order));
    const QString line = lineWith(text, GetParam().anchor);
    EXPECT_EQ(PdfText::squeezed(line), PdfText::squeezed(GetParam().row)) << text.toStdString();
}

// Takes the line by value and returns the copy with an Arabic translation; a null translation is
// passed on as given.
QJsonObject translated(QJsonObject line, const QJsonValue &arabic)
{
    line.insert(QStringLiteral("translations"), QJsonObject{{QStringLiteral("ar"), arabic}});
    return line;
}

// Text 1500 × 3 gives 4,500, and the translation replaces the name. A missing or null quantity
// counts as 1, giving 250 250 1. 1000.5 × the text 2 gives 2001, printed as 2,001 with a unit
// price of 1,001. The price free gives 0 and 0, and a null translation shows the item name. The
// quantity ab prints as given with a total of 0.
INSTANTIATE_TEST_SUITE_P(
    ReceiptDocumentTest, ItemsTable,
    ::testing::Values(LineCase{"text price times quantity",
                               translated(item("Tea", QStringLiteral("1500"), 3), s("شاي")),
                               s("شاي"), s("4,500 1,500 3 شاي")},
                      LineCase{"quantity absent counts one", item("Water", 250, QJsonValue()),
                               QStringLiteral("Water"), QStringLiteral("250 250 1 Water")},
                      LineCase{"quantity null counts one", item("Water", 250, QJsonValue::Null),
                               QStringLiteral("Water"), QStringLiteral("250 250 1 Water")},
                      LineCase{"text quantity prints as given",
                               item("Cola", 1000.5, QStringLiteral("2")), QStringLiteral("Cola"),
                               QStringLiteral("2,001 1,001 2 Cola")},
                      LineCase{"unreadable price counts nothing",
                               translated(item("كيك", QStringLiteral("free"), 2), QJsonValue::Null),
                               s("كيك"), s("0 0 2 كيك")},
                      LineCase{"unreadable quantity counts nothing",
                               item("Juice", 1500, QStringLiteral("ab")), QStringLiteral("Juice"),
                               QStringLiteral("0 1,500 ab Juice")}),
    [](const ::testing::TestParamInfo<LineCase> &info) { return caseName(info); });

TEST(ReceiptDocumentTest, LongItemNameWrapsInsideItsCell)
{
    const QString longName = s("برجر لحم مشوي كبير (جبنة إضافية، صوص حار، بدون بصل، خبز أسمر)");
    QJsonObject order = cashSale();
    order.insert(QStringLiteral("items"), QJsonArray{item("برجر", 8000, 2)});
    // A short name first, giving the baseline page height.
    const QByteArray shortPdf = ReceiptDocument::pdfBytes(inputsFor(order));
    order.insert(QStringLiteral("items"), QJsonArray{QJsonObject{{QStringLiteral("name"), longName},
                                                                 {QStringLiteral("price"), 8000},
                                                                 {QStringLiteral("qty"), 2}}});
    const QByteArray longPdf = ReceiptDocument::pdfBytes(inputsFor(order));

    const QString text = PdfText::text(longPdf);
    // The number columns stay on a single line even though the name wraps.
    EXPECT_TRUE(hasWords(text, QStringLiteral("16,000 8,000 2"))) << text.toStdString();
    for (const QString &word : longName.split(QLatin1Char(' '))) {
        EXPECT_TRUE(PdfText::containsSqueezed(text, word)) << word.toStdString();
    }
    // The item's lines stack up within its row instead of running over the other columns.
    EXPECT_LT(lineIndex(text, s("برجر")), lineIndex(text, s("أسمر")));
    EXPECT_LT(lineIndex(text, s("أسمر")), lineIndex(text, s("الإجمالي")));
    // The wrapped cell adds more than 15 pt of height.
    EXPECT_GT(PdfText::pageSize(longPdf).height(), PdfText::pageSize(shortPdf).height() + 15);
}

// A sale line whose name mixes scripts, and what the page must show of it.
struct ScriptCase
{
    std::string name;
    QString itemName;
    // The name's words as a reader meets them, right to left and top to bottom; empty when the
    // name fits one line and is read back whole instead.
    QStringList readingOrder;
    int minLines; // the wrapped cell's lines at least
    // Whether the name needs the Noto Sans Arabic face besides the two Tajawal faces.
    bool fallbackFace;
};

void PrintTo(const ScriptCase &c, std::ostream *os)
{
    *os << c.name;
}

class MixedScriptNames : public ::testing::TestWithParam<ScriptCase>
{
};

// The words of `text` without punctuation, squeezed, in the order the page text gives them. A
// number and the word beside it count apart: the page text may lose the blank between them.
QStringList wordsOf(const QString &text)
{
    // Matches digit runs with commas, or runs of anything except blanks, brackets, Arabic and
    // Latin commas, dots, colons, # and ×. So 5,000 is one word, and the currency mark splits at
    // its dot.
    static const QRegularExpression word(QStringLiteral("[0-9][0-9,]*|[^\\s()،,.:#×0-9]+"));
    QStringList words;
    for (auto it = word.globalMatch(text); it.hasNext();) {
        words.append(PdfText::squeezed(it.next().captured()));
    }
    return words;
}

TEST_P(MixedScriptNames, PrintInReadingOrderWithEveryLetterInTheTwoFaces)
{
    const ScriptCase &c = GetParam();
    QJsonObject order = cashSale();
    order.insert(QStringLiteral("items"),
                 QJsonArray{QJsonObject{{QStringLiteral("name"), c.itemName},
                                        {QStringLiteral("price"), 9500},
                                        {QStringLiteral("qty"), 2}}});
    // A single item line at 9,500 × 2, so the wrapped name cell is the only long one.
    const QByteArray pdf = ReceiptDocument::pdfBytes(inputsFor(order));

    // No glyph of the page is a font's missing-glyph mark.
    const QList<PdfText::DrawnGlyph> glyphs = PdfText::drawnGlyphs(pdf);
    ASSERT_FALSE(glyphs.isEmpty());
    for (const PdfText::DrawnGlyph &glyph : glyphs) {
        EXPECT_NE(glyph.code, 0) << "a missing glyph drawn with " << glyph.font.toStdString();
    }
    QStringList fonts = PdfText::embeddedFonts(pdf);
    fonts.sort();
    // Noto sorts before Tajawal, so prepending it keeps the expected list sorted.
    QStringList expected{QStringLiteral("Tajawal-Bold"), QStringLiteral("Tajawal-Regular")};
    if (c.fallbackFace) {
        expected = QStringList{QStringLiteral("NotoSansArabic-Regular")} + expected;
    }
    EXPECT_EQ(fonts, expected);

    const QString text = PdfText::text(pdf);
    if (c.readingOrder.isEmpty()) {
        // Every letter comes back as the letter it is, in reading order, on one line: also
        // those the second face draws as a base shape and a mark, or shares between letters.
        EXPECT_TRUE(PdfText::containsSqueezed(lineWith(text, c.itemName), c.itemName))
            << text.toStdString();
        return;
    }
    // The cell's lines from the one with the first word down to the one with the last: the
    // name's words, kept in the order read, with nothing of the name out of place.
    const QStringList lines = text.split(QLatin1Char('\n'));
    // The first and last words bound the wrapped cell. Both must be found, with the last at or
    // below the first.
    const int first = lineIndex(text, c.readingOrder.first());
    const int last = lineIndex(text, c.readingOrder.last());
    ASSERT_GE(first, 0) << text.toStdString();
    ASSERT_GE(last, first) << text.toStdString();
    // The span must cover at least minLines lines, for example 3 for the long Latin name.
    EXPECT_GE(last - first + 1, c.minLines) << text.toStdString();
    QStringList wanted;
    for (const QString &word : c.readingOrder) {
        wanted.append(PdfText::squeezed(word));
    }
    // Collects, line by line, only the words that belong to the name, so other columns on those
    // lines are ignored. The result must equal the wanted list in order.
    QStringList read;
    for (int i = first; i <= last; ++i) {
        for (const QString &word : wordsOf(lines.at(i))) {
            if (wanted.contains(word)) {
                read.append(word);
            }
        }
    }
    EXPECT_EQ(read, wanted) << text.toStdString();
}

QStringList words(const char *utf8)
{
    return s(utf8).split(QLatin1Char(' '));
}

// The first four names fit the Tajawal faces and are checked word by word. The Kurdish, Persian
// and Persian-digit names need the fallback face and are read back whole on one line.
INSTANTIATE_TEST_SUITE_P(
    ReceiptDocumentTest, MixedScriptNames,
    ::testing::Values(
        ScriptCase{"Arabic name with Latin options that wrap",
                   s("برغر لحم ( Cheese، Bacon، Extra Sauce )"),
                   words("برغر لحم Cheese Bacon Extra Sauce"), 2, false},
        ScriptCase{"Arabic options that wrap", s("شاورما دجاج ( ثوم إضافي، مخلل، بدون بصل )"),
                   words("شاورما دجاج ثوم إضافي مخلل بدون بصل"), 2, false},
        ScriptCase{"digits and a price inside Arabic", s("وجبة رقم 7 بسعر 5,000 د.ع"),
                   words("وجبة رقم 7 بسعر 5,000"), 1, false},
        ScriptCase{"long Latin name", s("Chicken Caesar Salad with Parmesan and Croutons"),
                   words("Chicken Caesar Salad with Parmesan and Croutons"), 3, false},
        ScriptCase{"Kurdish name", s("چای کوردی گەرم"), {}, 1, true},
        ScriptCase{"Persian name", s("پیتزا بزرگ"), {}, 1, true},
        ScriptCase{"Persian digits", s("نوشابه ۳۳۰ میل"), {}, 1, true}),
    [](const ::testing::TestParamInfo<ScriptCase> &info) { return caseName(info); });

TEST(ReceiptDocumentTest, KurdishCustomerAndAddressPrintEveryLetter)
{
    ReceiptInputs inputs = inputsFor(cashSale());
    makeDelivery(inputs, s("توصيل"));
    setField(inputs, "customer_name", s("ڕێژین کەریم"));
    // The address mixes letters that need the second family with Latin words and an Arabic-Indic
    // house number.
    setField(inputs, "deliveryAddress", s("سلێمانی، گەڕەکی سەرچنار، کۆڵانی ٤، نزیک Family Mall"));
    const QByteArray pdf = ReceiptDocument::pdfBytes(inputs);

    for (const PdfText::DrawnGlyph &glyph : PdfText::drawnGlyphs(pdf)) {
        EXPECT_NE(glyph.code, 0) << "a missing glyph drawn with " << glyph.font.toStdString();
    }
    // The customer's name is bold, the address regular: both faces of the second family.
    QStringList fonts = PdfText::embeddedFonts(pdf);
    fonts.sort();
    EXPECT_EQ(fonts,
              (QStringList{QStringLiteral("NotoSansArabic-Bold"),
                           QStringLiteral("NotoSansArabic-Regular"), QStringLiteral("Tajawal-Bold"),
                           QStringLiteral("Tajawal-Regular")}));
    const QString text = PdfText::text(pdf);
    EXPECT_TRUE(hasWords(text, QStringLiteral("Family Mall")));
    // The house number and the comma beside it may come back in either order: the page text
    // orders digits inside Arabic by its own rule.
    for (const char *words : {"ڕێژین کەریم", "سلێمانی، گەڕەکی سەرچنار، کۆڵانی", "نزیک"}) {
        EXPECT_TRUE(PdfText::containsSqueezed(text, s(words))) << words << "\n"
                                                               << text.toStdString();
    }
}

// The letters' text is an update appended to the written file: the page stays as drawn, for
// the reader that prints it through CUPS and for the one that rasters it for a receipt printer.
TEST(ReceiptDocumentTest, FallbackTextIsAnUpdateThatLeavesThePageAsDrawn)
{
    QJsonObject order = cashSale();
    order.insert(QStringLiteral("items"), QJsonArray{item("چای کوردی گەرم", 1500, 1)});
    const QByteArray pdf = ReceiptDocument::pdfBytes(inputsFor(order));
    // Cuts after the first %%EOF marker plus one byte, keeping the file as first written. The full
    // PDF must be longer than that, so an update follows the marker.
    const QByteArray written = pdf.left(pdf.indexOf("%%EOF") + 6);
    ASSERT_LT(written.size(), pdf.size());
    // Both versions must render identically through PdfText and, below, through QPdfDocument.
    EXPECT_EQ(PdfText::render(pdf, 100), PdfText::render(written, 100));

    // Takes the bytes by value, so the buffer reads a copy that lives through the render.
    const auto qtRendered = [](QByteArray bytes) {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QPdfDocument document;
        document.load(&buffer);
        EXPECT_EQ(document.status(), QPdfDocument::Status::Ready);
        EXPECT_EQ(document.pageCount(), 1);
        return document.render(0, QSize(300, 600));
    };
    EXPECT_EQ(qtRendered(pdf), qtRendered(written));
}

// Runs that do not line up with the page's text objects mark nothing.
TEST(ReceiptDocumentTest, FallbackTextNeedsRunsMatchingThePage)
{
    QJsonObject order = cashSale();
    order.insert(QStringLiteral("items"), QJsonArray{item("پیتزا بزرگ", 1500, 1)});
    const QByteArray pdf = ReceiptDocument::pdfBytes(inputsFor(order));
    const QByteArray written = pdf.left(pdf.indexOf("%%EOF") + 6);
    const auto anyRun = [](const QString &) { return true; };
    const auto noRun = [](const QString &) { return false; };
    // A single run holding just the first word, while the page drew both words.
    const QList<PdfActualText::TextRun> one{{.text = s("پیتزا"), .rightToLeft = true}};
    // Each call must return its input unchanged: for an unmatched run, for no runs with a
    // rejecting predicate, and for bytes that are not a PDF.
    EXPECT_EQ(PdfActualText::withActualText(written, one, Fonts::fallbackFamily, anyRun), written);
    EXPECT_EQ(PdfActualText::withActualText(written, {}, Fonts::fallbackFamily, noRun), written);
    EXPECT_EQ(PdfActualText::withActualText("not a PDF", one, Fonts::fallbackFamily, anyRun),
              QByteArray("not a PDF"));
}

TEST(ReceiptDocumentTest, PageIsEightyMillimetresWideAndGrowsWithTheLines)
{
    QJsonObject order = cashSale();
    order.insert(QStringLiteral("items"), QJsonArray());
    const QByteArray empty = ReceiptDocument::pdfBytes(inputsFor(order));
    QJsonArray lines;
    for (int i = 0; i < 12; ++i) {
        lines.append(item("صنف", 1000, i + 1));
    }
    order.insert(QStringLiteral("items"), lines);
    const QByteArray twelve = ReceiptDocument::pdfBytes(inputsFor(order));

    const QSizeF emptySize = PdfText::pageSize(empty);
    const QSizeF twelveSize = PdfText::pageSize(twelve);
    // 80 mm is 80 / 25.4 × 72 ≈ 226.77 pt, for both the empty page and the twelve-line page.
    EXPECT_NEAR(emptySize.width(), 226.77, 0.005);
    EXPECT_NEAR(twelveSize.width(), 226.77, 0.005);
    // Twelve rows of 9 pt text with their padding.
    EXPECT_GT(twelveSize.height(), emptySize.height() + 12 * 15);
    // No items: the heading row alone.
    EXPECT_TRUE(hasWords(PdfText::text(empty), s("المجموع السعر عدد الصنف")));
}

TEST(ReceiptDocumentTest, EmbedsOnlyTajawalRegularAndBold)
{
    ReceiptInputs inputs = inputsFor(cashSale());
    // The delivery block is included; all its Arabic letters fall within Tajawal, so no fallback
    // face appears.
    makeDelivery(inputs, s("توصيل"));
    QStringList fonts = PdfText::embeddedFonts(ReceiptDocument::pdfBytes(inputs));
    fonts.sort();
    EXPECT_EQ(fonts,
              (QStringList{QStringLiteral("Tajawal-Bold"), QStringLiteral("Tajawal-Regular")}));
}

TEST(ReceiptDocumentTest, QrCodeCarriesTheQrTextOnlyWhenShown)
{
    ReceiptInputs inputs = inputsFor(cashSale());
    inputs.qrText = QStringLiteral("http://192.168.1.20:8000/branch-2");
    // The QR code must decode back to the qrText exactly.
    EXPECT_EQ(PdfText::qrCodes(ReceiptDocument::pdfBytes(inputs)), QStringList{inputs.qrText});

    const QByteArray withQr = ReceiptDocument::pdfBytes(inputs);
    inputs.showQr = false;
    const QByteArray withoutQr = ReceiptDocument::pdfBytes(inputs);
    EXPECT_EQ(PdfText::qrCodes(withoutQr), QStringList());
    // The code and the space after it.
    EXPECT_NEAR(PdfText::pageSize(withQr).height() - PdfText::pageSize(withoutQr).height(), 66,
                1.0);
}

TEST(ReceiptDocumentTest, QrTextThatCannotBeEncodedFailsTheReceipt)
{
    ReceiptInputs inputs = inputsFor(cashSale());
    inputs.qrText.clear();
    // With the code shown, an empty qrText makes pdfBytes throw PosError. With the code hidden,
    // the same inputs still produce a document.
    EXPECT_THROW(ReceiptDocument::pdfBytes(inputs), PosError);
    inputs.showQr = false;
    EXPECT_FALSE(ReceiptDocument::pdfBytes(inputs).isEmpty());
}

// The logo's dark pixels on the page rendered at 144 dpi (two pixels a point).
QRect logoArea(const QImage &page)
{
    QRect area;
    // Scans only the top third and counts only strongly red pixels, so the text and the QR code
    // are left out. Each hit grows the bounding rectangle.
    for (int y = 0; y < page.height() / 3; ++y) {
        for (int x = 0; x < page.width(); ++x) {
            const QColor c = page.pixelColor(x, y);
            if (c.red() > 200 && c.green() < 60 && c.blue() < 60) {
                area |= QRect(x, y, 1, 1);
            }
        }
    }
    return area;
}

TEST(ReceiptDocumentTest, LogoFitsSeventyPointsKeepingItsShapeCentred)
{
    ReceiptInputs inputs = inputsFor(cashSale());
    // A 2:1 red image: fitted to 70 pt wide it is 35 pt high, which is 140 × 70 pixels at 144 dpi.
    inputs.logo = QImage(1000, 500, QImage::Format_RGB32);
    inputs.logo.fill(Qt::red);
    const QByteArray withLogo = ReceiptDocument::pdfBytes(inputs);
    const QRect area = logoArea(PdfText::render(withLogo, 144));

    EXPECT_NEAR(area.width(), 140, 2);
    EXPECT_NEAR(area.height(), 70, 2);
    // Centred between the 5 pt left and 25 pt right margins, 10 pt from the top.
    EXPECT_NEAR(area.center().x(), 2 * (5 + (226.77 - 30) / 2), 2);
    EXPECT_NEAR(area.top(), 20, 2);

    inputs.logo = QImage();
    const QByteArray withoutLogo = ReceiptDocument::pdfBytes(inputs);
    EXPECT_TRUE(logoArea(PdfText::render(withoutLogo, 144)).isNull());
    // Removing the logo saves its 35 pt plus 6 pt of spacing.
    EXPECT_NEAR(PdfText::pageSize(withLogo).height() - PdfText::pageSize(withoutLogo).height(),
                35 + 6, 1.0);
}

// Takes the application fonts away for one test and gives them back after.
class WithoutFonts : public ::testing::Test
{
protected:
    void SetUp() override { QFontDatabase::removeAllApplicationFonts(); }
    // The fonts come back in TearDown, which gtest runs even after a failed assertion, so later
    // tests keep them.
    void TearDown() override
    {
        for (const QString &file : Fonts::files()) {
            QFontDatabase::addApplicationFont(file);
        }
    }
};

TEST_F(WithoutFonts, NoDocumentInAnotherFamily)
{
    // With no application fonts, the builder throws rather than setting the receipt in some other
    // family.
    EXPECT_THROW(ReceiptDocument::pdfBytes(inputsFor(cashSale())), PosError);
}

struct LabelCase
{
    std::string name;
    QJsonValue method;
    QString label;
};

TEST(ReceiptDocumentTest, PaymentLabelOfTheMethod)
{
    const LabelCase cases[] = {
        {"deferred", QStringLiteral("Deferred"), s("آجل")},
        {"card", QStringLiteral("Card"), s("بطاقة")},
        {"cash", QStringLiteral("Cash"), s("نقدى")},
        {"other", QStringLiteral("card"), s("نقدى")},
        {"null", QJsonValue::Null, s("نقدى")},
        {"absent", QJsonValue::Undefined, s("نقدى")},
    };
    // Only the exact strings Deferred and Card get their own labels; lower-case card, null and a
    // missing method all get the cash label.
    for (const LabelCase &c : cases) {
        QJsonObject order;
        if (!c.method.isUndefined()) {
            order.insert(QStringLiteral("method"), c.method);
        }
        EXPECT_EQ(ReceiptDocument::paymentLabel(order), c.label) << c.name;
    }
}

TEST(ReceiptDocumentTest, OrderTypeTextOrDirect)
{
    EXPECT_EQ(
        ReceiptDocument::orderTypeText(QJsonObject{{QStringLiteral("orderType"), s("توصيل")}}),
        s("توصيل"));
    // A null or missing orderType falls back to the same default text.
    EXPECT_EQ(ReceiptDocument::orderTypeText(
                  QJsonObject{{QStringLiteral("orderType"), QJsonValue::Null}}),
              s("مباشر"));
    EXPECT_EQ(ReceiptDocument::orderTypeText(QJsonObject()), s("مباشر"));
}

TEST(ReceiptDocumentTest, QrTextDropsTheAdminApiPathAndTheUserInformation)
{
    // The user name and password are dropped. A trailing admin/api path is removed with or without
    // its slash, and one in the middle is cut out, while api alone stays. One trailing slash is
    // trimmed. A relative or empty base gives the placeholder.
    const std::pair<const char *, QString> cases[] = {
        {"http://owner:s3cret@h/shop/api/", QStringLiteral("http://h/shop/api")},
        {"https://owner@h:8443/admin/api/", QStringLiteral("https://h:8443")},
        {"http://owner:s3cret@h/", QStringLiteral("http://h")},
        {"http://h/shop/admin/api/", QStringLiteral("http://h/shop")},
        {"http://h/shop/admin/api", QStringLiteral("http://h/shop")},
        {"http://h:8000/admin/api/orders", QStringLiteral("http://h:8000/orders")},
        {"http://h/shop/", QStringLiteral("http://h/shop")},
        {"http://h/shop//", QStringLiteral("http://h/shop/")},
        {"admin/api/", kReceiptPlaceholderQr},
        {"", kReceiptPlaceholderQr},
    };
    for (const auto &[base, expected] : cases) {
        EXPECT_EQ(ReceiptDocument::qrTextFor(QString::fromUtf8(base)), expected) << base;
    }
}

} // namespace
