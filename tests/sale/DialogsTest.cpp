/*
 * Tests the options, delivery and apps overlay dialogs of the sale screen against a real
 * PosScreenState inside an AppFrame shown in an active window. The fixture opens a preferences
 * store in a temporary directory and records each success popup and search-focus request the state
 * emits. Its helpers find widgets by object name inside the topmost dialog's panel and drive them
 * by mouse, by typed text or by key presses. The delivery and apps dialogs return a task;
 * markWhenDone turns its completion into a shared flag that tests wait on. Parameterised suites
 * cover the option keys, focus hand-back, missing delivery fields and the ways of closing the apps
 * dialog.
 */
#include "KeyCapChecks.h"
#include "data/DeliveryApps.h"
#include "data/PreferenceKeys.h"
#include "sale/AppsDialog.h"
#include "sale/DeliveryDialog.h"
#include "sale/OptionsDialog.h"
#include "sale/PosScreenState.h"
#include "store/PreferencesStore.h"
#include "support/Await.h"
#include "support/DocsPicture.h"
#include "support/TempDir.h"
#include "support/Try.h"
#include "ui/AppFrame.h"
#include "ui/ElidedLabel.h"
#include "ui/NetworkImage.h"
#include "ui/NoticeArea.h"
#include "ui/OverlayDialog.h"

#include <QAbstractButton>
#include <QImage>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace {

// Text of the add button while adding is allowed.
const QString kAddText = QStringLiteral("إضافة إلى الفاتورة");
// Text the add button shows instead while a required pick is missing.
const QString kPickFirst = QStringLiteral("يرجى تحديد خيار للمتابعة");
// Error shown when the delivery address or phone is missing.
const QString kMissingDetails = QStringLiteral("يرجى إدخال العنوان ورقم الهاتف");

QJsonObject option(const QString &name, const QJsonValue &price)
{
    // The name is always set, even when it is empty.
    QJsonObject result{{QStringLiteral("name"), name}};
    // Passing QJsonValue::Undefined leaves the price key out altogether, which is a different case
    // from a price of zero.
    if (!price.isUndefined()) {
        result.insert(QStringLiteral("price"), price);
    }
    return result;
}

// A burger at 1000 with the given options and fields on top.
QJsonObject burger(const QJsonArray &options, const QJsonObject &extra = {})
{
    // The id, name, Arabic translation and price are fixed; only the options change from test to
    // test.
    QJsonObject product{
        {QStringLiteral("id"), 7},
        {QStringLiteral("name"), QStringLiteral("Burger")},
        {QStringLiteral("translations"),
         QJsonObject{{QStringLiteral("ar"), QStringLiteral("برجر")}}},
        {QStringLiteral("price"), 1000},
        {QStringLiteral("hasOptions"), true},
        {QStringLiteral("options"), options},
    };
    // QJsonObject::insert replaces an existing key, so `extra` can override the defaults as well
    // as add fields, for example a longer Arabic translation for the zoom test.
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        product.insert(it.key(), it.value());
    }
    return product;
}

QJsonObject app(const QString &name, const QString &image)
{
    return {{QStringLiteral("name"), name}, {QStringLiteral("image"), image}};
}

// Completes `task` and then raises the flag, so a test can tell when a dialog has closed.
QCoro::Task<> markWhenDone(QCoro::Task<> task, std::shared_ptr<bool> done)
{
    // The flag is a shared_ptr, so it stays valid after the caller's task object goes and after
    // the fixture swaps in a new flag for a reopen.
    co_await std::move(task);
    *done = true;
}

class DialogsTest : public ::testing::Test
{
protected:
    DialogsTest()
    {
        // The store is opened before any widget exists, so the state and the dialogs read this
        // test's own file.
        PreferencesStore::openInstanceAt(m_dir.file(QStringLiteral("prefs.sqlite")));
        // A 1280 by 720 window makes the fixed panel widths and the tap at (5, 5) land clearly
        // outside a centred panel.
        m_window->resize(1280, 720);
        auto *layout = new QVBoxLayout(m_window.get());
        // With zero margins the frame fills the window, so the frame's centre is the window's
        // centre in the centring check.
        layout->setContentsMargins(0, 0, 0, 0);
        frame = new AppFrame;
        layout->addWidget(frame);
        state = new PosScreenState(m_window.get());
        // Every success message is recorded in order, so tests can compare the exact texts.
        QObject::connect(state, &PosScreenState::successPopup, state,
                         [this](const QString &message) { successes.append(message); });
        // Counts focus hand-backs; the focus tests expect none while a dialog is open and exactly
        // one after it closes.
        QObject::connect(state, &PosScreenState::searchFocusRequested, state,
                         [this] { ++focusRequests; });
        m_window->show();
        m_window->activateWindow();
        // Key presses need an active window; without one, typed text and key tests would reach
        // nothing.
        EXPECT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    }

    ~DialogsTest() override
    {
        // The window and everything under it go first, then the event loop runs for 20 ms to
        // handle what the teardown queued, before the members and the temporary directory are
        // destroyed.
        m_window.reset();
        QTest::qWait(20);
    }

    // The dialog stacked on top of the frame, or null when none is open.
    OverlayDialog *dialog() const { return OverlayDialog::topmost(frame); }

    // A widget of the open dialog by object name; fails the test when there is none.
    template <typename W> W *find(const QString &name) const
    {
        OverlayDialog *open = dialog();
        // A missing dialog gives null instead of a crash, and the expectation below records the
        // failure.
        W *widget = open ? open->panel()->findChild<W *>(name) : nullptr;
        // EXPECT, not ASSERT, so a helper can report the missing name and still return.
        EXPECT_NE(widget, nullptr) << name.toStdString();
        return widget;
    }

    QList<QAbstractButton *> rows() const
    {
        // Only buttons named optionRow count, so the close and quantity buttons are left out; the
        // list follows the options' order.
        return dialog()->panel()->findChildren<QAbstractButton *>(QStringLiteral("optionRow"));
    }

    // The dialog marks each picked row through a dynamic property, which is read here.
    static bool picked(const QAbstractButton *row) { return row->property("picked").toBool(); }

    QString labelText(const QString &name) const { return find<QLabel>(name)->text(); }

    void click(const QString &name) { QTest::mouseClick(find<QWidget>(name), Qt::LeftButton); }

