/*
 * Every diagnostic line goes to a sink held in a function-local static; while that sink is empty,
 * the line goes to debug output.
 */
#include "core/DiagnosticLog.h"

#include <QDebug>

namespace {
std::function<void(const QString &)> &sink()
{
    static std::function<void(const QString &)> current;
    return current;
}
} // namespace

void logDiagnostic(const QString &prefix, const QString &detail)
{
    const QString line = prefix + detail;
    if (sink()) {
        sink()(line);
        return;
    }
    qDebug().noquote() << line;
}

void setDiagnosticSink(std::function<void(const QString &)> newSink)
{
    sink() = std::move(newSink);
}
