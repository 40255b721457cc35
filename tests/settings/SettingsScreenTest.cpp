/*
 * Tests the settings screen as widgets: which sections each role sees, the printer box, the save
 * button's answer, when the server address and the zoom are stored, minimising from full screen,
 * the logo picker and the delivery apps manager. SettingsScreenTest pushes a SettingsScreen over a
 * plain screen on a shown frame and keeps the push as a coroutine, which puts the screen's answer
 * into m_answer when the screen closes. The save button answers true and the back arrow answers an
 * invalid value. Widgets are found by object name, and what reached disk is checked through
 * committed() from the fixture.
 */
#include "SettingsFixture.h"

#include "data/DeliveryApps.h"
#include "platform/WindowManager.h"
#include "settings/SettingsScreen.h"
#include "settings/SettingsWidgets.h"
#include "ui/ElidedLabel.h"
#include "ui/Navigator.h"
#include "ui/TestScreens.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QToolButton>
#include <QWindowStateChangeEvent>

#include <cctype>
#include <functional>

namespace {

// The text the logo path label shows when no logo file is set.
const QString kNoFile = QStringLiteral("لم يتم تحديد ملف بعد");

// The settings screen pushed over another screen, as the sale screen opens it.
class SettingsScreenTest : public SettingsFixture
{
protected:
    // The frame and its screens are destroyed here, before the fixture's destructor waits for
    // saves and clears the printing service.
    ~SettingsScreenTest() override { m_frame.reset(); }

    void open()
    {
        m_frame = shownFrame();
        // A named screen underneath, so after the settings screen closes the test can check that
        // the navigator is back on it.
        m_frame->navigator()->replace(new PlainScreen(QStringLiteral("below")));
        m_screen = new SettingsScreen;
        // Kept in m_pushing so the coroutine lives until the screen answers.
        m_pushing = push(m_frame->navigator(), m_screen);
        TRY_VERIFY(!m_screen->state()->isLoading());
    }

    QCoro::Task<> push(Navigator *nav, Screen *screen)
    {
        auto pushing = nav->push(screen);
        // Resumes when the navigator finishes the push with the screen's answer; storing it in
        // m_answer lets tests poll has_value().
        m_answer = co_await std::move(pushing);
    }

    template <typename W> W *find(const QString &name) const
    {
        // A missing widget, or a screen already deleted, is logged as a failure naming the widget
        // but still returns null, so the caller decides how to go on.
        W *widget = m_screen ? m_screen->findChild<W *>(name) : nullptr;
        EXPECT_NE(widget, nullptr) << name.toStdString();
        return widget;
    }
    bool shows(const QString &name) const
    {
        QWidget *widget = m_screen ? m_screen->findChild<QWidget *>(name) : nullptr;
        // Visibility is taken relative to the screen, so a widget inside a hidden section counts
        // as not shown even if it is not hidden itself.
        return widget && widget->isVisibleTo(m_screen);
    }

