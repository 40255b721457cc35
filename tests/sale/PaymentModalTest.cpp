/*
 * Drives the payment dialog over a real window in two ways. In the first, `open` builds a
 * PaymentModal whose completion callback appends each call to `calls`, and the dialog stays on
 * screen. In the second, `show` runs PaymentModal::show, and `keepPayment` stores the awaited
 * result in `shown` once the dialog has closed. All helpers find widgets by object name inside the
 * topmost OverlayDialog of the frame, so a dialog must be open before any of them is used. The
 * cases cover the cash keypad's entry and change, card, the deferred mode with its customer
 * search, the keyboard map as parameterised cases, and the dialog's precedence over a shortcut on
 * the window behind it.
 */
#include "sale/PaymentModal.h"

#include "KeyCapChecks.h"
#include "support/Try.h"
#include "ui/AppFrame.h"
#include "ui/ElidedLabel.h"
#include "ui/OverlayDialog.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QShortcut>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The text that the selected-customer label puts before the picked name; tests compare
// `selected()` with this plus the name.
const QString kSelectedPrefix = QStringLiteral("الزبون المحدد: ");

// One recorded run of the completion callback passed in `open`, kept in the order the calls
// arrived.
struct Call
{
    QString method;
    // Stays 0 unless the callback reports an amount; the deferred mode reports 0 here.
    double amountPaid = 0;
    // Empty for cash and card; the deferred mode reports either the picked object or a new one
    // built from the typed name.
    std::optional<QJsonObject> customer;
};

// Parses a JSON array of customer objects; text that is not an array gives an empty list, and a
// non-object entry becomes an empty object through QJsonValue::toObject.
QList<QJsonObject> customersFrom(const char *json)
{
    QList<QJsonObject> list;
    for (const QJsonValue &value : QJsonDocument::fromJson(json).array()) {
        list.append(value.toObject());
    }
    return list;
}

// Covers each shape of totalDebt: number, missing, text, null, plus an Arabic name. Index 2 (Omar,
// debt as text) and index 3 (Salim, debt as number) are compared whole with what the dialog
// reports later.
QList<QJsonObject> someCustomers()
{
    return customersFrom(R"([
        {"id":1,"name":"Ali Hassan","totalDebt":0},
        {"id":2,"name":"ALIYA"},
        {"id":3,"name":"Omar","totalDebt":"15000"},
        {"id":4,"name":"Salim","totalDebt":15000},
        {"id":5,"name":"Malik","totalDebt":null},
        {"id":6,"name":"علي الكربلائي","totalDebt":"2500"}
    ])");
}

// Bridges PaymentModal::show to a test that cannot co_await. The outer optional of `out` is set
// only once the dialog has finished; the inner one holds the payment, or nothing for a cancel.
QCoro::Task<> keepPayment(QCoro::Task<std::optional<Payment>> task,
                          std::shared_ptr<std::optional<std::optional<Payment>>> out)
{
    // Suspends until the dialog completes, which happens on the event loop, so tests poll `shown`
    // with TRY_VERIFY instead of reading it straight after a click.
    std::optional<Payment> payment = co_await std::move(task);
    *out = std::move(payment);
}

// The dialog over a real window, opened directly (the completion calls are recorded and it stays
// open) or through PaymentModal::show (which closes it and hands back the payment).
class PaymentModalTest : public ::testing::Test
{
protected:
    // Builds a 1280 by 720 window whose whole area is the AppFrame (zero margins), then shows and
    // activates it so that focus and key events reach the dialog.
    PaymentModalTest()
    {
        m_window->resize(1280, 720);
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        frame = new AppFrame;
        layout->addWidget(frame);
        m_window->show();
        m_window->activateWindow();
        // A constructor cannot hold a fatal gtest assertion, so a window that never becomes active
        // is only reported here.
        EXPECT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    }

    ~PaymentModalTest() override
    {
        // Destroying the window takes the frame and any dialog still open with it; the short wait
        // then lets deferred deletions run before the next test builds its own window.
        m_window.reset();
        QTest::qWait(20);
    }

    // Opens the dialog with Dismiss::Never, so only the dialog's own buttons and keys end it; a
    // completion only appends to `calls` and leaves the dialog up.
    void open(double total, const QList<QJsonObject> &customers = someCustomers())
    {
        auto *panel = new PaymentModal(
            total, customers,
            [this](const QString &method, double amountPaid,
                   const std::optional<QJsonObject> &customer) {
                calls.append(
                    Call{.method = method, .amountPaid = amountPaid, .customer = customer});
            },
            Zoom{});
        // The value returned by OverlayDialog::open is not awaited; the test reaches the dialog
        // through `dialog()` instead.
        auto opening = OverlayDialog::open(frame, panel, OverlayDialog::Dismiss::Never);
        (void)opening;
        // A fatal assertion in a helper returns only from the helper, so the test body goes on
        // after this fails.
        ASSERT_NE(dialog(), nullptr);
    }

