#include "StoreServer.h"

#include "GuardedHttp.h"
#include "OrderJson.h"
#include "OrderStore.h"
#include "ServedFiles.h"

#include <QByteArray>
#include <QDateTime>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLocale>
#include <QNetworkInterface>
#include <QString>
#include <QTimeZone>
#include <QVariant>

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace fs = std::filesystem;

namespace storeserver {

namespace {

constexpr const char *kJson = "application/json; charset=utf-8";
constexpr const char *kSaveOrder = "save_pos_order.php";
constexpr const char *kSaveInvoices = "save_invoices.php";
constexpr const char *kOrders = "pos_orders.json";

// Baghdad time, `secondsBack` seconds ago, as stored with every order.
std::string baghdadTime(long long secondsBack = 0)
{
    // Baghdad has kept UTC+3 without daylight saving since 2008, so a fixed offset is a
    // faithful stand-in where the time zone database is missing.
    static const QTimeZone zone = [] {
        QTimeZone named(QByteArrayLiteral("Asia/Baghdad"));
        return named.isValid() ? named : QTimeZone(3 * 3600);
    }();
    return QDateTime::currentDateTimeUtc()
        .addSecs(-secondsBack)
        .toTimeZone(zone)
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
        .toStdString();
}

std::string nowInBaghdad()
{
    return baghdadTime();
}

std::string failure(const std::string &error)
{
    // Written by hand because QJsonObject sorts its keys and "success" reads best first.
    const QByteArray quoted =
        QJsonDocument(QJsonArray{QString::fromStdString(error)}).toJson(QJsonDocument::Compact);
    return R"({"success":false,"error":)" + quoted.mid(1, quoted.size() - 2).toStdString() + '}';
}

bool isInside(const fs::path &path, const fs::path &root)
{
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (p == path.end() || *p != *r)
            return false;
    }
    return true;
}

} // namespace

struct StoreServer::Reply
{
    Reply(int status = 200, std::string body = {}, std::string contentType = kJson)
        : status(status), body(std::move(body)), contentType(std::move(contentType))
    {
    }

    int status;
    std::string body;
    std::string contentType;
    // Validators of a data file; none when empty or negative.
    std::string etag;
    long long modified = -1;
};

namespace {

std::string etagOf(std::string_view bytes)
{
    char text[48];
    std::snprintf(text, sizeof text, "\"%016zx-%zx\"", std::hash<std::string_view>{}(bytes),
                  bytes.size());
    return text;
}

constexpr const char *kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char *kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// An HTTP date (IMF-fixdate), written without the C library's locale.
std::string httpDate(long long seconds)
{
    const time_t t = static_cast<time_t>(seconds);
    tm parts{};
    gmtime_r(&t, &parts);
    char text[40];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[parts.tm_wday],
                  parts.tm_mday, kMonths[parts.tm_mon], parts.tm_year + 1900, parts.tm_hour,
                  parts.tm_min, parts.tm_sec);
    return text;
}

// Seconds since the epoch of an IMF-fixdate; nothing for any other form, which the
// caller then ignores as HTTP allows.
std::optional<long long> parseHttpDate(const std::string &text)
{
    char day[4] = {};
    char month[4] = {};
    tm parts{};
    char zone[4] = {};
    if (std::sscanf(text.c_str(), "%3s, %d %3s %d %d:%d:%d %3s", day, &parts.tm_mday, month,
                    &parts.tm_year, &parts.tm_hour, &parts.tm_min, &parts.tm_sec, zone) != 8 ||
        std::string_view(zone) != "GMT")
        return std::nullopt;
    int monthIndex = -1;
    for (int i = 0; i < 12; ++i) {
        if (std::string_view(month) == kMonths[i])
            monthIndex = i;
    }
    if (monthIndex < 0)
        return std::nullopt;
    parts.tm_mon = monthIndex;
    parts.tm_year -= 1900;
    return static_cast<long long>(timegm(&parts));
}

// Weak comparison, as If-None-Match asks for: "W/" does not count, "*" matches any.
bool noneMatchHits(const std::string &header, const std::string &etag)
{
    std::istringstream items(header);
    std::string item;
    while (std::getline(items, item, ',')) {
        const auto first = item.find_first_not_of(" \t");
        const auto last = item.find_last_not_of(" \t");
        if (first == std::string::npos)
            continue;
        std::string_view tag(item.data() + first, last - first + 1);
        if (tag == "*")
            return true;
        if (tag.substr(0, 2) == "W/")
            tag.remove_prefix(2);
        std::string_view own(etag);
        if (own.substr(0, 2) == "W/")
            own.remove_prefix(2);
        if (tag == own)
            return true;
    }
    return false;
}

