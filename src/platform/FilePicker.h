#pragma once

#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>

class QWidget;

// The operating system's own open-file dialog for pictures. On Windows it runs as a separate
// PowerShell process; elsewhere it is the desktop's dialog. Neither blocks the event loop.
namespace FilePicker {

enum class Dialog {
    PowerShell, // a Windows Forms dialog shown by a `powershell` script
    Desktop,    // the desktop's dialog through the toolkit
};

// The dialog this system uses: PowerShell on Windows, the desktop's dialog elsewhere.
Dialog systemDialog();
// The dialog pickPicture() shows; tests choose one, nothing restores the system's.
void setDialog(std::optional<Dialog> dialog);
Dialog currentDialog();

inline const QString kTitle = QStringLiteral("اختر صورة");

// The Windows Forms filter: pictures first, then every file.
QString windowsFilter();
// The script handed to PowerShell, one command per line. It writes the chosen file's full path
// as UTF-8 and nothing when the dialog is cancelled.
QString powerShellScript();
// The program and its arguments.
inline const QString kPowerShell = QStringLiteral("powershell");
QStringList powerShellArguments();

// Shows the dialog (the desktop's over `parent`) and completes when it closes: the chosen file's
// full path, or nothing when it was cancelled or could not be shown. A dialog that could not be
// shown writes "Error picking file: " and the reason to the diagnostic log. Never throws.
QCoro::Task<std::optional<QString>> pickPicture(QWidget *parent = nullptr);

} // namespace FilePicker
