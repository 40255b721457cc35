/*
 * Runs one child of ORDER_TAKER_EXE with stderr sent to a file and turns its stdout into whole
 * lines, kept in m_lines for the child's whole life. Output arrives through the readyRead
 * connection only while the event loop turns, that is, during the qWait calls of runFor and
 * waitForLine. Every wait, kill and finish then calls readLines once more to pick up what is still
 * buffered.
 */
#include "OrderTaker.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTest>

#include <random>

OrderTaker::OrderTaker(const QStringList &arguments, const QString &errorFile)
    : m_errorFile(errorFile)
{
    m_process.setStandardErrorFile(errorFile);
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this]() { readLines(); });
    m_process.start(QStringLiteral(ORDER_TAKER_EXE), arguments);
}

OrderTaker::~OrderTaker()
{
    // A child still running at destruction is killed, so none outlives its test.
    if (m_process.state() != QProcess::NotRunning) {
        kill();
    }
}

bool OrderTaker::waitForStarted()
{
    return m_process.waitForStarted(30000);
}

void OrderTaker::runFor(std::chrono::milliseconds duration)
{
    QTest::qWait(static_cast<int>(duration.count()));
    readLines();
}

bool OrderTaker::waitForLine(const QString &line, std::chrono::milliseconds timeout)
{
    const QDeadlineTimer deadline(timeout);
    while (!m_lines.contains(line) && m_process.state() != QProcess::NotRunning &&
           !deadline.hasExpired()) {
        // qWait turns the event loop, which lets readyRead deliver lines to m_lines between
        // checks.
        QTest::qWait(5);
    }
    readLines();
    return m_lines.contains(line);
}

void OrderTaker::write(const QByteArray &bytes)
{
    m_process.write(bytes);
    m_process.waitForBytesWritten(5000);
}

void OrderTaker::kill()
{
    m_process.kill();
    m_process.waitForFinished(30000);
    // Reading after the kill collects what the child wrote before it died.
    readLines();
}

bool OrderTaker::finish(std::chrono::milliseconds timeout)
{
    // (waitForFinished answers false for a child that has already ended.)
    const bool ended = m_process.state() == QProcess::NotRunning ||
                       m_process.waitForFinished(static_cast<int>(timeout.count()));
    readLines();
    // A child ended by a signal gives CrashExit, so a killed child answers false here.
    return ended && m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
}

QString OrderTaker::errors() const
{
    QFile file(m_errorFile);
    if (!file.open(QIODevice::ReadOnly)) {
        return QString();
    }
    // The end says why it stopped; the diagnostic lines before it are seldom of interest.
    return QString::fromUtf8(file.readAll().right(4000));
}

void OrderTaker::readLines()
{
    m_partial += m_process.readAllStandardOutput();
    // Text after the last newline waits in m_partial: for "paid 1\npai", "paid 1" is appended and
    // "pai" is kept until its newline comes.
    qsizetype end = m_partial.indexOf('\n');
    while (end >= 0) {
        m_lines.append(QString::fromUtf8(m_partial.left(end)));
        m_partial.remove(0, end + 1);
        end = m_partial.indexOf('\n');
    }
}

quint64 seedOfRun()
{
    bool given = false;
    const quint64 seed = qEnvironmentVariable("POS_CRASH_SEED").toULongLong(&given);
    // Two 32-bit draws make one 64-bit seed; a POS_CRASH_SEED that does not parse also gets a new
    // seed.
    return given ? seed : (quint64(std::random_device()()) << 32) | std::random_device()();
}
