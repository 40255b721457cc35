/*
 * Turns a receipt PDF or a drawer pulse into ESC/POS bytes and writes them to a direct printer,
 * either over TCP or into a device file. printPdf and openDrawer both go through sendOffThread,
 * which reads the durations from Timings and then runs the making of the bytes and send() together
 * in one job on a small pool of threads. send parses the printer's address and picks the device
 * path when the address names one, the network otherwise. Every failure is a PosError that names
 * the printer through describe().
 */
#include "platform/DirectPrinting.h"

#include "core/Error.h"
#include "core/OffThread.h"
#include "core/Timings.h"
#include "platform/EscPos.h"
#include "platform/PrintingService.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTcpSocket>
#include <QThreadPool>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif
#ifdef Q_OS_LINUX
#include <linux/sockios.h>
#endif

namespace DirectPrinting {

namespace {

using std::chrono::milliseconds;

// Threads of their own: a stalled printer holds one for its time-out and must not hold up the
// work of the rest of the application.
QThreadPool &workers()
{
    static QThreadPool pool;
    // At most four jobs write at once; a fifth waits in the pool's queue until a stalled printer's
    // time-out frees a thread.
    pool.setMaxThreadCount(4);
    return pool;
}

QString describe(const DirectPrinter &printer)
{
    return printer.name + QStringLiteral(" (") + printer.address.trimmed() + QLatin1Char(')');
}

#ifdef Q_OS_LINUX
// Bytes written but not yet acknowledged by the peer; -1 when it cannot be told.
int unacknowledged(qintptr descriptor)
{
    int pending = 0;
    // SIOCOUTQ counts the bytes still in the socket's send queue, which on TCP are those sent but
    // not yet acknowledged.
    if (ioctl(int(descriptor), SIOCOUTQ, &pending) < 0) {
        return -1;
    }
    return pending;
}

int pendingError(qintptr descriptor)
{
    int error = 0;
    socklen_t length = sizeof(error);
    // SO_ERROR hands over the error the socket holds, if any; when getsockopt itself fails, its
    // own errno is reported instead.
    if (getsockopt(int(descriptor), SOL_SOCKET, SO_ERROR, &error, &length) < 0) {
        return errno;
    }
    return error;
}
#endif

void sendOverNetwork(const DirectPrinterTarget &target, const DirectPrinter &printer,
                     const QByteArray &bytes, milliseconds connectTimeout,
                     milliseconds stallTimeout)
{
    QTcpSocket socket;
    socket.connectToHost(target.host, target.port);
    // Blocking waits are fine here: the socket lives and dies inside one worker job, with no event
    // loop to keep running.
    if (!socket.waitForConnected(int(connectTimeout.count()))) {
        throw PosError(QStringLiteral("The printer %1 cannot be reached: %2")
                           .arg(describe(printer), socket.errorString()));
    }
    socket.write(bytes);
    // write() only fills Qt's buffer. The loop hands it to the system, and each wait may last
    // stallTimeout, so only a pause is bounded, not the whole transfer.
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(int(stallTimeout.count()))) {
            // A time-out while still connected means the printer stopped reading; any other end
            // reports the socket's own error.
            const QString reason = socket.state() == QAbstractSocket::ConnectedState &&
                                           socket.error() == QAbstractSocket::SocketTimeoutError
                                       ? QStringLiteral("it stopped taking data")
                                       : socket.errorString();
            throw PosError(QStringLiteral("The printer %1 did not take the whole job: %2")
                               .arg(describe(printer), reason));
        }
    }
#ifdef Q_OS_LINUX
    // The system has the bytes now, not yet the printer: wait until it has acknowledged each of
    // them, so a printer that stalls or drops the connection is a failure and not a receipt that
    // silently never prints.
    QDeadlineTimer stalled(stallTimeout);
    // Starting at -1 makes the first reading count as progress, which arms the deadline.
    int lastPending = -1;
    for (;;) {
        if (socket.state() != QAbstractSocket::ConnectedState) {
            throw PosError(QStringLiteral("The printer %1 closed the connection: %2")
                               .arg(describe(printer), socket.errorString()));
        }
        const qintptr descriptor = socket.socketDescriptor();
        const int pending = unacknowledged(descriptor);
        if (const int error = pendingError(descriptor); error != 0) {
            throw PosError(QStringLiteral("The printer %1 dropped the connection: %2")
                               .arg(describe(printer), QString::fromLocal8Bit(strerror(error))));
        }
        // Zero means every byte is acknowledged. -1 means the count cannot be read, so the wait
        // ends rather than spinning without a deadline.
        if (pending <= 0) {
            break;
        }
        // Any change in the count restarts the deadline. For example, readings of 4000 then 2500
        // bytes reset it; only the same count held for the whole of stallTimeout fails.
        if (pending != lastPending) {
            lastPending = pending;
            stalled.setRemainingTime(stallTimeout);
        } else if (stalled.hasExpired()) {
            throw PosError(QStringLiteral("The printer %1 did not take the whole job: it stopped "
                                          "taking data")
                               .arg(describe(printer)));
        }
        // A reply from the printer (a status byte) is read and ignored; a close shows here.
        if (socket.waitForReadyRead(2)) {
            // The two-millisecond wait above also paces the loop between readings.
            socket.readAll();
        }
    }
#endif
    socket.disconnectFromHost();
    // The wait for the close happens only when the socket is still connected, which gives its last
    // bytes time to leave.
    if (socket.state() != QAbstractSocket::UnconnectedState) {
        socket.waitForDisconnected(int(stallTimeout.count()));
    }
}

