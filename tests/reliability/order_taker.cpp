// A cashier's process reduced to its orders, for the crash and concurrency tests. It works on a
// given store file through the real DataService and tells on stdout what it has done, one line
// at a time, flushed at once so that nothing said before a SIGKILL is lost:
//
//   take STORE BASE_URL FIRST_ID [UPLOAD_TIMEOUT_MS]
//       Takes orders FIRST_ID, FIRST_ID + 1, ... until killed. Prints "paying <id>" when the
//       order is handed to saveOrder, "paid <id>" once saveOrder has it on disk (the moment the
//       sale counts as paid: from here it must reach the server), "saved <id>" once saveOrder
//       completed, and "flushing" before the queue flush that follows every order. Diagnostic
//       lines come as "log <line>".
//   till STORE BASE_URL FIRST_ID COUNT NAME [UPLOAD_TIMEOUT_MS]
//       Like take, for COUNT orders, each carrying the till's NAME and a random `sale` text of
//       its own, so that two tills' orders with one id are still two orders; then flushes once
//       more and prints "done".
//   flush STORE BASE_URL
//       Flushes the queue once, prints "left <queued orders>" and "flushed", and exits.
//   append STORE BASE_URL FIRST_ID COUNT
//       Prints "ready", waits for a line on stdin (so that two writers start together), saves
//       COUNT orders and prints "appended". With an address nobody answers, each one is queued.
//
// Exits with 1 and the error on stderr when an operation throws.
#include "core/DiagnosticLog.h"
#include "core/Error.h"
#include "data/DataService.h"
#include "store/PreferencesStore.h"

#include <QCoreApplication>
#include <QTimer>
#include <QUuid>

#include "support/Await.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

namespace {

void say(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

OrderRecord orderWithId(qint64 id, const QString &till = QStringLiteral("سارة"),
                        const QString &sale = QString())
{
    QList<OrderRecord::Field> fields{
        {QStringLiteral("id"), static_cast<double>(id)},
        {QStringLiteral("date"), QStringLiteral("2026-12-15T10:00:00.000")},
        {QStringLiteral("cashier"), till},
        {QStringLiteral("method"), QStringLiteral("Cash")},
        {QStringLiteral("total"), 2500.0},
    };
    if (!sale.isEmpty()) {
        fields.append({QStringLiteral("sale"), sale});
    }
    return OrderRecord::fromFields(fields);
}

// One sale from the pay step to the flush after it.
void takeOrder(const OrderRecord &order)
{
    say(QStringLiteral("paying ") + order.id());
    const QString id = order.id();
    runTask(DataService::saveOrder(order, [id] { say(QStringLiteral("paid ") + id); }));
    say(QStringLiteral("saved ") + order.id());
    say(QStringLiteral("flushing"));
    runTask(DataService::syncPendingOrders());
}

void takeOrders(qint64 firstId)
{
    for (qint64 id = firstId;; ++id) {
        takeOrder(orderWithId(id));
    }
}

void takeTillOrders(qint64 firstId, qint64 count, const QString &till)
{
    for (qint64 id = firstId; id < firstId + count; ++id) {
        takeOrder(orderWithId(id, till, QUuid::createUuid().toString(QUuid::WithoutBraces)));
    }
    runTask(DataService::syncPendingOrders());
    say(QStringLiteral("done"));
}

void flushOnce()
{
    runTask(DataService::syncPendingOrders());
    say(QStringLiteral("left ") + QString::number(DataService::pendingOrders().size()));
    say(QStringLiteral("flushed"));
}

void appendOrders(qint64 firstId, qint64 count)
{
    say(QStringLiteral("ready"));
    std::string go;
    std::getline(std::cin, go);
    for (qint64 id = firstId; id < firstId + count; ++id) {
        runTask(DataService::saveOrder(orderWithId(id)));
    }
    say(QStringLiteral("appended"));
}

int usage()
{
    std::fprintf(stderr, "usage: order_taker take STORE BASE_URL FIRST_ID [UPLOAD_TIMEOUT_MS]\n"
                         "       order_taker till STORE BASE_URL FIRST_ID COUNT NAME "
                         "[UPLOAD_TIMEOUT_MS]\n"
                         "       order_taker flush STORE BASE_URL\n"
                         "       order_taker append STORE BASE_URL FIRST_ID COUNT\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        return usage();
    }
    const QString mode = args.at(1);
    const bool take = mode == QLatin1String("take") && (args.size() == 5 || args.size() == 6);
    const bool till = mode == QLatin1String("till") && (args.size() == 7 || args.size() == 8);
    const bool flush = mode == QLatin1String("flush") && args.size() == 4;
    const bool append = mode == QLatin1String("append") && args.size() == 6;
    if (!take && !till && !flush && !append) {
        return usage();
    }

    int exitCode = 0;
    QTimer::singleShot(0, [&]() {
        try {
            PreferencesStore::openInstanceAt(args.at(2));
            runTask(DataService::saveBaseUrl(args.at(3)));
            if (take || till) {
                setDiagnosticSink([](const QString &line) { say(QStringLiteral("log ") + line); });
                const int timeoutAt = take ? 5 : 7;
                if (args.size() == timeoutAt + 1) {
                    DataService::timeouts().upload =
                        std::chrono::milliseconds(args.at(timeoutAt).toInt());
                }
                if (take) {
                    takeOrders(args.at(4).toLongLong());
                } else {
                    takeTillOrders(args.at(4).toLongLong(), args.at(5).toLongLong(), args.at(6));
                }
            } else if (flush) {
                flushOnce();
            } else {
                appendOrders(args.at(4).toLongLong(), args.at(5).toLongLong());
            }
        } catch (const std::exception &error) {
            std::fprintf(stderr, "order_taker: %s\n", errorText(error).toUtf8().constData());
            exitCode = 1;
        }
        QCoreApplication::exit(exitCode);
    });
    return app.exec();
}
