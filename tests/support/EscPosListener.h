#pragma once

#include "AppSocketPrinter.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

#include <memory>

// What a thermal printer makes of an ESC/POS stream: the raster picture it would print, and the
// commands that do something besides printing.
struct EscPosJob
{
    QByteArray bytes;
    QImage image; // the GS v 0 bands one below the other, black and white; null without any
    int bands = 0;
    bool reset = false;          // ESC @ came first
    int fedLines = 0;            // ESC d, added up
    bool cut = false;            // GS V
    bool partialCut = false;     // GS V 1 / 49 / 66
    int drawerPulses = 0;        // ESC p
    bool cutAfterImage = true;   // no band followed the cut
    bool pulseAfterImage = true; // no band followed a drawer pulse
    QString error; // the first thing that is not a command this printer knows; empty when none

    // Reads a whole stream.
    static EscPosJob parse(const QByteArray &bytes);
};

// A network ESC/POS receipt printer on 127.0.0.1 (raw TCP, port 9100 style) for tests: every
// connection is one job, read and rebuilt as the printer would print it. It serves from a thread
// of its own, with the behaviours of AppSocketPrinter (taking everything, dropping the connection
// mid-job, or never reading).
class EscPosListener
{
public:
    explicit EscPosListener(
        AppSocketPrinter::Behaviour behaviour = AppSocketPrinter::Behaviour::TakeAll,
        qsizetype closeAfter = 4096);

    quint16 port() const { return m_printer->port(); }
    // The address to give a direct printer: "127.0.0.1:PORT".
    QString address() const;

    // Every job so far, parsed, in the order they arrived.
    QList<EscPosJob> jobs() const;
    // Waits (running the event loop) until `count` jobs arrived; false on time-out.
    bool waitForJobs(int count, int timeoutMs = 5000) const;

    // The picture of the last job that had one (null when none had).
    QImage lastImage() const;
    bool cutArrived() const;
    bool drawerPulseArrived() const;

    // A port on 127.0.0.1 where nothing listens: a connection there is refused.
    static quint16 refusingPort();

private:
    std::unique_ptr<AppSocketPrinter> m_printer;
};
