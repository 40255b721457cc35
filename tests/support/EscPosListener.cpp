/*
 * Reads back the byte streams the AppSocketPrinter collected, one per connection, as EscPosJob
 * values. parse walks a stream command by command, counts feeds, cuts and drawer pulses, unpacks
 * each raster band into a grey picture and stacks the bands. Every query re-parses all stored
 * streams, so it sees newly arrived jobs; waitForJobs counts raw streams, so a test waits first
 * and asks afterwards.
 */
#include "support/EscPosListener.h"

#include <QDeadlineTimer>
#include <QTcpServer>
#include <QTest>

namespace {

constexpr char kEsc = 0x1b;
constexpr char kGs = 0x1d;

} // namespace

EscPosJob EscPosJob::parse(const QByteArray &bytes)
{
    EscPosJob job;
    job.bytes = bytes;
    QList<QImage> bands;
    int width = 0;
    qsizetype at = 0;
    // Each byte is read as a uchar, so a value of 128 or more adds as a positive number when the
    // little-endian sizes are built.
    const auto byteAt = [&](qsizetype i) { return uchar(bytes.at(i)); };
    // Only the first failure is kept, together with its offset; the loop stops as soon as an error
    // is set.
    const auto fail = [&](const QString &what) {
        if (job.error.isEmpty()) {
            job.error = what + QStringLiteral(" at byte %1").arg(at);
        }
    };
    while (at < bytes.size() && job.error.isEmpty()) {
        const char c = bytes.at(at);
        const qsizetype left = bytes.size() - at;
        // Each branch needs its whole fixed-length command in the remaining bytes; a command cut
        // short at the end reports an unknown command.
        if (c == kEsc && left >= 2 && bytes.at(at + 1) == '@') {
            // Only an ESC @ at offset 0 sets the flag, and a later one never clears it.
            job.reset = job.reset || at == 0;
            at += 2;
        } else if (c == kEsc && left >= 3 && bytes.at(at + 1) == 'd') {
            job.fedLines += byteAt(at + 2);
            at += 3;
        } else if (c == kEsc && left >= 5 && bytes.at(at + 1) == 'p') {
            ++job.drawerPulses;
            at += 5;
        } else if (c == kGs && left >= 3 && bytes.at(at + 1) == 'V') {
            const uchar m = byteAt(at + 2);
            job.cut = true;
            job.partialCut = m == 1 || m == 49 || m == 66;
            // Modes 65 and 66 carry one more byte, so the command is four bytes long.
            at += (m == 65 || m == 66) ? 4 : 3;
        } else if (c == kGs && left >= 8 && bytes.at(at + 1) == 'v' && bytes.at(at + 2) == '0') {
            // After GS v 0 comes a skipped mode byte, then the width in bytes and the row count,
            // both little-endian; xBytes 2 and rows 3 give a band 16 pixels wide and 3 rows high,
            // with 6 data bytes.
            const int xBytes = byteAt(at + 4) | (byteAt(at + 5) << 8);
            const int rows = byteAt(at + 6) | (byteAt(at + 7) << 8);
            const qsizetype size = qsizetype(xBytes) * rows;
            if (xBytes == 0 || rows == 0 || left < 8 + size) {
                fail(QStringLiteral("a raster band that is empty or cut short"));
                break;
            }
            if (width != 0 && width != xBytes * 8) {
                fail(QStringLiteral("a raster band of another width"));
                break;
            }
            width = xBytes * 8;
            QImage band(width, rows, QImage::Format_Grayscale8);
            for (int y = 0; y < rows; ++y) {
                uchar *line = band.scanLine(y);
                for (int x = 0; x < width; ++x) {
                    const uchar packed = byteAt(at + 8 + qsizetype(y) * xBytes + x / 8);
                    // The high bit is the leftmost of the byte's eight pixels; a set bit becomes
                    // black (0), a clear one white (255).
                    line[x] = ((packed >> (7 - x % 8)) & 1) ? 0 : 255;
                }
            }
            bands.append(band);
            // Once a cut or a pulse has been seen, any later band turns the flag false for good.
            job.cutAfterImage = job.cutAfterImage && !job.cut;
            job.pulseAfterImage = job.pulseAfterImage && job.drawerPulses == 0;
            at += 8 + size;
        } else {
            fail(QStringLiteral("an unknown command 0x%1").arg(uchar(c), 2, 16, QLatin1Char('0')));
        }
    }
    job.bands = int(bands.size());
    if (!bands.isEmpty()) {
        int height = 0;
        for (const QImage &band : std::as_const(bands)) {
            height += band.height();
        }
        job.image = QImage(width, height, QImage::Format_Grayscale8);
        int top = 0;
        for (const QImage &band : std::as_const(bands)) {
            for (int y = 0; y < band.height(); ++y) {
                // Rows are copied one at a time because scan lines may be padded; width bytes fill
                // a Grayscale8 row exactly.
                memcpy(job.image.scanLine(top + y), band.constScanLine(y), size_t(width));
            }
            top += band.height();
        }
    }
    return job;
}

EscPosListener::EscPosListener(AppSocketPrinter::Behaviour behaviour, qsizetype closeAfter)
    : m_printer(std::make_unique<AppSocketPrinter>(behaviour, closeAfter))
{
}

QString EscPosListener::address() const
{
    return QStringLiteral("127.0.0.1:%1").arg(port());
}

QList<EscPosJob> EscPosListener::jobs() const
{
    QList<EscPosJob> parsed;
    for (const QByteArray &bytes : m_printer->jobs()) {
        parsed.append(EscPosJob::parse(bytes));
    }
    return parsed;
}

bool EscPosListener::waitForJobs(int count, int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    // qWait runs the event loop between checks, so connections can complete while the test waits.
    while (m_printer->jobs().size() < count && !deadline.hasExpired()) {
        QTest::qWait(5);
    }
    return m_printer->jobs().size() >= count;
}

QImage EscPosListener::lastImage() const
{
    const QList<EscPosJob> all = jobs();
    for (auto it = all.crbegin(); it != all.crend(); ++it) {
        if (!it->image.isNull()) {
            return it->image;
        }
    }
    return {};
}

bool EscPosListener::cutArrived() const
{
    const QList<EscPosJob> all = jobs();
    return std::any_of(all.cbegin(), all.cend(), [](const EscPosJob &job) { return job.cut; });
}

bool EscPosListener::drawerPulseArrived() const
{
    const QList<EscPosJob> all = jobs();
    return std::any_of(all.cbegin(), all.cend(),
                       [](const EscPosJob &job) { return job.drawerPulses > 0; });
}

quint16 EscPosListener::refusingPort()
{
    // The port was free a moment ago and nothing listens there now.
    QTcpServer probe;
    // Port 0 lets the system pick a free port, which is read back before the server closes.
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}