// The rest of the file in one read: a catalogue runs to megabytes, too many to copy a character
// at a time.
std::string readAll(std::ifstream &file)
{
    const std::streampos start = file.tellg();
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg() - start;
    file.seekg(start);
    std::string bytes(static_cast<size_t>(std::max<std::streamoff>(size, 0)), '\0');
    file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(file.gcount()));
    return bytes;
}

long long mtimeNsOf(const struct stat &info)
{
    return static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
}

long long nowSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

StoreServer::StoreServer(Options options) : m_options(std::move(options)) {}

StoreServer::StoreServer(Options options, TlsFiles tls)
    : m_options(std::move(options)), m_tls(std::move(tls))
{
}

StoreServer::~StoreServer()
{
    stop();
}

int StoreServer::start()
{
    if (m_http)
        throw std::runtime_error("store server already started");
    // A client that hangs up while a reply is written must not end the whole process.
    std::signal(SIGPIPE, SIG_IGN);

    m_orders = std::make_unique<OrderStore>(m_options.dbPath);
    m_databaseFiles.clear();
    if (!m_options.dbPath.empty()) {
        std::error_code ec;
        const fs::path database = fs::weakly_canonical(m_options.dbPath, ec);
        if (!ec) {
            for (const char *suffix : {"", "-wal", "-shm", "-journal"})
                m_databaseFiles.push_back(database.string() + suffix);
        }
    }
    m_guard = std::make_shared<ConnectionGuard>(m_options.limits);
    ListeningSocket *listening = nullptr;
    if (m_tls) {
        auto https = std::make_unique<GuardedHttpsServer>(m_guard, m_tls->certificateFile.c_str(),
                                                          m_tls->keyFile.c_str());
        listening = https.get();
        m_http = std::move(https);
        if (!m_http->is_valid()) {
            m_http.reset();
            m_orders.reset();
            throw std::runtime_error("cannot load the TLS certificate " + m_tls->certificateFile +
                                     " with the key " + m_tls->keyFile);
        }
    } else {
        auto http = std::make_unique<GuardedHttpServer>(m_guard);
        listening = http.get();
        m_http = std::move(http);
    }
    // A reply leaves as headers then body; with Nagle on, the body would wait for the
    // client's delayed acknowledgement, some 40 ms per request.
    m_http->set_tcp_nodelay(true);
    // cpp-httplib's default also sets SO_REUSEPORT, which would let a second server share a
    // busy port silently instead of failing to start.
    m_http->set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // Browsers may meet these files too: they take each for what its Content-Type says.
    m_http->set_default_headers({{"X-Content-Type-Options", "nosniff"}});
    m_http->set_pre_routing_handler([this](const httplib::Request &req, httplib::Response &res) {
        if (m_options.recordRequests) {
            std::lock_guard lock(m_mutex);
            record(m_requests, req.method + ' ' + req.target);
            record(m_requestValidators, std::make_pair(req.get_header_value("If-None-Match"),
                                                       req.get_header_value("If-Modified-Since")));
        }
        // Refused before any body is read; the connection is closed after the answer, so that
        // whatever body follows is never read.
        const auto refuse = [&res](int status, const std::string &error) {
            res.status = status;
            res.set_header("Connection", "close");
            res.set_content(failure(error), kJson);
            if (Connection *connection = Connection::current())
                connection->closeAfterReply();
            return httplib::Server::HandlerResponse::Handled;
        };
        if (req.method != "GET" && req.method != "HEAD" && req.method != "POST")
            return refuse(405, "method not allowed");
        const bool hasLength = req.has_header("Content-Length");
        const bool hasCoding = req.has_header("Transfer-Encoding");
        if (hasCoding && req.get_header_value("Transfer-Encoding") != "chunked")
            return refuse(501, "transfer coding not supported");
        if (hasCoding && hasLength)
            return refuse(400, "both Content-Length and Transfer-Encoding");
        if (hasLength) {
            const std::string length = req.get_header_value("Content-Length");
            if (length.empty() || length.size() > 18 ||
                length.find_first_not_of("0123456789") != std::string::npos)
                return refuse(400, "bad Content-Length");
            if (std::stoull(length) > m_options.limits.maxBodyBytes)
                return refuse(413, "request body too large");
        }
        if (req.get_header_value("Content-Type").rfind("multipart/", 0) == 0)
            return refuse(415, "multipart bodies are not taken");
        // cpp-httplib refuses a POST that announces no body at all, yet "POST, no body" is
        // exactly how save_invoices.php is called; treat it as an empty body.
        const std::string prefix = "/api/";
        if (req.method == "POST" && !hasLength && !hasCoding &&
            req.path.compare(0, prefix.size(), prefix) == 0) {
            handlePost(req, req.path.substr(prefix.size()), {}, res);
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // A request the connection cut short (too large, too slow) gets an answer that says so.
    m_http->set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request &, httplib::Response &res) {
            Connection *connection = Connection::current();
            if (connection && connection->cut() != Cut::None) {
                describeCut(connection->cut(), res);
                return httplib::Server::HandlerResponse::Handled;
            }
            // A request line that does not parse leaves its header lines unread, and each would
            // be taken for a request of its own, answered again: the answers would run ahead of
            // the client's requests. Such a connection ends with its one answer.
            if (res.status == 400 && connection) {
                res.set_header("Connection", "close");
                connection->closeAfterReply();
            }
            return httplib::Server::HandlerResponse::Unhandled;
        }));
    m_http->set_exception_handler(
        [](const httplib::Request &, httplib::Response &res, std::exception_ptr error) {
            std::string message = "internal error";
            try {
                std::rethrow_exception(error);
            } catch (const std::exception &e) {
                message = e.what();
            } catch (...) {
            }
            res.status = 500;
            res.set_content(failure(message), kJson);
        });
    m_http->Get(R"(/api/(.*))", [this](const httplib::Request &req, httplib::Response &res) {
        handleGet(req, req.matches[1], res);
    });
    // Every body, whatever its transfer coding, is read through this cap.
    m_http->Post(R"(/api/(.*))", [this](const httplib::Request &req, httplib::Response &res,
                                        const httplib::ContentReader &reader) {
        std::string body;
        bool tooLarge = false;
        const size_t limit = m_options.limits.maxBodyBytes;
        const bool complete = reader([&](const char *data, size_t size) {
            if (body.size() + size > limit) {
                tooLarge = true;
                return false;
            }
            body.append(data, size);
            return true;
        });
        if (!complete) {
            Connection *connection = Connection::current();
            const Cut cut = tooLarge     ? Cut::BodyTooLarge
                            : connection ? connection->cut()
                                         : Cut::None;
            if (cut != Cut::None) {
                describeCut(cut, res);
            } else {
                res.status = 400;
                res.set_header("Connection", "close");
                res.set_content(failure("unreadable request body"), kJson);
            }
            if (connection)
                connection->closeAfterReply();
            return;
        }
        handlePost(req, req.matches[1], body, res);
    });

    const int bound =
        m_options.port == 0
            ? m_http->bind_to_any_port(m_options.host)
            : (m_http->bind_to_port(m_options.host, m_options.port) ? m_options.port : -1);
    if (bound <= 0) {
        m_http.reset();
        m_orders.reset();
        throw std::runtime_error("cannot listen on " + m_options.host + ':' +
                                 std::to_string(m_options.port));
    }
    m_port = bound;
    listening->widenBacklog();

    auto finished = std::make_shared<std::atomic<bool>>(false);
    m_listener = std::thread([http = m_http.get(), finished] {
        http->listen_after_bind();
        *finished = true;
    });
    // stop() only takes effect once the accept loop runs.
    while (!m_http->is_running() && !*finished)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return m_port;
}