    void show(double total, const QList<QJsonObject> &customers = someCustomers())
    {
        // A fresh slot on each call, shared with the coroutine below so that a later `show` never
        // sees an old result.
        shown = std::make_shared<std::optional<std::optional<Payment>>>();
        auto showing = PaymentModal::show(frame, total, customers, Zoom{});
        auto keeping = keepPayment(std::move(showing), shown);
        (void)keeping;
        ASSERT_NE(dialog(), nullptr);
    }

    // The frame's topmost overlay, or nullptr once every dialog has closed; tests use the nullptr
    // to check that a dialog was closed.
    OverlayDialog *dialog() const { return OverlayDialog::topmost(frame); }

    // Looks up a child of the open panel by object name and type. A miss, or no open dialog,
    // records a failure naming the widget and returns nullptr.
    template <typename W> W *find(const QString &name) const
    {
        OverlayDialog *open = dialog();
        W *widget = open ? open->panel()->findChild<W *>(name) : nullptr;
        EXPECT_NE(widget, nullptr) << name.toStdString();
        return widget;
    }

    // Clicks the widget's centre with the left button, which is how the tests press every named
    // button.
    void click(const QString &name) { QTest::mouseClick(find<QWidget>(name), Qt::LeftButton); }

    // Keypad buttons share the object name "keypadKey" and differ by their "key" property, for
    // example "5", "000" or "backspace"; the first match is clicked.
    void tapKey(const QString &key)
    {
        for (auto *button :
             dialog()->panel()->findChildren<QPushButton *>(QStringLiteral("keypadKey"))) {
            if (button->property("key").toString() == key) {
                QTest::mouseClick(button, Qt::LeftButton);
                return;
            }
        }
        // Reached only when no button carries that key, so a misspelt key fails the test instead
        // of silently doing nothing.
        ADD_FAILURE() << "no key " << key.toStdString();
    }

    // Both labels are read as shown: the entry as bare digits, the change as a whole number with
    // the currency suffix.
    QString entry() const { return find<QLabel>(QStringLiteral("paymentEntry"))->text(); }
    QString change() const { return find<QLabel>(QStringLiteral("paymentChange"))->text(); }
    // Reports the widget's own visibility; in the dialog's modes this is what tells which controls
    // are on screen.
    bool visible(const QString &name) const { return find<QWidget>(name)->isVisible(); }
    bool enabled(const QString &name) const { return find<QWidget>(name)->isEnabled(); }

    QLineEdit *field() const { return find<QLineEdit>(QStringLiteral("customerField")); }
    QListView *matches() const { return find<QListView>(QStringLiteral("customerMatches")); }
    QString selected() const
    {
        return find<ElidedLabel>(QStringLiteral("selectedCustomer"))->text();
    }

    // Reads the display text of each row in the match list's model. It does not depend on whether
    // the list is shown, so an empty result means the model has no rows.
    QStringList matchNames() const
    {
        QStringList names;
        const QAbstractItemModel *model = matches()->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            names.append(model->index(row, 0).data().toString());
        }
        return names;
    }

    // Clicks the centre of the row's rectangle on the list's viewport, as a mouse would pick a
    // match.
    void pickMatch(int row)
    {
        QListView *list = matches();
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        // An invalid rectangle means the row is not laid out, for example because the list is
        // hidden or has fewer rows.
        ASSERT_TRUE(rect.isValid());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    }

    // Replaces the field's text as a keyboard would; QTest's own typing knows only Latin keys,
    // an Arabic keyboard sends the text itself.
    void type(const QString &text)
    {
        QLineEdit *edit = field();
        // Selecting all and sending one backspace empties the field, so an empty `text` just
        // clears it.
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        for (const QChar ch : text) {
            // Key_unknown with the character as text makes the line edit insert that text, which
            // works for Arabic letters as well as Latin ones.
            QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        }
    }

    // Owns the whole widget tree. `frame` is not owned here; it belongs to the window through the
    // layout.
    std::unique_ptr<QWidget> m_window = std::make_unique<QWidget>();
    AppFrame *frame = nullptr;
    // Filled only by the callback of `open`; it stays empty when the dialog was started through
    // `show`.
    QList<Call> calls;
    // Set only by `show`, so only tests that call it may read it.
    std::shared_ptr<std::optional<std::optional<Payment>>> shown;
};

// --- Through show(): the opener gets the payment and the dialog closes ---

