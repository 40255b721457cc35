#include "StoreServer.h"

#include "OrderStore.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLocale>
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
// A slow or dropped request must never hold up the others, and the application keeps a
// few keep-alive connections open, each of which occupies a worker while idle.
constexpr size_t kWorkerThreads = 32;
constexpr size_t kMaxBody = 16 * 1024 * 1024;

std::string nowInBaghdad()
{
    // Baghdad has kept UTC+3 without daylight saving since 2008, so a fixed offset is a
    // faithful stand-in where the time zone database is missing.
    static const QTimeZone zone = [] {
        QTimeZone named(QByteArrayLiteral("Asia/Baghdad"));
        return named.isValid() ? named : QTimeZone(3 * 3600);
    }();
    return QDateTime::currentDateTimeUtc()
        .toTimeZone(zone)
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
        .toStdString();
}

std::string failure(const std::string &error)
{
    // Written by hand because QJsonObject sorts its keys and "success" reads best first.
    const QByteArray quoted =
        QJsonDocument(QJsonArray{QString::fromStdString(error)}).toJson(QJsonDocument::Compact);
    return R"({"success":false,"error":)" + quoted.mid(1, quoted.size() - 2).toStdString() + '}';
}

std::string contentTypeFor(const std::string &name)
{
    static const std::map<std::string, std::string> types = {
        {"json", kJson},          {"png", "image/png"},   {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},   {"webp", "image/webp"}, {"gif", "image/gif"},
        {"svg", "image/svg+xml"},
    };
    const auto dot = name.rfind('.');
    if (dot == std::string::npos)
        return "application/octet-stream";
    std::string extension = name.substr(dot + 1);
    for (auto &c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto found = types.find(extension);
    return found == types.end() ? std::string("application/octet-stream") : found->second;
}

// A data file name must stay inside the data folder on its face: relative, no empty,
// "." or ".." segments. Symbolic links are checked separately against the real path.
bool isPlainRelativePath(const std::string &name)
{
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos ||
        name.find('\0') != std::string::npos)
        return false;
    std::istringstream segments(name + '/');
    std::string segment;
    while (std::getline(segments, segment, '/')) {
        if (segment.empty() || segment == "." || segment == "..")
            return false;
    }
    return true;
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

struct ParsedOrder
{
    std::string id; // text form; empty when unusable
    std::string error;
};

ParsedOrder parseOrder(const std::string &body)
{
    QJsonParseError parseError{};
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromStdString(body), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return {{}, "body is not a JSON object"};
    const QJsonValue id = document.object().value(QStringLiteral("id"));
    if (id.isString()) {
        if (id.toString().isEmpty())
            return {{}, "order has no id"};
        return {id.toString().toStdString(), {}};
    }
    if (id.isDouble()) {
        // Integers that fit 64 bits keep every digit; integral doubles are written without
        // exponent so that 1734567890123 and 1734567890123.0 are the same order.
        const QVariant number = id.toVariant();
        if (number.typeId() == QMetaType::LongLong)
            return {std::to_string(number.toLongLong()), {}};
        const double value = id.toDouble();
        if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 9.0e18)
            return {std::to_string(static_cast<long long>(value)), {}};
        return {QString::number(value, 'g', QLocale::FloatingPointShortest).toStdString(), {}};
    }
    if (id.isUndefined() || id.isNull())
        return {{}, "order has no id"};
    return {{}, "order id must be a number or a text"};
}

