// A receipt printer for trying the application on a machine without one: a private CUPS
// scheduler with one queue, "Demo_Receipt_Printer", set as its default, that keeps every receipt
// it prints as a PDF file. The first line on the standard output is "CUPS_SERVER=<socket>";
// the application started with that variable prints there. Runs until terminated.
//
//   demo-printer --out FOLDER

#include "AppSocketPrinter.h"
#include "CupsScheduler.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>

#include <csignal>
#include <cstdio>
#include <exception>

namespace {

int usage()
{
    std::fputs("usage: demo-printer --out FOLDER\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const qsizetype at = arguments.indexOf(QStringLiteral("--out"));
    if (arguments.size() != 3 || at != 1) {
        return usage();
    }
    const QDir out(arguments.at(2));
    if (!out.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "Cannot create %s\n", qPrintable(out.path()));
        return 1;
    }

    // Stop on Ctrl+C or kill with the scheduler's own clean-up.
    sigset_t stopping;
    sigemptyset(&stopping);
    sigaddset(&stopping, SIGINT);
    sigaddset(&stopping, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopping, nullptr);

    try {
        CupsScheduler scheduler;
        AppSocketPrinter printer;
        int count = 0;
        printer.setJobHandler([&out, &count](const QByteArray &job) {
            const QString name =
                QStringLiteral("receipt-%1-%2.pdf")
                    .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")))
                    .arg(++count);
            QFile file(out.filePath(name));
            if (file.open(QIODevice::WriteOnly) && file.write(job) == job.size()) {
                std::printf("Printed: %s\n", qPrintable(file.fileName()));
            } else {
                std::printf("Cannot keep a receipt in %s: %s\n", qPrintable(file.fileName()),
                            qPrintable(file.errorString()));
            }
            std::fflush(stdout);
        });
        const QString queue = QStringLiteral("Demo_Receipt_Printer");
        scheduler.addRawQueue(queue, printer.deviceUri(), QStringLiteral("Demo receipt printer"));
        scheduler.setDefault(queue);
        std::printf("CUPS_SERVER=%s\n", qPrintable(scheduler.socketPath()));
        std::fflush(stdout);

        int signal = 0;
        sigwait(&stopping, &signal);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "demo-printer: %s\n", error.what());
        return 1;
    }
    return 0;
}
