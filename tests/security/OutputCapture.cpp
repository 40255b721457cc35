/*
 * Redirects the process's standard error descriptor into an unlinked temporary file and installs a
 * Qt message handler that records each message with its category before passing it on to the
 * handler it replaced. A file-scope pointer and mutex let the static handler find the live
 * capture. The constructor sets that pointer and the destructor clears it before standard error is
 * restored. lines() merges diagnostic lines, recorded Qt messages and the standard error bytes so
 * far, and the destructor writes the captured bytes out again to the real standard error.
 */
#include "OutputCapture.h"

#include <QDir>
#include <QMutexLocker>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

namespace {
// Qt's message handler is a plain function; it reaches the capture through this.
OutputCapture *g_active = nullptr;
QMutex g_activeMutex;
} // namespace

OutputCapture::OutputCapture()
{
    // Buffered bytes written before the capture must reach the original standard error, not land
    // in the file after dup2.
    std::fflush(stderr);
    QByteArray path = QDir::tempPath().toLocal8Bit() + "/general-pos-stderr-XXXXXX";
    // mkstemp fills in the XXXXXX in place and opens the file, returning -1 on failure.
    m_captureFile = mkstemp(path.data());
    if (m_captureFile < 0) {
        throw std::runtime_error("cannot make a file for the standard error");
    }
    // With its name gone, the file lives only through its descriptors and disappears once both are
    // closed.
    unlink(path.constData());
    // This duplicate is what the destructor puts back on descriptor 2.
    m_savedStandardError = dup(STDERR_FILENO);
    dup2(m_captureFile, STDERR_FILENO);

    QMutexLocker lock(&g_activeMutex);
    g_active = this;
    // g_active is set first, so the handler finds this object from its very first call; the
    // replaced handler is kept for chaining and for restoring.
    m_previous = qInstallMessageHandler(&OutputCapture::handleMessage);
}

OutputCapture::~OutputCapture()
{
    {
        QMutexLocker lock(&g_activeMutex);
        // The handler goes before anything else, so a message during teardown is no longer
        // recorded into an object being destroyed.
        qInstallMessageHandler(m_previous);
        g_active = nullptr;
    }
    // Read while descriptor 2 still points at the file; the flush inside must empty stdio into the
    // file, not the real stream.
    const QByteArray written = standardErrorSoFar();
    dup2(m_savedStandardError, STDERR_FILENO);
    close(m_savedStandardError);
    close(m_captureFile);
    if (!written.isEmpty()) {
        std::fwrite(written.constData(), 1, static_cast<size_t>(written.size()), stderr);
        std::fflush(stderr);
    }
}

void OutputCapture::handleMessage(QtMsgType type, const QMessageLogContext &context,
                                  const QString &message)
{
    // Held through the forwarded call too, so the destructor's reinstall waits for a message in
    // progress.
    QMutexLocker lock(&g_activeMutex);
    if (!g_active) {
        return;
    }
    {
        QMutexLocker messages(&g_active->m_mutex);
        // A null category becomes empty, giving a line such as ": text".
        g_active->m_messages.append(QString::fromUtf8(context.category ? context.category : "") +
                                    QStringLiteral(": ") + message);
    }
    if (g_active->m_previous) {
        g_active->m_previous(type, context, message);
    }
}

QByteArray OutputCapture::standardErrorSoFar()
{
    std::fflush(stderr);
    // Seeking to the end gives the size; pread then reads from offset 0 without moving the shared
    // offset that stderr writes use.
    const off_t end = lseek(m_captureFile, 0, SEEK_END);
    QByteArray bytes(static_cast<qsizetype>(end), '\0');
    const ssize_t read = pread(m_captureFile, bytes.data(), static_cast<size_t>(end), 0);
    // A failed read yields an empty array; a short read keeps only what was read.
    bytes.truncate(read < 0 ? 0 : static_cast<qsizetype>(read));
    return bytes;
}

QStringList OutputCapture::lines()
{
    // Result order: diagnostic lines, then Qt messages, then non-empty standard error lines.
    QStringList all = m_diagnostics.lines();
    {
        QMutexLocker lock(&m_mutex);
        all += m_messages;
    }
    all += QString::fromUtf8(standardErrorSoFar()).split(u'\n', Qt::SkipEmptyParts);
    return all;
}
