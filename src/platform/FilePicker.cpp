#include "platform/FilePicker.h"

#include "core/DiagnosticLog.h"

#include <QFileDialog>
#include <QPointer>
#include <QProcess>

#include <QCoro/QCoroSignal>

#include <memory>

namespace {

const QString kErrorPrefix = QStringLiteral("Error picking file: ");

std::optional<FilePicker::Dialog> &chosenDialog()
{
    static std::optional<FilePicker::Dialog> dialog;
    return dialog;
}

// The path a dialog gave back, or nothing when the text holds none.
std::optional<QString> pathFrom(const QString &text)
{
    const QString path = text.trimmed();
    if (path.isEmpty()) {
        return std::nullopt;
    }
    return path;
}

QCoro::Task<std::optional<QString>> pickWithPowerShell()
{
    QProcess process;
    // Standard error stays apart, so a warning printed there cannot pass for a path.
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(FilePicker::kPowerShell, FilePicker::powerShellArguments(), QIODevice::ReadOnly);
    // Ends both when the process has finished and when it could not be started at all.
    while (process.state() != QProcess::NotRunning) {
        auto stateChange = qCoro(&process, &QProcess::stateChanged);
        co_await std::move(stateChange);
    }
    if (process.error() == QProcess::FailedToStart || process.exitStatus() == QProcess::CrashExit) {
        logDiagnostic(kErrorPrefix, process.errorString());
        co_return std::nullopt;
    }
    const QByteArray output = process.readAllStandardOutput();
    if (process.exitCode() != 0) {
        co_return std::nullopt;
    }
    co_return pathFrom(QString::fromUtf8(output));
}

// Relays the end of a dialog from the event loop, whether it was closed or destroyed, so the
// waiting sequence never resumes inside the dialog's own call stack.
class DialogEnd : public QObject
{
    Q_OBJECT

public:
    explicit DialogEnd(QFileDialog *dialog)
    {
        connect(dialog, &QFileDialog::fileSelected, this,
                [this](const QString &file) { chosen = file; });
        connect(dialog, &QDialog::finished, this, &DialogEnd::ended, Qt::QueuedConnection);
        connect(dialog, &QObject::destroyed, this, &DialogEnd::ended, Qt::QueuedConnection);
    }

    QString chosen;

signals:
    void ended();
};

QCoro::Task<std::optional<QString>> pickWithDesktopDialog(QWidget *parent)
{
    QPointer<QFileDialog> dialog = new QFileDialog(parent, FilePicker::kTitle);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilters({QStringLiteral("Image Files (*.png *.jpg *.jpeg *.webp *.bmp *.ico)"),
                            QStringLiteral("All Files (*)")});
    // A path reads left to right even in the right-to-left application.
    dialog->setLayoutDirection(Qt::LeftToRight);
    auto end = std::make_unique<DialogEnd>(dialog);
    // open(), not exec(): the dialog is window-modal and the event loop goes on.
    dialog->open();
    auto ending = qCoro(end.get(), &DialogEnd::ended);
    co_await std::move(ending);
    if (dialog) {
        dialog->deleteLater();
    }
    co_return pathFrom(end->chosen);
}

} // namespace

namespace FilePicker {

Dialog systemDialog()
{
#ifdef Q_OS_WIN
    return Dialog::PowerShell;
#else
    return Dialog::Desktop;
#endif
}

void setDialog(std::optional<Dialog> dialog)
{
    chosenDialog() = dialog;
}

Dialog currentDialog()
{
    return chosenDialog().value_or(systemDialog());
}

QString windowsFilter()
{
    return QStringLiteral("Image Files (*.png;*.jpg;*.jpeg;*.webp;*.bmp;*.ico)|"
                          "*.png;*.jpg;*.jpeg;*.webp;*.bmp;*.ico|All Files (*.*)|*.*");
}

QString powerShellScript()
{
    // Single-quoted PowerShell texts are taken literally, so nothing in them needs escaping on
    // the way through the command line.
    const QStringList lines{
        QStringLiteral("[System.Reflection.Assembly]::LoadWithPartialName('System.windows.forms')"
                       " | Out-Null"),
        QStringLiteral("$dialog = New-Object System.Windows.Forms.OpenFileDialog"),
        QStringLiteral("$dialog.Filter = '") + windowsFilter() + QStringLiteral("'"),
        QStringLiteral("$dialog.Title = '") + kTitle + QStringLiteral("'"),
        QStringLiteral("if ($dialog.ShowDialog() -eq 'OK') { [Console]::OutputEncoding = "
                       "[System.Text.Encoding]::UTF8; Write-Output $dialog.FileName }"),
    };
    return lines.join(u'\n');
}

QStringList powerShellArguments()
{
    return {QStringLiteral("-NoProfile"), QStringLiteral("-Command"), powerShellScript()};
}

QCoro::Task<std::optional<QString>> pickPicture(QWidget *parent)
{
    try {
        if (currentDialog() == Dialog::PowerShell) {
            auto picking = pickWithPowerShell();
            std::optional<QString> path = co_await std::move(picking);
            co_return path;
        }
        auto picking = pickWithDesktopDialog(parent);
        std::optional<QString> path = co_await std::move(picking);
        co_return path;
    } catch (const std::exception &error) {
        logDiagnostic(kErrorPrefix, QString::fromUtf8(error.what()));
    }
    co_return std::nullopt;
}

} // namespace FilePicker

#include "FilePicker.moc"
