/*
 * Serves cpp-httplib requests, plain or over TLS, through a stream of its own that bounds how
 * long, how large and how many requests a connection may take. Each accepted socket is first
 * counted in by ConnectionGuard, per client address and in total. If admitted, it is wrapped in a
 * Transport and a GuardedStream, and serve() hands the stream to the library's request processing
 * once per request. The stream counts header and body bytes and charges every wait on the socket
 * against the request's allowance, recording a Cut when a limit is passed. A request cut before
 * any answer went out gets a raw JSON error answer, and a connection left with unread input is
 * drained briefly before it is closed. ConnectionThreads gives each accepted connection a thread,
 * reusing idle ones.
 */
#include "GuardedHttp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

namespace storeserver {

namespace {

using Clock = std::chrono::steady_clock;

// Set only while serve() runs process() on this thread, so Connection::current() is null outside a
// request.
thread_local Connection *tCurrent = nullptr;

// A body past this many bytes on the wire is cut however it is framed: the handlers' own cap
// counts what the framing carries, this one the framing too.
size_t wireBodyCap(const ConnectionLimits &limits)
{
    // For example, a maxBodyBytes of 1,000,000 gives 2,000,000 + 65,536 = 2,065,536 bytes. These
    // are counted by account() from the end of the header block onward.
    return 2 * limits.maxBodyBytes + 64 * 1024;
}

// The status line and the short error text that go out for one kind of Cut.
struct CutAnswer
{
    int status;
    const char *reason;
    const char *error;
};

CutAnswer answerFor(Cut cut)
{
    // None shares TooSlow's 408, so every value yields a complete answer.
    switch (cut) {
    case Cut::HeadersTooLarge:
        return {431, "Request Header Fields Too Large", "request headers too large"};
    case Cut::BodyTooLarge:
        return {413, "Payload Too Large", "request body too large"};
    case Cut::TooSlow:
    case Cut::None:
        break;
    }
    return {408, "Request Timeout", "request too slow"};
}

std::string failureBody(const char *error)
{
    // The error text goes between quotes unescaped, so it must hold no quote or backslash; every
    // caller here passes a fixed literal.
    return std::string(R"({"success":false,"error":")") + error + "\"}";
}

// The whole answer as sent on the wire, for a request that never reached a handler.
std::string rawAnswer(int status, const char *reason, const std::string &body)
{
    // Always "Connection: close", since the connection ends after a cut or refused request.
    return "HTTP/1.1 " + std::to_string(status) + ' ' + reason +
           "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// For a family other than IPv4 or IPv6, ip comes out empty and port is left as it was.
void addressOf(const sockaddr_storage &address, std::string &ip, int &port)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto &v4 = reinterpret_cast<const sockaddr_in &>(address);
        ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        port = ntohs(v4.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto &v6 = reinterpret_cast<const sockaddr_in6 &>(address);
        ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        port = ntohs(v6.sin6_port);
    }
    ip = text;
    // An IPv4 client of a dual-stack socket is the same client as over IPv4.
    if (ip.rfind("::ffff:", 0) == 0 && ip.find('.') != std::string::npos)
        ip.erase(0, 7);
}

// Empty when getpeername fails. All such connections then share the one per-client count that
// admit() keeps under the empty name.
std::string clientOf(int fd)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    std::string ip;
    int port = 0;
    if (::getpeername(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        addressOf(address, ip, port);
    return ip;
}

// Bytes in and out of a connection, never blocking: -2 means "wait for wants()".
class Transport
{
public:
    virtual ~Transport() = default;
    // Returns a byte count, 0 at the end of the stream, -2 to wait for wants(), and -1 on failure.
    virtual ssize_t readSome(char *data, size_t size) = 0;
    virtual ssize_t writeSome(const char *data, size_t size) = 0;
    // The poll event the last call needs before it can make progress.
    virtual short wants() const = 0;
    // True when bytes are already held above the socket, which poll on the descriptor cannot
    // report.
    virtual bool pending() const { return false; }
};

class PlainTransport final : public Transport
{
public:
    explicit PlainTransport(int fd) : m_fd(fd) {}
    ssize_t readSome(char *data, size_t size) override
    {
        // MSG_DONTWAIT keeps each call from blocking whatever the socket's mode; EINTR is treated
        // as a wait, not a failure.
        const ssize_t n = ::recv(m_fd, data, size, MSG_DONTWAIT);
        m_wants = POLLIN;
        return n >= 0 ? n : (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? -2 : -1;
    }
    ssize_t writeSome(const char *data, size_t size) override
    {
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE.
        const ssize_t n = ::send(m_fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
        m_wants = POLLOUT;
        return n >= 0 ? n : (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? -2 : -1;
    }
    short wants() const override { return m_wants; }

private:
    int m_fd;
    short m_wants = POLLIN;
};

class TlsTransport final : public Transport
{
public:
    explicit TlsTransport(SSL *ssl) : m_ssl(ssl) {}
    // One step of the handshake: 1 done, -2 wait, -1 failed.
    int accept()
    {
        ERR_clear_error();
        // On success 1 is returned; otherwise m_last, which classify() has just set to -2 or -1.
        return classify(SSL_accept(m_ssl)) > 0 ? 1 : m_last;
    }
    ssize_t readSome(char *data, size_t size) override
    {
        ERR_clear_error();
        // SSL_read takes an int, so at most 1 GiB is asked for at once.
        return classify(SSL_read(m_ssl, data, static_cast<int>(std::min<size_t>(size, 1 << 30))));
    }
    ssize_t writeSome(const char *data, size_t size) override
    {
        ERR_clear_error();
        return classify(SSL_write(m_ssl, data, static_cast<int>(std::min<size_t>(size, 1 << 30))));
    }
    short wants() const override { return m_wants; }
    // Decrypted bytes OpenSSL already holds; awaitRequest() and is_readable() check this because
    // poll would not wake for them.
    bool pending() const override { return SSL_pending(m_ssl) > 0; }

private:
    // Maps a TLS result to the Transport convention. A wanted read or write becomes -2 with the
    // event to poll for, which may be POLLIN during a write. A close_notify from the peer becomes
    // 0, like the end of a plain stream, and every other error becomes -1.
    ssize_t classify(int result)
    {
        if (result > 0)
            return result;
        switch (SSL_get_error(m_ssl, result)) {
        case SSL_ERROR_WANT_READ:
            m_wants = POLLIN;
            return m_last = -2;
        case SSL_ERROR_WANT_WRITE:
            m_wants = POLLOUT;
            return m_last = -2;
        case SSL_ERROR_ZERO_RETURN:
            return m_last = 0;
        default:
            return m_last = -1;
        }
    }

    SSL *m_ssl;
    short m_wants = POLLIN;
    // The last non-positive result, so accept() can tell waiting from failure.
    int m_last = -1;
};

// One per connection, on the serving thread's stack. It is both the Stream the library reads
// requests and writes answers through, and the Connection handlers reach with
// Connection::current().
class GuardedStream final : public httplib::Stream, public Connection
{
public:
    GuardedStream(int fd, Transport &transport, const ConnectionLimits &limits)
        : m_fd(fd), m_transport(transport), m_limits(limits)
    {
    }

    // Waits up to the idle time for the start of the next request; false when none came or
    // `stopping` says the server stops.
    template <typename Stopping> bool awaitRequest(Stopping stopping)
    {
        // Bytes left in m_buffer or held by TLS mean the next request (pipelined, for instance)
        // has already arrived, so there is no waiting.
        if (m_begin < m_end || m_transport.pending())
            return true;
        const auto deadline = Clock::now() + std::chrono::seconds(m_limits.idleSeconds);
        while (!stopping()) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                    .count();
            if (left <= 0)
                return false;
            pollfd p{m_fd, POLLIN, 0};
            // Polls in slices of at most 200 ms so `stopping` is checked that often. A poll error
            // ends the wait with false; a hang-up also wakes poll, and the read that follows finds
            // the end of the stream.
            const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 200)));
            if (ready != 0)
                return ready > 0;
        }
        return false;
    }

    // A new request (or a handshake) starts: its own allowance and counts.
    void beginRequest(long long allowanceMs = -1)
    {
        // A negative argument means requestSeconds in milliseconds. The buffer window
        // m_begin..m_end is deliberately left alone, so bytes already read stay for this request.
        m_allowanceMs =
            allowanceMs >= 0 ? allowanceMs : static_cast<long long>(m_limits.requestSeconds) * 1000;
        m_waitedMs = 0;
        m_moved = 0;
        m_written = 0;
        m_headerBytes = 0;
        m_bodyBytes = 0;
        m_inHeaders = true;
        // Clears the last three bytes seen, so the end of this request's header block is found
        // afresh.
        m_tail = 0;
        m_cut = Cut::None;
    }

    // Each wait inside is charged against the allowance set by the preceding beginRequest(), so a
    // stalled handshake ends as TooSlow.
    bool handshake(TlsTransport &tls)
    {
        for (;;) {
            const int step = tls.accept();
            if (step == 1)
                return true;
            if (step != -2 || !wait(tls.wants()))
                return false;
        }
    }

    size_t writtenThisRequest() const { return m_written; }
    bool closeRequested() const { return m_closeRequested; }
    // True when the client may still be sending bytes no one will read; the plain server then
    // lingers before closing.
    bool unreadInput() const { return m_cut != Cut::None || m_closeRequested; }

    // Sends an answer to a request that was cut before anything was answered, with a short
    // allowance of its own.
    void sendFinal(const std::string &text)
    {
        // beginRequest() clears the cut, which is restored afterwards. The reason survives for
        // serve() and unreadInput(), replacing any TooSlow the sending itself may have set.
        const Cut cut = m_cut;
        beginRequest(1000);
        m_inHeaders = false;
        write(text.data(), text.size());
        m_cut = cut;
    }

    // httplib::Stream
    bool is_readable() const override { return m_begin < m_end || m_transport.pending(); }
    // Header and body cuts still allow writing, so the error answer can go out; a timeout or drop
    // does not.
    bool is_writable() const override { return m_cut != Cut::TooSlow && !m_dropped; }

    // Once a cut or drop is recorded every read fails, which stops the parser at once. The buffer
    // is refilled only when empty, from at most one successful transport read.
    ssize_t read(char *ptr, size_t size) override
    {
        if (m_cut != Cut::None || m_dropped)
            return -1;
        if (m_begin == m_end) {
            for (;;) {
                const ssize_t n = m_transport.readSome(m_buffer, sizeof m_buffer);
                if (n > 0) {
                    m_begin = 0;
                    m_end = static_cast<size_t>(n);
                    break;
                }
                if (n != -2)
                    return n == 0 ? 0 : -1;
                if (!wait(m_transport.wants()))
                    return -1;
            }
        }
        const size_t given = std::min(size, m_end - m_begin);
        // Counted before copying, so the read that crosses a limit delivers nothing and fails.
        if (!account(m_buffer + m_begin, given))
            return -1;
        std::memcpy(ptr, m_buffer + m_begin, given);
        m_begin += given;
        return static_cast<ssize_t>(given);
    }

    // Loops until all bytes are sent. Sent bytes add to m_moved and so lengthen the allowance,
    // while waits are charged against it. When some bytes went out before a failure, their count
    // is returned instead of -1.
    ssize_t write(const char *ptr, size_t size) override
    {
        if (m_dropped)
            return -1;
        size_t done = 0;
        while (done < size) {
            const ssize_t n = m_transport.writeSome(ptr + done, size - done);
            if (n > 0) {
                done += static_cast<size_t>(n);
                m_written += static_cast<size_t>(n);
                m_moved += static_cast<size_t>(n);
                continue;
            }
            if (n != -2 || !wait(m_transport.wants()))
                return done > 0 ? static_cast<ssize_t>(done) : -1;
        }
        return static_cast<ssize_t>(done);
    }

    // ip and port are left as they were when getpeername fails.
    void get_remote_ip_and_port(std::string &ip, int &port) const override
    {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getpeername(m_fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
            addressOf(address, ip, port);
    }
    void get_local_ip_and_port(std::string &ip, int &port) const override
    {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
            addressOf(address, ip, port);
    }
    socket_t socket() const override { return m_fd; }

    // Connection
    void closeAfterReply() override { m_closeRequested = true; }
    // Shutting both directions down makes the peer and any pending poll see the end at once.
    // m_closeRequested makes serve() stop after this request.
    void drop() override
    {
        m_dropped = true;
        m_closeRequested = true;
        ::shutdown(m_fd, SHUT_RDWR);
    }
    Cut cut() const override { return m_cut; }

private:
    // Waits for the socket within what is left of the request's allowance.
    bool wait(short events)
    {
        // The allowance grows by one second for every minBytesPerSecond bytes moved either way,
        // and only time spent in poll is charged. For example, 10 s with 1,000 B/s and 50,000
        // bytes moved allows 10,000 + 50,000 = 60,000 ms of waiting. The max() keeps a zero rate
        // from dividing by zero.
        const long long allowed =
            m_allowanceMs + static_cast<long long>(m_moved * 1000 /
                                                   std::max<size_t>(1, m_limits.minBytesPerSecond));
        const long long left = allowed - m_waitedMs;
        if (left <= 0) {
            m_cut = Cut::TooSlow;
            return false;
        }
        pollfd p{m_fd, events, 0};
        const auto start = Clock::now();
        // Capped to fit poll's int timeout.
        const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1 << 30)));
        m_waitedMs +=
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        // A timeout records TooSlow; a poll error returns false without a cut.
        if (ready == 0) {
            m_cut = Cut::TooSlow;
            return false;
        }
        return ready > 0;
    }