    // The click lands on the overlay at (5, 5), outside the centred panel, as a tap outside would.
    void tapOutside() { QTest::mouseClick(dialog(), Qt::LeftButton, {}, QPoint(5, 5)); }

    // Gives a refused close the chance to happen.
    static void settle() { QTest::qWait(30); }

    void openOptions(const QJsonObject &product, int qty = 1)
    {
        // The dialog is not awaited; a product without options is added at once and no dialog
        // appears.
        OptionsDialog::show(frame, state, product, qty);
    }

    void openDelivery()
    {
        // A fresh flag for each open, so a reopened dialog starts from false.
        closed = std::make_shared<bool>(false);
        auto showing = DeliveryDialog::show(frame, state);
        auto watching = markWhenDone(std::move(showing), closed);
        (void)watching;
    }

    void openApps()
    {
        // A fresh flag, as for the delivery dialog.
        closed = std::make_shared<bool>(false);
        auto showing = AppsDialog::show(frame, state);
        auto watching = markWhenDone(std::move(showing), closed);
        (void)watching;
    }

    // The store's values reach the state as the sale screen's loading reads them.
    void loadStore()
    {
        // Loading finishes later, so the check below waits for it before any dialog reads the
        // state.
        state->loadData();
        TRY_VERIFY(!state->isLoading());
    }

    void storeApps(const QList<QJsonObject> &apps)
    {
        // The apps are written to the store and then loaded, the way the sale screen receives
        // them.
        runTask(DeliveryApps::write(PreferencesStore::instance(), apps));
        loadStore();
    }

    QList<QAbstractButton *> tiles() const
    {
        return dialog()->panel()->findChildren<QAbstractButton *>(QStringLiteral("appTile"));
    }

    QAbstractButton *tile(const QString &name) const
    {
        for (QAbstractButton *candidate : tiles()) {
            // Tiles are matched by their appName property, not by the text they show.
            if (candidate->property("appName").toString() == name) {
                return candidate;
            }
        }
        // A missing tile fails the test but returns null, so the caller's ASSERT_NE can stop it.
        ADD_FAILURE() << "no tile " << name.toStdString();
        return nullptr;
    }

    void type(const QString &field, const QString &text)
    {
        auto *edit = find<QLineEdit>(field);
        // Selecting all and pressing Backspace clears the field, so the new text replaces the old
        // instead of being appended.
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        // QTest's own typing knows only Latin keys; an Arabic keyboard sends the text itself.
        for (const QChar ch : text) {
            // Key_unknown with the character as text makes the field insert exactly that
            // character, whatever the script.
            QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        }
    }

    // The temporary directory holds the preferences file and any picture a test writes.
    TempDir m_dir;
    std::unique_ptr<QWidget> m_window = std::make_unique<QWidget>();
    AppFrame *frame = nullptr;
    PosScreenState *state = nullptr;
    QStringList successes;
    int focusRequests = 0;
    // Stays null for the options dialog, which has no task to watch; the focus test checks it only
    // when set.
    std::shared_ptr<bool> closed;
};

// --- Options dialog ---

TEST_F(DialogsTest, OptionsDialogShowsTheProductTheTypedQuantityAndThePriceLabels)
{
    // Worked cases for the price label: 250.9 shows as 250 with no decimals, while zero, a missing
    // price, a non-numeric price and a negative price all show as free.
    openOptions(burger({option(QStringLiteral("جبن"), 250.9), option(QStringLiteral("ماء"), 0),
                        option(QStringLiteral("خبز"), QJsonValue::Undefined),
                        option(QStringLiteral("صوص"), QStringLiteral("abc")),
                        option(QStringLiteral("خصم"), -5)}),
                4);
    ASSERT_NE(dialog(), nullptr);
    // The panel width is fixed at 480.
    EXPECT_EQ(dialog()->panel()->width(), 480);
    EXPECT_EQ(find<ElidedLabel>(QStringLiteral("optionsTitle"))->text(), QStringLiteral("برجر"));
    EXPECT_EQ(labelText(QStringLiteral("optionsBasePrice")), QStringLiteral("1000 د.ع"));
    // Without optionsRequired the badge says the choice is optional, and without maxOptions only
    // one option may be picked.
    EXPECT_EQ(labelText(QStringLiteral("optionsRequiredBadge")), QStringLiteral("اختيار اختياري"));
    EXPECT_EQ(labelText(QStringLiteral("optionsLimitBadge")), QStringLiteral("خيار واحد فقط"));
    EXPECT_EQ(labelText(QStringLiteral("qtyValue")), QStringLiteral("4"));
    // Quantity 4 times the base price 1000 gives 4000.
    EXPECT_EQ(labelText(QStringLiteral("optionsTotal")), QStringLiteral("4000 د.ع"));
    auto *add = find<QPushButton>(QStringLiteral("optionsAddButton"));
    EXPECT_TRUE(add->isEnabled());
    EXPECT_EQ(add->text(), kAddText);

    const QStringList expected{QStringLiteral("+ 250 د.ع"), QStringLiteral("مجاني"),
                               QStringLiteral("مجاني"), QStringLiteral("مجاني"),
                               QStringLiteral("مجاني")};
    const QList<QAbstractButton *> shown = rows();
    ASSERT_EQ(shown.size(), expected.size());
    for (qsizetype i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i]->findChild<QLabel *>(QStringLiteral("optionPrice"))->text(), expected[i])
            << i;
        EXPECT_FALSE(picked(shown[i]));
    }
    click(QStringLiteral("optionsClose"));
    TRY_VERIFY(dialog() == nullptr);
}

TEST_F(DialogsTest, AProductWithAnEmptyOptionsListIsAddedWithoutADialog)
{
    // An empty options array skips the dialog: the line goes straight into the cart with the given
    // quantity and a success message.
    openOptions(burger({}), 2);
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_FALSE(state->isDialogOpen());
    ASSERT_EQ(state->cart().size(), 1);
    EXPECT_EQ(state->cart()[0].value(QStringLiteral("qty")).toInt(), 2);
    EXPECT_EQ(successes, QStringList{QStringLiteral("تمت إضافة برجر")});
}

