#pragma once

#include "core/OrderRecord.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>
#include <utility>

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
    // requests completed, whatever their status.
    static QCoro::Task<bool> syncData();

    // The cached catalogue lists; empty when never downloaded. Throws when the cached value is not
    // a JSON array.
    static QCoro::Task<QJsonArray> getLocalCategories();
    static QCoro::Task<QJsonArray> getLocalProducts();
    static QCoro::Task<QJsonArray> getLocalDiscounts();
    static QCoro::Task<QJsonArray> getLocalCustomers();
    // The objects of the cached list under `key` (its other elements skipped), a large list parsed
    // in pieces on all cores; empty when never downloaded. Throws as the lists above do.
    static QCoro::Task<QList<QJsonObject>> getLocalRecords(QString key);

    // Uploads the order, or queues it when the upload fails or no server address is stored yet.
    // Completes once the order is at the server or committed to the queue; throws only when it
    // could be neither.
    static QCoro::Task<> saveOrder(OrderRecord order);

    // Uploads every queued order and keeps, in their places, those that did not get 200. One
    // flush runs at a time; a caller that arrives during a flush waits for it to end.
    static QCoro::Task<> syncPendingOrders();

    // The queued orders, oldest first.
    static QList<OrderRecord> pendingOrders();

private:
    static QCoro::Task<> savePendingOrder(OrderRecord order);
    static QCoro::Task<> flushPendingOrders();
    static QCoro::Task<QJsonArray> readCachedList(QString key);
    // The objects of a JSON array text, a large one parsed in pieces on all cores; with the
    // parser's error instead when the text is not a JSON array.
    static QCoro::Task<std::pair<QList<QJsonObject>, QString>> parseRecords(QString text);
};