void StoreServer::stop()
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_http || m_stopping)
            return;
        m_stopping = true;
    }
    m_stopped.notify_all();
    m_http->stop();
    // Idle keep-alive connections would otherwise hold their threads for seconds.
    m_guard->shutdownAll();
    if (m_listener.joinable())
        m_listener.join();
}

int StoreServer::port() const
{
    return m_port;
}

namespace {

bool isEveryAddress(const std::string &host)
{
    return host == "0.0.0.0" || host == "::" || host == "[::]";
}

std::string urlHost(std::string host)
{
    if (host.find(':') != std::string::npos && host.front() != '[')
        host = '[' + host + ']';
    return host;
}

} // namespace

std::string StoreServer::baseUrl() const
{
    const std::string host = isEveryAddress(m_options.host) ? "127.0.0.1" : m_options.host;
    return (m_tls ? "https://" : "http://") + urlHost(host) + ':' + std::to_string(m_port) +
           "/api/";
}

std::vector<std::string> StoreServer::reachableBaseUrls() const
{
    if (!isEveryAddress(m_options.host))
        return {baseUrl()};
    // A server on :: takes IPv4 clients too (a dual-stack socket).
    const bool v6 = m_options.host != "0.0.0.0";
    std::vector<std::string> urls{baseUrl()};
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
        const auto flags = interface.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) ||
            flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry &entry : interface.addressEntries()) {
            const QHostAddress address = entry.ip();
            if (address.isLoopback() || address.isLinkLocal() ||
                (address.protocol() == QAbstractSocket::IPv6Protocol && !v6))
                continue;
            QHostAddress plain(address);
            plain.setScopeId({});
            const std::string url = (m_tls ? "https://" : "http://") +
                                    urlHost(plain.toString().toStdString()) + ':' +
                                    std::to_string(m_port) + "/api/";
            if (std::find(urls.begin(), urls.end(), url) == urls.end())
                urls.push_back(url);
        }
    }
    return urls;
}

