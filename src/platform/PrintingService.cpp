/*
 * Keeps the process's one printing service in a function-local static, and creates the platform's
 * own service on first request unless a test has installed one.
 */
#include "platform/PrintingService.h"

#include <QMarginsF>
#include <QPageSize>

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
    // A null passed to setInstance also lands here, so the next call builds the system's service
    // again.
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
