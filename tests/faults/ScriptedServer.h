#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A small HTTP server on 127.0.0.1 for what the reference server cannot do: cut a reply off
// half-way with a reset, or send it a byte at a time. It answers every address as the store
// server would with the sample catalogue: documents and pictures from the sample folder, an
// empty order list, and a success for uploads and for the close of the shift. Each connection is
// answered once and closed.
class ScriptedServer
{
public:
    enum class Misbehaviour {
        None,
        // The headers and half the body, then an abortive close (the client sees a reset).
        ResetMidBody,
        // The headers, then the body one byte every kTrickleStep, to the end unless the client
        // gives up or the server stops.
        Trickle,
        // The headers without a length, then the body over and over at full speed, for as long
        // as the client reads.
        Endless,
        // The headers and half the body, then nothing more until the client gives up.
        Stall,
    };
    static constexpr int kTrickleStepMs = 100;

    ScriptedServer();
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer &) = delete;
    ScriptedServer &operator=(const ScriptedServer &) = delete;

    // "http://127.0.0.1:PORT/api/"
    QString baseUrl() const;

    // name: the address relative to /api/ without its query, e.g. "products.json".
    void misbehave(const std::string &name, Misbehaviour misbehaviour);
    // Answers every request to `name` with `status` (a redirect: 301, 302, 303, 307, 308) and a
    // Location of kLanding, which answers 200 with {"success":true} to any method, as the page a
    // shop's http-to-https rule leads to would.
    void redirect(const std::string &name, int status);
    static constexpr const char *kLanding = "landing.php";
    void behave();
    // Answers GET `name` with `body` (200, JSON) from now on.
    void serve(const std::string &name, QByteArray body);
    // "GET landing.php" and the like for every request that reached kLanding.
    std::vector<std::string> landings() const;
    // The bodies of the uploads to save_pos_order.php that were read whole, in arrival order.
    std::vector<QByteArray> uploads() const;

private:
    void acceptLoop();
    void serve(int socket);
    QByteArray bodyFor(const std::string &method, const std::string &name, QByteArray &contentType,
                       int &status) const;

    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_acceptor;

    mutable std::mutex m_mutex; // guards everything below
    std::map<std::string, Misbehaviour> m_misbehaviours;
    std::map<std::string, int> m_redirects;
    std::map<std::string, QByteArray> m_bodies;
    std::vector<std::string> m_landings;
    std::vector<QByteArray> m_uploads;
    std::vector<std::thread> m_connections;
};