TEST_F(PaymentModalTest, cashAtOnceIsTheExactTotalAndClosesTheDialog)
{
    // A total with a fraction: the total label and the entry show only the whole part, 12500,
    // while paying at once must still hand over 12500.75.
    show(12500.75);
    // The fixed size the panel is expected to take inside the 1280 by 720 window.
    EXPECT_EQ(dialog()->panel()->size(), QSize(850, 620));
    // A total of 12500.75 is shown as 12500 with the currency suffix.
    EXPECT_EQ(find<QLabel>(QStringLiteral("paymentTotal"))->text(), QStringLiteral("12500 د.ع"));
    EXPECT_EQ(entry(), QStringLiteral("12500"));
    // With the entry equal to the total's whole part the change is 0, and cash is available
    // straight away.
    EXPECT_EQ(change(), QStringLiteral("0 د.ع"));
    ASSERT_TRUE(enabled(QStringLiteral("payCash")));
    // Right to left: the keypad is at the end side, left of the main region.
    const QWidget *panel = dialog()->panel();
    // The keypad's right edge, mapped into the panel, must lie left of the cash button's left
    // edge.
    const QWidget *keypad = find<QWidget>(QStringLiteral("paymentKeypad"));
    const QWidget *cash = find<QWidget>(QStringLiteral("payCash"));
    EXPECT_LT(keypad->mapTo(panel, QPoint(keypad->width(), 0)).x(),
              cash->mapTo(panel, QPoint()).x());

    click(QStringLiteral("payCash"));
    // The result arrives through the coroutine on the event loop, so the test polls until the
    // dialog has finished.
    TRY_VERIFY(shown->has_value());
    // An inner value means a payment; a cancel would leave it empty.
    ASSERT_TRUE(shown->value().has_value());
    const Payment &payment = *shown->value();
    EXPECT_EQ(payment.method, QStringLiteral("Cash"));
    // The exact total, fraction included, and not the 12500 shown in the entry.
    EXPECT_DOUBLE_EQ(payment.amountPaid, 12500.75);
    EXPECT_FALSE(payment.customer.has_value());
    // Through `show` the dialog closes itself once it hands back the payment.
    TRY_VERIFY(dialog() == nullptr);
}

// Typing into the entry and then cancelling still hands back no payment.
TEST_F(PaymentModalTest, cancelHandsBackNothing)
{
    show(3000);
    tapKey(QStringLiteral("5"));
    click(QStringLiteral("payCancel"));
    TRY_VERIFY(shown->has_value());
    // The outer optional is set because `show` finished, and the inner one is empty because of the
    // cancel.
    EXPECT_FALSE(shown->value().has_value());
    TRY_VERIFY(dialog() == nullptr);
}

// Two completions in a row without the event loop running between them: `show` keeps the first one
// and drops the second.
TEST_F(PaymentModalTest, showKeepsOnlyTheFirstCompletion)
{
    show(3000);
    auto *card = find<QPushButton>(QStringLiteral("payCard"));
    auto *cash = find<QPushButton>(QStringLiteral("payCash"));
    // `click()` on the buttons runs both handlers at once, before the dialog has had a chance to
    // close.
    card->click();
    cash->click();
    TRY_VERIFY(shown->has_value());
    ASSERT_TRUE(shown->value().has_value());
    // Card pays the full total, 3000, since nothing was typed.
    EXPECT_EQ(shown->value()->method, QStringLiteral("Card"));
    EXPECT_DOUBLE_EQ(shown->value()->amountPaid, 3000);
}

// --- Cash ---

TEST_F(PaymentModalTest, anEntryBelowTheTotalBlocksCashOnly)
{
    // A total of 5000 with 2000 typed: only cash is blocked, while card and deferred stay usable.
    open(5000);
    tapKey(QStringLiteral("2"));
    tapKey(QStringLiteral("000"));
    EXPECT_EQ(entry(), QStringLiteral("2000"));
    // An entry below the total shows a change of 0, never a negative one.
    EXPECT_EQ(change(), QStringLiteral("0 د.ع"));
    EXPECT_FALSE(enabled(QStringLiteral("payCash")));
    click(QStringLiteral("payCash"));
    // Clicking the disabled cash button must produce no completion at all.
    EXPECT_TRUE(calls.isEmpty());

    EXPECT_TRUE(enabled(QStringLiteral("payCard")));
    click(QStringLiteral("payCard"));
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].method, QStringLiteral("Card"));
    // Card reports the total, 5000, whatever amount was typed.
    EXPECT_DOUBLE_EQ(calls[0].amountPaid, 5000);
    EXPECT_FALSE(calls[0].customer.has_value());
    // Completion does not close the dialog; its opener does.
    ASSERT_NE(dialog(), nullptr);

    // The dialog is still open after the card completion, so the deferred button is still there to
    // press.
    EXPECT_TRUE(enabled(QStringLiteral("payDeferred")));
    click(QStringLiteral("payDeferred"));
    EXPECT_TRUE(visible(QStringLiteral("customerField")));
}

