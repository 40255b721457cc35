// Measurements of the reference store server as a shop runs it (its own process, a database
// file), against the loads of a long day and of an unfriendly neighbour, all over loopback:
//
//   memory   resident memory after a warm-up and after 200,000 more requests of a till (the
//            reachability check and the catalogue documents), and the difference per request;
//   attack   64 slow clients from other loopback addresses (127.0.0.2 and up), each sending one
//            header byte a second and never finishing, for 15 s, while a till asks for
//            categories.json every 200 ms on a new connection: the till's latencies;
//   chunked  one chunked upload of 200 MiB: the answer, the bytes sent before it, peak memory,
//            and whether anything was stored;
//   endless  one chunked upload that never ends (bounded here at 2 GiB and 30 s): the same;
//   headers  100 MB of request headers: the answer and peak memory.
//
// Usage: bench_store_server SERVER_PROGRAM DATA_DIR [MODE...]. Without modes, all of them.
// Each mode starts a server of its own. The server program may be any build (an older one too:
// only --port, --data and --db are passed), so that figures before and after a change compare.
#include "ServerProbe.h"

#include <httplib.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct Server
{
    Server(const std::string &program, const std::string &data)
        : dir(std::filesystem::temp_directory_path() /
              ("bench-store-server-" + std::to_string(::getpid()) + '-' +
               std::to_string(++serial))),
          child((std::filesystem::create_directories(dir), program),
                {"--port", "0", "--data", data, "--db", (dir / "orders.db").string()},
                {"XDG_DATA_HOME=" + dir.string()})
    {
    }
    ~Server()
    {
        child.stop();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    static inline int serial = 0;
    std::filesystem::path dir;
    probe::ServerChild child;
};

void figure(const char *mode, const std::string &name, const std::string &value)
{
    std::printf("%s|%s|%s\n", mode, name.c_str(), value.c_str());
    std::fflush(stdout);
}

std::string mib(long kib)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MiB", kib / 1024.0);
    return text;
}

void memory(const std::string &program, const std::string &data)
{
    Server server(program, data);
    httplib::Client client("127.0.0.1", server.child.port());
    client.set_keep_alive(true);
    client.set_read_timeout(10, 0);
    const char *documents[] = {"categories.json", "products.json", "discounts.json",
                               "customers_debts.json", "users.json"};
    long failures = 0;
    auto run = [&](long from, long count) {
        for (long i = from; i < from + count; ++i) {
            // Mostly the 3-second reachability check, every 16th a catalogue document.
            const std::string target =
                i % 16 == 0
                    ? std::string("/api/") + documents[(i / 16) % 5] + "?v=" + std::to_string(i)
                    : "/api/categories.json?ping=" + std::to_string(i);
            auto res = client.Get(target);
            if (!res || res->status != 200)
                ++failures;
        }
    };
    run(0, 5000);
    const long before = server.child.residentKiB();
    const auto start = probe::Clock::now();
    run(5000, 200000);
    const long long ms = probe::msSince(start);
    const long after = server.child.residentKiB();
    figure("memory", "resident after 5,000 requests", mib(before));
    figure("memory", "resident after 200,000 more", mib(after));
    char perRequest[64];
    std::snprintf(perRequest, sizeof perRequest, "%.1f B", (after - before) * 1024.0 / 200000);
    figure("memory", "growth per request", perRequest);
    figure("memory", "failed requests", std::to_string(failures));
    figure("memory", "requests per second", std::to_string(200000 * 1000LL / std::max(1LL, ms)));
}

