#pragma once

#include "support/LogCapture.h"

#include <QByteArray>
#include <QMutex>
#include <QStringList>
#include <QtGlobal>

// Everything the process writes while it lives: the diagnostic lines, every Qt message (whatever
// its level or category) and the raw bytes written to the standard error stream by anyone, Qt's
// own output and libraries included. The Qt messages still go on to the handler before it, and
// the standard error bytes are written out again at the end, so nothing is hidden from the run.
class OutputCapture
{
public:
    OutputCapture();
    ~OutputCapture();
    OutputCapture(const OutputCapture &) = delete;
    OutputCapture &operator=(const OutputCapture &) = delete;

    // Every line captured so far: diagnostic lines, Qt messages and the standard error's lines.
    QStringList lines();
    const QStringList &diagnosticLines() const { return m_diagnostics.lines(); }

private:
    static void handleMessage(QtMsgType type, const QMessageLogContext &context,
                              const QString &message);
    QByteArray standardErrorSoFar();

    LogCapture m_diagnostics;
    QMutex m_mutex;
    QStringList m_messages;
    QtMessageHandler m_previous = nullptr;
    int m_savedStandardError = -1;
    int m_captureFile = -1;
};