// Walks one sequence of keypad keys and buttons against a total of 1234.6, checking the entry, the
// change and whether cash is enabled after each step.
TEST_F(PaymentModalTest, keysArrowsAndClearDriveTheEntryAndTheChange)
{
    // The entry starts as 1234 and the change as 0. The table shows that 1234 already enables
    // cash, so the comparison with the total leaves out the fraction.
    open(1234.6);
    // Each row is one control pressed and the state expected right after it.
    struct Step
    {
        // A keypad key starts with a digit or is "backspace"; anything else is the object name of
        // a button.
        const char *control; // a keypad key, or the object name of a button
        const char *entry;
        const char *change;
        bool cash;
    };
    // Sample trace: "000" on "5" gives 5000, and 5000 - 1234.6 = 3765.4 shows as 3765. clearEntry
    // goes back to 1234, and amountUp adds 250: 1484 leaves a change of 249. amountDown steps 250
    // at a time and stops at 0 instead of going negative (234 gives 0). After that, "000" appends
    // to give "0000".
    const Step steps[] = {
        {"0", "0", "0 د.ع", false},
        {"5", "5", "0 د.ع", false},
        {"000", "5000", "3765 د.ع", true},
        {"backspace", "500", "0 د.ع", false},
        {"clearEntry", "1234", "0 د.ع", true},
        {"amountUp", "1484", "249 د.ع", true},
        {"amountUp", "1734", "499 د.ع", true},
        {"amountDown", "1484", "249 د.ع", true},
        {"clearEntry", "1234", "0 د.ع", true},
        {"amountDown", "984", "0 د.ع", false},
        {"amountDown", "734", "0 د.ع", false},
        {"amountDown", "484", "0 د.ع", false},
        {"amountDown", "234", "0 د.ع", false},
        {"amountDown", "0", "0 د.ع", false},
        {"000", "0000", "0 د.ع", false},
    };
    for (const Step &step : steps) {
        const QString control = QString::fromUtf8(step.control);
        // The first character decides the kind: digits and "backspace" go through the keypad
        // lookup, everything else is clicked by name.
        if (control.front().isDigit() || control == QLatin1String("backspace")) {
            tapKey(control);
        } else {
            click(control);
        }
        // The failing control is streamed into each message, so a wrong row can be found in the
        // output.
        EXPECT_EQ(entry(), QString::fromUtf8(step.entry)) << step.control;
        EXPECT_EQ(change(), QString::fromUtf8(step.change)) << step.control;
        EXPECT_EQ(enabled(QStringLiteral("payCash")), step.cash) << step.control;
    }
    // None of these controls completes the payment, even the steps that leave cash enabled.
    EXPECT_TRUE(calls.isEmpty());
}

// A cash payment reports the amount typed, 2000, and not the total of 1234.6.
TEST_F(PaymentModalTest, paidCashIsTheTypedAmount)
{
    open(1234.6);
    for (const char *key : {"2", "000"}) {
        tapKey(QString::fromUtf8(key));
    }
    click(QStringLiteral("payCash"));
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].method, QStringLiteral("Cash"));
    // The customer is empty for cash.
    EXPECT_DOUBLE_EQ(calls[0].amountPaid, 2000);
    EXPECT_FALSE(calls[0].customer.has_value());
}

// Keys sent to the focused widget reach the keypad entry, and neither Return nor the keypad's
// Enter, as a scanner sends at the end of a code, completes the payment.
TEST_F(PaymentModalTest, thePhysicalKeyboardTypesOnTheKeypadButAScannersEnterDoesNotPay)
{
    open(700);
    // Whatever widget holds the focus after opening; the test does not depend on which one it is.
    QWidget *target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr);
    // The first digit replaces the prefilled 700, giving "3".
    QTest::keyClick(target, Qt::Key_3);
    // Return only must not pay; the entry stays "3".
    QTest::keyClick(target, Qt::Key_Return);
    EXPECT_EQ(entry(), QStringLiteral("3"));
    EXPECT_TRUE(calls.isEmpty());
    QTest::keyClick(target, Qt::Key_0);
    QTest::keyClick(target, Qt::Key_0);
    QTest::keyClick(target, Qt::Key_0);
    // Three zeros make 3000, and the backspace removes the last one, giving "300".
    QTest::keyClick(target, Qt::Key_Backspace);
    EXPECT_EQ(entry(), QStringLiteral("300"));
    // A digit from the numeric keypad types like any other digit, giving "3005".
    QTest::keyClick(target, Qt::Key_5, Qt::KeypadModifier);
    EXPECT_EQ(entry(), QStringLiteral("3005"));
    // Enter from the numeric keypad does not pay either.
    QTest::keyClick(target, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_TRUE(calls.isEmpty());
    click(QStringLiteral("payCash"));
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].method, QStringLiteral("Cash"));
    // Only the explicit click pays, with the amount typed.
    EXPECT_DOUBLE_EQ(calls[0].amountPaid, 3005);
}

// --- Deferred ---

TEST_F(PaymentModalTest, deferredModeShowsTheDueAmountAndNoKeypad)
{
    // A total with a fraction: the due amount in the deferred mode shows only the whole part.
    open(9999.9);
    click(QStringLiteral("payDeferred"));
    // The prefix is the label's own text, followed by 9999 and the currency suffix.
    EXPECT_EQ(find<QLabel>(QStringLiteral("deferredTotal"))->text(),
              QStringLiteral("المبلغ المستحق: 9999 د.ع"));
    // The cash controls and the three cash buttons are hidden. The match list and the
    // selected-customer label are hidden too, since nothing has been searched or picked yet.
    for (const char *name : {"paymentKeypad", "paymentEntry", "payCash", "payCard", "payDeferred",
                             "customerMatches", "selectedCustomer"}) {
        EXPECT_FALSE(visible(QString::fromUtf8(name))) << name;
    }
    // Only the customer field, save, back-to-cash and cancel remain on screen.
    for (const char *name : {"customerField", "saveDebt", "backToCash", "payCancel"}) {
        EXPECT_TRUE(visible(QString::fromUtf8(name))) << name;
    }
    // The name field takes the focus at once, so the cashier can start typing the customer's name.
    EXPECT_EQ(QApplication::focusWidget(), field());
}