    std::unique_ptr<AppFrame> m_frame;
    QPointer<SettingsScreen> m_screen;
    std::optional<QVariant> m_answer;
    QCoro::Task<> m_pushing;
};

TEST_F(SettingsScreenTest, anAdministratorSeesEverySectionInTheCard)
{
    // The cashier name with blanks and a capital letter still opens the administrator's view.
    setString(PreferenceKeys::currentCashier, QStringLiteral(" Admin "));
    open();
    EXPECT_TRUE(shows(QStringLiteral("titleBar")));
    EXPECT_TRUE(shows(QStringLiteral("administratorSections")));
    EXPECT_TRUE(shows(QStringLiteral("deliveryAppsManager")));
    EXPECT_TRUE(shows(QStringLiteral("interfaceSection")));
    EXPECT_EQ(find<QWidget>(QStringLiteral("settingsCard"))->width(), 650);
    EXPECT_NE(find<QScrollArea>(QStringLiteral("settingsScroll")), nullptr);
    // The installed printers, ticked where they are defaults.
    QStringList printers;
    for (QLabel *label : m_screen->findChildren<QLabel *>(QStringLiteral("printerName"))) {
        printers.append(label->text());
    }
    EXPECT_EQ(printers, (names({"Kitchen", "Bar"})));
}

TEST_F(SettingsScreenTest, aCashierSeesOnlyTheUserInterfaceSection)
{
    setString(PreferenceKeys::currentCashier, QStringLiteral("سارة"));
    open();
    EXPECT_TRUE(shows(QStringLiteral("interfaceSection")));
    EXPECT_FALSE(shows(QStringLiteral("administratorSections")));
    // For a cashier, the administrator's widgets are not merely hidden: findChild finds none of
    // them.
    EXPECT_EQ(m_screen->findChild<QLineEdit *>(QStringLiteral("serverField")), nullptr);
    EXPECT_EQ(m_screen->findChild<QCheckBox *>(QStringLiteral("printerTick")), nullptr);
}

TEST_F(SettingsScreenTest, withoutPrintersTheBoxSaysSo)
{
    // Cleared before open, so the state loads no system printers at all.
    m_printing->printers.clear();
    signInAsAdministrator();
    open();
    EXPECT_TRUE(shows(QStringLiteral("noPrintersText")));
    EXPECT_EQ(find<QLabel>(QStringLiteral("noPrintersText"))->text(),
              QStringLiteral("لا توجد طابعات متصلة بالنظام حالياً"));
}

TEST_F(SettingsScreenTest, theSaveButtonAnswersYesOnceTheStoreIsWritten)
{
    signInAsAdministrator();
    open();
    QLineEdit *name = find<QLineEdit>(QStringLiteral("storeNameField"));
    name->setFocus();
    QTest::keyClicks(name, QStringLiteral("Nour"));
    QCheckBox *bar = nullptr;
    for (QCheckBox *tick : m_screen->findChildren<QCheckBox *>(QStringLiteral("printerTick"))) {
        if (tick->property("printerName") == QStringLiteral("Bar")) {
            bar = tick;
        }
    }
    ASSERT_NE(bar, nullptr);
    // Clicking the Bar tick stores it as the only default printer, and clicking the QR switch
    // turns showQr off, as the checks on disk below expect.
    bar->click();
    find<QAbstractButton>(QStringLiteral("showQrSwitch"))->click();

    QTest::mouseClick(find<QPushButton>(QStringLiteral("saveButton")), Qt::LeftButton);
    TRY_VERIFY(m_answer.has_value());
    EXPECT_EQ(*m_answer, QVariant(true));
    EXPECT_EQ(m_frame->navigator()->current()->objectName(), QStringLiteral("below"));
    // Everything is on disk by the time the answer arrives.
    const auto disk = committed();
    EXPECT_EQ(disk->stored(PreferenceKeys::restaurantName), QStringLiteral("Nour"));
    EXPECT_EQ(disk->stored(PreferenceKeys::defaultPrinters), names({"Bar"}));
    EXPECT_EQ(disk->stored(PreferenceKeys::showQr), false);
    // Delivery apps were not touched, so the default names are written with the rest.
    EXPECT_EQ(disk->stored(PreferenceKeys::deliveryApps), DeliveryApps::defaultNames());
}

// How the editing of the server address ends.
struct AddressEnd
{
    std::string name;
    std::function<void(SettingsScreenTest &, QLineEdit *)> end;
};

// The using-declarations make find and m_answer public, so the parameter lambdas, which receive
// only a SettingsScreenTest, can reach them after a cast.
class ServerAddressEditing : public SettingsScreenTest,
                             public ::testing::WithParamInterface<AddressEnd>
{
public:
    using SettingsScreenTest::find;
    using SettingsScreenTest::m_answer;
};

// The address typed without a trailing slash is stored with one once editing ends. While the field
// is still being edited, neither the store nor the disk may hold the new address.
TEST_P(ServerAddressEditing, storesTheAddressOnlyWhenTheEditingEnds)
{
    signInAsAdministrator();
    setString(PreferenceKeys::apiBaseUrl, QStringLiteral("http://shop.example/api/"));
    open();
    QLineEdit *server = find<QLineEdit>(QStringLiteral("serverField"));
    QLineEdit *name = find<QLineEdit>(QStringLiteral("storeNameField"));
    ASSERT_NE(server, nullptr);
    // Focus moves only in an active window.
    m_frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_frame.get()));
    server->setFocus();
    server->selectAll();
    // Each keystroke names another host; the sale screen below would upload to any of them.
    QTest::keyClicks(server, QStringLiteral("http://10.0.0.7/api"));
    EXPECT_EQ(server->text(), QStringLiteral("http://10.0.0.7/api"));
    // Other changes go on saving at once meanwhile, with the old address.
    name->setText(QStringLiteral("Nour"));
    // setText does not emit textEdited, so the signal is emitted by hand to start the immediate
    // save that typing would start.
    emit name->textEdited(QStringLiteral("Nour"));
    // No saves in progress means the name's save has finished, so the old address can be checked
    // on disk.
    TRY_VERIFY(SettingsScreenState::savesInProgress() == 0);
    EXPECT_EQ(committed()->stored(PreferenceKeys::restaurantName), QStringLiteral("Nour"));
    EXPECT_EQ(store().get(PreferenceKeys::apiBaseUrl), QStringLiteral("http://shop.example/api/"));
    EXPECT_EQ(committed()->get(PreferenceKeys::apiBaseUrl),
              QStringLiteral("http://shop.example/api/"));

    // The QPointer turns null if the ending closes the screen and deletes the field.
    const QPointer<QLineEdit> guard(server);
    GetParam().end(*this, server);
    TRY_VERIFY(committed()->get(PreferenceKeys::apiBaseUrl) ==
               QStringLiteral("http://10.0.0.7/api/"));
    // The field keeps what was typed (the save button closes the screen, field and all).
    if (guard) {
        EXPECT_EQ(guard->text(), QStringLiteral("http://10.0.0.7/api"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ends, ServerAddressEditing,
    ::testing::Values(AddressEnd{"enter",
                                 [](SettingsScreenTest &, QLineEdit *server) {
                                     QTest::keyClick(server, Qt::Key_Return);
                                 }},
                      AddressEnd{"leaving the field",
                                 [](SettingsScreenTest &test, QLineEdit *server) {
                                     // The cast is needed because find is only public on
                                     // ServerAddressEditing.
                                     static_cast<ServerAddressEditing &>(test)
                                         .find<QLineEdit>(QStringLiteral("phoneField"))
                                         ->setFocus();
                                     EXPECT_FALSE(server->hasFocus());
                                 }},
                      AddressEnd{"the save button",
                                 [](SettingsScreenTest &test, QLineEdit *) {
                                     auto &self = static_cast<ServerAddressEditing &>(test);
                                     self.find<QPushButton>(QStringLiteral("saveButton"))->click();
                                     // Waiting for the answer makes sure the save button's save
                                     // and close have finished before the address is checked.
                                     TRY_VERIFY(self.m_answer.has_value());
                                 }}),
    [](const ::testing::TestParamInfo<AddressEnd> &info) {
        std::string name;
        // Test names may hold only letters, digits and underscores, so "leaving the field" becomes
        // "leaving_the_field".
        for (const char c : info.param.name) {
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        return name;
    });

TEST_F(SettingsScreenTest, theZoomIsStoredWhenTheDragEndsAndKeptByTheBackArrow)
{
    setString(PreferenceKeys::currentCashier, QStringLiteral("سارة"));
    open();
    auto *slider = find<QSlider>(QStringLiteral("zoomSlider"));
    QLabel *percent = find<QLabel>(QStringLiteral("zoomText"));
    EXPECT_EQ(percent->text(), QStringLiteral("حجم الشاشة (تكبير/تصغير): 100%"));

    // What the slider does when its thumb is held and dragged.
    slider->setSliderDown(true);
    slider->setSliderPosition(11);
    slider->setSliderPosition(12);
    EXPECT_EQ(percent->text(), QStringLiteral("حجم الشاشة (تكبير/تصغير): 120%"));
    // Even 100 ms into the drag, nothing has been stored for the zoom.
    QTest::qWait(100);
    EXPECT_FALSE(store().contains(PreferenceKeys::uiScale));

    slider->setSliderDown(false);
    TRY_VERIFY(store().stored(PreferenceKeys::uiScale) == 1.2);

    // A step by keyboard is no drag: it is stored at once.
    slider->setFocus();
    // One step up from 12 goes to 13, which shows 130% and stores 1.3.
    QTest::keyClick(slider, Qt::Key_Up);
    EXPECT_EQ(percent->text(), QStringLiteral("حجم الشاشة (تكبير/تصغير): 130%"));
    TRY_VERIFY(store().stored(PreferenceKeys::uiScale) == 1.3);

    QTest::mouseClick(find<QToolButton>(QStringLiteral("backButton")), Qt::LeftButton);
    TRY_VERIFY(m_answer.has_value());
    // The back arrow answers an invalid QVariant, unlike the save button's true, yet the zoom
    // stored before stays on disk.
    EXPECT_FALSE(m_answer->isValid());
    TRY_VERIFY(committed()->stored(PreferenceKeys::uiScale) == 1.3);
}

// Records the window's states as they change.
class StateRecorder : public QObject
{
public:
    QList<Qt::WindowStates> states;

protected:
    // Passes every event on unchanged, recording the window state after each state change.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::WindowStateChange) {
            states.append(static_cast<QWidget *>(watched)->windowState());
        }
        return QObject::eventFilter(watched, event);
    }
};

TEST_F(SettingsScreenTest, minimisingFirstLeavesFullScreen)
{
    WindowManager &window = WindowManager::instance();
    window.ensureInitialized();
    window.show();
    window.setFullScreen(true);
    ASSERT_TRUE(window.isFullScreen());
    StateRecorder recorder;
    // Installed after going full screen, so only the changes caused by the minimise button are
    // recorded.
    window.window()->installEventFilter(&recorder);

    setString(PreferenceKeys::currentCashier, QStringLiteral("سارة"));
    open();
    QTest::mouseClick(find<QPushButton>(QStringLiteral("minimiseButton")), Qt::LeftButton);

    ASSERT_GE(recorder.states.size(), 2);
    // The first recorded state is neither full screen nor minimised, which shows that full screen
    // was left before minimising.
    EXPECT_FALSE(recorder.states.first().testFlag(Qt::WindowFullScreen));
    EXPECT_FALSE(recorder.states.first().testFlag(Qt::WindowMinimized));
    EXPECT_EQ(window.window()->windowState(), Qt::WindowMinimized);
    // Minimising does not close the settings screen, so it has given no answer.
    EXPECT_FALSE(m_answer.has_value());
    window.window()->removeEventFilter(&recorder);
    window.close();
}

// --- The logo picker ---

class LogoPickerTest : public SettingsScreenTest
{
protected:
    // Both the logo text and its mode flag are stored before opening, so the screen loads in the
    // chosen mode.
    void openWithLogo(const QString &logo, bool isUrl)
    {
        signInAsAdministrator();
        setString(PreferenceKeys::restaurantLogo, logo);
        runTask(store().set(PreferenceKeys::isLogoUrl, isUrl));
        open();
    }
    QString pathText() const { return find<ElidedLabel>(QStringLiteral("logoPathText"))->text(); }
};

TEST_F(LogoPickerTest, bothModesEditOneText)
{
    openWithLogo(QStringLiteral("https://cdn.example/logo.png"), true);
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("logoAddressField"))->text(),
              QStringLiteral("https://cdn.example/logo.png"));

    // Switching to file mode keeps the same text and shows it as the path, even though it is a web
    // address.
    find<QRadioButton>(QStringLiteral("logoFileOption"))->click();
    EXPECT_FALSE(shows(QStringLiteral("logoAddressField")));
    EXPECT_EQ(pathText(), QStringLiteral("https://cdn.example/logo.png"));
    TRY_VERIFY(committed()->stored(PreferenceKeys::isLogoUrl) == false);

    find<QRadioButton>(QStringLiteral("logoAddressOption"))->click();
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("logoAddressField"))->text(),
              QStringLiteral("https://cdn.example/logo.png"));
    TRY_VERIFY(committed()->stored(PreferenceKeys::isLogoUrl) == true);
    EXPECT_EQ(committed()->stored(PreferenceKeys::restaurantLogo),
              QStringLiteral("https://cdn.example/logo.png"));
}

