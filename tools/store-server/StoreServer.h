#pragma once

// The reference store server: a small but real HTTP server that serves the catalogue
// documents and pictures of a data folder and keeps uploaded orders in SQLite. The run
// command, the end-to-end tests and the benchmarks all talk to it, so besides serving it
// can misbehave on purpose (see Fault) to exercise the application's error paths. Shops run it
// too, so it holds against a careless set-up and an unfriendly client (ConnectionLimits).

#include "ConnectionLimits.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace storeserver {

class ConnectionGuard;
class OrderStore;

// How to misbehave for one address. A fault stays in force until cleared.
struct Fault
{
    // 0: answer normally; else answer this HTTP status with {"success":false} and store nothing.
    int status = 0;
    // Wait this long before answering or dropping; the request itself is handled after the
    // wait, so a client that gave up meanwhile may still find its order stored.
    int delayMs = 0;
    // Close the connection without sending a single byte, so the client sees a network
    // error and never a status; nothing is stored. Clients may resend by themselves.
    bool drop = false;
    // Non-empty: send this Content-Type instead of the normal one.
    std::string contentType;
    // Hold the request, after any delay, until releaseHeld() (or stop(), which drops it).
    bool held = false;
};

// A fixed answer for one address, given in place of what the server would make of the request.
struct CannedReply
{
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
};

class StoreServer
{
public:
    struct Options
    {
        // The first four as before, so that Options{host, port, dataDir, dbPath} still reads.
        Options(std::string host = "127.0.0.1", int port = 0, std::string dataDir = {},
                std::string dbPath = {})
            : host(std::move(host)), port(port), dataDir(std::move(dataDir)),
              dbPath(std::move(dbPath))
        {
        }

        std::string host;
        int port;            // 0: any free port
        std::string dataDir; // catalogue documents and pictures
        std::string dbPath;  // empty: an in-memory database
        // pos_orders.json lists the orders not yet invoiced and those stored within this many
        // days (24 hours each) before the request.
        int orderDays = 2;
        // Keep what requestLog(), requestValidators() and receivedUploads() return, each at
        // most recordLimit entries (the oldest go first). For tests; the program keeps none.
        bool recordRequests = true;
        size_t recordLimit = 100000;
        ConnectionLimits limits;
        // false: documents go out without ETag and Last-Modified, and every request gets the
        // whole body, as from a server that knows no validators.
        bool validators = true;
    };

    // A certificate chain and its private key, PEM files, for serving https.
    struct TlsFiles
    {
        std::string certificateFile;
        std::string keyFile;
    };

    explicit StoreServer(Options options);
    // Serves https with this certificate instead of http.
    StoreServer(Options options, TlsFiles tls);
    ~StoreServer();
    StoreServer(const StoreServer &) = delete;
    StoreServer &operator=(const StoreServer &) = delete;

    // Binds, serves on background threads and returns the port. Throws std::runtime_error
    // when the database cannot be opened, the TLS files cannot be loaded or the address cannot
    // be bound. Ignores SIGPIPE for the whole process, so that a client hanging up mid-reply
    // cannot end it.
    int start();
    // Stops serving: pending delays are cut short and open connections are closed. A
    // stopped server is not started again; make a new one.
    void stop();
    int port() const;
    // "http://HOST:PORT/api/", or https with TLS; for a server on every address (0.0.0.0 or
    // ::), the loopback address.
    std::string baseUrl() const;
    // The base addresses a till can use: for a server on every address, 127.0.0.1 and every
    // address of this machine's network interfaces that are up (IPv6 link-local ones left out:
    // they need an interface name); else baseUrl() alone.
    std::vector<std::string> reachableBaseUrls() const;

    // name: the address relative to /api/ without query, e.g. "users.json",
    // "save_pos_order.php", "pos_orders.json" or "uploads/products/p01.png".
    void setFault(const std::string &name, Fault fault);
    // Applies to save_pos_order.php uploads of the order with that id (text form) and
    // takes precedence over a fault set for save_pos_order.php.
    void setOrderFault(const std::string &orderId, Fault fault);
    void clearFaults();
    // Lets every request that a held fault keeps waiting go on.
    void releaseHeld();
    // How many requests a held fault keeps waiting now.
    int heldCount() const;