// Searching needs at least two characters, compares without regard to letter case, trims blanks,
// and hides the list when nothing matches.
TEST_F(PaymentModalTest, twoCharactersMatchInAnyCaseOneShowsNone)
{
    open(1000);
    click(QStringLiteral("payDeferred"));
    // "aL" matches every name containing "al" in any case, in the list's order: Ali Hassan, ALIYA,
    // Salim and Malik, but not Omar.
    type(QStringLiteral("aL"));
    EXPECT_TRUE(visible(QStringLiteral("customerMatches")));
    EXPECT_EQ(matchNames(), (QStringList{QStringLiteral("Ali Hassan"), QStringLiteral("ALIYA"),
                                         QStringLiteral("Salim"), QStringLiteral("Malik")}));

    // One character empties the model as well as hiding the list.
    type(QStringLiteral("a"));
    EXPECT_FALSE(visible(QStringLiteral("customerMatches")));
    EXPECT_TRUE(matchNames().isEmpty());

    // Blanks around the text are trimmed, so an Arabic two-letter search matches the Arabic name.
    type(QStringLiteral(" عل "));
    EXPECT_EQ(matchNames(), QStringList{QStringLiteral("علي الكربلائي")});

    // Two characters with no match hide the list.
    type(QStringLiteral("zz"));
    EXPECT_FALSE(visible(QStringLiteral("customerMatches")));
}

// Each match carries a previous-debt line under Qt::UserRole and a colour under
// Qt::ForegroundRole: danger only for a debt above zero, success otherwise.
TEST_F(PaymentModalTest, previousDebtIsRedAboveZeroAndGreenOtherwise)
{
    // Every shape of totalDebt, with all names starting "Sam" so that one search lists them all.
    open(1000, customersFrom(R"([
        {"id":1,"name":"Sam None"},
        {"id":2,"name":"Sam Zero","totalDebt":0},
        {"id":3,"name":"Sam Text","totalDebt":"15000"},
        {"id":4,"name":"Sam Number","totalDebt":15000},
        {"id":5,"name":"Sam Null","totalDebt":null},
        {"id":6,"name":"Sam Word","totalDebt":"many"}
    ])"));
    click(QStringLiteral("payDeferred"));
    // Lower-case "sam" matches all six customers.
    type(QStringLiteral("sam"));
    const QAbstractItemModel *model = matches()->model();
    // All six customers must match, so each row below can be checked against its expected line.
    ASSERT_EQ(model->rowCount(), 6);
    // Expected line and colour per row, in list order. A missing or null debt reads as 0, "15000"
    // as text counts as a number above zero, and "many" is shown as typed but coloured as no debt.
    const struct
    {
        const char *line;
        QColor color;
    } expected[] = {
        {"دين سابق: 0 د.ع", Theme::success},    {"دين سابق: 0 د.ع", Theme::success},
        {"دين سابق: 15000 د.ع", Theme::danger}, {"دين سابق: 15000 د.ع", Theme::danger},
        {"دين سابق: 0 د.ع", Theme::success},    {"دين سابق: many د.ع", Theme::success},
    };
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        // The line is stored in Qt::UserRole, apart from the name in the display role.
        EXPECT_EQ(index.data(Qt::UserRole).toString(), QString::fromUtf8(expected[row].line))
            << row;
        // The colour is stored in Qt::ForegroundRole and compared with the Theme colours.
        EXPECT_EQ(index.data(Qt::ForegroundRole).value<QColor>(), expected[row].color) << row;
    }
}

// Without a pick, saving builds a new customer from the trimmed name; the amount reported is 0
// whatever was typed on the keypad.
TEST_F(PaymentModalTest, aTypedNameIsSavedAsANewCustomerForZero)
{
    // The entry of 9000 typed before switching modes plays no part in a deferred save.
    open(4500);
    tapKey(QStringLiteral("9"));
    tapKey(QStringLiteral("000"));
    click(QStringLiteral("payDeferred"));

    // An empty name, and then a name of blanks only, are both refused without a call.
    click(QStringLiteral("saveDebt"));
    type(QStringLiteral("   "));
    click(QStringLiteral("saveDebt"));
    EXPECT_TRUE(calls.isEmpty());

    // The outer blanks are trimmed and the inner double space is kept in the name. The id replaces
    // each blank with a hyphen, which gives "Ali--Hassan".
    type(QStringLiteral("  Ali  Hassan "));
    click(QStringLiteral("saveDebt"));
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].method, QStringLiteral("Deferred"));
    EXPECT_DOUBLE_EQ(calls[0].amountPaid, 0);
    ASSERT_TRUE(calls[0].customer.has_value());
    // The id is compared as text, so a new customer's id is a string, unlike the numeric ids of
    // stored customers.
    EXPECT_EQ(calls[0].customer->value(QLatin1String("id")).toString(),
              QStringLiteral("Ali--Hassan"));
    EXPECT_EQ(calls[0].customer->value(QLatin1String("name")).toString(),
              QStringLiteral("Ali  Hassan"));

    // Even though a stored customer is named "Ali Hassan", typing the name without picking it
    // saves a new one with the id "Ali-Hassan".
    type(QStringLiteral("Ali Hassan"));
    click(QStringLiteral("saveDebt"));
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[1].customer->value(QLatin1String("id")).toString(),
              QStringLiteral("Ali-Hassan"));
}