struct FileModeCase
{
    std::string name;
    QString logo; // "@" stands for an existing picture file
    bool pathShown;
    bool missingLine;
    bool deleteButton;
};

class LogoFileMode : public LogoPickerTest, public ::testing::WithParamInterface<FileModeCase>
{
};

// For "@" a blank is put before the real picture path, and the expected path text is the trimmed
// form. The file is still found despite the leading blank.
TEST_P(LogoFileMode, showsThePathAndWhetherTheFileIsThere)
{
    const FileModeCase &c = GetParam();
    const QString picture = pictureFile(QStringLiteral("logo.png"));
    const QString logo = c.logo == QStringLiteral("@") ? QStringLiteral(" ") + picture : c.logo;
    openWithLogo(logo, false);
    EXPECT_EQ(pathText(), c.pathShown ? logo.trimmed() : kNoFile);
    EXPECT_EQ(shows(QStringLiteral("logoMissingText")), c.missingLine);
    EXPECT_EQ(shows(QStringLiteral("logoDeleteButton")), c.deleteButton);
    // Only an existing picture file gets a preview; a missing file or a web address in file mode
    // shows the missing line instead.
    EXPECT_EQ(shows(QStringLiteral("logoPreview")), c.logo == QStringLiteral("@"));
}

INSTANTIATE_TEST_SUITE_P(
    Settings, LogoFileMode,
    ::testing::Values(
        FileModeCase{"empty", QString(), false, false, false},
        FileModeCase{"only blanks", QStringLiteral("   "), false, false, false},
        FileModeCase{"missing file", QStringLiteral("/nowhere/logo.png"), true, true, true},
        FileModeCase{"a web address", QStringLiteral("https://x.example/l.png"), true, true, true},
        FileModeCase{"existing file with a blank before", QStringLiteral("@"), true, false, true}),
    caseName<FileModeCase>);

