#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>

// One order_taker child process. What it says on stdout is read line by line while the test
// waits; its stderr goes to a file, so a chatty child can never block on a full pipe.
class OrderTaker
{
public:
    OrderTaker(const QStringList &arguments, const QString &errorFile);
    ~OrderTaker();
    OrderTaker(const OrderTaker &) = delete;
    OrderTaker &operator=(const OrderTaker &) = delete;

    bool waitForStarted();
    // Lets the child run for this long, reading what it says.
    void runFor(std::chrono::milliseconds duration);
    // True once the child said exactly this line; false when it ended or the time ran out first.
    bool waitForLine(const QString &line, std::chrono::milliseconds timeout);
    void write(const QByteArray &bytes);
    // SIGKILL: no destructor, no flush, no clean-up of any kind. Returns once the child is gone.
    void kill();
    // Waits for the child to end by itself; true when it exited with 0.
    bool finish(std::chrono::milliseconds timeout);

    const QStringList &lines() const { return m_lines; }
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    bool crashed() const { return m_process.exitStatus() == QProcess::CrashExit; }
    // What the child wrote to stderr, for failure messages.
    QString errors() const;

private:
    void readLines();

    QProcess m_process;
    QString m_errorFile;
    QByteArray m_partial;
    QStringList m_lines;
};

// The seed of a run's random choices: POS_CRASH_SEED when given (to replay a run), else a new one.
quint64 seedOfRun();
