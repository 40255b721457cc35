/*
 * Runs a private cupsd for the life of the object and lets tests drive it. The constructor writes
 * a configuration into a temporary folder, points CUPS_SERVER at that folder's Unix socket, starts
 * cupsd and polls until it answers IPP. Queue changes go through the CUPS command line tools,
 * which find the scheduler through CUPS_SERVER. Job lists come from libcups over a fresh
 * connection per call. stopScheduler ends cupsd and puts CUPS_SERVER back as it was; the
 * destructor calls it, and so does the constructor when it fails.
 */
#include "CupsScheduler.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <cups/cups.h>

#include <sys/un.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace {

// Only builds the exception; callers write `throw failure(...)`, so the text becomes what() of a
// std::runtime_error.
std::runtime_error failure(const QString &text)
{
    return std::runtime_error(text.toStdString());
}

// The scheduler and its tools live in the system folders, which are not always on PATH.
QString findProgram(const QString &name)
{
    // The system sbin folders are searched before PATH, so a cupsd or lpadmin there wins over
    // another copy found on PATH.
    QString path = QStandardPaths::findExecutable(
        name, {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin")});
    if (path.isEmpty()) {
        path = QStandardPaths::findExecutable(name);
    }
    if (path.isEmpty()) {
        throw failure(QStringLiteral("%1 is not installed; a private printer needs the CUPS "
                                     "scheduler and its command line tools")
                          .arg(name));
    }
    return path;
}

void writeFile(const QString &path, const QString &text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0) {
        throw failure(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
    }
}

// A connection of its own to the private scheduler, whatever the calling thread's libcups
// state says.
http_t *connectTo(const QString &socketPath, int timeoutMs)
{
    // Connects over AF_LOCAL with the socket path as the host and never encrypts. Returns null
    // when the socket does not accept within timeoutMs, so every caller checks for null first.
    return httpConnect2(socketPath.toUtf8().constData(), 0, nullptr, AF_LOCAL,
                        HTTP_ENCRYPTION_NEVER, 1, timeoutMs, nullptr);
}

} // namespace

CupsScheduler::CupsScheduler()
    : m_dir(QDir::tempPath() + QStringLiteral("/general-pos-cups-XXXXXX"))
{
    if (!m_dir.isValid()) {
        throw failure(QStringLiteral("Cannot create a folder for the CUPS scheduler: %1")
                          .arg(m_dir.errorString()));
    }
    // sun_path must also hold the terminating NUL, hence >=: with a 108-byte sun_path, a path of
    // at most 107 bytes fits.
    if (socketPath().toUtf8().size() >= static_cast<qsizetype>(sizeof(sockaddr_un::sun_path))) {
        throw failure(
            QStringLiteral("The temporary folder's path is too long for a Unix socket: ") +
            socketPath());
    }
    const QString cupsd = findProgram(QStringLiteral("cupsd"));

    // The scheduler runs its backends as the lp user: it must be able to walk into the folder.
    QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                            QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                            QFile::ExeOther);
    // These are the folders cups-files.conf names as RequestRoot, CacheDir, StateDir and TempDir;
    // they must exist before cupsd starts.
    for (const char *folder : {"spool", "cache", "state", "tmp"}) {
        QDir(m_dir.path()).mkpath(QString::fromLatin1(folder));
    }
    // Only the socket in the folder, no network listener; everyone may do everything, the
    // administration of queues included, so lpadmin needs no password.
    writeFile(m_dir.filePath(QStringLiteral("cupsd.conf")),
              QStringLiteral("Listen %1\n"
                             "Browsing Off\n"
                             "WebInterface No\n"
                             "LogLevel warn\n"
                             "<Location />\n"
                             "  Order allow,deny\n"
                             "  Allow all\n"
                             "</Location>\n"
                             "<Policy default>\n"
                             "  JobPrivateAccess all\n"
                             "  JobPrivateValues none\n"
                             "  SubscriptionPrivateAccess all\n"
                             "  SubscriptionPrivateValues none\n"
                             "  <Limit All>\n"
                             "    Order deny,allow\n"
                             "    Allow all\n"
                             "  </Limit>\n"
                             "</Policy>\n")
                  .arg(socketPath()));
    // cupsd refuses to run its children as root, so they run as lp even when the tests are root.
    writeFile(m_dir.filePath(QStringLiteral("cups-files.conf")),
              QStringLiteral("ServerRoot %1\n"
                             "RequestRoot %1/spool\n"
                             "StateDir %1/state\n"
                             "CacheDir %1/cache\n"
                             "TempDir %1/tmp\n"
                             "AccessLog %1/access_log\n"
                             "ErrorLog %1/error_log\n"
                             "PageLog %1/page_log\n"
                             "ServerBin /usr/lib/cups\n"
                             "DataDir /usr/share/cups\n"
                             "User lp\n"
                             "Group lp\n"
                             "SystemGroup root\n")
                  .arg(m_dir.path()));

    // Before anything here asks libcups: the threads that have not used it yet read the variable,
    // this one forgets the server it may have used before.
    m_hadServer = qEnvironmentVariableIsSet("CUPS_SERVER");
    // The old value is kept so stopScheduler can restore it, or unset the variable when there was
    // none.
    m_previousServer = qgetenv("CUPS_SERVER");
    qputenv("CUPS_SERVER", socketPath().toUtf8());
    // Drops any server this thread's libcups already chose, so its next lookup reads the
    // CUPS_SERVER just set.
    cupsSetServer(nullptr);
    // A user's own choice of printer would otherwise stand in for the scheduler's default.
    qunsetenv("PRINTER");
    qunsetenv("LPDEST");

    // A constructor that throws never runs the destructor, so the catch below stops cupsd and
    // restores the environment itself before rethrowing.
    try {
        m_cupsd.setProgram(cupsd);
        // -f keeps cupsd in the foreground, so the QProcess follows the scheduler itself; -c and
        // -s name the two files written above.
        m_cupsd.setArguments({QStringLiteral("-f"), QStringLiteral("-c"),
                              m_dir.filePath(QStringLiteral("cupsd.conf")), QStringLiteral("-s"),
                              m_dir.filePath(QStringLiteral("cups-files.conf"))});
        // With the channels merged, the readAll in waitUntilAnswering shows both stdout and stderr
        // when cupsd dies.
        m_cupsd.setProcessChannelMode(QProcess::MergedChannels);
        m_cupsd.start();
        if (!m_cupsd.waitForStarted(10000)) {
            throw failure(QStringLiteral("cupsd could not be started: ") + m_cupsd.errorString());
        }
        waitUntilAnswering();
    } catch (...) {
        stopScheduler();
        throw;
    }
}