// Picking a match puts the name in the field, hides and empties the list, and shows the
// selected-customer label; saving then reports the picked object unchanged.
TEST_F(PaymentModalTest, aPickedCustomerIsSavedAsReceived)
{
    open(4500);
    click(QStringLiteral("payDeferred"));
    // "OM" matches only Omar, and checking this before picking makes row 0 certain to be Omar.
    type(QStringLiteral("OM"));
    ASSERT_EQ(matchNames(), QStringList{QStringLiteral("Omar")});
    pickMatch(0);
    // The field takes the picked name as its text.
    EXPECT_EQ(field()->text(), QStringLiteral("Omar"));
    EXPECT_FALSE(visible(QStringLiteral("customerMatches")));
    EXPECT_TRUE(matchNames().isEmpty());
    EXPECT_TRUE(visible(QStringLiteral("selectedCustomer")));
    // The label shows the selected-customer prefix followed by the picked name.
    EXPECT_EQ(selected(), kSelectedPrefix + QStringLiteral("Omar"));

    // Typing searches but leaves the pick alone, and the list stays hidden while it holds.
    type(QStringLiteral("Omar Khalid"));
    // "al" would match several customers, yet the list stays hidden while a pick is held.
    type(QStringLiteral("al"));
    EXPECT_FALSE(visible(QStringLiteral("customerMatches")));
    // Typing a different name leaves the pick in place.
    EXPECT_EQ(selected(), kSelectedPrefix + QStringLiteral("Omar"));

    // The save uses the pick, not the text in the field.
    click(QStringLiteral("saveDebt"));
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].method, QStringLiteral("Deferred"));
    EXPECT_DOUBLE_EQ(calls[0].amountPaid, 0);
    // The object reported is the received one, totalDebt as text included, compared with index 2
    // of the same list.
    EXPECT_EQ(calls[0].customer, someCustomers()[2]);
}

// A pick whose name was erased blocks the save, and the clear-customer link is the way to drop the
// pick and the name together.
TEST_F(PaymentModalTest, aPickedCustomerWhoseNameWasErasedSavesNothing)
{
    open(4500);
    click(QStringLiteral("payDeferred"));
    type(QStringLiteral("om"));
    pickMatch(0);
    // An empty field with a pick still held: the label stays up.
    type(QString());
    EXPECT_TRUE(visible(QStringLiteral("selectedCustomer")));
    // This save must not fall back to the pick or build a customer from an empty name.
    click(QStringLiteral("saveDebt"));
    EXPECT_TRUE(calls.isEmpty());

    // The link drops the pick and the name.
    type(QStringLiteral("om"));
    // Clearing needs a pick to be held, and one is, since only the text was retyped.
    click(QStringLiteral("clearCustomer"));
    EXPECT_FALSE(visible(QStringLiteral("selectedCustomer")));
    EXPECT_TRUE(field()->text().isEmpty());
    EXPECT_FALSE(visible(QStringLiteral("customerMatches")));
    // With no pick any more, the search shows matches again.
    type(QStringLiteral("Om"));
    EXPECT_TRUE(visible(QStringLiteral("customerMatches")));
    // A new customer from this name gets the id "Walk-In".
    type(QStringLiteral("Walk In"));
    click(QStringLiteral("saveDebt"));
    ASSERT_EQ(calls.size(), 1);
    // This is the only call, because the earlier save with the erased name reported nothing.
    EXPECT_EQ(calls[0].customer->value(QLatin1String("id")).toString(), QStringLiteral("Walk-In"));
}

