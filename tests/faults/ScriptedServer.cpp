/*
 * Runs a loopback HTTP/1.1 server for fault tests. The constructor binds a port the kernel picks
 * and starts an accept thread, which hands each connection to its own thread; that thread reads
 * one request, answers it and closes the connection. Tests script replies through misbehave,
 * redirect and serve, which share the maps and logs guarded by m_mutex with the connection
 * threads, so a change applies to requests read after it. A reply is a redirect if one is set,
 * otherwise the result of bodyFor, and it is sent the way the address's misbehaviour asks. The
 * destructor raises m_stopping, which every poll loop checks, and joins all threads.
 */
#include "ScriptedServer.h"

#include <QFile>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace {

// The longest a single poll waits before m_stopping is checked again, so a stopping server ends
// each blocked wait within about this long.
constexpr int kPollMs = 50;

// Waits for the socket to become readable or writable; false when the server is stopping.
bool waitFor(int socket, short events, const std::atomic<bool> &stopping)
{
    // Polls in kPollMs slices so a stop is noticed within one slice. A positive result does not
    // inspect revents, so a hang-up or socket error also counts as ready and shows up in the
    // following send or recv.
    while (!stopping) {
        pollfd entry{socket, events, 0};
        const int ready = ::poll(&entry, 1, kPollMs);
        if (ready > 0) {
            return true;
        }
        // A poll failure gives up the same way a stop does, so callers treat it as a lost peer.
        if (ready < 0) {
            return false;
        }
    }
    return false;
}

// Writes all size bytes, looping over partial sends; returns false if the server stops or the peer
// is gone before the last byte.
bool sendAll(int socket, const char *data, size_t size, const std::atomic<bool> &stopping)
{
    while (size > 0) {
        if (!waitFor(socket, POLLOUT, stopping)) {
            return false;
        }
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE
        // that would end the test process.
        const ssize_t sent = ::send(socket, data, size, MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        // Partial write: with 65536 bytes to send and 16384 sent, the next round sends the
        // remaining 49152 from the advanced pointer.
        data += sent;
        size -= size_t(sent);
    }
    return true;
}

// Reason phrase for the status line; a status not listed, such as 500, gets the generic "Error".
const char *reasonOf(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 404:
        return "Not Found";
    default:
        return "Error";
    }
}

QByteArray contentTypeOf(const std::string &name)
{
    // ".php" replies are the JSON answers of the store scripts, so they get the same type as
    // ".json".
    if (name.ends_with(".json") || name.ends_with(".php")) {
        return "application/json; charset=utf-8";
    }
    if (name.ends_with(".png")) {
        return "image/png";
    }
    return "application/octet-stream";
}

} // namespace

ScriptedServer::ScriptedServer()
{
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    if (m_listener < 0) {
        throw std::runtime_error("no socket");
    }
    const int reuse = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, so parallel test runs do not collide; getsockname
    // then reads back which one it chose.
    address.sin_port = 0;
    if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 16) != 0) {
        ::close(m_listener);
        // The listener is closed before throwing because no destructor runs for an object whose
        // constructor throws.
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    socklen_t length = sizeof address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length);
    // m_port is set before the acceptor starts, so baseUrl, which redirect replies also use, is
    // correct from the first request.
    m_port = ntohs(address.sin_port);
    // Started last, once the listener is ready; the thread uses this object until the destructor
    // joins it.
    m_acceptor = std::thread([this] { acceptLoop(); });
}

ScriptedServer::~ScriptedServer()
{
    // Set first, so the acceptor and every connection thread leave their poll loops.
    m_stopping = true;
    // The acceptor is joined before the connection list is taken, so no thread can be added to
    // m_connections after the swap.
    m_acceptor.join();
    std::vector<std::thread> connections;
    {
        std::lock_guard lock(m_mutex);
        // Swapped out under the lock and joined outside it, because the connection threads lock
        // m_mutex themselves and would block forever against a held lock.
        connections.swap(m_connections);
    }
    for (std::thread &connection : connections) {
        connection.join();
    }
    ::close(m_listener);
}

QString ScriptedServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1/api/").arg(m_port);
}

void ScriptedServer::misbehave(const std::string &name, Misbehaviour misbehaviour)
{
    std::lock_guard lock(m_mutex);
    // A later call for the same name replaces the earlier misbehaviour.
    m_misbehaviours[name] = misbehaviour;
}

void ScriptedServer::redirect(const std::string &name, int status)
{
    std::lock_guard lock(m_mutex);
    // In serve(int) a redirect takes precedence over any served body or sample file for this name.
    m_redirects[name] = status;
}

void ScriptedServer::serve(const std::string &name, QByteArray body)
{
    std::lock_guard lock(m_mutex);
    // Replaces any earlier body for the name. It is used for GET only and still gives way to the
    // fixed answers in bodyFor.
    m_bodies[name] = std::move(body);
}

