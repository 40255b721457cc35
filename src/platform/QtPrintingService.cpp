#include "core/Error.h"
#include "core/OffThread.h"
#include "platform/PdfSource.h"
#include "platform/PrintingService.h"

#include <QDialog>
#include <QFuture>
#include <QImage>
#include <QPainter>
#include <QPdfDocument>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPromise>
#include <QThreadPool>

#include <QCoro/QCoroFuture>

#include <algorithm>

namespace {

// About 32 MB of pixels per rendered band.
constexpr int kMaxBandPixels = 8 * 1024 * 1024;

// The page as the PDF defines it, with nothing cut off for margins.
QPageLayout pageLayoutOf(QSizeF points)
{
    const bool landscape = points.width() > points.height();
    if (landscape) {
        points.transpose();
    }
    return QPageLayout(QPageSize(points, QPageSize::Point, QString(), QPageSize::ExactMatch),
                       landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF());
}

// Paints every page of `pdf` as an image at the printer's resolution, each page on a sheet of its
// own size, so an 80 mm receipt stays 80 mm wide.
void printPdf(QPrinter &printer, const QByteArray &pdf)
{
    PdfSource source(pdf);
    QPdfDocument &document = source.document();

    printer.setFullPage(true);
    QPainter painter;
    for (int page = 0; page < document.pageCount(); ++page) {
        if (!printer.setPageLayout(pageLayoutOf(document.pagePointSize(page)))) {
            throw PosError(
                QStringLiteral("The printer does not take the page size of the document"));
        }
        const bool ready = page == 0 ? painter.begin(&printer) : printer.newPage();
        if (!ready) {
            throw PosError(QStringLiteral("The printer could not start a page"));
        }
        const QRect sheet = printer.pageLayout().fullRectPixels(printer.resolution());
        // Paper is white where the PDF paints nothing (the rendering is transparent there).
        painter.fillRect(sheet, Qt::white);
        // Printers report up to 1200 dpi, where one A4 page is over half a gigabyte of pixels:
        // the page is rendered in bands of bounded size, each at the printer's resolution.
        const int bandHeight = std::max(1, kMaxBandPixels / std::max(1, sheet.width()));
        for (int top = 0; top < sheet.height(); top += bandHeight) {
            const QRect band(0, top, sheet.width(), std::min(bandHeight, sheet.height() - top));
            QPdfDocumentRenderOptions options;
            options.setScaledSize(sheet.size());
            options.setScaledClipRect(band);
            const QImage image = document.render(page, band.size(), options);
            if (image.isNull()) {
                throw PosError(QStringLiteral("A page of the document could not be rendered"));
            }
            painter.drawImage(band.translated(sheet.topLeft()), image);
        }
    }
    if (!painter.end()) {
        throw PosError(QStringLiteral("The printer did not take the document"));
    }
}

class QtPrintingService final : public PrintingService
{
public:
    explicit QtPrintingService(QueueSender sendToQueue) : m_sendToQueue(std::move(sendToQueue)) {}

    QCoro::Task<QList<PrinterInfo>> listPrinters() override
    {
        auto reading = runOffThread(m_workers.get(), []() {
            QList<PrinterInfo> printers;
            for (const QPrinterInfo &info : QPrinterInfo::availablePrinters()) {
                const QString description = info.description();
                printers.append(PrinterInfo{
                    .url = info.printerName(),
                    .name = description.isEmpty() ? info.printerName() : description,
                    .isDefault = info.isDefault(),
                    .isAvailable = info.state() != QPrinter::Error,
                });
            }
            return printers;
        });
        co_return co_await std::move(reading);
    }

    QCoro::Task<> directPrint(PrinterInfo printer, QString jobName, QPageLayout format,
                              LayoutCallback layout) override
    {
        QByteArray document = layout(format);
        QCoro::Task<> printing = runOffThread(
            m_workers.get(), [name = printer.url, jobName, document = std::move(document)]() {
                const QPrinterInfo info = QPrinterInfo::printerInfo(name);
                if (info.isNull()) {
                    throw PosError(QStringLiteral("No printer is called \"%1\"").arg(name));
                }
                QPrinter target(info, QPrinter::HighResolution);
                target.setDocName(jobName);
                printPdf(target, document);
            });
        co_await std::move(printing);
    }

    QCoro::Task<bool> printDialog(QString jobName, LayoutCallback layout, QWidget *parent) override
    {
        // The dialog can outlast the service; the pages still need the threads after it.
        const std::shared_ptr<QThreadPool> workers = m_workers;
        auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
        printer->setDocName(jobName);
        auto *dialog = new QPrintDialog(printer.get(), parent);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        // The pages exist only once the operator has chosen a printer, so there is no range.
        dialog->setOption(QAbstractPrintDialog::PrintPageRange, false);

        // Answered by the dialog, or as cancelled when it goes away with its parent unanswered.
        auto answer = std::make_shared<QPromise<int>>();
        answer->start();
        const auto settle = [answer](int result) {
            if (!answer->future().isFinished()) {
                answer->addResult(result);
                answer->finish();
            }
        };
        QObject::connect(dialog, &QDialog::finished, dialog, settle);
        // The dialog keeps a pointer to the printer for as long as it lives.
        QObject::connect(dialog, &QObject::destroyed,
                         [settle, printer]() { settle(QDialog::Rejected); });
        QFuture<int> answered = answer->future();
        dialog->open();
        const int result = co_await answered;
        if (result != QDialog::Accepted) {
            co_return false;
        }

        QByteArray document = layout(printer->pageLayout());
        // A queue of the printing system takes the PDF as it is (a job of a few kilobytes with
        // its text), where rendering would send pictures of the pages.
        const QString queue =
            printer->outputFormat() == QPrinter::NativeFormat ? printer->printerName() : QString();
        if (m_sendToQueue && !queue.isEmpty()) {
            QCoro::Task<> sending =
                runOffThread(workers.get(),
                             [send = m_sendToQueue, queue, title = jobName.toUtf8(),
                              document = std::move(document)]() { send(queue, title, document); });
            co_await std::move(sending);
            co_return true;
        }
        QCoro::Task<> printing =
            runOffThread(workers.get(), [printer, document = std::move(document)]() {
                printPdf(*printer, document);
            });
        co_await std::move(printing);
        co_return true;
    }

private:
    QueueSender m_sendToQueue;
    // Its own threads, so the printing system's per-thread state ends with the service.
    std::shared_ptr<QThreadPool> m_workers = std::make_shared<QThreadPool>();
};

} // namespace

std::unique_ptr<PrintingService> makeQtPrintingService(QueueSender sendToQueue)
{
    return std::make_unique<QtPrintingService>(std::move(sendToQueue));
}