void StoreServer::setFault(const std::string &name, Fault fault)
{
    std::lock_guard lock(m_mutex);
    m_faults[name] = std::move(fault);
}

void StoreServer::setOrderFault(const std::string &orderId, Fault fault)
{
    std::lock_guard lock(m_mutex);
    m_orderFaults[orderId] = std::move(fault);
}

void StoreServer::clearFaults()
{
    std::lock_guard lock(m_mutex);
    m_faults.clear();
    m_orderFaults.clear();
}

void StoreServer::releaseHeld()
{
    {
        std::lock_guard lock(m_mutex);
        ++m_releases;
    }
    m_stopped.notify_all();
}

int StoreServer::heldCount() const
{
    std::lock_guard lock(m_mutex);
    return m_held;
}

template <typename T> void StoreServer::record(std::deque<T> &entries, T entry)
{
    if (m_options.recordLimit == 0)
        return;
    while (entries.size() >= m_options.recordLimit)
        entries.pop_front();
    entries.push_back(std::move(entry));
}

std::vector<std::string> StoreServer::receivedUploads() const
{
    std::lock_guard lock(m_mutex);
    return {m_uploads.begin(), m_uploads.end()};
}

std::vector<std::string> StoreServer::storedOrderIds() const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> ids;
    if (m_orders) {
        for (auto &order : m_orders->all())
            ids.push_back(std::move(order.id));
    }
    return ids;
}

std::vector<std::pair<std::string, std::string>> StoreServer::storedOrders() const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::pair<std::string, std::string>> orders;
    if (m_orders) {
        for (auto &order : m_orders->all())
            orders.emplace_back(std::move(order.id), std::move(order.body));
    }
    return orders;
}

std::vector<std::string> StoreServer::requestLog() const
{
    std::lock_guard lock(m_mutex);
    return {m_requests.begin(), m_requests.end()};
}

std::vector<std::pair<std::string, std::string>> StoreServer::requestValidators() const
{
    std::lock_guard lock(m_mutex);
    return {m_requestValidators.begin(), m_requestValidators.end()};
}

void StoreServer::setDataFile(const std::string &name, const std::string &bytes)
{
    Override entry{bytes, {etagOf(bytes), nowSeconds(), 0, -1, 0}};
    std::lock_guard lock(m_mutex);
    m_dataOverrides[name] = std::move(entry);
}

std::optional<StoreServer::Validators> StoreServer::knownValidators(const std::string &path)
{
    struct stat info
    {
    };
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    // A file changed twice within the file system's clock tick keeps its mtime, so the
    // remembered digest is trusted only once the file has been still for a while.
    if (info.st_mtim.tv_sec + 2 >= nowSeconds())
        return std::nullopt;
    std::lock_guard lock(m_mutex);
    const auto known = m_fileValidators.find(path);
    if (known == m_fileValidators.end() || known->second.mtimeNs != mtimeNsOf(info) ||
        known->second.size != static_cast<long long>(info.st_size) ||
        known->second.inode != info.st_ino)
        return std::nullopt;
    return known->second;
}