    // Counts bytes handed to the parser; false (and the request cut) past a limit.
    bool account(const char *data, size_t size)
    {
        m_moved += size;
        size_t i = 0;
        if (m_inHeaders) {
            // cpp-httplib ends the header block at a line that is "\r\n" alone.
            for (; i < size; ++i) {
                // Keeps the last three bytes. LF, CR, LF means a line ended and the next line is
                // CR LF alone, the end of the header block.
                m_tail = ((m_tail << 8) | static_cast<unsigned char>(data[i])) & 0xFFFFFFu;
                ++m_headerBytes;
                if (m_tail == 0x0A0D0Au) {
                    m_inHeaders = false;
                    ++i;
                    break;
                }
            }
            // For example, a maxHeaderBytes of 8,192 with a 16,384-byte chunk holding no blank
            // line cuts the request with 16,384 counted.
            if (m_headerBytes > m_limits.maxHeaderBytes) {
                m_cut = Cut::HeadersTooLarge;
                return false;
            }
        }
        m_bodyBytes += size - i;
        if (m_bodyBytes > wireBodyCap(m_limits)) {
            m_cut = Cut::BodyTooLarge;
            return false;
        }
        return true;
    }

    int m_fd;
    Transport &m_transport;
    const ConnectionLimits &m_limits;
    // Unread bytes from the transport, in m_begin..m_end; what one request leaves here is kept for
    // the next.
    char m_buffer[16 * 1024];
    size_t m_begin = 0;
    size_t m_end = 0;

