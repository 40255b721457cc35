#pragma once

#include <QByteArray>
#include <QList>
#include <QPageLayout>
#include <QString>

#include "core/DirectPrinter.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

// One printer as the operating system's printing service reports it, or a direct receipt printer
// of the settings listed beside those.
struct PrinterInfo
{
    QString url;  // the text by which the printing service addresses it (the queue name)
    QString name; // what the operator sees
    bool isDefault = false;
    bool isAvailable = true;
    // Set for a direct printer: the till drives it itself, the printing service never sees it.
    std::optional<DirectPrinter> direct = std::nullopt;
};

// Hands back the PDF bytes to print for the page format that the printing system asks for.
using LayoutCallback = std::function<QByteArray(const QPageLayout &format)>;

// The operating system's printing service. Every operation runs its blocking work off the UI
// thread and throws PosError when the service reports a failure.
class PrintingService
{
public:
    virtual ~PrintingService() = default;

    // The printers the service knows now.
    virtual QCoro::Task<QList<PrinterInfo>> listPrinters() = 0;

    // Sends the bytes of `layout` to `printer` as one job named `jobName`, without a dialog.
    // Completes once the service has taken the job.
    virtual QCoro::Task<> directPrint(PrinterInfo printer, QString jobName, QPageLayout format,
                                      LayoutCallback layout) = 0;

    // Shows the system print dialog over `parent`; false when the operator cancelled it.
    virtual QCoro::Task<bool> printDialog(QString jobName, LayoutCallback layout,
                                          QWidget *parent) = 0;

    // The format every direct print asks for: A4 with 20 mm margins on all sides. The receipt
    // ignores it and keeps its own 80 mm page.
    static QPageLayout nominalFormat();

    // The process's printing service: CUPS where the system has it, else Qt Print Support.
    static PrintingService &instance();
    // Replaces the process's printing service (tests); null restores the system's.
    static void setInstance(std::unique_ptr<PrintingService> service);
};

// Through libcups: the destinations of the scheduler that CUPS_SERVER (or the system) names.
std::unique_ptr<PrintingService> makeCupsPrintingService();
// Hands a PDF document to a print queue as it is (blocking; throws PosError).
using QueueSender =
    std::function<void(const QString &queue, const QByteArray &title, const QByteArray &pdf)>;
// Through Qt Print Support: the PDF pages are rendered with Qt Pdf onto a QPrinter. With
// `sendToQueue`, a print dialog that ends on a print queue hands it the PDF itself instead, as a
// direct print does: rendering is kept for where nothing else can print (a file, a system
// without such a sender).
std::unique_ptr<PrintingService> makeQtPrintingService(QueueSender sendToQueue = {});