void ScriptedServer::behave()
{
    std::lock_guard lock(m_mutex);
    // Only scripted faults and redirects are removed; served bodies, landings and uploads stay.
    m_misbehaviours.clear();
    m_redirects.clear();
}

std::vector<std::string> ScriptedServer::landings() const
{
    std::lock_guard lock(m_mutex);
    // Returns a copy taken under the lock, so callers can read it while connection threads keep
    // appending.
    return m_landings;
}

std::vector<QByteArray> ScriptedServer::uploads() const
{
    std::lock_guard lock(m_mutex);
    return m_uploads;
}

void ScriptedServer::acceptLoop()
{
    // accept runs only once poll reports a waiting connection, so the thread never blocks in
    // accept past a stop.
    while (waitFor(m_listener, POLLIN, m_stopping)) {
        const int socket = ::accept(m_listener, nullptr, nullptr);
        if (socket < 0) {
            // A failed accept skips that connection, and the loop keeps listening.
            continue;
        }
        std::lock_guard lock(m_mutex);
        // One thread per connection, kept so the destructor can join it. The lambda closes the
        // socket on every path out of serve, and that close is what turns the ResetMidBody linger
        // into a reset.
        m_connections.emplace_back([this, socket] {
            serve(socket);
            ::close(socket);
        });
    }
}

void ScriptedServer::serve(int socket)
{
    // The request: headers, then as many body bytes as Content-Length gives.
    QByteArray request;
    qsizetype headerEnd = -1;
    // Each recv reads up to 16 KiB into this buffer, and the bytes are then appended to request.
    char buffer[16384];
    // Appends what arrives next; false when the peer is gone or the server stops.
    auto receive = [&]() {
        if (!waitFor(socket, POLLIN, m_stopping)) {
            return false;
        }
        const ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
        if (got <= 0) {
            return false;
        }
        request.append(buffer, got);
        return true;
    };
    // Reads until the blank line that ends the headers. headerEnd is the index of "\r\n\r\n", so
    // the body starts at headerEnd + 4.
    while ((headerEnd = request.indexOf("\r\n\r\n")) < 0) {
        if (!receive()) {
            // A peer that closes before finishing its headers gets no answer.
            return;
        }
    }
    // Splits on '\n' only, so each header line keeps its trailing '\r' until it is trimmed.
    const QList<QByteArray> lines = request.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.constFirst().trimmed().split(' ');
    // "GET /api/products.json HTTP/1.1" splits into method, target and version; a line with fewer
    // than two words is dropped unanswered.
    if (requestLine.size() < 2) {
        return;
    }
    qsizetype bodyLength = 0;
    for (const QByteArray &line : lines) {
        // Header names match regardless of case. "content-length:" is 15 characters, so mid(15) is
        // the value, trimmed of spaces and the '\r'. A repeated header takes the last value, and a
        // value that does not parse counts as 0.
        if (line.toLower().startsWith("content-length:")) {
            bodyLength = line.mid(15).trimmed().toLongLong();
        }
    }
    // Waits for the whole body: with headerEnd 100 and Content-Length 22, the request must reach
    // 126 bytes.
    while (request.size() < headerEnd + 4 + bodyLength) {
        if (!receive()) {
            return;
        }
    }
    const std::string method = requestLine.at(0).toStdString();
    QByteArray target = requestLine.at(1);
    // Drops the query, so "/api/products.json?v=1" becomes "/api/products.json".
    target = target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?'));
    // Names are relative to /api/, here "products.json". A target outside /api/ keeps its leading
    // slash and so matches none of the scripted names.
    const std::string name =
        target.startsWith("/api/") ? target.mid(5).toStdString() : target.toStdString();

    Misbehaviour misbehaviour = Misbehaviour::None;
    int redirectStatus = 0;
    {
        // One locked section both reads the script and records the request, so a concurrent
        // misbehave or behave call falls wholly before or wholly after it.
        std::lock_guard lock(m_mutex);
        if (const auto found = m_misbehaviours.find(name); found != m_misbehaviours.end()) {
            misbehaviour = found->second;
        }
        if (const auto found = m_redirects.find(name); found != m_redirects.end()) {
            redirectStatus = found->second;
        }
        // Only an upload that is answered normally is logged, as the body bytes from headerEnd +
        // 4; redirected or misbehaving uploads are not recorded.
        if (method == "POST" && name == "save_pos_order.php" &&
            misbehaviour == Misbehaviour::None && redirectStatus == 0) {
            m_uploads.push_back(request.mid(headerEnd + 4, bodyLength));
        }
        // Landings are logged for every method, for example "POST landing.php".
        if (name == kLanding) {
            m_landings.push_back(method + " " + name);
        }
    }

    QByteArray contentType;
    int status = 200;
    QByteArray body;
    QByteArray location;
    // A redirect skips bodyFor entirely, but the address's misbehaviour still decides how this
    // small page is sent.
    if (redirectStatus != 0) {
        status = redirectStatus;
        contentType = "text/html";
        body = "<html><body>Moved</body></html>";
        // location starts with "\r\n" so it slots in between headers and stays empty when there is
        // no redirect.
        location = "\r\nLocation: " + baseUrl().toUtf8() + kLanding;
    } else {
        // bodyFor sets contentType and status through its reference parameters.
        body = bodyFor(method, name, contentType, status);
    }
    // An endless body has no length: it ends when the connection does, which it never does.
    const QByteArray length = misbehaviour == Misbehaviour::Endless
                                  ? QByteArray()
                                  : "\r\nContent-Length: " + QByteArray::number(body.size());
    // For example: "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length:
    // 1234\r\nConnection: close\r\n\r\n".
    const QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonOf(status) +
                            "\r\nContent-Type: " + contentType + location + length +
                            "\r\nConnection: close\r\n\r\n";
    // If the headers cannot be sent, nothing else is; the caller still closes the socket.
    if (!sendAll(socket, head.constData(), size_t(head.size()), m_stopping)) {
        return;
    }
    switch (misbehaviour) {
    case Misbehaviour::None:
        // Sends the whole body, then shuts down the write side, so the client sees the end of the
        // stream even before the caller closes the socket.
        sendAll(socket, body.constData(), size_t(body.size()), m_stopping);
        ::shutdown(socket, SHUT_WR);
        break;
    case Misbehaviour::ResetMidBody: {
        // Half, rounded down: a 21-byte body sends 10 bytes.
        sendAll(socket, body.constData(), size_t(body.size() / 2), m_stopping);
        // A zero linger time makes close() send a reset instead of an orderly end.
        const linger abortive{1, 0};
        ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
        break;
    }
    case Misbehaviour::Endless: {
        // An empty body repeats a single space. The chunk doubles until it reaches at least 64
        // KiB, so 1 byte grows to 65536 and 22 bytes grow to 90112.
        QByteArray chunk = body.isEmpty() ? QByteArray(1, ' ') : body;
        while (chunk.size() < 64 * 1024) {
            chunk += chunk;
        }
        // Ends when the client closes (the send fails) or the server stops.
        while (sendAll(socket, chunk.constData(), size_t(chunk.size()), m_stopping)) {
        }
        break;
    }
    case Misbehaviour::Stall: {
        // Sends the same half body as ResetMidBody, but then keeps the connection open.
        sendAll(socket, body.constData(), size_t(body.size() / 2), m_stopping);
        // Silent until the client closes its end (readable with nothing to read) or the server
        // stops.
        char sink[256];
        while (waitFor(socket, POLLIN, m_stopping) && ::recv(socket, sink, sizeof sink, 0) > 0) {
        }
        break;
    }
    case Misbehaviour::Trickle:
        // Sends one byte every kTrickleStepMs, so a 22-byte body takes about 2.2 s. A stop is
        // noticed between bytes, after at most one sleep.
        for (qsizetype i = 0; i < body.size() && !m_stopping; ++i) {
            if (!sendAll(socket, body.constData() + i, 1, m_stopping)) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(kTrickleStepMs));
        }
        ::shutdown(socket, SHUT_WR);
        break;
    }
}

