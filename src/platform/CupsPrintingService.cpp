#include "core/Error.h"
#include "core/OffThread.h"
#include "platform/PrintingService.h"

#include <QThreadPool>

#include <cups/cups.h>

namespace {

// libcups keeps its connection and its last error per thread: every call of one operation, and
// the reading of its error, happens inside a single worker job.
QString lastErrorText()
{
    const char *text = cupsLastErrorString();
    if (text != nullptr && *text != '\0') {
        return QString::fromUtf8(text);
    }
    return QString::fromUtf8(ippErrorString(cupsLastError()));
}

bool succeeded(ipp_status_t status)
{
    return status <= IPP_STATUS_OK_EVENTS_COMPLETE;
}

QString optionText(const cups_dest_t &dest, const char *name)
{
    return QString::fromUtf8(cupsGetOption(name, dest.num_options, dest.options));
}

PrinterInfo describe(const cups_dest_t &dest)
{
    QString url = QString::fromUtf8(dest.name);
    if (dest.instance != nullptr) {
        url += QLatin1Char('/') + QString::fromUtf8(dest.instance);
    }
    const QString info = optionText(dest, "printer-info");
    // printer-state 5 is "stopped"; a queue that rejects jobs cannot take a print either.
    const bool stopped = optionText(dest, "printer-state") == QLatin1String("5");
    const bool rejecting = optionText(dest, "printer-is-accepting-jobs") == QLatin1String("false");
    return PrinterInfo{
        .url = url,
        .name = info.isEmpty() ? QString::fromUtf8(dest.name) : info,
        .isDefault = dest.is_default != 0,
        .isAvailable = !stopped && !rejecting,
    };
}

QList<PrinterInfo> readDestinations()
{
    cups_dest_t *dests = nullptr;
    const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    // A scheduler without queues answers "not found": that is an empty list, not a failure.
    const ipp_status_t status = cupsLastError();
    if (count == 0 && !succeeded(status) && status != IPP_STATUS_ERROR_NOT_FOUND) {
        throw PosError(lastErrorText());
    }
    QList<PrinterInfo> printers;
    printers.reserve(count);
    for (int i = 0; i < count; ++i) {
        printers.append(describe(dests[i]));
    }
    cupsFreeDests(count, dests);
    return printers;
}

// Submits `document` as one PDF job and returns once the scheduler has taken it.
void submit(const QString &url, const QByteArray &title, const QByteArray &document)
{
    const qsizetype slash = url.indexOf(QLatin1Char('/'));
    const QByteArray queue = url.left(slash).toUtf8();
    const QByteArray instance = slash < 0 ? QByteArray() : url.mid(slash + 1).toUtf8();

    // The destination carries the options saved for it (lpoptions), as lp would send them; the
    // lookup also tells an unknown queue apart with the scheduler's own words.
    cups_dest_t *dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue.constData(),
                                         instance.isEmpty() ? nullptr : instance.constData());
    if (dest == nullptr) {
        throw PosError(lastErrorText());
    }
    const int job = cupsCreateJob(CUPS_HTTP_DEFAULT, queue.constData(), title.constData(),
                                  dest->num_options, dest->options);
    cupsFreeDests(1, dest);
    if (job == 0) {
        throw PosError(lastErrorText());
    }

    QString error;
    if (cupsStartDocument(CUPS_HTTP_DEFAULT, queue.constData(), job, title.constData(),
                          CUPS_FORMAT_PDF, 1) != HTTP_STATUS_CONTINUE) {
        error = lastErrorText();
    } else {
        if (cupsWriteRequestData(CUPS_HTTP_DEFAULT, document.constData(),
                                 static_cast<size_t>(document.size())) != HTTP_STATUS_CONTINUE) {
            error = lastErrorText();
        }
        // Finishing also reads the answer to the request, which keeps the connection usable.
        const bool finished = succeeded(cupsFinishDocument(CUPS_HTTP_DEFAULT, queue.constData()));
        if (error.isEmpty() && !finished) {
            error = lastErrorText();
        }
    }
    if (!error.isEmpty()) {
        // A created job that never got its document would stay held in the queue for good.
        cupsCancelJob2(CUPS_HTTP_DEFAULT, queue.constData(), job, 0);
        throw PosError(error);
    }
}

class CupsPrintingService final : public PrintingService
{
public:
    // The dialog is Qt's; the queue it ends on gets the document through CUPS as it is.
    CupsPrintingService()
        : m_dialogs(makeQtPrintingService([](const QString &queue, const QByteArray &title,
                                             const QByteArray &pdf) { submit(queue, title, pdf); }))
    {
    }

    QCoro::Task<QList<PrinterInfo>> listPrinters() override
    {
        auto reading = runOffThread(&m_workers, []() { return readDestinations(); });
        co_return co_await std::move(reading);
    }

    QCoro::Task<> directPrint(PrinterInfo printer, QString jobName, QPageLayout format,
                              LayoutCallback layout) override
    {
        // The layout belongs to the caller and runs on its thread; only the submission moves.
        QByteArray document = layout(format);
        QCoro::Task<> submitting = runOffThread(
            &m_workers, [url = printer.url, title = jobName.toUtf8(),
                         document = std::move(document)]() { submit(url, title, document); });
        co_await std::move(submitting);
    }

    QCoro::Task<bool> printDialog(QString jobName, LayoutCallback layout, QWidget *parent) override
    {
        // The system print dialog is Qt's, on every system.
        QCoro::Task<bool> showing = m_dialogs->printDialog(jobName, std::move(layout), parent);
        co_return co_await std::move(showing);
    }

private:
    // Its own threads, so libcups' per-thread connection state ends with the service.
    QThreadPool m_workers;
    std::unique_ptr<PrintingService> m_dialogs;
};

} // namespace

std::unique_ptr<PrintingService> makeCupsPrintingService()
{
    return std::make_unique<CupsPrintingService>();
}