    // The milliseconds of socket waiting a request may take before its moved bytes add more.
    long long m_allowanceMs = 0;
    long long m_waitedMs = 0;
    // Bytes read and written this request, which lengthen the allowance in wait().
    size_t m_moved = 0;
    // Only bytes written; serve() uses this to tell whether any answer went out.
    size_t m_written = 0;
    size_t m_headerBytes = 0;
    size_t m_bodyBytes = 0;
    bool m_inHeaders = true;
    uint32_t m_tail = 0;
    Cut m_cut = Cut::None;
    bool m_closeRequested = false;
    bool m_dropped = false;
};

// Serves requests on the connection until it closes, a limit is hit or the server stops.
template <typename Process>
void serve(GuardedStream &stream, const ConnectionLimits &limits,
           const std::atomic<socket_t> &serverSocket, Process process)
{
    // Counts from 1, and on the last permitted request process() is told to close the connection
    // after its answer.
    for (int count = 1; count <= limits.maxRequestsPerConnection; ++count) {
        // Stops waiting once the server's listening socket reads INVALID_SOCKET.
        if (!stream.awaitRequest([&] { return serverSocket == INVALID_SOCKET; }))
            break;
        stream.beginRequest();
        bool closed = false;
        tCurrent = &stream;
        const bool ok = process(stream, count == limits.maxRequestsPerConnection, closed);
        tCurrent = nullptr;
        // A cut request gets the raw answer only if nothing was written; once an answer has begun,
        // no second one can follow it.
        if (stream.cut() != Cut::None && stream.writtenThisRequest() == 0) {
            const CutAnswer answer = answerFor(stream.cut());
            stream.sendFinal(rawAnswer(answer.status, answer.reason, failureBody(answer.error)));
        }
        // Any cut ends the connection, since where the next request would start in the input is
        // unknown.
        if (!ok || closed || stream.cut() != Cut::None || stream.closeRequested())
            break;
    }
}

