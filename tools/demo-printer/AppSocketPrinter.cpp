#include "AppSocketPrinter.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

std::runtime_error systemFailure(const char *what)
{
    return std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// Waits until `fd` is readable; false when the wake pipe fired first.
bool waitReadable(int fd, int wake)
{
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    while (poll(fds, 2, -1) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return (fds[1].revents & POLLIN) == 0;
}

} // namespace

AppSocketPrinter::AppSocketPrinter()
{
    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listener < 0) {
        throw systemFailure("socket");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    if (bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof(address)) < 0 ||
        listen(m_listener, 8) < 0 ||
        getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) < 0 ||
        pipe2(m_wake, O_CLOEXEC) < 0) {
        const std::runtime_error error = systemFailure("AppSocket printer");
        close(m_listener);
        throw error;
    }
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { serve(); });
}

AppSocketPrinter::~AppSocketPrinter()
{
    const char stop = 0;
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
        const int connection = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            continue;
        }
        const bool goOn = receive(connection);
        close(connection);
        if (!goOn) {
            return;
        }
    }
}

bool AppSocketPrinter::receive(int connection)
{
    QByteArray job;
    char buffer[65536];
    while (waitReadable(connection, m_wake[0])) {
        const ssize_t count = read(connection, buffer, sizeof(buffer));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            // The sender closed its side (or dropped the connection): the job is complete.
            std::function<void(const QByteArray &)> handler;
            {
                std::lock_guard lock(m_mutex);
                m_jobs.append(job);
                handler = m_handler;
            }
            if (handler) {
                handler(job);
            }
            return true;
        }
        job.append(buffer, count);
    }
    return false;
}