TEST_F(DialogsTest, ASingleChoiceIsReplacedByTheNextPick)
{
    // A maxOptions of 0 gives the same single-choice badge as no limit at all.
    openOptions(burger({option(QStringLiteral("صغير"), 0), option(QStringLiteral("كبير"), 500)},
                       {{QStringLiteral("maxOptions"), 0}}));
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(labelText(QStringLiteral("optionsLimitBadge")), QStringLiteral("خيار واحد فقط"));
    QList<QAbstractButton *> shown = rows();
    ASSERT_EQ(shown.size(), 2);

    QTest::mouseClick(shown[0], Qt::LeftButton);
    EXPECT_TRUE(picked(shown[0]));
    // Picking a second row takes the first out, so only one stays picked.
    QTest::mouseClick(shown[1], Qt::LeftButton);
    EXPECT_FALSE(picked(shown[0]));
    EXPECT_TRUE(picked(shown[1]));
    // 1000 base plus 500 for the large choice gives 1500.
    EXPECT_EQ(labelText(QStringLiteral("optionsTotal")), QStringLiteral("1500 د.ع"));
    // A second tap on the choice clears it.
    QTest::mouseClick(shown[1], Qt::LeftButton);
    EXPECT_FALSE(picked(shown[1]));
    EXPECT_EQ(labelText(QStringLiteral("optionsTotal")), QStringLiteral("1000 د.ع"));
    click(QStringLiteral("optionsClose"));
}

TEST_F(DialogsTest, APickBeyondTheMaximumIsRefusedWithANotice)
{
    // The limit is given as the string "3" and is still read as 3.
    openOptions(burger({option(QStringLiteral("أ"), 100), option(QStringLiteral("ب"), 100),
                        option(QStringLiteral("ج"), 100), option(QStringLiteral("د"), 100)},
                       {{QStringLiteral("maxOptions"), QStringLiteral("3")}}));
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(labelText(QStringLiteral("optionsLimitBadge")), QStringLiteral("الحد الأقصى: 3"));
    const QList<QAbstractButton *> shown = rows();
    ASSERT_EQ(shown.size(), 4);
    for (int i = 0; i < 3; ++i) {
        QTest::mouseClick(shown[i], Qt::LeftButton);
    }
    // Three picks are within the limit, so no notice appears yet.
    EXPECT_FALSE(frame->notices()->isShowing());

    // Picked names are bold and a little taller; the dialog grows with them instead of
    // scrolling a list that fits.
    TRY_VERIFY(
        !find<QScrollArea>(QStringLiteral("optionsScroll"))->verticalScrollBar()->isVisible());

    // The fourth pick is refused and its row stays unpicked.
    QTest::mouseClick(shown[3], Qt::LeftButton);
    EXPECT_FALSE(picked(shown[3]));
    ASSERT_TRUE(frame->notices()->isShowing());
    EXPECT_EQ(frame->notices()->current().text, QStringLiteral("الحد الأقصى للخيارات هو 3"));
    // The notice shows for one second.
    EXPECT_EQ(frame->notices()->current().duration, std::chrono::milliseconds(1000));
    // Three picks at 100 on the 1000 base give 1300.
    EXPECT_EQ(labelText(QStringLiteral("optionsTotal")), QStringLiteral("1300 د.ع"));

    // Unpicking one makes room for another.
    QTest::mouseClick(shown[0], Qt::LeftButton);
    // Once row 0 is unpicked, the fourth pick fits within the limit.
    QTest::mouseClick(shown[3], Qt::LeftButton);
    EXPECT_FALSE(picked(shown[0]));
    EXPECT_TRUE(picked(shown[3]));
    click(QStringLiteral("optionsClose"));
}

TEST_F(DialogsTest, RequiredOptionsBlockTheAddButtonAndTheTapOutsideButNotTheCloseButton)
{
    // The flag is the string "TRUE" and is still taken as required.
    openOptions(burger({option(QStringLiteral("حار"), 0), option(QStringLiteral("عادي"), 0)},
                       {{QStringLiteral("optionsRequired"), QStringLiteral("TRUE")}}));
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(labelText(QStringLiteral("optionsRequiredBadge")), QStringLiteral("اختيار إجباري"));
    auto *add = find<QPushButton>(QStringLiteral("optionsAddButton"));
    EXPECT_FALSE(add->isEnabled());
    EXPECT_EQ(add->text(), kPickFirst);
    // Pressing the disabled add button, tapping outside and pressing Escape on the overlay are all
    // tried before the check that the dialog stays open.
    QTest::mouseClick(add, Qt::LeftButton);
    tapOutside();
    QTest::keyClick(dialog(), Qt::Key_Escape);
    settle();
    ASSERT_NE(dialog(), nullptr);
    EXPECT_TRUE(state->isDialogOpen());
    EXPECT_TRUE(state->cart().isEmpty());

    // One pick satisfies the requirement, so the add button turns on and its text changes back.
    QTest::mouseClick(rows()[1], Qt::LeftButton);
    EXPECT_TRUE(add->isEnabled());
    EXPECT_EQ(add->text(), kAddText);

    // The close button still closes a required dialog, and nothing is added to the cart.
    click(QStringLiteral("optionsClose"));
    TRY_VERIFY(dialog() == nullptr);
    TRY_VERIFY(!state->isDialogOpen());
    EXPECT_TRUE(state->cart().isEmpty());
    EXPECT_TRUE(successes.isEmpty());
}

TEST_F(DialogsTest, AddingPutsTheLineWithItsOptionsInPickingOrderIntoTheCart)
{
    QJsonObject sauce = option(QStringLiteral("صوص"), 500);
    // The extra id on the sauce must survive into the cart, which shows that whole option objects
    // are copied.
    sauce.insert(QStringLiteral("id"), 31);
    const QJsonObject cheese = option(QStringLiteral("جبن"), 250);
    openOptions(burger({cheese, sauce, option(QStringLiteral("بصل"), 100)},
                       {{QStringLiteral("maxOptions"), 3}}));
    ASSERT_NE(dialog(), nullptr);
    // Sauce is picked before cheese, so the cart's order must be sauce then cheese, not the rows'
    // order.
    QTest::mouseClick(rows()[1], Qt::LeftButton);
    QTest::mouseClick(rows()[0], Qt::LeftButton);
    click(QStringLiteral("qtyPlus"));
    click(QStringLiteral("qtyPlus"));
    EXPECT_EQ(labelText(QStringLiteral("qtyValue")), QStringLiteral("3"));
    // (1000 + 500 + 250) times 3 gives 5250.
    EXPECT_EQ(labelText(QStringLiteral("optionsTotal")), QStringLiteral("5250 د.ع"));

    click(QStringLiteral("optionsAddButton"));
    TRY_VERIFY(dialog() == nullptr);
    TRY_VERIFY(!successes.isEmpty());
    ASSERT_EQ(state->cart().size(), 1);
    const QJsonObject line = state->cart()[0];
    EXPECT_EQ(line.value(QStringLiteral("qty")).toInt(), 3);
    // Whole copies of the options, as picked.
    EXPECT_EQ(line.value(QStringLiteral("selected_options")).toArray(),
              (QJsonArray{sauce, cheese}));
    // The success message lists the options in picking order.
    EXPECT_EQ(successes, QStringList{QStringLiteral("تمت إضافة برجر ( صوص، جبن )")});
    EXPECT_FALSE(state->isDialogOpen());
}

