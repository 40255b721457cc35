// The process's peak memory while its downloads meet a server that never stops sending: for each
// call, how long until it failed, how it failed, and how far the peak resident set rose above
// what the process held before it. The server runs in this process on 127.0.0.1 and sends as
// fast as the loopback takes it.
//
// Usage: bench_endless. Prints one table row per call ("endless|call|ms|peak MB|outcome").
#include "Finish.h"

#include "ScriptedServer.h"

#include "core/Timings.h"
#include "net/HttpClient.h"
#include "net/ImageCache.h"
#include "receipt/ReceiptPrinter.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {

// The peak resident set of this process, in kB (VmHWM).
long peakKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            return line.mid(6).trimmed().split(' ').first().toLong();
        }
    }
    return -1;
}

long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').first().toLong();
        }
    }
    return -1;
}

// Lets the peak start again from what is resident now (Linux 4.0 and later).
void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) {
        clear.write("5");
    }
}

void measure(const char *call, const std::function<QCoro::Task<QString>()> &run)
{
    // What earlier calls freed goes back first, so each row starts from the same ground.
    QEventLoop settle;
    QTimer::singleShot(200, &settle, &QEventLoop::quit);
    settle.exec();
    resetPeak();
    const long before = residentKb();
    QElapsedTimer clock;
    clock.start();
    QString outcome;
    auto keep = [&]() -> QCoro::Task<> {
        auto task = run();
        outcome = co_await std::move(task);
    };
    finish(keep());
    const qint64 elapsed = clock.elapsed();
    std::printf("endless|%s|%lld|%.0f|%s\n", call, static_cast<long long>(elapsed),
                double(peakKb() - before) / 1024.0, outcome.toUtf8().constData());
    std::fflush(stdout);
}

QCoro::Task<QString> fetch(QUrl url, ReplyBounds bounds)
{
    try {
        auto fetching = HttpClient::instance().get(url, {}, HttpClient::kNoTimeout, bounds);
        const HttpReply reply = co_await std::move(fetching);
        co_return QStringLiteral("a reply of %1 bytes").arg(reply.body.size());
    } catch (const std::exception &error) {
        co_return QString::fromUtf8(error.what());
    }
}

QCoro::Task<QString> pictures(QStringList urls)
{
    ImageCache &cache = ImageCache::instance();
    QEventLoop loop;
    QObject::connect(&cache, &ImageCache::finished, &loop, [&] {
        for (const QString &url : urls) {
            if (cache.status(url) == ImageCache::Status::Loading) {
                return;
            }
        }
        loop.quit();
    });
    for (const QString &url : urls) {
        cache.image(url);
    }
    loop.exec();
    int failed = 0;
    for (const QString &url : urls) {
        failed += cache.status(url) == ImageCache::Status::Failed ? 1 : 0;
    }
    co_return QStringLiteral("%1 of %2 failed").arg(failed).arg(urls.size());
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("bench-endless"));
    ScriptedServer server;
    for (const char *name :
         {"pos_orders.json", "save_invoices.php", "products.json", "logo.png",
          "uploads/products/p01.png", "uploads/products/p02.png", "uploads/products/p03.png",
          "uploads/products/p04.png", "uploads/products/p05.png", "uploads/products/p06.png"}) {
        server.misbehave(name, ScriptedServer::Misbehaviour::Endless);
    }
    const QString base = server.baseUrl();
    std::printf("endless|baseline resident MB|%.0f\n", double(residentKb()) / 1024.0);

    const ReplyBounds reports{0, Timings::current().reportStall};
    measure("pos_orders.json (no time-out)",
            [&] { return fetch(QUrl(base + QStringLiteral("pos_orders.json?v=1")), reports); });
    measure("products.json (sync, 7 s)", [&]() -> QCoro::Task<QString> {
        try {
            auto fetching = HttpClient::instance().get(
                QUrl(base + QStringLiteral("products.json?v=1")), {}, std::chrono::seconds(7));
            const HttpReply reply = co_await std::move(fetching);
            co_return QStringLiteral("a reply of %1 bytes").arg(reply.body.size());
        } catch (const std::exception &error) {
            co_return QString::fromUtf8(error.what());
        }
    });
    measure("receipt logo on a reprint (no time-out)", [&]() -> QCoro::Task<QString> {
        auto loading = ReceiptPrinter::loadLogo(base + QStringLiteral("logo.png"), true,
                                                std::chrono::milliseconds::zero());
        const QImage logo = co_await std::move(loading);
        co_return logo.isNull() ? QStringLiteral("no logo") : QStringLiteral("a logo");
    });
    measure("one product picture",
            [&] { return pictures({base + QStringLiteral("uploads/products/p01.png?one")}); });
    QStringList six;
    for (int i = 1; i <= 6; ++i) {
        six.append(base + QStringLiteral("uploads/products/p0%1.png?six").arg(i));
    }
    measure("six product pictures at once", [&] { return pictures(six); });
    return 0;
}
