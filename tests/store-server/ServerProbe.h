#pragma once

// The built store-server program as a child process, and the raw clients that probe its limits
// over loopback: slow clients, endless bodies, oversized headers. Shared by the program tests and
// by bench/StoreServerLoad.cpp. Every client here talks to 127.0.0.1 only (it may bind its own
// end to another loopback address, 127.0.0.2 for instance, to stand for another machine), and
// every loop is bounded in count and in time.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace probe {

using Clock = std::chrono::steady_clock;

inline long long msSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A figure of /proc/PID/status in KiB ("VmRSS", "VmHWM"), -1 when unreadable.
inline long statusKiB(pid_t pid, const std::string &field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ':', 0) == 0)
            return std::stol(line.substr(field.size() + 1));
    }
    return -1;
}

// The program with these arguments, its standard output read until the "Base address" line.
class ServerChild
{
public:
    ServerChild(const std::string &program, std::vector<std::string> arguments,
                std::vector<std::string> environment = {})
    {
        int out[2];
        if (::pipe(out) != 0)
            throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<std::string> all{program};
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<char *> argv;
        for (auto &a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        // The given NAME=VALUE entries replace those of this process.
        std::vector<std::string> env = environment;
        for (char **e = environ; *e; ++e) {
            const std::string entry(*e);
            const std::string name = entry.substr(0, entry.find('=') + 1);
            if (std::none_of(environment.begin(), environment.end(),
                             [&](const std::string &given) { return given.rfind(name, 0) == 0; }))
                env.push_back(entry);
        }
        std::vector<char *> envp;
        for (auto &e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        const int rc =
            posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (rc != 0) {
            ::close(out[0]);
            throw std::runtime_error("cannot start " + program);
        }
        m_out = out[0];
        const auto start = Clock::now();
        while (msSince(start) < 30000) {
            const auto newline = m_output.find('\n', m_output.find("Base address: "));
            if (m_output.find("Base address: ") != std::string::npos &&
                newline != std::string::npos)
                break;
            if (!readSome(200) && !running())
                break;
        }
        const auto at = m_output.find("Base address: ");
        if (at == std::string::npos) {
            stop();
            throw std::runtime_error("the server did not start: " + m_output);
        }
        const auto colon = m_output.find(':', m_output.find("://", at) + 3);
        m_port = std::stoi(m_output.substr(colon + 1));
    }
    ~ServerChild() { stop(); }
    ServerChild(const ServerChild &) = delete;
    ServerChild &operator=(const ServerChild &) = delete;

    pid_t pid() const { return m_pid; }
    int port() const { return m_port; }
    // Everything the program printed so far.
    std::string output()
    {
        while (readSome(100)) {
        }
        return m_output;
    }
    long residentKiB() const { return statusKiB(m_pid, "VmRSS"); }
    long peakKiB() const { return statusKiB(m_pid, "VmHWM"); }
    bool running()
    {
        if (m_pid <= 0)
            return false;
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return false;
        }
        return true;
    }
    // SIGTERM, then SIGKILL after 10 s.
    void stop()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            const auto start = Clock::now();
            int status = 0;
            while (::waitpid(m_pid, &status, WNOHANG) == 0) {
                if (msSince(start) > 10000) {
                    ::kill(m_pid, SIGKILL);
                    ::waitpid(m_pid, &status, 0);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            m_pid = -1;
        }
        if (m_out >= 0) {
            ::close(m_out);
            m_out = -1;
        }
    }

private:
    bool readSome(int timeoutMs)
    {
        pollfd p{m_out, POLLIN, 0};
        if (m_out < 0 || ::poll(&p, 1, timeoutMs) <= 0)
            return false;
        char buffer[4096];
        const ssize_t n = ::read(m_out, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        m_output.append(buffer, static_cast<size_t>(n));
        return true;
    }

    pid_t m_pid = -1;
    int m_out = -1;
    int m_port = 0;
    std::string m_output;
};

// A TCP connection to 127.0.0.1:port whose own end is bound to `source` (a loopback address);
// -1 when it could not connect.
inline int connectFrom(const std::string &source, int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, source.c_str(), &local.sin_addr);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr *>(&server), sizeof server) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends everything unless the peer closes or `timeoutMs` passes; false then.
inline bool sendBytes(int fd, const char *data, size_t size, int timeoutMs = 10000)
{
    const auto start = Clock::now();
    while (size > 0) {
        pollfd p{fd, POLLOUT, 0};
        const int left = timeoutMs - static_cast<int>(msSince(start));
        if (left <= 0 || ::poll(&p, 1, left) <= 0 || (p.revents & (POLLERR | POLLHUP)))
            return false;
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

inline bool sendAll(int fd, const std::string &text, int timeoutMs = 10000)
{
    return sendBytes(fd, text.data(), text.size(), timeoutMs);
}

// Whatever arrives until the peer closes, `limit` bytes came, or `timeoutMs` passes.
inline std::string receive(int fd, int timeoutMs, size_t limit = 1 << 20)
{
    std::string text;
    const auto start = Clock::now();
    char buffer[16384];
    while (text.size() < limit) {
        const int left = timeoutMs - static_cast<int>(msSince(start));
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, left) <= 0)
            break;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n <= 0) {
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            break;
        }
        text.append(buffer, static_cast<size_t>(n));
    }
    return text;
}

// True when the peer has closed the connection (or reset it) within `timeoutMs`; data that
// arrives meanwhile is read and dropped.
inline bool closedByPeer(int fd, int timeoutMs)
{
    const auto start = Clock::now();
    char buffer[4096];
    for (;;) {
        const int left = timeoutMs - static_cast<int>(msSince(start));
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, left) <= 0)
            return false;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
            return true;
    }
}