CupsScheduler::~CupsScheduler()
{
    stopScheduler();
}

void CupsScheduler::stopScheduler()
{
    // terminate() is repeated every 20 ms for up to 5 s; only a cupsd still running after that is
    // killed.
    if (m_cupsd.state() != QProcess::NotRunning) {
        // cupsd notices SIGTERM only when it interrupts its wait; one that arrives while it is
        // busy is seen a second later. Asking again keeps each test's end short.
        QDeadlineTimer deadline(5000);
        do {
            m_cupsd.terminate();
        } while (!m_cupsd.waitForFinished(20) && !deadline.hasExpired());
        if (m_cupsd.state() != QProcess::NotRunning) {
            m_cupsd.kill();
            m_cupsd.waitForFinished(5000);
        }
    }
    // Runs whether or not cupsd was ever started, so a constructor that fails also leaves the
    // environment as it found it.
    if (m_hadServer) {
        qputenv("CUPS_SERVER", m_previousServer);
    } else {
        qunsetenv("CUPS_SERVER");
    }
    cupsSetServer(nullptr);
}

QString CupsScheduler::socketPath() const
{
    return m_dir.filePath(QStringLiteral("cups.sock"));
}

void CupsScheduler::waitUntilAnswering()
{
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        // waitForFinished(0) lets QProcess notice an exit without blocking, so a cupsd that died
        // is reported with its output and log.
        if (m_cupsd.waitForFinished(0) || m_cupsd.state() == QProcess::NotRunning) {
            throw failure(QStringLiteral("cupsd stopped right after starting: %1\n%2")
                              .arg(QString::fromLocal8Bit(m_cupsd.readAll()), errorLog()));
        }
        if (http_t *http = connectTo(socketPath(), 200)) {
            // CUPS-Get-Default serves only as a probe: any non-null response means cupsd is
            // reading requests, even when it has no default queue yet.
            ipp_t *response = cupsDoRequest(http, ippNewRequest(IPP_OP_CUPS_GET_DEFAULT), "/");
            ippDelete(response);
            httpClose(http);
            if (response != nullptr) {
                return;
            }
        }
        // Probes run about every 5 ms plus the connect time, until the 10 s deadline.
        QThread::msleep(5);
    }
    throw failure(
        QStringLiteral("cupsd did not answer on %1 within 10 s\n%2").arg(socketPath(), errorLog()));
}