// Closing a socket with unread input resets the connection, and the client may lose the answer
// just sent; so stop sending, then read (and drop) for a moment before closing.
void lingerThenClose(int fd)
{
    ::shutdown(fd, SHUT_WR);
    // Drains for at most one second and 4 MiB, then closes whatever is left.
    const auto start = Clock::now();
    char scratch[16 * 1024];
    size_t drained = 0;
    while (drained < 4 * 1024 * 1024) {
        const auto left =
            1000 -
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0)
            break;
        const ssize_t n = ::recv(fd, scratch, sizeof scratch, MSG_DONTWAIT);
        // The end of the stream or an error stops draining; EAGAIN and EINTR go back to poll until
        // the second is up.
        if (n <= 0 && !(n < 0 && (errno == EAGAIN || errno == EINTR)))
            break;
        drained += n > 0 ? static_cast<size_t>(n) : 0;
    }
    ::close(fd);
}

// A connection over a limit: a plain 503 and close, without waiting on the client.
void refuse(int fd, bool plain)
{
    // Only the plain server gets the 503 text; a TLS client would not understand bytes sent
    // outside TLS. The single non-blocking send and the drain of what has already arrived never
    // wait on the client.
    if (plain) {
        const std::string answer =
            rawAnswer(503, "Service Unavailable", failureBody("too many connections"));
        ::send(fd, answer.data(), answer.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        char scratch[4096];
        while (::recv(fd, scratch, sizeof scratch, MSG_DONTWAIT) > 0) {
        }
    }
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

void makeNonBlocking(int fd)
{
    // If F_GETFL fails the socket is left as it is.
    const int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// A thread for every admitted connection, the body bound, and what the Keep-Alive header of each
// answer announces: the same for the plain and the TLS server.
void applyLimits(httplib::Server &server, const ConnectionLimits &limits)
{
    // Sixteen threads beyond maxConnections, because a connection takes its thread before admit()
    // decides on it and a refused one needs a thread too.
    server.new_task_queue = [max = static_cast<size_t>(limits.maxConnections) + 16] {
        return new ConnectionThreads(max);
    };
    server.set_payload_max_length(limits.maxBodyBytes);
    server.set_keep_alive_max_count(static_cast<size_t>(limits.maxRequestsPerConnection));
    server.set_keep_alive_timeout(limits.idleSeconds);
}

} // namespace

Connection *Connection::current()
{
    return tCurrent;
}

void describeCut(Cut cut, httplib::Response &res)
{
    const CutAnswer answer = answerFor(cut);
    res.status = answer.status;
    res.set_header("Connection", "close");
    res.set_content(failureBody(answer.error), "application/json; charset=utf-8");
}

// operator[] creates the client's entry. A refused client with no open connection has it erased
// again, so refusals leave nothing behind. For example, with maxConnectionsPerClient 4 a client's
// fifth connection is refused.
bool ConnectionGuard::admit(int fd, const std::string &client)
{
    std::lock_guard lock(m_mutex);
    int &count = m_perClient[client];
    if (count >= m_limits.maxConnectionsPerClient ||
        static_cast<int>(m_open.size()) >= m_limits.maxConnections) {
        if (count == 0)
            m_perClient.erase(client);
        return false;
    }
    ++count;
    m_open.insert(fd);
    return true;
}

// An unknown client is ignored. The entry goes when its count reaches zero, so admit() and
// release() must be called with the same client text.
void ConnectionGuard::release(int fd, const std::string &client)
{
    std::lock_guard lock(m_mutex);
    m_open.erase(fd);
    if (const auto found = m_perClient.find(client);
        found != m_perClient.end() && --found->second <= 0)
        m_perClient.erase(found);
}

// shutdown rather than close: each descriptor stays owned by the thread serving it, whose waits
// and reads then fail and which closes it itself.
void ConnectionGuard::shutdownAll()
{
    std::lock_guard lock(m_mutex);
    for (const int fd : m_open)
        ::shutdown(fd, SHUT_RDWR);
}

// A new thread starts only when no worker is idle and fewer than m_max exist. Otherwise one
// waiting worker is woken; at the maximum with none idle, the job waits in the queue.
void ConnectionThreads::enqueue(std::function<void()> job)
{
    std::lock_guard lock(m_mutex);
    m_jobs.push_back(std::move(job));
    if (m_idle == 0 && m_threads.size() < m_max) {
        m_threads.emplace_back([this] { work(); });
    } else {
        m_ready.notify_one();
    }
}

// Workers exit only once the queue is empty, so every job already queued still runs before join
// returns.
void ConnectionThreads::shutdown()
{
    {
        std::lock_guard lock(m_mutex);
        m_shutdown = true;
    }
    m_ready.notify_all();
    // No thread is added once shut down: enqueue runs on the accepting thread, which calls this.
    for (std::thread &thread : m_threads)
        thread.join();
    m_threads.clear();
}

// m_idle is raised before waiting and lowered after, under the lock, so enqueue() sees exactly the
// workers that can take a job.
void ConnectionThreads::work()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            ++m_idle;
            m_ready.wait(lock, [this] { return m_shutdown || !m_jobs.empty(); });
            --m_idle;
            if (m_jobs.empty())
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job();
    }
}