// The status of an HTTP answer's first line, -1 when there is none.
inline int statusOf(const std::string &answer)
{
    if (answer.rfind("HTTP/1.", 0) != 0 || answer.size() < 12)
        return -1;
    return std::atoi(answer.c_str() + 9);
}

// One plain request on a connection of its own from 127.0.0.1: the answer's status, or -1 when
// nothing came within `timeoutMs`.
inline int request(int port, const std::string &text, int timeoutMs, std::string *answer = nullptr)
{
    const int fd = connectFrom("127.0.0.1", port);
    if (fd < 0)
        return -1;
    std::string got;
    if (sendAll(fd, text, timeoutMs))
        got = receive(fd, timeoutMs);
    ::close(fd);
    if (answer)
        *answer = got;
    return statusOf(got);
}

inline std::string getRequest(const std::string &target)
{
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
}

// Slow clients: `count` connections from `source`, each sending the start of a request and then
// one more header byte every `intervalMs`, never finishing it, for `durationMs`. A connection the
// server closes is opened again (at most `count` more times in all). Runs on a thread of its own.
class SlowClients
{
public:
    SlowClients(int port, std::string source, int count, int intervalMs, int durationMs)
    {
        m_thread = std::thread([=, this] { run(port, source, count, intervalMs, durationMs); });
    }
    ~SlowClients() { join(); }
    void join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    // Connections the server took (it answered nothing, or not yet) and those it closed or
    // refused.
    int opened() const { return m_opened; }
    int closedByServer() const { return m_closed; }

private:
    void run(int port, const std::string &source, int count, int intervalMs, int durationMs)
    {
        const auto start = Clock::now();
        std::vector<int> fds;
        int reopens = count;
        auto open = [&] {
            const int fd = connectFrom(source, port);
            if (fd >= 0) {
                ++m_opened;
                sendAll(fd, std::string("GET /api/products.json HTTP/1.1\r\nHost: 127.0.0.1\r\n"),
                        1000);
            }
            return fd;
        };
        for (int i = 0; i < count; ++i)
            fds.push_back(open());
        while (msSince(start) < durationMs) {
            std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
            for (int &fd : fds) {
                bool alive = fd >= 0;
                if (alive) {
                    char probe;
                    const ssize_t n = ::recv(fd, &probe, 1, MSG_DONTWAIT | MSG_PEEK);
                    alive = n < 0 && errno == EAGAIN;
                    alive = alive && ::send(fd, "X", 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1;
                }
                if (!alive) {
                    if (fd >= 0) {
                        ++m_closed;
                        ::close(fd);
                    }
                    fd = reopens-- > 0 ? open() : -1;
                }
            }
        }
        for (int fd : fds) {
            if (fd >= 0)
                ::close(fd);
        }
    }

    std::thread m_thread;
    std::atomic<int> m_opened{0};
    std::atomic<int> m_closed{0};
};

struct UploadOutcome
{
    long long sent = 0; // body bytes sent before the server answered or closed
    int status = -1;    // the server's answer, -1 when none came
};

// POSTs a chunked body of `total` bytes (64 KiB chunks of one order's worth of spaces, so that
// the whole would be a valid order were it stored) to `target`, reading the answer while sending;
// stops when the server answers or closes, or after `timeoutMs`.
inline UploadOutcome chunkedUpload(int port, const std::string &target, long long total,
                                   int timeoutMs)
{
    UploadOutcome outcome;
    const int fd = connectFrom("127.0.0.1", port);
    if (fd < 0)
        return outcome;
    const auto start = Clock::now();
    std::string answer;
    auto readAnswer = [&] {
        char buffer[4096];
        ssize_t n;
        while ((n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
            answer.append(buffer, static_cast<size_t>(n));
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR);
    };
    bool closed =
        !sendAll(fd, "POST " + target +
                         " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                         "Transfer-Encoding: chunked\r\n\r\n");
    const std::string head = "{\"id\":42,\"padding\":\"";
    std::string chunk(64 * 1024, ' ');
    const auto frame = [](const std::string &data) {
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", data.size());
        return size + data + "\r\n";
    };
    std::string pending = frame(head);
    const std::string spaces = frame(chunk);
    while (!closed && msSince(start) < timeoutMs) {
        if (pending.empty()) {
            if (outcome.sent >= total) {
                pending = frame("\"}") + "0\r\n\r\n";
                outcome.sent += 2;
                total = -1; // the end is on its way
            } else if (total >= 0) {
                pending = spaces;
                outcome.sent += static_cast<long long>(chunk.size());
            } else {
                break;
            }
        }
        pollfd p{fd, POLLIN | POLLOUT, 0};
        if (::poll(&p, 1, 100) < 0)
            break;
        if (p.revents & (POLLIN | POLLERR | POLLHUP)) {
            closed = readAnswer();
            if (!answer.empty())
                break;
        }
        if (p.revents & POLLOUT) {
            const ssize_t n =
                ::send(fd, pending.data(), pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                closed = true;
            else if (n > 0)
                pending.erase(0, static_cast<size_t>(n));
        }
    }
    // The answer, should it still be on its way.
    if (answer.empty()) {
        answer = receive(fd, std::max(1000, timeoutMs - static_cast<int>(msSince(start))));
    }
    ::close(fd);
    outcome.status = statusOf(answer);
    return outcome;
}

} // namespace probe
