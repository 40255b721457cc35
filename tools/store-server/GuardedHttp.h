#pragma once

// cpp-httplib's server with the limits a server on a shop's network needs, so that one client
// cannot starve the tills. Debian's cpp-httplib 0.11 reads a request with per-read time-outs only
// (one byte every few seconds holds a worker for ever), bounds neither the header block (100 MB of
// headers are kept) nor a chunked body, and serves connections from a fixed pool in arrival order.
// Here every connection is read through a stream of our own that
//   - gives a request's header block at most maxHeaderBytes,
//   - gives a request body at most maxBodyBytes, whatever its transfer coding (the handlers read
//     bodies through a capped receiver; the stream stops any body past twice that on the wire),
//   - lets a request and its answer wait on the client for requestSeconds, plus one second for
//     every minBytesPerSecond moved (time spent by the server's own handlers does not count),
//   - waits idleSeconds for the next request on a kept-alive connection;
// each client address may hold maxConnectionsPerClient connections and the server
// maxConnections; every accepted connection gets a thread at once, and one over a limit gets
// 503 and is closed.

#include "ConnectionLimits.h"

#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace storeserver {

// Why a connection's request was cut short, if it was.
enum class Cut {
    None,
    HeadersTooLarge,
    BodyTooLarge,
    TooSlow,
};

// The connection whose request the calling thread is handling; for handlers.
class Connection
{
public:
    // Nothing outside a request handled by a guarded server.
    static Connection *current();
    // The answer being made is the last on this connection: it carries "Connection: close" and
    // the connection is closed after it, without reading what the client may still send.
    virtual void closeAfterReply() = 0;
    // Closes the connection at once, before a byte of the answer went out.
    virtual void drop() = 0;
    virtual Cut cut() const = 0;

protected:
    ~Connection() = default;
};

// Shared by the http and https variants: the limits, the connections per client and the
// sockets open, for the server to close them all when it stops.
class ConnectionGuard
{
public:
    explicit ConnectionGuard(ConnectionLimits limits) : m_limits(limits) {}
    const ConnectionLimits &limits() const { return m_limits; }

    // Counts the connection in, unless its client or the server is at its limit.
    bool admit(int fd, const std::string &client);
    void release(int fd, const std::string &client);
    // Shuts every open connection down (their threads then end promptly).
    void shutdownAll();

private:
    ConnectionLimits m_limits;
    std::mutex m_mutex;
    std::map<std::string, int> m_perClient;
    std::set<int> m_open;
};

// A task queue that gives every connection a thread at once (up to `maxThreads`, reused when
// idle) instead of a fixed pool in which a slow connection holds up those behind it.
class ConnectionThreads : public httplib::TaskQueue
{
public:
    explicit ConnectionThreads(size_t maxThreads) : m_max(maxThreads) {}
    void enqueue(std::function<void()> job) override;
    void shutdown() override;

private:
    void work();

    const size_t m_max;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_jobs;
    std::vector<std::thread> m_threads;
    size_t m_idle = 0;
    bool m_shutdown = false;
};

// cpp-httplib listens with a backlog of 5: a burst of connections (a dozen tills starting, or a
// client opening many at once) overflows it, and the connections past it wait a second or more
// for the kernel to retry. Raised once bound.
class ListeningSocket
{
public:
    virtual void widenBacklog() = 0;

protected:
    ~ListeningSocket() = default;
};

class GuardedHttpServer : public httplib::Server, public ListeningSocket
{
public:
    explicit GuardedHttpServer(std::shared_ptr<ConnectionGuard> guard);
    void widenBacklog() override;

private:
    bool process_and_close_socket(socket_t sock) override;

    std::shared_ptr<ConnectionGuard> m_guard;
};

class GuardedHttpsServer : public httplib::SSLServer, public ListeningSocket
{
public:
    GuardedHttpsServer(std::shared_ptr<ConnectionGuard> guard, const char *certificateFile,
                       const char *keyFile);
    void widenBacklog() override;

private:
    bool process_and_close_socket(socket_t sock) override;

    std::shared_ptr<ConnectionGuard> m_guard;
};

// The answer to send, "Connection: close" included, when a request was cut before the server
// answered it; for the error handler.
void describeCut(Cut cut, httplib::Response &res);

} // namespace storeserver
