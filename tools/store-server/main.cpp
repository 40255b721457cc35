// store-server: serves a data folder and keeps uploaded orders until SIGINT or SIGTERM.
#include "StoreServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>

namespace {

// Reads the NAME=VALUE switch values into the faults, or explains what is wrong.
bool addFaults(const QStringList &values, std::map<std::string, storeserver::Fault> &faults,
               QString &error, void (*apply)(storeserver::Fault &, const QString &, bool &))
{
    for (const QString &value : values) {
        const qsizetype equals = value.indexOf(u'=');
        // A result of -1 (no '=') and a result of 0 (empty name, as in "=503") are both rejected,
        // so every entry has a non-empty name.
        if (equals <= 0) {
            error = QStringLiteral("expected NAME=VALUE, got: ") + value;
            return false;
        }
        bool ok = true;
        // Looks up the part before the first '=' as the fault name, creating an empty Fault when
        // the name is new, so switches that share a name add up in one entry: "--fault login=503
        // --delay login=200" gives one entry with status 503 and delay 200 ms. The callback parses
        // the rest and clears ok when it is unusable.
        apply(faults[value.left(equals).toStdString()], value.mid(equals + 1), ok);
        if (!ok) {
            error = QStringLiteral("bad value in: ") + value;
            return false;
        }
    }
    // An empty list adds nothing and succeeds.
    return true;
}

// The sample catalogue installed beside the program when there is one, else the sources' sample
// (a program run from the build tree).
QString defaultDataDir()
{
    // The installed sample is looked up relative to the program's own folder, which is why
    // QCoreApplication must exist before this runs.
    const QString installed = QDir(QCoreApplication::applicationDirPath())
                                  .filePath(QStringLiteral(STORE_SERVER_SAMPLE_FROM_BIN));
    if (QDir(installed).exists())
        return QDir::cleanPath(installed);
    // The build-tree path is returned as it was configured, without cleaning.
    return QStringLiteral(STORE_SERVER_SAMPLE_DIR);
}

// The order database when none is named: in the user's data folder ($XDG_DATA_HOME, else
// ~/.local/share), so that orders outlive the process.
QString defaultDatabase()
{
    // The fixed subfolder and file name are appended to the writable location with a '/'
    // separator.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/general-pos-store-server/orders.db");
}

// The folder of `file` made (0700 when this makes it), and the file made 0600 when missing or
// tightened to at most 0600: it holds customers' names, phones and addresses. False, with the
// reason, when it cannot be.
bool prepareDatabaseFile(const QString &file, bool ownFolder, QString &error)
{
    const QString folder = QFileInfo(file).absolutePath();
    // Makes any missing parent folders. A folder that already exists counts as success.
    if (!QDir().mkpath(folder)) {
        error = QStringLiteral("cannot make the folder ") + folder;
        return false;
    }
    const QByteArray path = QFile::encodeName(file);
    // Only the default location's folder is narrowed to owner-only. A folder the user named keeps
    // its permissions.
    if (ownFolder)
        ::chmod(QFile::encodeName(folder).constData(), 0700);
    // The mode 0600 applies only when this call creates the file, and the umask can narrow it
    // further. An existing file keeps its mode, which the check below handles. O_CLOEXEC keeps the
    // descriptor out of any child process.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = QStringLiteral("cannot open ") + file + QStringLiteral(": ") +
                QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    struct stat info
    {
    };
    // Group and other bits are cleared only on a regular file that has some of them set. For
    // example, 0644 becomes 0600, while 0600 and 0400 are left as they are. Non-regular files are
    // not changed.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 077) != 0)
        ::fchmod(fd, info.st_mode & 0700);
    ::close(fd);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // Must be constructed before the options below, because the --data default calls
    // defaultDataDir, which reads applicationDirPath.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("store-server"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Reference store server: catalogue documents, pictures and orders."));
    parser.addHelpOption();
    const QCommandLineOption hostOption(QStringLiteral("host"),
                                        QStringLiteral("Address to listen on."),
                                        QStringLiteral("HOST"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Port to listen on; 0 for any free port."),
                                        QStringLiteral("PORT"), QStringLiteral("8080"));
    const QCommandLineOption dataOption(
        QStringLiteral("data"),
        QStringLiteral("Folder with the documents and pictures; the sample catalogue by default."),
        QStringLiteral("DIR"), defaultDataDir());
    const QCommandLineOption dbOption(
        QStringLiteral("db"),
        QStringLiteral("SQLite file for orders; general-pos-store-server/orders.db in the "
                       "user's data folder ($XDG_DATA_HOME or ~/.local/share) when omitted."),
        QStringLiteral("FILE"));
    const QCommandLineOption memoryOption(
        QStringLiteral("in-memory"),
        QStringLiteral("Keep orders in memory only: they are lost when the server stops "
                       "(for tests)."));
    const QCommandLineOption daysOption(
        QStringLiteral("orders-days"),
        QStringLiteral("pos_orders.json lists the orders not yet invoiced and those of the last "
                       "DAYS days (24 hours each)."),
        QStringLiteral("DAYS"), QStringLiteral("2"));
    const QCommandLineOption faultOption(QStringLiteral("fault"),
                                         QStringLiteral("Answer NAME with this HTTP status."),
                                         QStringLiteral("NAME=STATUS"));
    const QCommandLineOption delayOption(QStringLiteral("delay"),
                                         QStringLiteral("Wait before answering NAME."),
                                         QStringLiteral("NAME=MS"));
    const QCommandLineOption dropOption(
        QStringLiteral("drop"), QStringLiteral("Close the connection instead of answering NAME."),
        QStringLiteral("NAME"));
    const QCommandLineOption typeOption(QStringLiteral("content-type"),
                                        QStringLiteral("Send this Content-Type for NAME."),
                                        QStringLiteral("NAME=TYPE"));
    const QCommandLineOption certOption(
        QStringLiteral("tls-cert"),
        QStringLiteral("Serve https with this PEM certificate chain (needs --tls-key)."),
        QStringLiteral("FILE"));
    const QCommandLineOption keyOption(QStringLiteral("tls-key"),
                                       QStringLiteral("PEM private key of --tls-cert."),
                                       QStringLiteral("FILE"));
    const QCommandLineOption noValidatorsOption(
        QStringLiteral("no-validators"),
        QStringLiteral("Send documents without ETag and Last-Modified, always whole."));
    parser.addOptions({hostOption, portOption, dataOption, dbOption, memoryOption, daysOption,
                       faultOption, delayOption, dropOption, typeOption, certOption, keyOption,
                       noValidatorsOption});
    // Handles --help and unknown switches itself, exiting before any of the checks below.
    parser.process(app);

    // Every bad argument and every startup failure ends the process with exit status 2 and one
    // line on stderr.
    auto fail = [](const QString &message) {
        std::fprintf(stderr, "store-server: %s\n", qPrintable(message));
        return 2;
    };

    storeserver::StoreServer::Options options;
    options.host = parser.value(hostOption).toStdString();
    bool portOk = false;
    options.port = parser.value(portOption).toInt(&portOk);
    // Port 0 passes this check and asks for any free port.
    if (!portOk || options.port < 0 || options.port > 65535)
        return fail(QStringLiteral("bad port: ") + parser.value(portOption));
    options.dataDir = parser.value(dataOption).toStdString();
    if (!QDir(parser.value(dataOption)).exists())
        return fail(QStringLiteral("no data folder: ") + parser.value(dataOption));
    // This check uses presence, not value, so even an empty "--db=" clashes with --in-memory.
    if (parser.isSet(dbOption) && parser.isSet(memoryOption))
        return fail(QStringLiteral("--db and --in-memory exclude each other"));
    bool daysOk = false;
    options.orderDays = parser.value(daysOption).toInt(&daysOk);
    // Accepts whole numbers from 0 through 36500. Anything non-numeric fails toInt and is reported
    // with the text as given.
    if (!daysOk || options.orderDays < 0 || options.orderDays > 36500)
        return fail(QStringLiteral("bad number of days: ") + parser.value(daysOption));
    // Nothing reads what the in-process tests keep of each request.
    options.recordRequests = false;
    options.validators = !parser.isSet(noValidatorsOption);
    // Comparing the two booleans fails exactly when one switch is given without the other.
    if (parser.isSet(certOption) != parser.isSet(keyOption))
        return fail(QStringLiteral("--tls-cert and --tls-key go together"));

    std::map<std::string, storeserver::Fault> faults;
    QString error;
    // The && chain stops at the first failing switch, so error keeps that switch's message and
    // later switches are not parsed.
    const bool faultsOk = addFaults(parser.values(faultOption), faults, error,
                                    [](storeserver::Fault &f, const QString &v, bool &ok) {
                                        f.status = v.toInt(&ok);
                                        // Statuses outside 100 to 599 are rejected even when they
                                        // parse as numbers.
                                        ok = ok && f.status >= 100 && f.status <= 599;
                                    }) &&
                          addFaults(parser.values(delayOption), faults, error,
                                    [](storeserver::Fault &f, const QString &v, bool &ok) {
                                        f.delayMs = v.toInt(&ok);
                                        ok = ok && f.delayMs >= 0;
                                    }) &&
                          addFaults(parser.values(typeOption), faults, error,
                                    [](storeserver::Fault &f, const QString &v, bool &ok) {
                                        f.contentType = v.toStdString();
                                        // Overwrites the toInt-style flag: the only bad content
                                        // type is an empty one.
                                        ok = !v.isEmpty();
                                    });
    if (!faultsOk)
        return fail(error);
    // --drop takes a bare name, so it bypasses addFaults and only sets drop on that name's entry.
    for (const QString &name : parser.values(dropOption))
        faults[name.toStdString()].drop = true;

    // Made only once every argument is known to be good.
    if (!parser.isSet(memoryOption)) {
        // An empty --db value is treated like an omitted one. It then goes to the default
        // location, whose folder is narrowed to 0700.
        const bool named = parser.isSet(dbOption) && !parser.value(dbOption).isEmpty();
        const QString database = named ? parser.value(dbOption) : defaultDatabase();
        QString databaseError;
        if (!prepareDatabaseFile(database, !named, databaseError))
            return fail(databaseError);
        // The absolute form is stored, so the printed path and the server's path do not depend on
        // how the name was written.
        options.dbPath = QFileInfo(database).absoluteFilePath().toStdString();
    }

    // Block the stop signals before any server thread exists, so that every thread
    // inherits the mask and sigwait below is the only place they arrive.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // A --tls-cert switch selects the constructor that takes the certificate and key paths.
    // Otherwise the server is built from the options alone.
    storeserver::StoreServer server =
        parser.isSet(certOption)
            ? storeserver::StoreServer(options, {parser.value(certOption).toStdString(),
                                                 parser.value(keyOption).toStdString()})
            : storeserver::StoreServer(options);
    // Faults are installed before start, so the first request already sees them.
    for (const auto &[name, fault] : faults)
        server.setFault(name, fault);
    try {
        server.start();
    } catch (const std::exception &e) {
        return fail(QString::fromUtf8(e.what()));
    }

    // The first line stays "Base address: ..." with an address this machine can use: the run
    // command, the tests and the benchmarks read it.
    const std::vector<std::string> urls = server.reachableBaseUrls();
    // The first reachable URL is printed as the base address, and each further URL gets its own
    // line for other machines.
    std::printf("Base address: %s\n", urls.front().c_str());
    for (size_t i = 1; i < urls.size(); ++i)
        std::printf("Tills on other machines: %s\n", urls[i].c_str());
    if (options.dbPath.empty())
        std::printf("Orders are kept in memory only: they are lost when the server stops.\n");
    else
        std::printf("Orders are kept in %s\n", options.dbPath.c_str());
    // Flushes explicitly because stdout is block-buffered when it is a pipe. Without this, a
    // reader would not see these lines before the process blocks in sigwait.
    std::fflush(stdout);

    int received = 0;
    // Returns once SIGINT or SIGTERM is pending, since both are blocked in every thread. The
    // signal number lands in received and is not used.
    sigwait(&stopSignals, &received);
    // Stops the server before main returns 0, so a stop signal ends the process with status 0.
    server.stop();
    return 0;
}
