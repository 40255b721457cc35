// Opens a store file, queues one order (its upload cannot succeed: the stored address points at
// a closed port), says "queued" once saveOrder has completed, then waits to be killed.
#include "data/DataService.h"
#include "store/PreferencesStore.h"

#include <QCoreApplication>
#include <QTimer>

#include "support/Await.h"

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: queue_writer STORE_FILE ORDER_ID\n");
        return 2;
    }
    PreferencesStore::openInstanceAt(args.at(1));
    QTimer::singleShot(0, [&args]() {
        runTask(DataService::saveBaseUrl(QStringLiteral("http://127.0.0.1:1/api/")));
        runTask(DataService::saveOrder(OrderRecord::fromFields({
            {QStringLiteral("id"), args.at(2).toDouble()},
            {QStringLiteral("total"), 2500.0},
        })));
        std::printf("queued\n");
        std::fflush(stdout);
    });
    return app.exec();
}
