#pragma once

#include "core/Error.h"
#include "core/OrderRecord.h"
#include "core/ProductList.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

// Neither the upload nor the queue took the order: it exists only in memory. The text is the
// store's error.
class OrderNotSavedError : public PosError
{
public:
    using PosError::PosError;
};

// The application's door to the store server for the catalogue and the orders. It holds no state
// of its own: every operation works on the process's preferences store and HTTP client.
class DataService
{
public:
    DataService() = delete;

    struct Timeouts
    {
        std::chrono::milliseconds document{7000};
        std::chrono::milliseconds upload{10000};
        std::chrono::milliseconds queuedUpload{5000};
    };
    // The product time-outs; tests shorten them in-process.
    static Timeouts &timeouts();

    // `api_base_url` as stored (not trimmed), after a reload of the store.
    static QCoro::Task<std::optional<QString>> getBaseUrl();
    // Normalises the typed address and stores it; a blank text stores nothing.
    static QCoro::Task<> saveBaseUrl(QString typed);

    // Flushes the offline queue, downloads the five catalogue documents and stores those answered
    // with 200 and a JSON list; any other answer leaves its cached copy. True when all five
    // requests completed, whatever their status, and what they brought is on disk. `inMemory`,
    // when given, is called as soon as the new lists can be read (getLocalProducts and the
    // others), before their commit to disk is awaited; not at all when the downloads fail.
    static QCoro::Task<bool> syncData(std::function<void()> inMemory = {});

    // The cached catalogue lists; empty when never downloaded. Throws when the cached value is not
    // a JSON array.
    static QCoro::Task<QJsonArray> getLocalCategories();
    // The cached product list with its search index, parsed on a worker (or taken from the sync
    // that stored it); empty when never downloaded. Throws as the lists above do.
    static QCoro::Task<ProductList> getLocalProducts();
    static QCoro::Task<QJsonArray> getLocalDiscounts();
    static QCoro::Task<QJsonArray> getLocalCustomers();
    // The objects of the cached list under `key` (its other elements skipped), a large list parsed
    // in pieces on all cores; empty when never downloaded. Throws as the lists above do.
    static QCoro::Task<QList<QJsonObject>> getLocalRecords(QString key);

    // Commits the order to the offline queue first, so that a till killed or switched off while
    // the upload waits still has it; then uploads it and, on 200, takes exactly that entry out of
    // the queue again. Without an address, or when the upload fails, it stays queued for the next
    // flush. Completes once the order is at the server or committed to the queue; throws
    // OrderNotSavedError when it could be neither. `committed`, when given, is called as soon as
    // the order is on disk.
    static QCoro::Task<> saveOrder(OrderRecord order, std::function<void()> committed = {});

    // Uploads every queued order and keeps, in their places, those that did not get 200. One
    // flush runs at a time; a caller that arrives during a flush makes it run once more over what
    // is still queued, and waits for that to end.
    static QCoro::Task<> syncPendingOrders();

    // The queued orders, oldest first; none while the queue's text cannot be read.
    static QList<OrderRecord> pendingOrders();

    // A queue whose text is not a JSON list (a damaged or hand-edited value) would stop every
    // order from being queued and every flush. Its text is kept whole under a new key (never
    // deleted), one diagnostic line names that key, DataEvents tells the frame, and an empty queue
    // takes its place. Does nothing while the queue reads. The queue's own operations call it.
    static QCoro::Task<> setAsideUnreadableQueue();

private:
    static QCoro::Task<> savePendingOrder(OrderRecord order);
    static QCoro::Task<> flushPendingOrders();
    // Takes these exact entry texts out of the queue as it stands now.
    static QCoro::Task<> removeFromQueue(QList<QByteArray> entries);
    static QCoro::Task<QJsonArray> readCachedList(QString key);
};
