/*
 * Tests FilePicker::pickPicture through two dialog back ends, forced with FilePicker::setDialog
 * and reset to std::nullopt in each fixture's destructor. For the PowerShell back end, the fixture
 * puts a temporary folder first on PATH and writes an executable shell script named powershell
 * there. The script records its arguments in a file named args and then runs the case's body, so
 * tests can check how exit code and output become a path, the exact argument list, that the event
 * loop keeps turning, and what a missing program logs. For the desktop back end, tests find the
 * visible QFileDialog under a shown window and accept, reject or destroy it. PickRun starts the
 * coroutine and stores its result, so each test can poll instead of awaiting.
 */
#include "platform/FilePicker.h"

#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/TestPictures.h"
#include "support/Try.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <optional>

namespace {

// Runs pickPicture() without awaiting it, so the test can act while the dialog is up.
class PickRun
{
public:
    // run() begins inside this initializer; m_result is declared before m_task, so it is already
    // constructed if the coroutine writes it before its first suspension.
    explicit PickRun(QWidget *parent = nullptr) : m_task(run(parent)) {}
    // The outer optional tells finished from unfinished; the inner one is the picker's own answer,
    // where nullopt means no file.
    bool done() const { return m_result.has_value(); }
    // An unfinished run and a run that ended with no file both give std::nullopt here; callers use
    // done() to tell them apart.
    std::optional<QString> path() const { return m_result.value_or(std::nullopt); }

private:
    QCoro::Task<> run(QWidget *parent)
    {
        auto picking = FilePicker::pickPicture(parent);
        std::optional<QString> path = co_await std::move(picking);
        // m_result becomes engaged only at this point, which is what done() tests.
        m_result = path;
    }

    // Empty until run() completes; then it holds pickPicture's result, which may itself be
    // nullopt.
    std::optional<std::optional<QString>> m_result;
    // Holds the running coroutine for the lifetime of the PickRun.
    QCoro::Task<> m_task;
};

// A stand-in `powershell` first on PATH: a shell script with the body a case gives. It keeps the
// arguments it was run with, one per line of `args`, in its folder.
class PowerShellProtocol : public ::testing::Test
{
protected:
    // The old PATH is saved in the initializer so the destructor can put it back unchanged.
    PowerShellProtocol() : m_path(qgetenv("PATH"))
    {
        FilePicker::setDialog(FilePicker::Dialog::PowerShell);
        // Prepending the folder makes this script win the PATH lookup over any other powershell;
        // the ':' separator is the POSIX one.
        qputenv("PATH", m_dir.path().toLocal8Bit() + ':' + m_path);
    }
    ~PowerShellProtocol() override
    {
        // Setup is undone in reverse: PATH first, then the forced dialog choice, so later tests
        // are not held to the PowerShell back end.
        qputenv("PATH", m_path);
        FilePicker::setDialog(std::nullopt);
    }

