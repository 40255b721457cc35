#include "AppSocketPrinter.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

std::runtime_error systemFailure(const char *what)
{
    // Built right after the failing call, so errno still describes it.
    return std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// Waits until `fd` is readable; false when the wake pipe fired first.
bool waitReadable(int fd, int wake)
{
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    // Waits without a timeout and retries on EINTR; any other poll error counts as woken and ends
    // the serving loop.
    while (poll(fds, 2, -1) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    // When both are ready the wake pipe wins.
    return (fds[1].revents & POLLIN) == 0;
}

} // namespace

AppSocketPrinter::AppSocketPrinter(Behaviour behaviour, qsizetype closeAfter)
    : m_behaviour(behaviour), m_closeAfter(closeAfter)
{
    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listener < 0) {
        throw systemFailure("socket");
    }
    if (behaviour == Behaviour::NeverRead) {
        // A small window (inherited by each connection) fills at once, as a jammed printer's
        // buffer does, so the sender sees the stall instead of handing everything to the system.
        const int small = 4096;
        // Set before listen so accepted connections inherit it; the result is not checked.
        setsockopt(m_listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, read back by getsockname.
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    if (bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof(address)) < 0 ||
        listen(m_listener, 8) < 0 ||
        getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) < 0 ||
        pipe2(m_wake, O_CLOEXEC) < 0) {
        // The error is built before close, which could change errno.
        const std::runtime_error error = systemFailure("AppSocket printer");
        close(m_listener);
        throw error;
    }
    m_port = ntohs(address.sin_port);
    // Started last, once every descriptor exists, since serve uses them all.
    m_thread = std::thread([this] { serve(); });
}

AppSocketPrinter::~AppSocketPrinter()
{
    const char stop = 0;
    // The pipe is never drained, so this one byte keeps every later poll on it returning.
    [[maybe_unused]] const ssize_t written = write(m_wake[1], &stop, 1);
    m_thread.join();
    close(m_listener);
    close(m_wake[0]);
    close(m_wake[1]);
}

QString AppSocketPrinter::deviceUri() const
{
    return QStringLiteral("socket://127.0.0.1:%1").arg(m_port);
}

QList<QByteArray> AppSocketPrinter::jobs() const
{
    std::lock_guard lock(m_mutex);
    // Returns a copy taken under the lock, so callers never see the list change.
    return m_jobs;
}

void AppSocketPrinter::setJobHandler(std::function<void(const QByteArray &)> handler)
{
    std::lock_guard lock(m_mutex);
    m_handler = std::move(handler);
}

void AppSocketPrinter::serve()
{
    while (waitReadable(m_listener, m_wake[0])) {
        // A failed accept just goes back to waiting.
        const int connection = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            continue;
        }
        // false means the wake pipe fired, so serving stops.
        const bool goOn =
            m_behaviour == Behaviour::NeverRead ? hold(connection) : receive(connection);
        close(connection);
        if (!goOn) {
            return;
        }
    }
}

void AppSocketPrinter::complete(const QByteArray &job)
{
    std::function<void(const QByteArray &)> handler;
    {
        std::lock_guard lock(m_mutex);
        m_jobs.append(job);
        // The handler is copied under the lock and called without it, so it can call jobs() or
        // setJobHandler itself.
        handler = m_handler;
    }
    if (handler) {
        handler(job);
    }
}

bool AppSocketPrinter::receive(int connection)
{
    QByteArray job;
    char buffer[65536];
    while (waitReadable(connection, m_wake[0])) {
        qsizetype wanted = qsizetype(sizeof(buffer));
        if (m_behaviour == Behaviour::CloseMidJob) {
            // Reads no more than the bytes left before m_closeAfter, so the job ends exactly
            // there: with 100000, the first read takes up to 65536 and the second up to 34464.
            wanted = std::min(wanted, m_closeAfter - job.size());
        }
        const ssize_t count = read(connection, buffer, size_t(wanted));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count > 0) {
            job.append(buffer, count);
        }
        const bool dropping = m_behaviour == Behaviour::CloseMidJob && job.size() >= m_closeAfter;
        // count 0 means the sender closed; a read error other than EINTR also ends the job with
        // what arrived.
        if (count <= 0 || dropping) {
            // The sender closed its side (or dropped the connection): the job is complete. A
            // printer that drops it closes with bytes unread, which resets the connection.
            complete(job);
            return true;
        }
    }
    return false;
}

bool AppSocketPrinter::hold(int connection)
{
    // Only the end of the connection is watched; its bytes stay unread.
    pollfd fds[2] = {{connection, POLLRDHUP, 0}, {m_wake[0], POLLIN, 0}};
    for (;;) {
        const int ready = poll(fds, 2, -1);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0 || (fds[1].revents & POLLIN) != 0) {
            return false;
        }
        if ((fds[0].revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
            // A held connection is recorded as an empty job, since none of its bytes were read.
            complete(QByteArray());
            return true;
        }
    }
}
