/*
 * Installs a diagnostic sink that appends every line to its list, and removes that sink when
 * destroyed.
 */
#pragma once

#include "core/DiagnosticLog.h"

#include <QStringList>

// Collects the diagnostic lines written while it lives.
class LogCapture
{
public:
    LogCapture()
    {
        setDiagnosticSink([this](const QString &line) { m_lines.append(line); });
    }
    ~LogCapture() { setDiagnosticSink({}); }
    // The sink holds this, so copies are barred.
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    const QStringList &lines() const { return m_lines; }

private:
    QStringList m_lines;
};