TEST_F(DialogsTest, AnOptionTheCartWouldNotCountShowsNoPriceAndTakesNoTap)
{
    // Without a name, or with a null one, the cart adds neither name nor price for an option.
    QJsonObject nameless{{QStringLiteral("price"), 99}};
    // A null name counts the same as a missing name.
    QJsonObject nullName{{QStringLiteral("name"), QJsonValue::Null}, {QStringLiteral("price"), 50}};
    openOptions(burger({nameless, nullName, option(QStringLiteral("جبن"), 250)},
                       {{QStringLiteral("maxOptions"), 3}}));
    ASSERT_NE(dialog(), nullptr);
    const QList<QAbstractButton *> shown = rows();
    ASSERT_EQ(shown.size(), 3);
    for (QAbstractButton *row : {shown[0], shown[1]}) {
        const QString hint = row->findChild<QLabel *>(QStringLiteral("optionPrice"))->text();
        // Rows without a usable name say they are unavailable and show no price in dinars.
        EXPECT_EQ(hint, QStringLiteral("غير متاح"));
        EXPECT_FALSE(hint.contains(QStringLiteral("د.ع")));
        // Such rows are disabled, so a click picks nothing.
        EXPECT_FALSE(row->isEnabled());
        QTest::mouseClick(row, Qt::LeftButton);
        EXPECT_FALSE(picked(row));
    }
    EXPECT_TRUE(shown[2]->isEnabled());
    QTest::mouseClick(shown[2], Qt::LeftButton);
    // Only the cheese counts: 1000 + 250 gives 1250.
    EXPECT_EQ(labelText(QStringLiteral("optionsTotal")), QStringLiteral("1250 د.ع"));
    // Saves a picture of the panel for the docs.
    keepPicture(dialog()->panel(), QStringLiteral("options-not-counted.png"));

    // What the dialog showed is what the cart charges.
    click(QStringLiteral("optionsAddButton"));
    TRY_VERIFY(dialog() == nullptr);
    TRY_VERIFY(!successes.isEmpty());
    ASSERT_EQ(state->cart().size(), 1);
    // The cart line's price is the unit price including options, 1250, the same as the dialog's
    // total for quantity 1.
    EXPECT_EQ(state->cart()[0].value(QStringLiteral("price")).toDouble(), 1250);
    EXPECT_EQ(state->cart()[0].value(QStringLiteral("selected_options")).toArray(),
              QJsonArray{option(QStringLiteral("جبن"), 250)});
}

TEST_F(DialogsTest, MinusNeverTakesTheQuantityBelowOne)
{
    openOptions(burger({option(QStringLiteral("جبن"), 250)}), 1);
    ASSERT_NE(dialog(), nullptr);
    // Minus at quantity 1 leaves it at 1.
    click(QStringLiteral("qtyMinus"));
    EXPECT_EQ(labelText(QStringLiteral("qtyValue")), QStringLiteral("1"));
    click(QStringLiteral("qtyPlus"));
    EXPECT_EQ(labelText(QStringLiteral("qtyValue")), QStringLiteral("2"));
    click(QStringLiteral("qtyMinus"));
    // From 2, two presses of minus reach 1 and stop there.
    click(QStringLiteral("qtyMinus"));
    EXPECT_EQ(labelText(QStringLiteral("qtyValue")), QStringLiteral("1"));
    // With nothing picked, the total is the base price times the quantity of 1.
    EXPECT_EQ(labelText(QStringLiteral("optionsTotal")), QStringLiteral("1000 د.ع"));
    click(QStringLiteral("optionsClose"));
}

TEST_F(DialogsTest, ATapOutsideAnOptionalDialogClosesItWithoutAdding)
{
    openOptions(burger({option(QStringLiteral("جبن"), 250)}));
    ASSERT_NE(dialog(), nullptr);
    // A pick made before tapping outside is dropped with the dialog.
    QTest::mouseClick(rows()[0], Qt::LeftButton);
    // Without optionsRequired, a tap outside is allowed to close the dialog.
    tapOutside();
    TRY_VERIFY(dialog() == nullptr);
    TRY_VERIFY(!state->isDialogOpen());
    EXPECT_TRUE(state->cart().isEmpty());
    EXPECT_TRUE(successes.isEmpty());
}

TEST_F(DialogsTest, TextsAndThePictureFollowTheZoom)
{
    // A zoom of 1.5 is stored and loaded before the dialog opens, so the dialog builds at that
    // zoom.
    runTask(PreferencesStore::instance().set(PreferenceKeys::uiScale, 1.5));
    loadStore();
    ASSERT_DOUBLE_EQ(state->zoom(), 1.5);

    const QString longName = QStringLiteral("برجر لحم مشوي مع جبن شيدر وصوص خاص وبصل مكرمل وخس");
    openOptions(
        burger({option(QStringLiteral("جبن"), 250), option(QStringLiteral("بصل"), 0)},
               {{QStringLiteral("translations"), QJsonObject{{QStringLiteral("ar"), longName}}}}));
    ASSERT_NE(dialog(), nullptr);
    // The product picture and the quantity font are sized for the 1.5 zoom.
    EXPECT_EQ(find<NetworkImage>(QStringLiteral("optionsImage"))->size(), QSize(75, 75));
    EXPECT_EQ(find<QLabel>(QStringLiteral("qtyValue"))->font().pixelSize(), 27);
    // A long title wraps inside the fixed width: the dialog stays centred and the list whole.
    const QRect panel = dialog()->panel()->geometry();
    // The width stays 480 at this zoom; a long title wraps instead of widening the panel.
    EXPECT_EQ(panel.width(), 480);
    // The panel's centre lies within a pixel of the frame's centre.
    EXPECT_NEAR(panel.center().x(), frame->rect().center().x(), 1);
    EXPECT_FALSE(
        find<QScrollArea>(QStringLiteral("optionsScroll"))->verticalScrollBar()->isVisible());
    click(QStringLiteral("optionsClose"));
    TRY_VERIFY(dialog() == nullptr);

    openDelivery();
    ASSERT_NE(dialog(), nullptr);
    // The field's own style wins over the application's fixed field text size.
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("deliveryAddress"))->font().pixelSize(), 23);
    click(QStringLiteral("deliveryCancel"));
    TRY_VERIFY(*closed);
}

