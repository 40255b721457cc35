// The direct receipt printers in the settings: kept only when they make sense, listed and ticked
// beside the system's printers, and tried with a test page on a printer played on 127.0.0.1.
#include "SettingsFixture.h"

#include "settings/SettingsScreen.h"
#include "support/EscPosListener.h"
#include "ui/Navigator.h"
#include "ui/TestScreens.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

namespace {

// Builds a wide-paper printer that cuts; only the name, the address and the drawer flag vary, so
// stored entries can be compared whole with one built here.
DirectPrinter printer(const QString &name, const QString &address, bool drawer = false)
{
    return DirectPrinter{.name = name,
                         .address = address,
                         .paperDots = DirectPrinter::kWideDots,
                         .cut = true,
                         .openDrawer = drawer};
}

class DirectPrintersSettings : public SettingsFixture
{
protected:
    // Creates a fresh state and waits until it has loaded; calling it again drops the earlier
    // state, so a second call reads back only what was stored.
    void load()
    {
        m_state = std::make_unique<SettingsScreenState>();
        m_state->initState();
        TRY_VERIFY(!m_state->isLoading());
    }

    // Saving runs asynchronously; closeRequested firing once marks its end, so stored() and
    // committed() read afterwards see the result.
    void saveAndWait()
    {
        QSignalSpy closing(m_state.get(), &SettingsScreenState::closeRequested);
        m_state->saveAndClose();
        TRY_VERIFY(closing.count() == 1);
    }

    // Reads the direct printers from a second store on the same file, so only what was committed
    // appears.
    QList<DirectPrinter> stored() const
    {
        return DirectPrinters::fromJson(committed()->get(PreferenceKeys::directPrinters));
    }

    QStringList listedNames() const
    {
        QStringList listed;
        // The names in the order the state lists them, system printers first.
        for (const PrinterInfo &info : m_state->allPrinters()) {
            listed.append(info.name);
        }
        return listed;
    }

