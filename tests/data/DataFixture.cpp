/*
 * Gives each data test a fresh preferences file as the process-wide store, plus 600 ms time-outs
 * so failure paths end quickly. The destructor restores the default time-outs. The helpers store
 * the test server's address and build or list queued orders.
 */
#include "DataFixture.h"

#include "support/Await.h"

#include <chrono>

using namespace std::chrono_literals;

DataFixture::DataFixture()
{
    PreferencesStore::openInstanceAt(storeFile());
    DataService::timeouts() = {600ms, 600ms, 600ms};
}

DataFixture::~DataFixture()
{
    // Resetting the shared time-outs keeps later tests from inheriting the short values.
    DataService::timeouts() = {};
}

void DataFixture::useServer()
{
    runTask(DataService::saveBaseUrl(m_server.baseUrl()));
}

OrderRecord DataFixture::order(qint64 id, double total)
{
    // The id is passed as a double because JSON numbers are doubles. The date, cashier and method
    // are fixed, so two orders differ only by id and total.
    return OrderRecord::fromFields({
        {QStringLiteral("id"), static_cast<double>(id)},
        {QStringLiteral("date"), QStringLiteral("2026-12-15T10:00:00.000")},
        {QStringLiteral("cashier"), QStringLiteral("سارة")},
        {QStringLiteral("method"), QStringLiteral("Cash")},
        {QStringLiteral("total"), total},
    });
}

QStringList DataFixture::queuedIds()
{
    QStringList ids;
    for (const OrderRecord &queued : DataService::pendingOrders()) {
        ids.append(queued.id());
    }
    return ids;
}