// --- The options dialog from the keyboard ---

// One key as a keyboard sends it: its code, the modifiers held and the text it types.
struct Key
{
    // The Qt key code sent.
    int code;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    // The text the key types; empty for keys that type nothing.
    const char *text = "";
};

// Single has no limit; UpToTwo sets maxOptions 2; Required sets optionsRequired; in
// FirstNotCounted the first option has no name.
enum class Product { Single, UpToTwo, Required, FirstNotCounted };
// How the dialog must end after the keys: still open, added to the cart, or closed without adding.
enum class Ends { Open, Added, Closed };

struct OptionsKeyCase
{
    const char *name;
    Product product;
    std::vector<Key> keys;
    // For Open, the picked rows in row order; for Added, the rows whose options must be in the
    // cart, in picking order.
    std::vector<int> picked; // rows picked while open; the added options' rows in picking order
    // The quantity expected, shown in the dialog or put into the cart line.
    int quantity;
    Ends ends;
};

// Lets googletest print a case by its name instead of its raw bytes.
void PrintTo(const OptionsKeyCase &c, std::ostream *os)
{
    *os << c.name;
}

class OptionsKeyTest : public DialogsTest, public ::testing::WithParamInterface<OptionsKeyCase>
{
protected:
    static QJsonArray threeOptions()
    {
        // Three options with prices 0, 500 and 1000.
        return {option(QStringLiteral("صغير"), 0), option(QStringLiteral("وسط"), 500),
                option(QStringLiteral("كبير"), 1000)};
    }

    static QJsonObject product(Product kind)
    {
        switch (kind) {
        case Product::Single:
            return burger(threeOptions());
        case Product::UpToTwo:
            return burger(threeOptions(), {{QStringLiteral("maxOptions"), 2}});
        case Product::Required:
            return burger(threeOptions(), {{QStringLiteral("optionsRequired"), true}});
        case Product::FirstNotCounted:
            // The first option has a price but no name, so the dialog does not count it.
            return burger(
                {QJsonObject{{QStringLiteral("price"), 99}}, option(QStringLiteral("جبن"), 250)});
        }
        // Reached only for an enumerator the switch does not handle.
        return {};
    }
};

TEST_P(OptionsKeyTest, TheKeysDoWhatTheirControlsDo)
{
    const OptionsKeyCase &c = GetParam();
    const QJsonObject shown = product(c.product);
    openOptions(shown);
    ASSERT_NE(dialog(), nullptr);
    // Each key goes through KeyCapChecks, with its modifiers and text.
    for (const Key &key : c.keys) {
        KeyCapChecks::press(QKeyCombination(key.modifiers, Qt::Key(key.code)),
                            QString::fromUtf8(key.text));
    }
    // Gives a refused close, or a close that was asked for, the time to happen before the checks.
    settle();
    const QJsonArray options = shown.value(QStringLiteral("options")).toArray();
    switch (c.ends) {
    case Ends::Open: {
        ASSERT_NE(dialog(), nullptr);
        std::vector<int> picks;
        const QList<QAbstractButton *> all = rows();
        // Rows are scanned in order, so the expected picks are in row order, not picking order.
        for (int row = 0; row < int(all.size()); ++row) {
            if (picked(all[row])) {
                picks.push_back(row);
            }
        }
        EXPECT_EQ(picks, c.picked);
        EXPECT_EQ(labelText(QStringLiteral("qtyValue")), QString::number(c.quantity));
        EXPECT_TRUE(state->cart().isEmpty());
        break;
    }
    case Ends::Added: {
        TRY_VERIFY(dialog() == nullptr);
        ASSERT_EQ(state->cart().size(), 1);
        EXPECT_EQ(state->cart()[0].value(QStringLiteral("qty")).toInt(), c.quantity);
        QJsonArray expected;
        // Builds the expected cart options from the product's own option objects, in the case's
        // order.
        for (const int row : c.picked) {
            expected.append(options[row]);
        }
        EXPECT_EQ(state->cart()[0].value(QStringLiteral("selected_options")).toArray(), expected);
        break;
    }
    case Ends::Closed:
        TRY_VERIFY(dialog() == nullptr);
        EXPECT_TRUE(state->cart().isEmpty());
        break;
    }
    // A dialog still open is closed, so that every case can check that the open flag clears.
    if (dialog() != nullptr) {
        click(QStringLiteral("optionsClose"));
    }
    TRY_VERIFY(!state->isDialogOpen());
}

Key digit(int value)
{
    // Qt's key codes for 0 to 9 follow one another, so adding the digit gives its key.
    return {Qt::Key_0 + value};
}

const Key Plus{Qt::Key_Plus};
const Key Minus{Qt::Key_Minus};
const Key Enter{Qt::Key_Return};
const Key Esc{Qt::Key_Escape};