TEST_F(LogoPickerTest, browsingReplacesThePathAndCancellingChangesNothing)
{
    const QString picture = pictureFile(QStringLiteral("شعار.png"));
    openWithLogo(QStringLiteral("/old/logo.png"), false);

    // An answer of nullopt acts as cancelling the dialog; after 300 ms the path is unchanged.
    m_dialog.answer(std::nullopt);
    find<QPushButton>(QStringLiteral("logoBrowseButton"))->click();
    QTest::qWait(300);
    EXPECT_EQ(pathText(), QStringLiteral("/old/logo.png"));
    EXPECT_FALSE(committed()->contains(PreferenceKeys::restaurantPhone));

    // A picture whose file name is in Arabic is shown, previewed and stored like any other path.
    m_dialog.answer(picture);
    find<QPushButton>(QStringLiteral("logoBrowseButton"))->click();
    TRY_VERIFY(pathText() == picture);
    TRY_VERIFY(shows(QStringLiteral("logoPreview")));
    EXPECT_FALSE(shows(QStringLiteral("logoMissingText")));
    TRY_VERIFY(committed()->stored(PreferenceKeys::restaurantLogo) == picture);

    // Deleting stores an empty string and brings back the no-file text.
    find<QToolButton>(QStringLiteral("logoDeleteButton"))->click();
    EXPECT_EQ(pathText(), kNoFile);
    TRY_VERIFY(committed()->stored(PreferenceKeys::restaurantLogo) == QString());
}

