#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <mutex>
#include <thread>

// A network receipt printer speaking AppSocket (raw TCP, like port 9100 of thermal printers) on a
// free port of 127.0.0.1. Every connection is one job, complete once the peer closes it. It
// serves from a thread of its own, so it takes jobs whether or not the test's event loop runs.
class AppSocketPrinter
{
public:
    // How the printer treats a job; the last two play printers that fail.
    enum class Behaviour {
        TakeAll,     // reads every job to its end
        CloseMidJob, // reads the first `closeAfter` bytes of a job, then drops the connection
        NeverRead,   // accepts the connection, then takes nothing (a jammed or stalled printer)
    };

    explicit AppSocketPrinter(Behaviour behaviour = Behaviour::TakeAll,
                              qsizetype closeAfter = 4096);
    ~AppSocketPrinter();
    AppSocketPrinter(const AppSocketPrinter &) = delete;
    AppSocketPrinter &operator=(const AppSocketPrinter &) = delete;

    quint16 port() const { return m_port; }
    // The device URI of a CUPS queue that prints here.
    QString deviceUri() const;
    // The bytes of every completed job, in the order they arrived.
    QList<QByteArray> jobs() const;
    // Called on the printer's own thread with every job as it completes.
    void setJobHandler(std::function<void(const QByteArray &)> handler);

private:
    void serve();
    // Reads one connection to its end; false when the printer is being shut down.
    bool receive(int connection);
    // Holds the connection without reading until the peer gives up or the printer shuts down.
    bool hold(int connection);
    void complete(const QByteArray &job);

    Behaviour m_behaviour;
    qsizetype m_closeAfter;
    int m_listener = -1;
    int m_wake[2] = {-1, -1};
    quint16 m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    QList<QByteArray> m_jobs;
    std::function<void(const QByteArray &)> m_handler;
};