// Traced cases: in the first, digit 2 picks row 1. For UpToTwo, keys 3, 1, 2 pick rows 2 and 0 and
// the third pick is refused, giving {0, 2}. Plus three times and minus once takes the quantity
// from 1 to 3. The Arabic-Indic three with its text picks row 2, like digit 3.
INSTANTIATE_TEST_SUITE_P(
    Keys, OptionsKeyTest,
    ::testing::Values(
        OptionsKeyCase{
            "a digit picks the option in its row", Product::Single, {digit(2)}, {1}, 1, Ends::Open},
        OptionsKeyCase{"another digit replaces a single choice",
                       Product::Single,
                       {digit(1), digit(3)},
                       {2},
                       1,
                       Ends::Open},
        OptionsKeyCase{"the same digit again unpicks",
                       Product::UpToTwo,
                       {digit(1), digit(1)},
                       {},
                       1,
                       Ends::Open},
        OptionsKeyCase{"digits pick several up to the maximum",
                       Product::UpToTwo,
                       {digit(3), digit(1), digit(2)},
                       {0, 2},
                       1,
                       Ends::Open},
        OptionsKeyCase{"a digit without a row and 0 pick nothing",
                       Product::Single,
                       {digit(4), digit(9), digit(0)},
                       {},
                       1,
                       Ends::Open},
        OptionsKeyCase{"the keypad's digits pick too",
                       Product::Single,
                       {Key{Qt::Key_2, Qt::KeypadModifier}},
                       {1},
                       1,
                       Ends::Open},
        OptionsKeyCase{"an Arabic keyboard's digits pick too",
                       Product::Single,
                       {Key{0x0663, Qt::NoModifier, "٣"}},
                       {2},
                       1,
                       Ends::Open},
        OptionsKeyCase{"a digit held with Ctrl picks nothing",
                       Product::Single,
                       {Key{Qt::Key_1, Qt::ControlModifier}},
                       {},
                       1,
                       Ends::Open},
        OptionsKeyCase{"the row the cart would not count takes no digit",
                       Product::FirstNotCounted,
                       {digit(1)},
                       {},
                       1,
                       Ends::Open},
        OptionsKeyCase{"+ and - change the quantity",
                       Product::Single,
                       {Plus, Plus, Plus, Minus},
                       {},
                       3,
                       Ends::Open},
        OptionsKeyCase{"- stops at one", Product::Single, {Minus, Minus}, {}, 1, Ends::Open},
        OptionsKeyCase{"Enter adds the picks in their order with the quantity",
                       Product::UpToTwo,
                       {digit(2), digit(1), Plus, Enter},
                       {1, 0},
                       2,
                       Ends::Added},
        OptionsKeyCase{"the keypad's Enter adds too",
                       Product::Single,
                       {digit(1), Key{Qt::Key_Enter, Qt::KeypadModifier}},
                       {0},
                       1,
                       Ends::Added},
        OptionsKeyCase{"Enter adds nothing while a required option is missing",
                       Product::Required,
                       {Enter},
                       {},
                       1,
                       Ends::Open},
        OptionsKeyCase{"Enter adds once a required option is picked",
                       Product::Required,
                       {digit(2), Enter},
                       {1},
                       1,
                       Ends::Added},
        OptionsKeyCase{
            "Escape closes without adding", Product::Single, {digit(1), Esc}, {}, 1, Ends::Closed},
        OptionsKeyCase{"Escape closes a required dialog too, as the close button does",
                       Product::Required,
                       {Esc},
                       {},
                       1,
                       Ends::Closed}));

TEST_F(DialogsTest, TheFirstNineRowsShowTheirDigitsAtTheZoomAndTheNinthKeyPicksTheNinth)
{
    runTask(PreferencesStore::instance().set(PreferenceKeys::uiScale, 1.5));
    loadStore();
    QJsonArray options;
    // Ten free options, one more than there are digit keys.
    for (int i = 1; i <= 10; ++i) {
        options.append(option(QStringLiteral("خيار ") + QString::number(i), 0));
    }
    // A limit of 10 lets every row be picked, so no pick is refused for the limit.
    openOptions(burger(options, {{QStringLiteral("maxOptions"), 10}}));
    ASSERT_NE(dialog(), nullptr);
    const QList<QAbstractButton *> shown = rows();
    ASSERT_EQ(shown.size(), 10);
    for (int row = 0; row < 9; ++row) {
        const QLabel *cap = shown[row]->findChild<QLabel *>(QStringLiteral("keyCap"));
        ASSERT_NE(cap, nullptr) << row;
        EXPECT_EQ(cap->text(), QString::number(row + 1));
        // The key caps are sized for the 1.5 zoom.
        EXPECT_EQ(cap->font().pixelSize(), 17);
    }
    // Only rows 1 to 9 get a digit cap; the tenth has none.
    EXPECT_EQ(shown[9]->findChild<QLabel *>(QStringLiteral("keyCap")), nullptr);

    // The ninth row is below the fold of the list at this zoom: picking it brings it into view.
    const auto *scroll = find<QScrollArea>(QStringLiteral("optionsScroll"));
    // True when the ninth row lies wholly within the scroll area's viewport.
    const auto inView = [&] {
        return scroll->viewport()->rect().contains(
            QRect(shown[8]->mapTo(scroll->viewport(), QPoint()), shown[8]->size()));
    };
    // At this zoom the ninth row starts out of view, so the scroll after the key press can be
    // seen.
    ASSERT_FALSE(inView());
    // Key 9 picks the ninth row, index 8, and scrolls it into view.
    KeyCapChecks::press(Qt::Key_9);
    EXPECT_TRUE(picked(shown[8]));
    EXPECT_TRUE(inView());
    click(QStringLiteral("optionsClose"));
}

// --- Every dialog holds off the focus keeper while open and hands the focus back ---

enum class Which { Options, Delivery, Apps };

struct FocusCase
{
    const char *name;
    Which which;
    // Object name of the button that closes this dialog.
    const char *closeButton;
};

void PrintTo(const FocusCase &c, std::ostream *os)
{
    *os << c.name;
}

class DialogFocusTest : public DialogsTest, public ::testing::WithParamInterface<FocusCase>
{
};

TEST_P(DialogFocusTest, TheDialogOpenFlagCoversExactlyTheOpenTimeAndTheSearchGetsTheFocusBack)
{
    switch (GetParam().which) {
    case Which::Options:
        openOptions(burger({option(QStringLiteral("جبن"), 250)}));
        break;
    case Which::Delivery:
        openDelivery();
        break;
    case Which::Apps:
        openApps();
        break;
    }
    ASSERT_NE(dialog(), nullptr);
    // The open flag is set as soon as the dialog shows.
    EXPECT_TRUE(state->isDialogOpen());
    settle();
    // While the dialog is open, the state asks for no search focus, even after events have run.
    EXPECT_EQ(focusRequests, 0);

    click(QString::fromLatin1(GetParam().closeButton));
    TRY_VERIFY(dialog() == nullptr);
    TRY_VERIFY(!state->isDialogOpen());
    // Closing asks for the search focus exactly once.
    TRY_VERIFY(focusRequests == 1);
    if (closed) {
        EXPECT_TRUE(*closed);
    }
}