#ifdef Q_OS_UNIX
void sendToDevice(const QString &path, const DirectPrinter &printer, const QByteArray &bytes,
                  milliseconds stallTimeout)
{
    const auto failure = [&](const QString &what, int error) {
        return PosError(QStringLiteral("The printer %1 %2: %3")
                            .arg(describe(printer), what, QString::fromLocal8Bit(strerror(error))));
    };
    // Never created or truncated: only a device or a pipe is a printer, and a mistyped path must
    // not overwrite a file. Not blocking, so a pipe without a reader fails instead of waiting.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    // errno is passed before any other call can overwrite it.
    if (fd < 0) {
        throw failure(QStringLiteral("cannot be opened"), errno);
    }
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat status
    {
    };
    if (fstat(fd, &status) < 0) {
        throw failure(QStringLiteral("cannot be opened"), errno);
    }
    // The check runs on the opened descriptor, so it judges the file that will actually be
    // written.
    if (!S_ISCHR(status.st_mode) && !S_ISFIFO(status.st_mode)) {
        throw PosError(
            QStringLiteral("The printer %1 is not a device file").arg(describe(printer)));
    }
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t count =
            ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        // A partial write moves on by the count written, and the rest is tried again.
        if (count > 0) {
            written += count;
            continue;
        }
        // An interrupted write is retried at once.
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            throw failure(QStringLiteral("did not take the whole job"), errno);
        }
        // A full device or pipe (EAGAIN), or a write that took nothing, waits here for room.
        pollfd ready{fd, POLLOUT, 0};
        const int polled = poll(&ready, 1, int(stallTimeout.count()));
        // No room for the whole of stallTimeout counts as a printer that stopped taking data.
        if (polled == 0) {
            throw PosError(QStringLiteral("The printer %1 did not take the whole job: it stopped "
                                          "taking data")
                               .arg(describe(printer)));
        }
        // An interrupted poll goes back round to try the write again.
        if (polled < 0 && errno != EINTR) {
            throw failure(QStringLiteral("did not take the whole job"), errno);
        }
    }
}
#else
void sendToDevice(const QString &path, const DirectPrinter &printer, const QByteArray &bytes,
                  milliseconds)
{
    QFile device(path);
    // The existence check and ExistingOnly keep a mistyped path from creating a file. There is no
    // stall time-out on this path.
    if (!device.exists() ||
        !device.open(QIODevice::WriteOnly | QIODevice::Unbuffered | QIODevice::ExistingOnly) ||
        device.write(bytes) != bytes.size()) {
        throw PosError(QStringLiteral("The printer %1 did not take the job: %2")
                           .arg(describe(printer), device.errorString()));
    }
}
#endif

QCoro::Task<> sendOffThread(DirectPrinter printer, std::function<QByteArray()> makeBytes)
{
    // The durations are read here, before the job, and passed into it by value.
    const milliseconds connectTimeout = Timings::current().printerConnect;
    const milliseconds stallTimeout = Timings::current().printerStall;
    QCoro::Task<> sending = runOffThread(
        &workers(), [printer, makeBytes = std::move(makeBytes), connectTimeout, stallTimeout]() {
            // makeBytes runs on the worker too, so rendering the PDF stays off the caller's
            // thread.
            send(printer, makeBytes(), connectTimeout, stallTimeout);
        });
    co_await std::move(sending);
}

} // namespace

QByteArray receiptJob(const QByteArray &pdf, const DirectPrinter &printer)
{
    // The PDF is rendered at the printer's width in dots, reduced to black and white, and wrapped
    // as a raster job with the printer's cut switch.
    return EscPos::rasterJob(EscPos::monochrome(EscPos::renderPdf(pdf, printer.paperDots)),
                             printer.cut);
}

void send(const DirectPrinter &printer, const QByteArray &bytes, milliseconds connectTimeout,
          milliseconds stallTimeout)
{
    const std::optional<DirectPrinterTarget> target = DirectPrinters::parseAddress(printer.address);
    if (!target) {
        throw PosError(
            QStringLiteral("The printer %1 has no usable address").arg(describe(printer)));
    }
    // A non-empty device path wins; otherwise the target's host and port are used.
    if (!target->devicePath.isEmpty()) {
        sendToDevice(target->devicePath, printer, bytes, stallTimeout);
    } else {
        sendOverNetwork(*target, printer, bytes, connectTimeout, stallTimeout);
    }
}

QCoro::Task<> printPdf(DirectPrinter printer, QByteArray pdf)
{
    // The PDF and the printer are captured by copy, so they live until the worker builds the job.
    auto printing = sendOffThread(printer, [pdf, printer]() { return receiptJob(pdf, printer); });
    co_await std::move(printing);
}

QCoro::Task<> openDrawer(DirectPrinter printer)
{
    auto opening = sendOffThread(printer, []() { return EscPos::drawerPulse(); });
    co_await std::move(opening);
}

} // namespace DirectPrinting