void attack(const std::string &program, const std::string &data)
{
    Server server(program, data);
    const int port = server.child.port();
    const int kDurationMs = 15000;
    std::vector<std::unique_ptr<probe::SlowClients>> attackers;
    // 64 connections: 16 from each of four other addresses, and 64 from one more.
    for (int i = 0; i < 4; ++i)
        attackers.push_back(std::make_unique<probe::SlowClients>(
            port, "127.0.0." + std::to_string(2 + i), 16, 1000, kDurationMs));
    attackers.push_back(
        std::make_unique<probe::SlowClients>(port, "127.0.0.9", 64, 1000, kDurationMs));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::vector<long long> latencies;
    int failures = 0;
    const auto start = probe::Clock::now();
    while (probe::msSince(start) < kDurationMs - 1000) {
        const auto sent = probe::Clock::now();
        const int status =
            probe::request(port, probe::getRequest("/api/categories.json?ping=1"), 3000);
        latencies.push_back(probe::msSince(sent));
        if (status != 200)
            ++failures;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    int opened = 0;
    int closed = 0;
    for (auto &a : attackers) {
        a->join();
        opened += a->opened();
        closed += a->closedByServer();
    }
    std::sort(latencies.begin(), latencies.end());
    auto at = [&](double q) {
        return std::to_string(latencies[static_cast<size_t>(q * (latencies.size() - 1))]) + " ms";
    };
    figure("attack", "till requests", std::to_string(latencies.size()));
    figure("attack", "till requests failed (no 200 within 3 s)", std::to_string(failures));
    figure("attack", "till latency median", at(0.5));
    figure("attack", "till latency p99", at(0.99));
    figure("attack", "till latency max", at(1.0));
    figure("attack", "slow connections opened", std::to_string(opened));
    figure("attack", "slow connections closed by the server", std::to_string(closed));
}

void upload(const char *mode, const std::string &program, const std::string &data, long long total,
            int timeoutMs)
{
    Server server(program, data);
    const long before = server.child.peakKiB();
    const auto start = probe::Clock::now();
    const probe::UploadOutcome outcome =
        probe::chunkedUpload(server.child.port(), "/api/save_pos_order.php", total, timeoutMs);
    const long long ms = probe::msSince(start);
    const long peak = server.child.peakKiB();
    std::string listing;
    probe::request(server.child.port(), probe::getRequest("/api/pos_orders.json"), 30000, &listing);
    figure(mode, "answer",
           outcome.status < 0 ? "none (connection closed)" : std::to_string(outcome.status));
    figure(mode, "body bytes sent before the answer or close", mib(outcome.sent / 1024));
    figure(mode, "time", std::to_string(ms) + " ms");
    figure(mode, "peak resident before", mib(before));
    figure(mode, "peak resident after", mib(peak));
    figure(mode, "order stored", listing.find("\"id\":42") != std::string::npos ? "yes" : "no");
}

void headers(const std::string &program, const std::string &data)
{
    Server server(program, data);
    const long before = server.child.peakKiB();
    const int fd = probe::connectFrom("127.0.0.1", server.child.port());
    std::string line = "X-Padding: " + std::string(1000, 'a') + "\r\n";
    long long sent = 0;
    bool open = probe::sendAll(fd, "GET /api/users.json HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    std::string block;
    for (int i = 0; i < 1000; ++i)
        block += line;
    while (open && sent < 100LL * 1000 * 1000) {
        open = probe::sendAll(fd, block, 10000);
        if (open)
            sent += static_cast<long long>(block.size());
    }
    if (open)
        probe::sendAll(fd, "\r\n");
    const std::string answer = probe::receive(fd, 30000);
    ::close(fd);
    figure("headers", "answer",
           probe::statusOf(answer) < 0 ? "none (connection closed)"
                                       : std::to_string(probe::statusOf(answer)));
    figure("headers", "header bytes sent", mib(sent / 1024));
    figure("headers", "peak resident before", mib(before));
    figure("headers", "peak resident after", mib(server.child.peakKiB()));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s SERVER_PROGRAM DATA_DIR [MODE...]\n", argv[0]);
        return 2;
    }
    ::signal(SIGPIPE, SIG_IGN);
    const std::string program = argv[1];
    const std::string data = argv[2];
    std::vector<std::string> modes(argv + 3, argv + argc);
    if (modes.empty())
        modes = {"memory", "attack", "chunked", "endless", "headers"};
    for (const std::string &mode : modes) {
        if (mode == "memory")
            memory(program, data);
        else if (mode == "attack")
            attack(program, data);
        else if (mode == "chunked")
            upload("chunked", program, data, 200LL << 20, 60000);
        else if (mode == "endless")
            upload("endless", program, data, 2LL << 30, 30000);
        else if (mode == "headers")
            headers(program, data);
        else {
            std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
            return 2;
        }
    }
    return 0;
}