StoreServer::Validators StoreServer::digestFile(const std::string &path, std::ifstream &file,
                                                std::string &bytes)
{
    // The digest describes exactly the bytes that are sent: stat first, then read, so a
    // change meanwhile is seen as a changed file at the next request.
    struct stat info
    {
    };
    ::stat(path.c_str(), &info);
    bytes = readAll(file);
    Validators validators{etagOf(bytes), static_cast<long long>(info.st_mtim.tv_sec),
                          mtimeNsOf(info), static_cast<long long>(info.st_size), info.st_ino};
    std::lock_guard lock(m_mutex);
    m_fileValidators[path] = validators;
    return validators;
}

void StoreServer::setCannedReply(const std::string &name, CannedReply reply)
{
    std::lock_guard lock(m_mutex);
    m_cannedReplies[name] = std::move(reply);
}

bool StoreServer::sendCanned(const httplib::Request &req, const std::string &name,
                             httplib::Response &res)
{
    std::optional<CannedReply> canned;
    {
        std::lock_guard lock(m_mutex);
        if (const auto found = m_cannedReplies.find(name); found != m_cannedReplies.end())
            canned = found->second;
    }
    if (!canned)
        return false;
    send(req, res, faultFor(name), [&canned] {
        return Reply{canned->status, canned->body, canned->contentType};
    });
    return true;
}

Fault StoreServer::faultFor(const std::string &name) const
{
    std::lock_guard lock(m_mutex);
    const auto found = m_faults.find(name);
    return found == m_faults.end() ? Fault{} : found->second;
}

bool StoreServer::waitMs(int ms)
{
    std::unique_lock lock(m_mutex);
    return !m_stopped.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stopping; });
}

bool StoreServer::waitReleased()
{
    std::unique_lock lock(m_mutex);
    const std::uint64_t release = m_releases;
    ++m_held;
    m_stopped.wait(lock, [&] { return m_stopping || m_releases != release; });
    --m_held;
    return !m_stopping;
}

void StoreServer::handleGet(const httplib::Request &req, const std::string &name,
                            httplib::Response &res)
{
    if (sendCanned(req, name, res))
        return;
    if (name == kOrders)
        send(req, res, faultFor(name), [this] { return listOrders(); });
    else
        send(req, res, faultFor(name), [this, &req, &name] { return staticFile(req, name); });
}

void StoreServer::handlePost(const httplib::Request &req, const std::string &name,
                             const std::string &body, httplib::Response &res)
{
    if (sendCanned(req, name, res))
        return;
    if (name == kSaveOrder) {
        const ParsedOrder order = parseOrder(body);
        Fault fault;
        {
            std::lock_guard lock(m_mutex);
            if (m_options.recordRequests)
                record(m_uploads, order.id);
            const auto found = m_orderFaults.find(order.id);
            if (!order.id.empty() && found != m_orderFaults.end())
                fault = found->second;
            else if (const auto named = m_faults.find(name); named != m_faults.end())
                fault = named->second;
        }
        send(req, res, fault, [this, &order, &body] {
            if (!order.error.empty())
                return Reply{400, failure(order.error)};
            std::lock_guard lock(m_mutex);
            // 200 for a resend too: the till must learn that the order is here.
            m_orders->add(order.id, body, nowInBaghdad());
            return Reply{200, R"({"success":true})"};
        });
    } else if (name == kSaveInvoices) {
        send(req, res, faultFor(name), [this] { return saveInvoices(); });
    } else {
        res.status = 404;
        res.set_content(failure("no such script"), kJson);
    }
}

void StoreServer::send(const httplib::Request &, httplib::Response &res, const Fault &fault,
                       const std::function<Reply()> &produce)
{
    const bool stillServing =
        (fault.delayMs <= 0 || waitMs(fault.delayMs)) && (!fault.held || waitReleased());
    if (fault.drop || !stillServing) {
        // Close the connection before a single byte of the reply went out, so the client
        // sees a network error and never a status. The provider that fails keeps the
        // reply incomplete should the connection still take bytes.
        if (Connection *connection = Connection::current())
            connection->drop();
        res.set_content_provider(1, "application/octet-stream",
                                 [](size_t, size_t, httplib::DataSink &) { return false; });
        return;
    }
    Reply reply = fault.status != 0 ? Reply{fault.status, R"({"success":false})"} : produce();
    if (!fault.contentType.empty())
        reply.contentType = fault.contentType;
    res.status = reply.status;
    if (!reply.etag.empty())
        res.set_header("ETag", reply.etag);
    if (reply.modified >= 0)
        res.set_header("Last-Modified", httpDate(reply.modified));
    if (reply.status == 304)
        return; // no body, and no Content-Type for a body that is not sent
    res.set_content(reply.body, reply.contentType);
}