    std::unique_ptr<SettingsScreenState> m_state;
};

// One entry saveDirectPrinter must refuse; name becomes the test name.
struct RefusedCase
{
    std::string name;
    DirectPrinter printer;
};

class RefusedEntry : public DirectPrintersSettings,
                     public ::testing::WithParamInterface<RefusedCase>
{
};

TEST_P(RefusedEntry, isNotKeptAndSaysWhy)
{
    signInAsAdministrator();
    load();
    // Index -1 appends a new entry; an empty optional means it was kept. "Front" is kept first so
    // the nameTaken case has something to clash with.
    ASSERT_FALSE(m_state->saveDirectPrinter(
        -1, printer(QStringLiteral("Front"), QStringLiteral("10.0.0.5"))));
    // A refusal returns the problem text, and the count staying at one shows the refused entry was
    // not added.
    const std::optional<QString> problem = m_state->saveDirectPrinter(-1, GetParam().printer);
    ASSERT_TRUE(problem);
    EXPECT_FALSE(problem->isEmpty());
    EXPECT_EQ(m_state->values().directPrinters.size(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, RefusedEntry,
    ::testing::Values(
        RefusedCase{"noName", printer(QStringLiteral("  "), QStringLiteral("10.0.0.6"))},
        RefusedCase{"nameOfASystemPrinter",
                    printer(QStringLiteral(" kitchen "), QStringLiteral("10.0.0.6"))},
        RefusedCase{"nameTaken", printer(QStringLiteral("FRONT"), QStringLiteral("10.0.0.6"))},
        RefusedCase{"noAddress", printer(QStringLiteral("Back"), QString())},
        RefusedCase{"portOutOfRange",
                    printer(QStringLiteral("Back"), QStringLiteral("10.0.0.6:70000"))},
        RefusedCase{"notAnAddress", printer(QStringLiteral("Back"), QStringLiteral("front desk"))},
        RefusedCase{"relativePath",
                    printer(QStringLiteral("Back"), QStringLiteral("dev/usb/lp0"))}),
    [](const ::testing::TestParamInfo<RefusedCase> &info) { return info.param.name; });

TEST_F(DirectPrintersSettings, aKeptPrinterIsStoredListedAfterTheSystemsAndTickable)
{
    signInAsAdministrator();
    load();
    ASSERT_FALSE(m_state->saveDirectPrinter(
        -1, printer(QStringLiteral(" Front "), QStringLiteral(" 192.168.1.50 "), true)));
    EXPECT_EQ(listedNames(), (names({"Kitchen", "Bar", "Front"})));
    m_state->setPrinterTicked(QStringLiteral("Front"), true);
    saveAndWait();

    ASSERT_EQ(stored().size(), 1);
    EXPECT_EQ(stored().first(),
              printer(QStringLiteral("Front"), QStringLiteral("192.168.1.50"), true));
    // The tick is stored by printer name in the same list as system printers.
    EXPECT_EQ(committed()->stored(PreferenceKeys::defaultPrinters), names({"Front"}));

    // Not pruned at the next load: it is one of the printers.
    load();
    EXPECT_EQ(m_state->values().defaultPrinters, names({"Front"}));
}

TEST_F(DirectPrintersSettings, renamingKeepsTheTickAndRemovingDropsIt)
{
    signInAsAdministrator();
    load();
    ASSERT_FALSE(m_state->saveDirectPrinter(
        -1, printer(QStringLiteral("Front"), QStringLiteral("10.0.0.5"))));
    ASSERT_FALSE(m_state->saveDirectPrinter(
        -1, printer(QStringLiteral("Back"), QStringLiteral("10.0.0.6"))));
    // Bar is ticked before Front, so the ticks stay in that order after the rename.
    m_state->setPrinterTicked(QStringLiteral("Bar"), true);
    m_state->setPrinterTicked(QStringLiteral("Front"), true);

    // Keeping its own name is not a clash with itself.
    ASSERT_FALSE(m_state->saveDirectPrinter(
        0, printer(QStringLiteral("Counter"), QStringLiteral("10.0.0.5:9101"))));
    EXPECT_EQ(m_state->values().defaultPrinters, (names({"Bar", "Counter"})));
    // Removing index 0, now Counter, drops its tick and leaves Bar; only Back remains to store.
    m_state->removeDirectPrinter(0);
    EXPECT_EQ(m_state->values().defaultPrinters, names({"Bar"}));
    saveAndWait();
    ASSERT_EQ(stored().size(), 1);
    EXPECT_EQ(stored().first().name, QStringLiteral("Back"));
}

TEST_F(DirectPrintersSettings, aCashiersSaveKeepsTheDirectPrintersAndTheirTicks)
{
    // Seeded as a cashier would find them: one direct printer, ticked, and a non-administrator
    // signed in. The cashier changes only the zoom, and the save must leave both the printer and
    // its tick in place.
    setString(
        PreferenceKeys::directPrinters,
        DirectPrinters::toJson({printer(QStringLiteral("Front"), QStringLiteral("10.0.0.5"))}));
    runTask(store().set(PreferenceKeys::defaultPrinters, {QStringLiteral("Front")}));
    setString(PreferenceKeys::currentCashier, QStringLiteral("سارة"));
    load();
    EXPECT_EQ(m_state->values().defaultPrinters, names({"Front"}));
    m_state->setZoom(1.2);
    saveAndWait();
    EXPECT_EQ(committed()->stored(PreferenceKeys::defaultPrinters), names({"Front"}));
    EXPECT_EQ(stored().size(), 1);
}

TEST_F(DirectPrintersSettings, theTestPageReportsWhetherThePrinterTookIt)
{
    signInAsAdministrator();
    load();
    EscPosListener front;
    ASSERT_FALSE(m_state->saveDirectPrinter(-1, printer(QStringLiteral("Front"), front.address())));
    ASSERT_FALSE(m_state->saveDirectPrinter(
        -1, printer(QStringLiteral("Gone"),
                    QStringLiteral("127.0.0.1:%1").arg(EscPosListener::refusingPort()))));

    // Both test pages start together; each result reports running until its attempt ends.
    m_state->printTestPage(0);
    m_state->printTestPage(1);
    TRY_VERIFY(m_state->testPageResult(QStringLiteral("Front")) &&
               !m_state->testPageResult(QStringLiteral("Front"))->running);
    TRY_VERIFY(m_state->testPageResult(QStringLiteral("Gone")) &&
               !m_state->testPageResult(QStringLiteral("Gone"))->running);
    EXPECT_TRUE(m_state->testPageResult(QStringLiteral("Front"))->printed);
    ASSERT_TRUE(front.waitForJobs(1));
    // The listener received a printed image and then a cut command.
    EXPECT_FALSE(front.lastImage().isNull());
    EXPECT_TRUE(front.cutArrived());

    const TestPageResult gone = *m_state->testPageResult(QStringLiteral("Gone"));
    EXPECT_FALSE(gone.printed);
    // The refused printer reports that nothing was printed along with a non-empty explanation.
    EXPECT_FALSE(gone.detail.isEmpty());
}

TEST_F(DirectPrintersSettings, theFormAddsAPrinterThatTheBoxThenLists)
{
    signInAsAdministrator();
    auto frame = shownFrame();
    // A plain screen underneath, so the settings screen is pushed over another screen as in use.
    frame->navigator()->replace(new PlainScreen(QStringLiteral("below")));
    auto *screen = new SettingsScreen;
    // Kept so the push coroutine lives while the screen is shown.
    auto pushing = frame->navigator()->push(screen);
    TRY_VERIFY(!screen->state()->isLoading());

    auto *name = screen->findChild<QLineEdit *>(QStringLiteral("directPrinterName"));
    auto *address = screen->findChild<QLineEdit *>(QStringLiteral("directPrinterAddress"));
    auto *submit = screen->findChild<QPushButton *>(QStringLiteral("directPrinterSubmit"));
    ASSERT_TRUE(name && address && submit);
    auto *problem = screen->findChild<QLabel *>(QStringLiteral("directPrinterProblem"));
    typeText(name, QStringLiteral("طابعة الكاونتر"));
    QTest::mouseClick(submit, Qt::LeftButton);
    // No address yet: the form says so and keeps what was typed.
    EXPECT_TRUE(problem->isVisibleTo(screen));
    EXPECT_EQ(name->text(), QStringLiteral("طابعة الكاونتر"));

    typeText(address, QStringLiteral("192.168.1.60:9100"));
    QTest::mouseClick(submit, Qt::LeftButton);
    EXPECT_FALSE(problem->isVisibleTo(screen));
    EXPECT_TRUE(name->text().isEmpty());
    // A successful submit clears the form and adds exactly one row for the new printer.
    TRY_VERIFY(screen->findChildren<QLabel *>(QStringLiteral("directPrinterRowName")).size() == 1);

    QCheckBox *tick = nullptr;
    for (QCheckBox *box : screen->findChildren<QCheckBox *>(QStringLiteral("printerTick"))) {
        // Each tick box carries the printer's name as a property, which is how the new printer's
        // box is found.
        if (box->property("printerName") == QStringLiteral("طابعة الكاونتر")) {
            tick = box;
        }
    }
    ASSERT_NE(tick, nullptr);
    QTest::mouseClick(tick, Qt::LeftButton);
    EXPECT_EQ(screen->state()->values().defaultPrinters, names({"طابعة الكاونتر"}));
    // Closes the frame and its screens before the test ends.
    frame.reset();
}

} // namespace
