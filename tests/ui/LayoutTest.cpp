#include "ui/ElidedLabel.h"
#include "ui/FlowLayout.h"
#include "ui/Theme.h"

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

TEST(ElidedLabelTest, LongTextIsCutAfterTheLastAllowedLineWithAnEllipsis)
{
    ElidedLabel label;
    label.setFont(Theme::font(13, QFont::Bold));
    label.setMaximumLines(2);
    label.setText(QStringLiteral("تمت إضافة برجر دجاج مشوي كبير ( جبنة إضافية، صوص حار، "
                                 "بدون بصل، خبز أسمر، بطاطا كبيرة، مشروب غازي )"));
    const QStringList lines = label.lines(260);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.last().endsWith(QChar(0x2026)));
    const QFontMetrics metrics(label.font());
    for (const QString &line : lines) {
        // Measured alone, a cut piece of joined Arabic may come out a pixel wider.
        EXPECT_LE(metrics.horizontalAdvance(line), 262);
    }
}

TEST(ElidedLabelTest, ShortTextStaysWhole)
{
    ElidedLabel label;
    label.setMaximumLines(2);
    label.setText(QStringLiteral("تمت إضافة شاي"));
    EXPECT_EQ(label.lines(260), QStringList{QStringLiteral("تمت إضافة شاي")});
}

// Five cards of 120 in a row 400 wide with gaps of 24: two per row, three rows, each row centred,
// and in a right-to-left widget the first card is the rightmost of its row.
TEST(FlowLayoutTest, WrapsCentredRowsRightToLeft)
{
    QWidget holder;
    holder.setLayoutDirection(Qt::RightToLeft);
    auto *layout = new FlowLayout(&holder, 24, 24);
    QList<QWidget *> cards;
    for (int i = 0; i < 5; ++i) {
        auto *card = new QWidget;
        card->setFixedSize(120, 80);
        layout->addWidget(card);
        cards.append(card);
    }
    EXPECT_EQ(layout->heightForWidth(400), 3 * 80 + 2 * 24);
    layout->setGeometry(QRect(0, 0, 400, layout->heightForWidth(400)));

    EXPECT_EQ(cards[0]->y(), cards[1]->y());
    EXPECT_GT(cards[0]->x(), cards[1]->x());
    EXPECT_EQ(cards[2]->y(), cards[0]->y() + 80 + 24);
    const int rowWidth = 120 + 24 + 120;
    EXPECT_EQ(cards[1]->x(), (400 - rowWidth) / 2);
    // The last row holds one card, centred.
    EXPECT_EQ(cards[4]->x(), (400 - 120) / 2);
}

} // namespace