// The entry typed in cash mode and the customer picked in the deferred mode both survive switching
// between the two modes.
TEST_F(PaymentModalTest, switchingModesKeepsTheEntryAndThePick)
{
    open(2000);
    // Two keypad taps give the entry "75" against a total of 2000.
    tapKey(QStringLiteral("7"));
    tapKey(QStringLiteral("5"));
    click(QStringLiteral("payDeferred"));
    // Among the test customers only Salim contains "sal", so row 0 is Salim.
    type(QStringLiteral("sal"));
    pickMatch(0);
    // Back in cash mode, the keypad is shown and the name field is hidden.
    click(QStringLiteral("backToCash"));

    EXPECT_TRUE(visible(QStringLiteral("paymentKeypad")));
    EXPECT_FALSE(visible(QStringLiteral("customerField")));
    // The entry typed before the switch is still there.
    EXPECT_EQ(entry(), QStringLiteral("75"));
    // The hidden name field takes no typing (a scanner's digits land on the keypad).
    QWidget *target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr);
    // The hidden field must not hold the focus, or a scanner's digits would go into the name.
    EXPECT_NE(target, field());
    // A digit typed now goes to the keypad entry, making "751".
    QTest::keyClick(target, Qt::Key_1);
    EXPECT_EQ(entry(), QStringLiteral("751"));
    // The hidden name field is untouched by the digit.
    EXPECT_EQ(field()->text(), QStringLiteral("Salim"));

    // Back in the deferred mode the name and the pick are both still there.
    click(QStringLiteral("payDeferred"));
    EXPECT_EQ(field()->text(), QStringLiteral("Salim"));
    EXPECT_EQ(selected(), kSelectedPrefix + QStringLiteral("Salim"));
    click(QStringLiteral("saveDebt"));
    ASSERT_EQ(calls.size(), 1);
    // The picked customer object is reported unchanged (index 3), and the amount is 0.
    EXPECT_EQ(calls[0].customer, someCustomers()[3]);
    EXPECT_DOUBLE_EQ(calls[0].amountPaid, 0);

    // Back in cash mode, an entry of 751 is below the total of 2000, so cash is disabled and the
    // click adds no call.
    click(QStringLiteral("backToCash"));
    click(QStringLiteral("payCash"));
    EXPECT_EQ(calls.size(), 1);
}

// Cancelling closes even a dialog opened directly, and no completion is reported.
TEST_F(PaymentModalTest, cancelCallsNothing)
{
    open(2000);
    click(QStringLiteral("payDeferred"));
    type(QStringLiteral("Ali"));
    // Cancel is pressed while the deferred mode holds a typed name.
    click(QStringLiteral("payCancel"));
    TRY_VERIFY(dialog() == nullptr);
    // The typed name is not saved on the way out.
    EXPECT_TRUE(calls.isEmpty());
}

// --- The keyboard ---

// One key as a keyboard sends it: its code, the modifiers held and the text it types.
struct Key
{
    // A Qt::Key value, or a raw code for keys that Qt has no name for.
    int code;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    // Empty for function keys and for the digits built by `digit`.
    const char *text = "";
};

// What the dialog should show once the keys have been pressed: the cash keypad, the deferred name
// field, or no dialog at all.
enum class After { Cash, Deferred, Closed };

// One row of the keyboard table. `amountPaid` is read only when `method` is not empty, and `entry`
// only when `after` is After::Cash.
struct PaymentKeyCase
{
    const char *name;
    std::vector<Key> keys;
    // Tested through its first character, so an empty string means no completion is expected.
    const char *method; // the completion reported, "" for none
    double amountPaid;
    // Decides which branch of the switch below checks the dialog.
    After after;
    // An empty string in the rows that never return to cash mode.
    const char *entry; // the entry shown afterwards in cash mode
};

// Names the row in gtest's output by its description instead of by its bytes.
void PrintTo(const PaymentKeyCase &c, std::ostream *os)
{
    *os << c.name;
}

// The fixture above with a table of keyboard cases.
class PaymentKeyTest : public PaymentModalTest, public ::testing::WithParamInterface<PaymentKeyCase>
{
};

// A total of 700, and the keys pressed where the focus is.
TEST_P(PaymentKeyTest, TheKeysDoWhatTheirButtonsDo)
{
    const PaymentKeyCase &c = GetParam();
    // Every row starts from a total of 700 with the dialog opened directly, so a completion leaves
    // it open.
    open(700);
    for (const Key &key : c.keys) {
        // Each key is sent with its modifiers and its text, and key codes with no Qt name are cast
        // to Qt::Key.
        KeyCapChecks::press(QKeyCombination(key.modifiers, Qt::Key(key.code)),
                            QString::fromUtf8(key.text));
    }
    // Lets anything the keys started, such as the dialog closing, run before the checks.
    QTest::qWait(20);
    // A row with an empty `method` expects no completion at all.
    if (*c.method == 0) {
        EXPECT_TRUE(calls.isEmpty());
    } else {
        ASSERT_EQ(calls.size(), 1);
        EXPECT_EQ(calls[0].method, QLatin1String(c.method));
        EXPECT_DOUBLE_EQ(calls[0].amountPaid, c.amountPaid);
        // No key fills in a customer.
        EXPECT_FALSE(calls[0].customer.has_value());
    }
    // Checks only the state each row names: closed, deferred, or cash with its entry.
    switch (c.after) {
    // Closing happens on the event loop, so it is polled.
    case After::Closed:
        TRY_VERIFY(dialog() == nullptr);
        break;
    case After::Deferred:
        ASSERT_NE(dialog(), nullptr);
        EXPECT_TRUE(visible(QStringLiteral("customerField")));
        break;
    // Cash rows also check the entry, which shows whether the keys typed on the keypad or were
    // ignored.
    case After::Cash:
        ASSERT_NE(dialog(), nullptr);
        EXPECT_TRUE(visible(QStringLiteral("paymentKeypad")));
        EXPECT_EQ(entry(), QLatin1String(c.entry));
        break;
    }
}