GuardedHttpServer::GuardedHttpServer(std::shared_ptr<ConnectionGuard> guard)
    : m_guard(std::move(guard))
{
    applyLimits(*this, m_guard->limits());
}

// Does nothing until the server has a listening socket.
void GuardedHttpServer::widenBacklog()
{
    // listen() again on a listening socket only changes its backlog.
    if (svr_sock_ != INVALID_SOCKET)
        ::listen(svr_sock_, SOMAXCONN);
}

bool GuardedHttpServer::process_and_close_socket(socket_t sock)
{
    const std::string client = clientOf(sock);
    if (!m_guard->admit(sock, client)) {
        refuse(sock, true);
        return false;
    }
    // The TLS server needs this too, so SSL calls return "want read" or "want write" instead of
    // blocking; the plain transport does not block either way.
    makeNonBlocking(sock);
    PlainTransport transport(sock);
    GuardedStream stream(sock, transport, m_guard->limits());
    serve(stream, m_guard->limits(), svr_sock_,
          [this](httplib::Stream &strm, bool closeConnection, bool &connectionClosed) {
              return process_request(strm, closeConnection, connectionClosed, nullptr);
          });
    // Read before release(); it decides between lingering and closing at once.
    const bool linger = stream.unreadInput();
    m_guard->release(sock, client);
    if (linger) {
        lingerThenClose(sock);
    } else {
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
    }
    return true;
}