// --- The delivery apps manager ---

class DeliveryAppsManagerTest : public SettingsScreenTest
{
protected:
    QList<QWidget *> rows() const
    {
        // Only rows visible relative to the screen count; hidden rows are left out.
        QList<QWidget *> shown;
        for (QWidget *row : m_screen->findChildren<QWidget *>(QStringLiteral("appRow"))) {
            if (row->isVisibleTo(m_screen)) {
                shown.append(row);
            }
        }
        return shown;
    }
    QStringList rowTexts(const QString &name) const
    {
        // The label may be a QLabel or an ElidedLabel; a row that has neither is skipped, so
        // indexes then no longer match rows.
        QStringList texts;
        for (QWidget *row : rows()) {
            if (auto *label = row->findChild<QLabel *>(name)) {
                texts.append(label->text());
            } else if (auto *elided = row->findChild<ElidedLabel *>(name)) {
                texts.append(elided->text());
            }
        }
        return texts;
    }
};

TEST_F(DeliveryAppsManagerTest, addsChangesAndDeletesRows)
{
    signInAsAdministrator();
    open();
    // The five default apps each start without a picture.
    EXPECT_EQ(rowTexts(QStringLiteral("appName")), DeliveryApps::defaultNames());
    EXPECT_EQ(rowTexts(QStringLiteral("appImagePath")),
              QStringList(5, QStringLiteral("بدون صورة")));

    QLineEdit *name = find<QLineEdit>(QStringLiteral("newAppNameField"));
    name->setFocus();
    // The blanks around the name are trimmed away before the sixth row is added.
    typeText(name, QStringLiteral("  طلبات "));
    find<QPushButton>(QStringLiteral("addAppButton"))->click();
    EXPECT_TRUE(name->text().isEmpty());
    EXPECT_EQ(rowTexts(QStringLiteral("appName")).value(5), QStringLiteral("طلبات"));
    // value_or turns "nothing stored yet" into an empty list, so the size check keeps polling
    // until six names are on disk.
    TRY_VERIFY(committed()->stored(PreferenceKeys::deliveryApps).value_or(QStringList()).size() ==
               6);

    const QString picture = pictureFile(QStringLiteral("bly.png"));
    m_dialog.answer(picture);
    rows().first()->findChild<QToolButton *>(QStringLiteral("changeAppImageButton"))->click();
    TRY_VERIFY(rowTexts(QStringLiteral("appImagePath")).value(0) == picture);
    EXPECT_NE(rows().first()->findChild<QLabel *>(QStringLiteral("thumbnailPicture")), nullptr);

    // Deleting the second row keeps the order of the others, with the new app still last.
    rows().at(1)->findChild<QToolButton *>(QStringLiteral("deleteAppButton"))->click();
    QStringList expected = DeliveryApps::defaultNames();
    expected.removeAt(1);
    expected.append(QStringLiteral("طلبات"));
    TRY_VERIFY(rowTexts(QStringLiteral("appName")) == expected);
    TRY_VERIFY(committed()->stored(PreferenceKeys::deliveryApps) == expected);
}

