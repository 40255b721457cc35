/*
 * Tests OverlayDialog, which covers the whole frame with a layer holding a panel. open gives an
 * awaitable that completes with the value passed to finish(panel, value), or with an invalid
 * QVariant when a dismissible dialog is tapped outside its panel or closed with Escape. A modal
 * dialog answers only finish, and only the first answer counts. The fixture shows a focused line
 * edit on the screen, so tests can check focus returns once the dialog closes, and topmost(screen)
 * finds the open dialog or null.
 */
#include "TestScreens.h"

#include "ui/Navigator.h"
#include "ui/OverlayDialog.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <optional>

namespace {

class OverlayDialogTest : public ::testing::Test
{
protected:
    // The body runs after the member initialisers, so frame, nav and screen already exist.
    OverlayDialogTest()
    {
        nav->replace(screen);
        field = new QLineEdit(screen);
        field->show();
        // Focus is real only in an active window, which the first test relies on.
        frame->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(frame.get()));
        field->setFocus();
    }

    // A panel with one button that closes the dialog with `answer`.
    QWidget *panelAnswering(const QVariant &answer)
    {
        auto *panel = new QWidget;
        // A fixed size keeps the panel's geometry predictable for the containment and tap checks.
        panel->setFixedSize(300, 200);
        auto *layout = new QVBoxLayout(panel);
        auto *button = new QPushButton(QStringLiteral("نعم"));
        button->setObjectName(QStringLiteral("answer"));
        layout->addWidget(button);
        // panel as context drops the connection if the panel is deleted; answer is captured by
        // value.
        QObject::connect(button, &QPushButton::clicked, panel,
                         [panel, answer] { OverlayDialog::finish(panel, answer); });
        return panel;
    }

    void open(QWidget *panel, OverlayDialog::Dismiss dismiss)
    {
        // Inputs are coroutine parameters rather than captures, so they live in the coroutine's
        // frame after open returns.
        auto task = [](QWidget *anchor, QWidget *p, OverlayDialog::Dismiss d,
                       std::optional<QVariant> *out) -> QCoro::Task<> {
            auto opening = OverlayDialog::open(anchor, p, d);
            *out = co_await std::move(opening);
        };
        // result is the fixture's member, which outlives the coroutine.
        auto running = task(screen, panel, dismiss, &result);
        (void)running;
    }

    std::unique_ptr<AppFrame> frame = shownFrame();
    Navigator *nav = frame->navigator();
    PlainScreen *screen = new PlainScreen(QStringLiteral("sale"));
    QLineEdit *field = nullptr;
    std::optional<QVariant> result;
};

TEST_F(OverlayDialogTest, AButtonInThePanelAnswersTheOpener)
{
    ASSERT_TRUE(field->hasFocus());
    QWidget *panel = panelAnswering(QStringLiteral("cash"));
    open(panel, OverlayDialog::Dismiss::Never);
    OverlayDialog *dialog = OverlayDialog::topmost(screen);
    ASSERT_NE(dialog, nullptr);
    // The dialog covers the whole frame, not just the panel.
    EXPECT_EQ(dialog->geometry(), frame->rect());
    EXPECT_TRUE(dialog->geometry().contains(panel->geometry()));
    // Right to left like everything else in the frame.
    EXPECT_EQ(panel->layoutDirection(), Qt::RightToLeft);

    QTest::mouseClick(panel->findChild<QPushButton *>(QStringLiteral("answer")), Qt::LeftButton);
    TRY_VERIFY(result.has_value());
    EXPECT_EQ(*result, QVariant(QStringLiteral("cash")));
    // Once answered, no dialog is left over the screen.
    EXPECT_EQ(OverlayDialog::topmost(screen), nullptr);
    // The keyboard goes back where it was, for the barcode scanner.
    EXPECT_TRUE(field->hasFocus());
}

struct DismissCase
{
    OverlayDialog::Dismiss dismiss;
    // Whether a tap outside the panel or Escape should answer with an invalid QVariant.
    bool closesOnTapOutside;
};

void PrintTo(const DismissCase &c, std::ostream *os)
{
    *os << (c.closesOnTapOutside ? "dismissible" : "modal");
}

class OverlayDismissTest : public OverlayDialogTest, public ::testing::WithParamInterface<DismissCase>
{
};

TEST_P(OverlayDismissTest, TapOutsideAndEscapeCloseOnlyADismissibleDialog)
{
    QWidget *panel = panelAnswering(1);
    open(panel, GetParam().dismiss);
    OverlayDialog *dialog = OverlayDialog::topmost(screen);
    ASSERT_NE(dialog, nullptr);

    // A tap inside the panel never closes it.
    QTest::mouseClick(dialog, Qt::LeftButton, {}, panel->geometry().topLeft() + QPoint(2, 2));
    QTest::qWait(20);
    EXPECT_FALSE(result.has_value());

    // The corner (5, 5) lies outside the panel.
    QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));
    if (GetParam().closesOnTapOutside) {
        TRY_VERIFY(result.has_value());
        EXPECT_FALSE(result->isValid());
        return;
    }
    // Modal case: neither a tap outside nor Escape answers; only finish does.
    QTest::qWait(20);
    EXPECT_FALSE(result.has_value());
    QTest::keyClick(dialog, Qt::Key_Escape);
    QTest::qWait(20);
    EXPECT_FALSE(result.has_value());
    OverlayDialog::finish(panel, 2);
    TRY_VERIFY(result.has_value());
}

INSTANTIATE_TEST_SUITE_P(Modes, OverlayDismissTest,
                         ::testing::Values(DismissCase{OverlayDialog::Dismiss::OnTapOutside, true},
                                           DismissCase{OverlayDialog::Dismiss::Never, false}));

TEST_F(OverlayDialogTest, EscapeDismissesADismissibleDialog)
{
    open(panelAnswering(1), OverlayDialog::Dismiss::OnTapOutside);
    QTest::keyClick(OverlayDialog::topmost(screen), Qt::Key_Escape);
    TRY_VERIFY(result.has_value());
    EXPECT_FALSE(result->isValid());
}

TEST_F(OverlayDialogTest, OnlyTheFirstAnswerCounts)
{
    QWidget *panel = panelAnswering(1);
    open(panel, OverlayDialog::Dismiss::Never);
    // The second finish is ignored, so the result stays 1.
    OverlayDialog::finish(panel, 1);
    OverlayDialog::finish(panel, 2);
    TRY_VERIFY(result.has_value());
    EXPECT_EQ(*result, QVariant(1));
}

} // namespace