// Picks the normal answer in a fixed order: fixed JSON for the upload, the landing page and the
// invoice save, then bodies set with serve (GET only), then the default order list, then a file
// from the sample folder, and otherwise a 404.
QByteArray ScriptedServer::bodyFor(const std::string &method, const std::string &name,
                                   QByteArray &contentType, int &status) const
{
    // Status and type are reset on entry, so each early return reports 200 with the type that
    // matches the name.
    contentType = contentTypeOf(name);
    status = 200;
    if (method == "POST" && name == "save_pos_order.php") {
        return R"({"success":true})";
    }
    // The landing page answers any method the same way.
    if (name == kLanding) {
        return R"({"success":true})";
    }
    if (method == "POST" && name == "save_invoices.php") {
        return R"({"success":true,"count":0})";
    }
    {
        // Taking the lock here is possible because serve(int) released its own lock before the
        // call; std::mutex is not recursive.
        std::lock_guard lock(m_mutex);
        // A registered body replaces the sample file or the default order list, for GET only.
        if (const auto found = m_bodies.find(name); method == "GET" && found != m_bodies.end()) {
            return found->second;
        }
    }
    // "[" plus 20 spaces plus "]" is 22 bytes, an empty JSON array.
    if (method == "GET" && name == "pos_orders.json") {
        // Long enough that a trickle takes a noticeable while.
        return "[" + QByteArray(20, ' ') + "]";
    }
    // Names containing ".." are refused, so a request cannot climb out of the sample folder.
    if (method == "GET" && name.find("..") == std::string::npos) {
        QFile file(QStringLiteral(STORE_SERVER_SAMPLE_DIR "/") + QString::fromStdString(name));
        if (file.open(QIODevice::ReadOnly)) {
            return file.readAll();
        }
    }
    status = 404;
    // A 404 always carries the JSON type, whatever the name.
    contentType = contentTypeOf(".json");
    return R"({"success":false})";
}
