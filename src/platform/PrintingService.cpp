#include "platform/PrintingService.h"

#include <QFuture>
#include <QMarginsF>
#include <QPageSize>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <exception>

namespace {

std::unique_ptr<PrintingService> &installed()
{
    static std::unique_ptr<PrintingService> service;
    return service;
}

} // namespace

QPageLayout PrintingService::nominalFormat()
{
    return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                       QMarginsF(20.0, 20.0, 20.0, 20.0), QPageLayout::Millimeter);
}

PrintingService &PrintingService::instance()
{
    std::unique_ptr<PrintingService> &service = installed();
    if (!service) {
#ifdef POS_HAVE_CUPS
        service = makeCupsPrintingService();
#else
        service = makeQtPrintingService();
#endif
    }
    return *service;
}

void PrintingService::setInstance(std::unique_ptr<PrintingService> service)
{
    installed() = std::move(service);
}

QCoro::Task<> runOffThread(QThreadPool *pool, std::function<void()> job)
{
    // QFuture only carries QException across threads; anything else is handed over by hand.
    QFuture<std::exception_ptr> running = QtConcurrent::run(pool, [job = std::move(job)]() {
        try {
            job();
        } catch (...) {
            return std::current_exception();
        }
        return std::exception_ptr();
    });
    const std::exception_ptr error = co_await running;
    if (error) {
        std::rethrow_exception(error);
    }
}
