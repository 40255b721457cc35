#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A private CUPS scheduler for as long as the object lives: its own configuration, spool and logs
// in a temporary folder, listening only on a Unix socket there. CUPS_SERVER names that socket
// while it lives, so libcups in this process and the CUPS command line tools both talk to it.
// Throws std::runtime_error, with the reason, when the scheduler is missing or cannot start.
class CupsScheduler
{
public:
    enum class Jobs {
        All,    // completed and cancelled ones included
        Active, // still pending, held or printing
    };

    CupsScheduler();
    ~CupsScheduler();
    CupsScheduler(const CupsScheduler &) = delete;
    CupsScheduler &operator=(const CupsScheduler &) = delete;

    QString socketPath() const;

    // A queue that sends every job unchanged to `deviceUri` (e.g. socket://127.0.0.1:9100).
    void addRawQueue(const QString &name, const QString &deviceUri,
                     const QString &description = QString());
    void setDefault(const QString &name);
    // The queue refuses new jobs (cupsreject).
    void rejectJobs(const QString &name);
    // The queue keeps taking jobs but does not print them (cupsdisable).
    void stop(const QString &name);

    // The titles of the queue's jobs in the order they were submitted.
    QStringList jobTitles(const QString &name, Jobs which = Jobs::All) const;
    // The number the scheduler gave the queue's first job (-1 when it has none); it numbers jobs
    // across queues as it takes them, so it tells which queue was printed on first.
    int firstJobId(const QString &name) const;

    // The scheduler's error log, for failure messages.
    QString errorLog() const;

private:
    void runTool(const QString &tool, const QStringList &arguments) const;
    void waitUntilAnswering();
    void stopScheduler();

    QTemporaryDir m_dir;
    QProcess m_cupsd;
    bool m_hadServer = false;
    QByteArray m_previousServer;
};