StoreServer::Reply StoreServer::listOrders()
{
    std::vector<OrderStore::Order> orders;
    {
        std::lock_guard lock(m_mutex);
        orders = m_orders->pendingOrSince(
            baghdadTime(static_cast<long long>(std::max(0, m_options.orderDays)) * 24 * 3600));
    }
    // Splice the stamp into the stored text instead of re-encoding, so that every order
    // keeps its own fields in the order they were sent. An order an earlier server took although
    // no reader could list it stays in the database but is left out here, so that the list
    // always reads.
    std::string body = "[";
    for (const OrderStore::Order &order : orders) {
        if (body.size() > 1)
            body += ',';
        if (!appendListedOrder(body, order.body, order.datetimeBaghdad) && body.back() == ',')
            body.pop_back();
    }
    body += ']';
    return {200, std::move(body)};
}

bool StoreServer::isDatabaseFile(const std::string &path) const
{
    return std::find(m_databaseFiles.begin(), m_databaseFiles.end(), path) != m_databaseFiles.end();
}

StoreServer::Reply StoreServer::saveInvoices()
{
    std::lock_guard lock(m_mutex);
    const int count = m_orders->invoicePending(nowInBaghdad());
    return {200, R"({"success":true,"count":)" + std::to_string(count) + '}'};
}

StoreServer::Reply StoreServer::staticFile(const httplib::Request &req, const std::string &name)
{
    const Reply notFound{404, failure("not found")};
    // Only the five documents and pictures: never hidden files, back-ups, notes or databases
    // that share the folder.
    if (!isServableName(name))
        return notFound;
    // A validated reply: 304 when the client's copy is current (If-None-Match takes
    // precedence over If-Modified-Since), else the bytes that `read` gives.
    // A Content-Type switched by a fault makes another representation of the same bytes, which
    // a client decodes differently: it gets an ETag of its own.
    const std::string servedType = faultFor(name).contentType;
    const bool validated = m_options.validators;
    const auto answer = [&req, &name, &servedType, validated](Validators validators,
                                                              const auto &read) {
        if (!validated) {
            return Reply{200, read(), contentTypeFor(name)};
        }
        if (!servedType.empty() && validators.etag.size() >= 2) {
            char suffix[24];
            std::snprintf(suffix, sizeof suffix, "-%zx", std::hash<std::string>{}(servedType));
            validators.etag.insert(validators.etag.size() - 1, suffix);
        }
        bool current = false;
        if (req.has_header("If-None-Match")) {
            current = noneMatchHits(req.get_header_value("If-None-Match"), validators.etag);
        } else if (req.has_header("If-Modified-Since")) {
            const auto since = parseHttpDate(req.get_header_value("If-Modified-Since"));
            current = since && validators.modified <= *since;
        }
        Reply reply{304, {}, contentTypeFor(name)};
        reply.etag = validators.etag;
        reply.modified = validators.modified;
        if (!current) {
            reply.status = 200;
            reply.body = read();
        }
        return reply;
    };
    {
        std::lock_guard lock(m_mutex);
        if (const auto found = m_dataOverrides.find(name); found != m_dataOverrides.end())
            return answer(found->second.validators, [&] { return found->second.bytes; });
    }
    std::error_code ec;
    const fs::path root = fs::canonical(m_options.dataDir, ec);
    if (ec)
        return notFound;
    const fs::path path = fs::canonical(root / name, ec);
    if (ec || !isInside(path, root) || !fs::is_regular_file(path, ec) ||
        isDatabaseFile(path.string()))
        return notFound;
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return notFound;
    if (const auto known = knownValidators(path.string())) {
        return answer(*known, [&file] { return readAll(file); });
    }
    std::string bytes;
    const Validators validators = digestFile(path.string(), file, bytes);
    return answer(validators, [&bytes] { return std::move(bytes); });
}

} // namespace storeserver