INSTANTIATE_TEST_SUITE_P(Dialogs, DialogFocusTest,
                         ::testing::Values(FocusCase{"options", Which::Options, "optionsClose"},
                                           FocusCase{"delivery", Which::Delivery, "deliveryCancel"},
                                           FocusCase{"apps", Which::Apps, "appsClose"}));

// --- Delivery dialog ---

TEST_F(DialogsTest, SavingTheDeliveryDetailsTrimsThemAndReopeningShowsThem)
{
    openDelivery();
    ASSERT_NE(dialog(), nullptr);
    // The error label stays hidden until a save fails.
    EXPECT_FALSE(find<QLabel>(QStringLiteral("deliveryError"))->isVisible());
    // The address field has the focus when the dialog opens.
    EXPECT_TRUE(find<QLineEdit>(QStringLiteral("deliveryAddress"))->hasFocus());
    // Spaces around each value must be trimmed when saving.
    type(QStringLiteral("deliveryAddress"), QStringLiteral("  شارع فلسطين  "));
    type(QStringLiteral("deliveryPhone"), QStringLiteral(" 07701234567 "));
    type(QStringLiteral("deliveryName"), QStringLiteral(" علي "));
    click(QStringLiteral("deliverySave"));
    TRY_VERIFY(*closed);
    // Saving switches the order type to delivery.
    EXPECT_EQ(state->orderType(), PosScreenState::kDelivery);
    EXPECT_EQ(state->deliveryAddress(), QStringLiteral("شارع فلسطين"));
    EXPECT_EQ(state->deliveryPhone(), QStringLiteral("07701234567"));
    EXPECT_EQ(state->deliveryName(), QStringLiteral("علي"));

    openDelivery();
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("deliveryAddress"))->text(),
              QStringLiteral("شارع فلسطين"));
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("deliveryPhone"))->text(),
              QStringLiteral("07701234567"));
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("deliveryName"))->text(), QStringLiteral("علي"));
    // Enter saves as the button does.
    QTest::keyClick(find<QLineEdit>(QStringLiteral("deliveryName")), Qt::Key_Return);
    TRY_VERIFY(*closed);
}

struct MissingCase
{
    const char *name;
    // Text typed into the address field; spaces alone count as missing.
    const char *address;
    // Text typed into the phone field; spaces alone count as missing.
    const char *phone;
};

void PrintTo(const MissingCase &c, std::ostream *os)
{
    *os << c.name;
}

class DeliveryMissingTest : public DialogsTest, public ::testing::WithParamInterface<MissingCase>
{
};

TEST_P(DeliveryMissingTest, SavingWithoutAddressOrPhoneShowsTheErrorAndKeepsTheDialog)
{
    openDelivery();
    ASSERT_NE(dialog(), nullptr);
    type(QStringLiteral("deliveryAddress"), QString::fromUtf8(GetParam().address));
    type(QStringLiteral("deliveryPhone"), QString::fromUtf8(GetParam().phone));
    type(QStringLiteral("deliveryName"), QStringLiteral("علي"));
    // The save is refused, so the dialog stays open and the state is unchanged.
    click(QStringLiteral("deliverySave"));
    settle();
    ASSERT_NE(dialog(), nullptr);
    EXPECT_FALSE(*closed);
    auto *error = find<QLabel>(QStringLiteral("deliveryError"));
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), kMissingDetails);
    EXPECT_TRUE(error->font().bold());
    // The typed texts stay for the cashier to complete.
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("deliveryName"))->text(), QStringLiteral("علي"));
    // The order type stays direct, because nothing was saved.
    EXPECT_EQ(state->orderType(), PosScreenState::kDirect);
    EXPECT_TRUE(state->deliveryAddress().isEmpty());
    EXPECT_TRUE(state->deliveryName().isEmpty());
    EXPECT_TRUE(state->isDialogOpen());

    // Completing the missing field then saves.
    type(QStringLiteral("deliveryAddress"), QStringLiteral("المنصور"));
    // With both fields filled, the second save succeeds and closes the dialog.
    type(QStringLiteral("deliveryPhone"), QStringLiteral("0780"));
    click(QStringLiteral("deliverySave"));
    TRY_VERIFY(*closed);
    EXPECT_EQ(state->orderType(), PosScreenState::kDelivery);
}

// Each case leaves out one required field, either empty or as spaces only.
INSTANTIATE_TEST_SUITE_P(Delivery, DeliveryMissingTest,
                         ::testing::Values(MissingCase{"no_address", "", "0770"},
                                           MissingCase{"blank_address", "   ", "0770"},
                                           MissingCase{"no_phone", "الكرادة", ""},
                                           MissingCase{"blank_phone", "الكرادة", "  "}));

TEST_F(DialogsTest, CancellingTheDeliveryDialogKeepsTheOldDetails)
{
    // Saved details that the cancelled edit must not overwrite.
    ASSERT_TRUE(state->saveDeliveryDetails(QStringLiteral("الكرادة"), QStringLiteral("0770"),
                                           QStringLiteral("سارة")));
    // The order goes back to direct while the saved details stay in the state.
    state->chooseDirect();
    openDelivery();
    ASSERT_NE(dialog(), nullptr);
    type(QStringLiteral("deliveryAddress"), QStringLiteral("زيونة"));
    type(QStringLiteral("deliveryPhone"), QStringLiteral("0790"));
    // Never dismissed by a tap outside.
    tapOutside();
    settle();
    ASSERT_NE(dialog(), nullptr);

    click(QStringLiteral("deliveryCancel"));
    TRY_VERIFY(*closed);
    // Cancel keeps both the direct order type and the earlier details.
    EXPECT_EQ(state->orderType(), PosScreenState::kDirect);
    EXPECT_EQ(state->deliveryAddress(), QStringLiteral("الكرادة"));
    EXPECT_EQ(state->deliveryPhone(), QStringLiteral("0770"));
    EXPECT_EQ(state->deliveryName(), QStringLiteral("سارة"));
}

// --- Apps dialog ---