TEST_F(DeliveryAppsManagerTest, onlyAPictureFileThatIsThereIsShown)
{
    signInAsAdministrator();
    const QString picture = pictureFile(QStringLiteral("t.png"));
    // The apps are stored as raw data with the real picture path filled into the third entry.
    setString(PreferenceKeys::deliveryAppsData,
              QStringLiteral(R"([{"name": "web", "image": "https://x.example/a.png"},
                                 {"name": "gone", "image": "/nowhere/b.png"},
                                 {"name": "file", "image": "%1"}])")
                  .arg(picture));
    open();
    const QList<QWidget *> shown = rows();
    ASSERT_EQ(shown.size(), 3);
    // The web address and the missing file both get the symbol and not a picture.
    for (int i = 0; i < 2; ++i) {
        EXPECT_NE(shown.at(i)->findChild<QLabel *>(QStringLiteral("thumbnailSymbol")), nullptr);
    }
    EXPECT_NE(shown.at(2)->findChild<QLabel *>(QStringLiteral("thumbnailPicture")), nullptr);
    // The path stays shown as text.
    EXPECT_EQ(rowTexts(QStringLiteral("appImagePath")).value(1), QStringLiteral("/nowhere/b.png"));
}

TEST_F(DeliveryAppsManagerTest, aNewAppsPictureWaitsForTheApp)
{
    signInAsAdministrator();
    open();
    const QString picture = pictureFile(QStringLiteral("new.png"));
    m_dialog.answer(picture);
    QWidget *box = find<QWidget>(QStringLiteral("newAppPictureBox"));
    QTest::mouseClick(box, Qt::LeftButton);
    TRY_VERIFY(find<ElidedLabel>(QStringLiteral("newAppPictureText"))->text() == picture);
    QTest::qWait(100);
    // A picture chosen for a new app is not stored until the app itself is added.
    EXPECT_FALSE(committed()->contains(PreferenceKeys::deliveryAppsData));

    // No name: the button does nothing and the picture stays chosen.
    find<QPushButton>(QStringLiteral("addAppButton"))->click();
    EXPECT_EQ(rows().size(), 5);
    EXPECT_EQ(find<ElidedLabel>(QStringLiteral("newAppPictureText"))->text(), picture);
}

} // namespace