// Calls `action` with every socket of this process that is a connection accepted on
// `port`, optionally only the one whose peer uses `peerPort`. cpp-httplib does not hand
// out its sockets, yet dropping a reply and stopping promptly both need them.
template <typename Action> void forEachServerConnection(int port, int peerPort, Action action)
{
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator("/proc/self/fd", ec)) {
        int fd = -1;
        try {
            fd = std::stoi(entry.path().filename().string());
        } catch (const std::exception &) {
            continue;
        }
        sockaddr_storage local{};
        sockaddr_storage peer{};
        socklen_t localLength = sizeof local;
        socklen_t peerLength = sizeof peer;
        if (getsockname(fd, reinterpret_cast<sockaddr *>(&local), &localLength) != 0 ||
            getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peerLength) != 0)
            continue;
        auto portOf = [](const sockaddr_storage &address) {
            if (address.ss_family == AF_INET)
                return int(ntohs(reinterpret_cast<const sockaddr_in &>(address).sin_port));
            if (address.ss_family == AF_INET6)
                return int(ntohs(reinterpret_cast<const sockaddr_in6 &>(address).sin6_port));
            return -1;
        };
        if (portOf(local) == port && (peerPort < 0 || portOf(peer) == peerPort))
            action(fd);
    }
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
    if (m_tls) {
        m_http = std::make_unique<httplib::SSLServer>(m_tls->certificateFile.c_str(),
                                                      m_tls->keyFile.c_str());
        if (!m_http->is_valid()) {
            m_http.reset();
            m_orders.reset();
            throw std::runtime_error("cannot load the TLS certificate " + m_tls->certificateFile +
                                     " with the key " + m_tls->keyFile);
        }
    } else {
        m_http = std::make_unique<httplib::Server>();
    }
    m_http->new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
    m_http->set_payload_max_length(kMaxBody);
    // A reply leaves as headers then body; with Nagle on, the body would wait for the
    // client's delayed acknowledgement, some 40 ms per request.
    m_http->set_tcp_nodelay(true);
    // cpp-httplib's default also sets SO_REUSEPORT, which would let a second server share a
    // busy port silently instead of failing to start.
    m_http->set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    m_http->set_pre_routing_handler([this](const httplib::Request &req, httplib::Response &res) {
        {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(req.method + ' ' + req.target);
            m_requestValidators.emplace_back(req.get_header_value("If-None-Match"),
                                             req.get_header_value("If-Modified-Since"));
        }
        // cpp-httplib refuses a POST that announces no body at all, yet "POST, no body" is
        // exactly how save_invoices.php is called; treat it as an empty body.
        const std::string prefix = "/api/";
        if (req.method == "POST" && !req.has_header("Content-Length") &&
            !req.has_header("Transfer-Encoding") &&
            req.path.compare(0, prefix.size(), prefix) == 0) {
            handlePost(req, req.path.substr(prefix.size()), res);
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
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
    m_http->Post(R"(/api/(.*))", [this](const httplib::Request &req, httplib::Response &res) {
        handlePost(req, req.matches[1], res);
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
    // Idle keep-alive connections would otherwise hold their workers for seconds.
    forEachServerConnection(m_port, -1, [](int fd) { ::shutdown(fd, SHUT_RDWR); });
    if (m_listener.joinable())
        m_listener.join();
}

int StoreServer::port() const
{
    return m_port;
}

std::string StoreServer::baseUrl() const
{
    return (m_tls ? "https://" : "http://") + m_options.host + ':' + std::to_string(m_port) +
           "/api/";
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

std::vector<std::string> StoreServer::receivedUploads() const
{
    std::lock_guard lock(m_mutex);
    return m_uploads;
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
    return m_requests;
}

std::vector<std::pair<std::string, std::string>> StoreServer::requestValidators() const
{
    std::lock_guard lock(m_mutex);
    return m_requestValidators;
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
                             httplib::Response &res)
{
    if (sendCanned(req, name, res))
        return;
    if (name == kSaveOrder) {
        const ParsedOrder order = parseOrder(req.body);
        Fault fault;
        {
            std::lock_guard lock(m_mutex);
            m_uploads.push_back(order.id);
            const auto found = m_orderFaults.find(order.id);
            if (!order.id.empty() && found != m_orderFaults.end())
                fault = found->second;
            else if (const auto named = m_faults.find(name); named != m_faults.end())
                fault = named->second;
        }
        send(req, res, fault, [this, &order, &req] {
            if (!order.error.empty())
                return Reply{400, failure(order.error)};
            std::lock_guard lock(m_mutex);
            // 200 for a resend too: the till must learn that the order is here.
            m_orders->add(order.id, req.body, nowInBaghdad());
            return Reply{200, R"({"success":true})"};
        });
    } else if (name == kSaveInvoices) {
        send(req, res, faultFor(name), [this] { return saveInvoices(); });
    } else {
        res.status = 404;
        res.set_content(failure("no such script"), kJson);
    }
}

void StoreServer::send(const httplib::Request &req, httplib::Response &res, const Fault &fault,
                       const std::function<Reply()> &produce)
{
    const bool stillServing = fault.delayMs <= 0 || waitMs(fault.delayMs);
    if (fault.drop || !stillServing) {
        // Close the connection before a single byte of the reply went out, so the client
        // sees a network error and never a status. The provider that fails keeps the
        // reply incomplete should the socket not be found.
        forEachServerConnection(req.local_port, req.remote_port,
                                [](int fd) { ::shutdown(fd, SHUT_RDWR); });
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
        orders = m_orders->all();
    }
    // Splice the stamp into the stored text instead of re-encoding, so that every order
    // keeps its own fields in the order they were sent.
    std::string body = "[";
    for (size_t i = 0; i < orders.size(); ++i) {
        // Only JSON objects are stored, so the text has both braces.
        const std::string &text = orders[i].body;
        const auto open = text.find('{');
        const auto close = text.rfind('}');
        if (i > 0)
            body += ',';
        body.append(text, open, close - open);
        body += R"(,"datetime_baghdad":")" + orders[i].datetimeBaghdad + R"("})";
    }
    body += ']';
    return {200, std::move(body)};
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
    if (!isPlainRelativePath(name))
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
    if (ec || !isInside(path, root) || !fs::is_regular_file(path, ec))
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