TEST_F(DialogsTest, WithoutAppsTheDialogSaysSoAndOnlyCloses)
{
    storeApps({});
    // An empty list is stored and loaded, so the state has no apps.
    ASSERT_TRUE(state->deliveryApps().isEmpty());
    openApps();
    ASSERT_NE(dialog(), nullptr);
    // The apps panel is 520 wide.
    EXPECT_EQ(dialog()->panel()->width(), 520);
    EXPECT_EQ(labelText(QStringLiteral("appsEmpty")),
              QStringLiteral("لا توجد تطبيقات توصيل مسجلة في النظام"));
    // No tiles; the message takes their place and the only way out is to close.
    EXPECT_TRUE(tiles().isEmpty());
    click(QStringLiteral("appsCancel"));
    TRY_VERIFY(*closed);
    // Closing changes nothing, so the order stays direct.
    EXPECT_EQ(state->orderType(), PosScreenState::kDirect);
}

TEST_F(DialogsTest, TappingATilePicksTheApp)
{
    storeApps({app(QStringLiteral("بلي"), {}), app(QStringLiteral("طلبات"), {}),
               app(QStringLiteral("توترز"), {})});
    openApps();
    ASSERT_NE(dialog(), nullptr);
    ASSERT_EQ(tiles().size(), 3);
    for (QAbstractButton *shown : tiles()) {
        // Each tile is 110 by 115, and none is marked as chosen before a pick.
        EXPECT_EQ(shown->size(), QSize(110, 115));
        EXPECT_FALSE(shown->property("chosen").toBool());
    }
    // A tile picks its app and closes the dialog at once; there is no confirm step.
    QTest::mouseClick(tile(QStringLiteral("طلبات")), Qt::LeftButton);
    TRY_VERIFY(*closed);
    EXPECT_EQ(state->orderType(), PosScreenState::kApps);
    EXPECT_EQ(state->appName(), QStringLiteral("طلبات"));
    EXPECT_FALSE(state->isDialogOpen());

    // Reopened, the chosen app carries the check mark.
    openApps();
    ASSERT_NE(dialog(), nullptr);
    QAbstractButton *chosen = tile(QStringLiteral("طلبات"));
    ASSERT_NE(chosen, nullptr);
    EXPECT_TRUE(chosen->property("chosen").toBool());
    // Only the chosen tile holds the check-mark label.
    EXPECT_NE(chosen->findChild<QLabel *>(QStringLiteral("appChosenMark")), nullptr);
    EXPECT_EQ(tile(QStringLiteral("بلي"))->findChild<QLabel *>(QStringLiteral("appChosenMark")),
              nullptr);
    click(QStringLiteral("appsCancel"));
    TRY_VERIFY(*closed);
}

enum class CloseBy { Cancel, CloseButton, TapOutside };

struct AppsCloseCase
{
    const char *name;
    // Which way the dialog is closed: cancel, the close button, or a tap outside.
    CloseBy by;
};

void PrintTo(const AppsCloseCase &c, std::ostream *os)
{
    *os << c.name;
}

class AppsCloseTest : public DialogsTest, public ::testing::WithParamInterface<AppsCloseCase>
{
};

TEST_P(AppsCloseTest, ClosingWithoutATileChangesNothing)
{
    storeApps({app(QStringLiteral("بلي"), {}), app(QStringLiteral("طلبات"), {})});
    // The app is picked before the dialog opens, so its tile shows as chosen.
    state->pickApp(QStringLiteral("بلي"));
    openApps();
    ASSERT_NE(dialog(), nullptr);
    EXPECT_TRUE(tile(QStringLiteral("بلي"))->property("chosen").toBool());
    switch (GetParam().by) {
    case CloseBy::Cancel:
        click(QStringLiteral("appsCancel"));
        break;
    case CloseBy::CloseButton:
        click(QStringLiteral("appsClose"));
        break;
    case CloseBy::TapOutside:
        tapOutside();
        break;
    }
    // Each way of closing finishes the dialog's task and leaves the picked app as it was.
    TRY_VERIFY(*closed);
    EXPECT_EQ(state->orderType(), PosScreenState::kApps);
    EXPECT_EQ(state->appName(), QStringLiteral("بلي"));
    EXPECT_FALSE(state->isDialogOpen());
}

INSTANTIATE_TEST_SUITE_P(Apps, AppsCloseTest,
                         ::testing::Values(AppsCloseCase{"cancel", CloseBy::Cancel},
                                           AppsCloseCase{"close_button", CloseBy::CloseButton},
                                           AppsCloseCase{"tap_outside", CloseBy::TapOutside}));

TEST_F(DialogsTest, AnAppPictureIsAFileThatExistsElseAWebAddressElseTheDeliverySymbol)
{
    // A small red picture written into the temporary directory, so a file that exists is
    // available.
    const QString logo = m_dir.file(QStringLiteral("logo.png"));
    QImage picture(8, 8, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(logo));
    const QString web = QStringLiteral("https://127.0.0.1:9/apps/talabat.png");
    // Four apps: an existing file, a missing file, a web address and no picture.
    storeApps({app(QStringLiteral("ملف"), logo),
               app(QStringLiteral("مفقود"), m_dir.file(QStringLiteral("missing.png"))),
               app(QStringLiteral("ويب"), web), app(QStringLiteral("فارغ"), {})});
    openApps();
    ASSERT_NE(dialog(), nullptr);

    auto *file = tile(QStringLiteral("ملف"))->findChild<NetworkImage *>();
    ASSERT_NE(file, nullptr);
    // An existing file is shown as a picture, sized 48 by 48.
    EXPECT_EQ(file->shown(), NetworkImage::Shown::Picture);
    EXPECT_EQ(file->size(), QSize(48, 48));

    auto *network = tile(QStringLiteral("ويب"))->findChild<NetworkImage *>();
    ASSERT_NE(network, nullptr);
    // The web address is handed to the image unchanged, to be fetched.
    EXPECT_EQ(network->url(), web);

    // A missing file and an empty picture both fall back to the delivery symbol, with no
    // NetworkImage.
    for (const QString &name : {QStringLiteral("مفقود"), QStringLiteral("فارغ")}) {
        QAbstractButton *plain = tile(name);
        ASSERT_NE(plain, nullptr);
        EXPECT_EQ(plain->findChild<NetworkImage *>(), nullptr) << name.toStdString();
        EXPECT_NE(plain->findChild<QLabel *>(QStringLiteral("appSymbol")), nullptr)
            << name.toStdString();
    }
    click(QStringLiteral("appsCancel"));
    TRY_VERIFY(*closed);
}

} // namespace