    void writeStandIn(const QByteArray &body)
    {
        QFile script(m_dir.file(QStringLiteral("powershell")));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // The prologue writes each argument followed by a NUL byte into args beside the script, so
        // arguments with blanks, newlines or Arabic text survive intact; the case's body runs
        // after it.
        script.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$(dirname "
                     "\"$0\")/args\"\n");
        script.write(body);
        script.close();
        // Owner-only read, write and execute bits; without the execute bit the shell would not run
        // the file found on PATH.
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Polls every 5 ms for up to 5 seconds, letting events run in between; a run that never ends
    // fails the EXPECT and returns nullopt instead of hanging the suite.
    std::optional<QString> pick()
    {
        PickRun run;
        QDeadlineTimer deadline(5000);
        while (!run.done() && !deadline.hasExpired()) {
            QTest::qWait(5);
        }
        EXPECT_TRUE(run.done());
        return run.path();
    }

    // Gives an empty list when the script never ran, since then no args file exists.
    QStringList receivedArguments() const
    {
        QFile file(m_dir.file(QStringLiteral("args")));
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        // Each argument ends in a NUL, so splitting "a\0b\0" gives "a", "b" and a trailing empty
        // string, which removeLast drops.
        QStringList arguments = QString::fromUtf8(file.readAll()).split(QChar(0));
        arguments.removeLast();
        return arguments;
    }

    // Declared first, so the folder exists before the constructor body reads its path and outlives
    // the other members.
    TempDir m_dir;
    // Captures log lines for the test's lifetime; tests expecting silence check that it stayed
    // empty.
    LogCapture m_log;
    // PATH as it was before this fixture changed it.
    QByteArray m_path;
};

// One script body and the path pickPicture should give for it; name labels the generated test.
struct OutputCase
{
    std::string name;
    QByteArray body;
    std::optional<QString> expected;
};

class PowerShellOutput : public PowerShellProtocol, public ::testing::WithParamInterface<OutputCase>
{
};

TEST_P(PowerShellOutput, theExitCodeAndTrimmedOutputDecideThePath)
{
    writeStandIn(GetParam().body);
    EXPECT_EQ(pick(), GetParam().expected);
    // Every case, including those that give no path, must log nothing, unlike a missing program.
    EXPECT_TRUE(m_log.lines().isEmpty()) << m_log.lines().join(u'\n').toStdString();
}

// In the bodies, the C++ literal "\\\\" becomes two backslashes in the script and printf turns
// them into one, so the first case prints C:\Logos\shop.png plus CR LF, which must be trimmed. The
// second writes a non-ASCII path as raw UTF-8 between blanks. A nonzero exit discards even a
// printed path, and text only on standard error is not read.
INSTANTIATE_TEST_SUITE_P(
    FilePicker, PowerShellOutput,
    ::testing::Values(
        OutputCase{"chosen file", "printf 'C:\\\\Logos\\\\shop.png\\r\\n'\n",
                   QStringLiteral("C:\\Logos\\shop.png")},
        OutputCase{"arabic path in utf8 with blanks around",
                   "printf '  C:\\\\Users\\\\\xd8\xb3\xd8\xa7\xd8\xb1\xd8\xa9\\\\\xd8\xb4\xd8\xb9"
                   "\xd8\xa7\xd8\xb1 1.png \\r\\n'\n",
                   QStringLiteral("C:\\Users\\سارة\\شعار 1.png")},
        OutputCase{"non zero exit with a path", "printf 'C:\\\\a.png\\r\\n'\nexit 1\n",
                   std::nullopt},
        OutputCase{"cancelled dialog writes nothing", "exit 0\n", std::nullopt},
        OutputCase{"only blanks", "printf ' \\r\\n'\n", std::nullopt},
        OutputCase{"a warning on standard error is no path", "echo 'C:\\\\a.png' >&2\n",
                   std::nullopt}),
    caseName<OutputCase>);

TEST_F(PowerShellProtocol, theScriptGoesAsTheThirdOfThreeArguments)
{
    writeStandIn("exit 0\n");
    pick();
    const QStringList received = receivedArguments();
    // ASSERT stops before at() could run past a shorter list, as when the script never ran.
    ASSERT_EQ(received.size(), 3);
    EXPECT_EQ(received.at(0), QStringLiteral("-NoProfile"));
    EXPECT_EQ(received.at(1), QStringLiteral("-Command"));
    EXPECT_EQ(received.at(2), FilePicker::powerShellScript());
    // The dialog's filter and title reach the script unaltered.
    EXPECT_TRUE(received.at(2).contains(
        QStringLiteral("Image Files (*.png;*.jpg;*.jpeg;*.webp;*.bmp;*.ico)|*.png;*.jpg;*.jpeg;"
                       "*.webp;*.bmp;*.ico|All Files (*.*)|*.*")));
    EXPECT_TRUE(received.at(2).contains(QStringLiteral("اختر صورة")));
}

TEST_F(PowerShellProtocol, theEventLoopRunsWhileTheDialogIsOpen)
{
    // Long enough that a slow start of the child (under the sanitizers, say) still leaves the
    // dialog open for many ticks.
    writeStandIn("sleep 1.5\nprintf 'C:\\\\late.png'\n");
    // A 20 ms timer counts event-loop turns while the script sleeps 1.5 s; more than five ticks
    // shows the pick did not hold up the thread.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(20);
    PickRun run;
    // Checked straight after construction: the child is still sleeping, so the coroutine must have
    // suspended.
    EXPECT_FALSE(run.done());
    TRY_VERIFY(run.done());
    EXPECT_GT(ticks, 5);
    // The printed path has no line ending and is still taken whole.
    EXPECT_EQ(run.path(), QStringLiteral("C:\\late.png"));
}

TEST_F(PowerShellProtocol, aMissingProgramIsLoggedAndGivesNoPath)
{
    // PATH now names just one entry in the temporary folder, where no powershell was written.
    qputenv("PATH", m_dir.file(QStringLiteral("empty")).toLocal8Bit());
    EXPECT_EQ(pick(), std::nullopt);
    ASSERT_EQ(m_log.lines().size(), 1);
    EXPECT_TRUE(m_log.lines().first().startsWith(QStringLiteral("Error picking file: ")))
        << m_log.lines().first().toStdString();
    // The message must carry detail after the fixed prefix, not the prefix alone.
    EXPECT_GT(m_log.lines().first().size(), QStringLiteral("Error picking file: ").size());
}

// --- The desktop's own dialog, elsewhere than on Windows ---

class DesktopDialog : public ::testing::Test
{
protected:
    // The window is shown so that dialogs opened on it can become visible and be found.
    DesktopDialog()
    {
        FilePicker::setDialog(FilePicker::Dialog::Desktop);
        m_window.resize(800, 600);
        m_window.show();
    }
    ~DesktopDialog() override { FilePicker::setDialog(std::nullopt); }