// Function and escape keys carry no text.
const Key F10{Qt::Key_F10};
const Key F11{Qt::Key_F11};
const Key F12{Qt::Key_F12};
const Key Esc{Qt::Key_Escape};

// Qt's codes for the digits 0 to 9 follow one another, so digit(n) is Key_0 plus n.
Key digit(int value)
{
    return {Qt::Key_0 + value};
}

// The rows show the key map: F12 pays in cash only when the entry covers the total (699 fails, 700
// and 1000 pass), and F11 pays the total by card whatever was typed. F10 switches between the
// modes and keeps the entry, F12 and F11 do nothing in the deferred mode, and Escape cancels in
// either mode. Neither Enter pays. Digits typed with their own text on an Arabic keyboard reach
// the keypad, and a key held with Ctrl or Alt is ignored.
INSTANTIATE_TEST_SUITE_P(
    Keys, PaymentKeyTest,
    ::testing::Values(
        PaymentKeyCase{
            "F12 at once pays the total in cash", {F12}, "Cash", 700, After::Cash, "700"},
        PaymentKeyCase{"F12 pays the typed amount",
                       {digit(1), digit(0), digit(0), digit(0), F12},
                       "Cash",
                       1000,
                       After::Cash,
                       "1000"},
        PaymentKeyCase{"F12 pays the exact total typed",
                       {digit(7), digit(0), digit(0), F12},
                       "Cash",
                       700,
                       After::Cash,
                       "700"},
        PaymentKeyCase{"F12 pays nothing while the change is below zero",
                       {digit(6), digit(9), digit(9), F12},
                       "",
                       0,
                       After::Cash,
                       "699"},
        PaymentKeyCase{"F11 pays the total by card whatever was typed",
                       {digit(5), F11},
                       "Card",
                       700,
                       After::Cash,
                       "5"},
        PaymentKeyCase{"F10 switches to the deferred mode", {F10}, "", 0, After::Deferred, ""},
        PaymentKeyCase{"F10 again goes back to cash with the entry kept",
                       {digit(3), F10, F10},
                       "",
                       0,
                       After::Cash,
                       "3"},
        PaymentKeyCase{"F12 and F11 pay nothing in the deferred mode",
                       {F10, F12, F11},
                       "",
                       0,
                       After::Deferred,
                       ""},
        PaymentKeyCase{"Escape cancels", {digit(9), Esc}, "", 0, After::Closed, ""},
        PaymentKeyCase{
            "Escape cancels the deferred mode too", {F10, Esc}, "", 0, After::Closed, ""},
        PaymentKeyCase{"Enter pays nothing", {Key{Qt::Key_Return}}, "", 0, After::Cash, "700"},
        PaymentKeyCase{"a scanned code ending with the keypad's Enter pays nothing",
                       {digit(8), digit(0), digit(0), Key{Qt::Key_Enter, Qt::KeypadModifier}},
                       "",
                       0,
                       After::Cash,
                       "800"},
        PaymentKeyCase{"an Arabic keyboard's digits type on the keypad",
                       {Key{0x0668, Qt::NoModifier, "٨"}, Key{0x0660, Qt::NoModifier, "٠"},
                        Key{0x0660, Qt::NoModifier, "٠"}, F12},
                       "Cash",
                       800,
                       After::Cash,
                       "800"},
        PaymentKeyCase{
            "a key with Ctrl held is no key of the dialog",
            {Key{Qt::Key_F12, Qt::ControlModifier}, Key{Qt::Key_Escape, Qt::AltModifier}},
            "",
            0,
            After::Cash,
            "700"}));

// The sale screen behind the dialog has a shortcut on F12 too: the dialog's own key wins, and
// the screen's shortcut sees only the keys that the dialog does not take.
TEST_F(PaymentModalTest, theDialogsOwnKeysWinOverAShortcutBehindIt)
{
    // Counts how often the window's own F12 shortcut fires.
    int behind = 0;
    // The shortcut lives on the window behind the frame, as the sale screen's would.
    auto *shortcut = new QShortcut(QKeySequence(Qt::Key_F12), m_window.get());
    QObject::connect(shortcut, &QShortcut::activated, shortcut, [&behind] { ++behind; });
    // The dialog is opened after the shortcut exists, so the two compete for the same key.
    open(700);
    // In cash mode F12 pays through the dialog.
    KeyCapChecks::press(Qt::Key_F12);
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].method, QStringLiteral("Cash"));
    // The dialog took F12, so the shortcut behind it never fired.
    EXPECT_EQ(behind, 0);
    // In the deferred mode F12 is no key of the dialog.
    KeyCapChecks::press(Qt::Key_F10);
    KeyCapChecks::press(Qt::Key_F12);
    EXPECT_EQ(calls.size(), 1);
    // Now the key passes through to the shortcut, and the dialog reports nothing more.
    EXPECT_EQ(behind, 1);
}

} // namespace
