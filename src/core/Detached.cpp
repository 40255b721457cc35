#include "core/Detached.h"

#include "core/DiagnosticLog.h"
#include "core/Error.h"

namespace {
QCoro::Task<> guarded(QCoro::Task<> task, QString diagnosticPrefix)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &error) {
        logDiagnostic(diagnosticPrefix, errorText(error));
    } catch (...) {
        logDiagnostic(diagnosticPrefix, QStringLiteral("unknown error"));
    }
}
} // namespace

void startDetached(QCoro::Task<> task, QString diagnosticPrefix)
{
    // Dropping the returned task is what detaches it: QCoro frees the frame when it finishes.
    auto running = guarded(std::move(task), std::move(diagnosticPrefix));
    (void)running;
}