    // findChildren searches all descendants; this returns the first visible QFileDialog, or
    // nullptr while none is up yet.
    QFileDialog *openDialog() const
    {
        const auto dialogs = m_window.findChildren<QFileDialog *>();
        for (QFileDialog *dialog : dialogs) {
            if (dialog->isVisible()) {
                return dialog;
            }
        }
        return nullptr;
    }

    TempDir m_dir;
    QWidget m_window;
};

TEST_F(DesktopDialog, opensWithoutBlockingAndGivesTheChosenFile)
{
    // A non-ASCII file name checks that the chosen path comes back with its characters intact.
    const QString path = m_dir.file(QStringLiteral("شعار.png"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A real 4×4 image is written so an existing picture file is there to select.
    file.write(pngBytes(QImage(4, 4, QImage::Format_RGB32)));
    file.close();

    PickRun run(&m_window);
    // The dialog may only appear after events run, so the test waits for it before fetching it.
    TRY_VERIFY(openDialog() != nullptr);
    QFileDialog *dialog = openDialog();
    EXPECT_EQ(dialog->windowTitle(), FilePicker::kTitle);
    EXPECT_TRUE(dialog->nameFilters().first().startsWith(QStringLiteral("Image Files (*.png")));
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    // The dialog is up while the pick is unfinished: the coroutine waits on the dialog instead of
    // returning early.
    EXPECT_FALSE(run.done());

    dialog->setDirectory(m_dir.path());
    dialog->selectFile(path);
    static_cast<QDialog *>(dialog)->accept();
    TRY_VERIFY(run.done());
    EXPECT_EQ(run.path(), path);
}

TEST_F(DesktopDialog, cancellingOrLosingTheDialogGivesNoPath)
{
    {
        PickRun run(&m_window);
        TRY_VERIFY(openDialog() != nullptr);
        openDialog()->reject();
        TRY_VERIFY(run.done());
        EXPECT_EQ(run.path(), std::nullopt);
    }
    {
        // The screen that opened it goes away with the dialog still up.
        auto *owner = new QWidget(&m_window);
        PickRun run(owner);
        // The search starts at owner, so the dialog found is the one this run opened.
        TRY_VERIFY(owner->findChild<QFileDialog *>() != nullptr);
        // Deleting the owner deletes its child dialog too; the run must then end with no path
        // rather than wait forever.
        delete owner;
        TRY_VERIFY(run.done());
        EXPECT_EQ(run.path(), std::nullopt);
    }
}

} // namespace