GuardedHttpsServer::GuardedHttpsServer(std::shared_ptr<ConnectionGuard> guard,
                                       const char *certificateFile, const char *keyFile)
    : httplib::SSLServer(certificateFile, keyFile), m_guard(std::move(guard))
{
    applyLimits(*this, m_guard->limits());
}

void GuardedHttpsServer::widenBacklog()
{
    if (svr_sock_ != INVALID_SOCKET)
        ::listen(svr_sock_, SOMAXCONN);
}

bool GuardedHttpsServer::process_and_close_socket(socket_t sock)
{
    const std::string client = clientOf(sock);
    if (!m_guard->admit(sock, client)) {
        refuse(sock, false);
        return false;
    }
    makeNonBlocking(sock);
    // If SSL_new fails the connection is just released and closed.
    SSL *ssl = SSL_new(ssl_context());
    if (ssl) {
        SSL_set_fd(ssl, sock);
        TlsTransport transport(ssl);
        GuardedStream stream(sock, transport, m_guard->limits());
        // Gives the handshake a request's allowance; serve() starts a fresh one before each
        // request.
        stream.beginRequest();
        if (stream.handshake(transport)) {
            serve(stream, m_guard->limits(), svr_sock_,
                  [this](httplib::Stream &strm, bool closeConnection, bool &connectionClosed) {
                      return process_request(strm, closeConnection, connectionClosed, nullptr);
                  });
            // One close_notify, not waited for: the socket is non-blocking.
            SSL_shutdown(ssl);
        }
        SSL_free(ssl);
    }
    // The TLS connection is closed at once, without the lingering the plain one may get.
    m_guard->release(sock, client);
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return true;
}

} // namespace storeserver