    // Id (text form) of every POST to save_pos_order.php in arrival order, duplicates and
    // faulted ones included; "" when the body had no usable id.
    std::vector<std::string> receivedUploads() const;
    // Ids of the stored orders in arrival order; an id appears once for every different
    // order stored under it.
    std::vector<std::string> storedOrderIds() const;
    // Id (text form) and body, exactly as uploaded, of every stored order in arrival order.
    std::vector<std::pair<std::string, std::string>> storedOrders() const;
    // "GET /api/products.json?v=123" for every request, in arrival order.
    std::vector<std::string> requestLog() const;
    // The If-None-Match and If-Modified-Since values of every request, in the order of
    // requestLog(); empty texts where a request sent none.
    std::vector<std::pair<std::string, std::string>> requestValidators() const;
    // Serves these bytes for the data file `name` (relative to the data folder) from now
    // on, without touching the folder itself. Only a name the folder could serve is served
    // (ServedFiles.h).
    void setDataFile(const std::string &name, const std::string &bytes);
    // Answers every GET or POST to `name` with `reply` from now on (a fault set for `name` still
    // comes first); the request is not otherwise handled, so nothing is stored.
    void setCannedReply(const std::string &name, CannedReply reply);

    // Data files are served with an ETag (a digest of their bytes) and a Last-Modified date,
    // and answered with 304 and no body when the request's If-None-Match names the current
    // ETag or, without If-None-Match, its If-Modified-Since is not older than the file.

private:
    struct Reply;
    struct Validators
    {
        std::string etag;       // quoted, strong
        long long modified = 0; // seconds since the epoch
        // What the digest was taken of, for files on disk.
        long long mtimeNs = 0;
        long long size = -1;
        unsigned long long inode = 0;
    };
    struct Override
    {
        std::string bytes;
        Validators validators;
    };

    // name: the address relative to /api/, without query.
    void handleGet(const httplib::Request &req, const std::string &name, httplib::Response &res);
    void handlePost(const httplib::Request &req, const std::string &name, const std::string &body,
                    httplib::Response &res);
    // Appends to a record, dropping its oldest entry when full.
    template <typename T> void record(std::deque<T> &entries, T entry);
    // Answers with the canned reply for `name`, if one is set; false when none is.
    bool sendCanned(const httplib::Request &req, const std::string &name, httplib::Response &res);
    Reply listOrders();
    // Whether `path` (canonical) is the order database or one of its companion files.
    bool isDatabaseFile(const std::string &path) const;
    Reply saveInvoices();
    Reply staticFile(const httplib::Request &req, const std::string &name);
    // The remembered validators of a file on disk, while it looks unchanged since.
    std::optional<Validators> knownValidators(const std::string &path);
    // Reads the whole file into `bytes` and remembers the validators of what it read.
    Validators digestFile(const std::string &path, std::ifstream &file, std::string &bytes);
    // Answers with what `produce` makes, unless the fault says otherwise.
    void send(const httplib::Request &req, httplib::Response &res, const Fault &fault,
              const std::function<Reply()> &produce);
    Fault faultFor(const std::string &name) const;
    // Returns false when the server stopped during the wait.
    bool waitMs(int ms);
    // Waits for releaseHeld(); false when the server stopped first.
    bool waitReleased();

    Options m_options;
    std::optional<TlsFiles> m_tls;
    int m_port = 0;
    std::shared_ptr<ConnectionGuard> m_guard;
    std::unique_ptr<httplib::Server> m_http;
    // The order database and its -wal, -shm and -journal files, canonical, never served.
    std::vector<std::string> m_databaseFiles;
    std::unique_ptr<OrderStore> m_orders;
    std::thread m_listener;

    mutable std::mutex m_mutex; // guards everything below and m_orders
    std::condition_variable m_stopped;
    bool m_stopping = false;
    int m_held = 0;
    std::uint64_t m_releases = 0;
    std::map<std::string, Fault> m_faults;
    std::map<std::string, Fault> m_orderFaults;
    std::map<std::string, Override> m_dataOverrides;
    std::map<std::string, Validators> m_fileValidators;
    std::map<std::string, CannedReply> m_cannedReplies;
    std::deque<std::string> m_uploads;
    std::deque<std::string> m_requests;
    std::deque<std::pair<std::string, std::string>> m_requestValidators;
};

} // namespace storeserver