void CupsScheduler::runTool(const QString &tool, const QStringList &arguments) const
{
    // A tool fails when it runs past 10 s, crashes or exits with a non-zero code; the message
    // carries its merged output. findProgram throws first when the tool is not installed.
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(findProgram(tool), arguments);
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        throw failure(QStringLiteral("%1 %2 failed: %3 %4")
                          .arg(tool, arguments.join(QLatin1Char(' ')),
                               QString::fromLocal8Bit(process.readAll()), process.errorString()));
    }
}

void CupsScheduler::addRawQueue(const QString &name, const QString &deviceUri,
                                const QString &description)
{
    // -E enables the queue and lets it accept jobs; -m raw attaches no filter, so each job reaches
    // deviceUri byte for byte.
    QStringList arguments{QStringLiteral("-p"), name,      QStringLiteral("-E"),
                          QStringLiteral("-v"), deviceUri, QStringLiteral("-m"),
                          QStringLiteral("raw")};
    if (!description.isEmpty()) {
        arguments << QStringLiteral("-D") << description;
    }
    runTool(QStringLiteral("lpadmin"), arguments);
}

void CupsScheduler::setDefault(const QString &name)
{
    // -d makes the queue the scheduler's default destination, the one used when no printer is
    // named.
    runTool(QStringLiteral("lpadmin"), {QStringLiteral("-d"), name});
}

void CupsScheduler::rejectJobs(const QString &name)
{
    runTool(QStringLiteral("cupsreject"), {name});
}

void CupsScheduler::stop(const QString &name)
{
    runTool(QStringLiteral("cupsdisable"), {name});
}

// Looks at every job, completed ones included, and returns the smallest id; a failed listing
// leaves count negative and also yields -1.
int CupsScheduler::firstJobId(const QString &name) const
{
    http_t *http = connectTo(socketPath(), 5000);
    if (http == nullptr) {
        throw failure(QStringLiteral("Cannot connect to the private cupsd at ") + socketPath());
    }
    cups_job_t *jobs = nullptr;
    // The fourth argument, 0, lists the jobs of every user, not only this process's.
    const int count = cupsGetJobs2(http, &jobs, name.toUtf8().constData(), 0, CUPS_WHICHJOBS_ALL);
    // The connection is no longer needed: the jobs array is separate memory, released by
    // cupsFreeJobs below.
    httpClose(http);
    int first = -1;
    // With ids 7, 3 and 5 the loop keeps 7, then 3, and returns 3.
    for (int i = 0; i < count; ++i) {
        if (first < 0 || jobs[i].id < first) {
            first = jobs[i].id;
        }
    }
    cupsFreeJobs(count, jobs);
    return first;
}

QStringList CupsScheduler::jobTitles(const QString &name, Jobs which) const
{
    http_t *http = connectTo(socketPath(), 5000);
    if (http == nullptr) {
        throw failure(QStringLiteral("Cannot connect to the private cupsd at ") + socketPath());
    }
    cups_job_t *jobs = nullptr;
    const int count = cupsGetJobs2(http, &jobs, name.toUtf8().constData(), 0,
                                   which == Jobs::All ? CUPS_WHICHJOBS_ALL : CUPS_WHICHJOBS_ACTIVE);
    httpClose(http);
    if (count < 0) {
        throw failure(QStringLiteral("Cannot list the jobs of %1: %2")
                          .arg(name, QString::fromUtf8(cupsLastErrorString())));
    }
    // Job ids grow with every submission.
    std::vector<cups_job_t *> ordered;
    // Pointers are sorted, not the jobs themselves, so the array handed back to cupsFreeJobs keeps
    // its layout. For example, ids 12, 10, 11 give the titles of 10, 11, 12.
    for (int i = 0; i < count; ++i) {
        ordered.push_back(&jobs[i]);
    }
    std::sort(ordered.begin(), ordered.end(),
              [](const cups_job_t *a, const cups_job_t *b) { return a->id < b->id; });
    QStringList titles;
    for (const cups_job_t *job : ordered) {
        titles.append(QString::fromUtf8(job->title));
    }
    // Titles were copied into QStrings above, so freeing the jobs leaves the list intact.
    cupsFreeJobs(count, jobs);
    return titles;
}

QString CupsScheduler::errorLog() const
{
    QFile log(m_dir.filePath(QStringLiteral("error_log")));
    // Empty when the log cannot be opened, for example when cupsd stopped before writing it.
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}
