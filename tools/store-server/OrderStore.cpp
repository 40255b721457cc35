#include "OrderStore.h"

#include <sqlite3.h>

#include <stdexcept>
#include <string>
#include <type_traits>

namespace storeserver {

namespace {

// Finalizes the statement on every way out of a function.
class Statement
{
public:
    Statement(sqlite3 *db, const char *sql)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("cannot prepare statement: ") +
                                     sqlite3_errmsg(db));
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    void bind(int index, const std::string &text)
    {
        sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
    }
    void bind(int index, long long value) { sqlite3_bind_int64(m_stmt, index, value); }
    int step() { return sqlite3_step(m_stmt); }
    long long integer(int column) const { return sqlite3_column_int64(m_stmt, column); }
    std::string text(int column) const
    {
        const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
        return data ? std::string(data, static_cast<size_t>(sqlite3_column_bytes(m_stmt, column)))
                    : std::string();
    }

private:
    sqlite3_stmt *m_stmt = nullptr;
};

// The layout of the tables, kept in the file's user_version. 0 is the first layout: one
// order per id, invoices naming their order by id. 1: ids may repeat (two tills can pay in
// the same millisecond), so an invoice names its order by row.
constexpr long long kSchemaVersion = 1;

constexpr const char *kCreateOrders = "CREATE TABLE orders ("
                                      " seq INTEGER PRIMARY KEY AUTOINCREMENT,"
                                      " id TEXT NOT NULL,"
                                      " body TEXT NOT NULL,"
                                      " datetime_baghdad TEXT NOT NULL,"
                                      " invoiced INTEGER NOT NULL DEFAULT 0)";
constexpr const char *kCreateInvoices = "CREATE TABLE invoices ("
                                        " invoice_no INTEGER PRIMARY KEY AUTOINCREMENT,"
                                        " order_seq INTEGER NOT NULL UNIQUE REFERENCES orders(seq),"
                                        " datetime_baghdad TEXT NOT NULL)";
// Every upload looks its id up to tell a resend from another order.
constexpr const char *kCreateIdIndex = "CREATE INDEX IF NOT EXISTS orders_by_id ON orders(id)";
// The day's orders are those not yet invoiced and the recent ones; a year of orders is not read
// to find them. Indexes alone, so files with or without them suit every version of the server.
constexpr const char *kCreateTimeIndex =
    "CREATE INDEX IF NOT EXISTS orders_by_time ON orders(datetime_baghdad)";
constexpr const char *kCreatePendingIndex =
    "CREATE INDEX IF NOT EXISTS orders_pending ON orders(seq) WHERE invoiced = 0";

bool hasTable(sqlite3 *db, const char *name)
{
    Statement table(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
    table.bind(1, name);
    return table.step() == SQLITE_ROW;
}

// Finalized before returning: DROP TABLE fails while a statement of the connection is
// still reading.
long long userVersion(sqlite3 *db)
{
    Statement version(db, "PRAGMA user_version");
    return version.step() == SQLITE_ROW ? version.integer(0) : 0;
}

// AUTOINCREMENT's counter of `to` continues from the higher of its own and `from`'s.
void carrySequence(sqlite3 *db, const char *from, const char *to)
{
    Statement highest(db, "SELECT MAX(seq) FROM sqlite_sequence WHERE name IN (?, ?)");
    highest.bind(1, from);
    highest.bind(2, to);
    const long long value = highest.step() == SQLITE_ROW ? highest.integer(0) : 0;
    Statement drop(db, "DELETE FROM sqlite_sequence WHERE name = ?");
    drop.bind(1, to);
    Statement insert(db, "INSERT INTO sqlite_sequence(name, seq) VALUES(?, ?)");
    insert.bind(1, to);
    insert.bind(2, value);
    if (drop.step() != SQLITE_DONE || (value > 0 && insert.step() != SQLITE_DONE))
        throw std::runtime_error(std::string("cannot keep the numbering of ") + to + ": " +
                                 sqlite3_errmsg(db));
}

// Every row of a select of id, body and datetime_baghdad, in the order it gives them.
std::vector<OrderStore::Order> ordersOf(Statement &select, sqlite3 *db)
{
    std::vector<OrderStore::Order> orders;
    int rc;
    while ((rc = select.step()) == SQLITE_ROW)
        orders.push_back({select.text(0), select.text(1), select.text(2)});
    if (rc != SQLITE_DONE)
        throw std::runtime_error(std::string("cannot read orders: ") + sqlite3_errmsg(db));
    return orders;
}

} // namespace

OrderStore::OrderStore(const std::string &path)
{
    const std::string target = path.empty() ? std::string(":memory:") : path;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(target.c_str(), &m_db, flags, nullptr) != SQLITE_OK) {
        const std::string message = m_db ? sqlite3_errmsg(m_db) : "out of memory";
        sqlite3_close(m_db);
        throw std::runtime_error("cannot open order database " + target + ": " + message);
    }
    try {
        // Several server processes may share one file during development; wait instead of failing.
        sqlite3_busy_timeout(m_db, 5000);
        if (!path.empty())
            exec("PRAGMA journal_mode=WAL");
        createOrUpgradeSchema();
    } catch (...) {
        sqlite3_close(m_db);
        throw;
    }
}

OrderStore::~OrderStore()
{
    sqlite3_close(m_db);
}

void OrderStore::exec(const char *sql)
{
    char *error = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : sqlite3_errmsg(m_db);
        sqlite3_free(error);
        throw std::runtime_error("order database: " + message);
    }
}

template <typename Work> auto OrderStore::inTransaction(Work work)
{
    // IMMEDIATE takes the write lock up front, so a check and the write that depends on it
    // see the same file even when another process shares it.
    exec("BEGIN IMMEDIATE");
    try {
        if constexpr (std::is_void_v<decltype(work())>) {
            work();
            exec("COMMIT");
        } else {
            auto result = work();
            exec("COMMIT");
            return result;
        }
    } catch (...) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

void OrderStore::createOrUpgradeSchema()
{
    inTransaction([this] {
        // Read inside the transaction: a second server opening the same file waits here and
        // then finds it already brought up to date.
        const long long found = userVersion(m_db);
        if (found > kSchemaVersion)
            throw std::runtime_error("order database: made by a newer server (layout " +
                                     std::to_string(found) + ')');
        if (found < kSchemaVersion) {
            if (hasTable(m_db, "orders")) {
                upgradeFromUniqueIds();
            } else {
                exec(kCreateOrders);
                exec(kCreateInvoices);
            }
            exec(kCreateIdIndex);
            exec(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
        }
        exec(kCreateTimeIndex);
        exec(kCreatePendingIndex);
    });
}

void OrderStore::upgradeFromUniqueIds()
{
    // Files of the first layout kept one order per id and invoices that named the order by
    // its id. The tables are rebuilt (SQLite cannot drop a UNIQUE constraint in place) with
    // every row, order number and invoice number as it was.
    exec("ALTER TABLE invoices RENAME TO invoices_unique_ids");
    exec("ALTER TABLE orders RENAME TO orders_unique_ids");
    exec(kCreateOrders);
    exec(kCreateInvoices);
    exec("INSERT INTO orders(seq, id, body, datetime_baghdad, invoiced)"
         " SELECT seq, id, body, datetime_baghdad, invoiced FROM orders_unique_ids ORDER BY seq");
    // An invoice whose order is missing breaks NOT NULL and stops the upgrade rather than
    // being lost.
    exec("INSERT INTO invoices(invoice_no, order_seq, datetime_baghdad)"
         " SELECT invoice_no,"
         " (SELECT seq FROM orders_unique_ids WHERE orders_unique_ids.id = i.order_id),"
         " datetime_baghdad FROM invoices_unique_ids AS i ORDER BY invoice_no");
    // Numbers once handed out are never handed out again, even those of rows since deleted.
    carrySequence(m_db, "orders_unique_ids", "orders");
    carrySequence(m_db, "invoices_unique_ids", "invoices");
    exec("DROP TABLE invoices_unique_ids");
    exec("DROP TABLE orders_unique_ids");
}

bool OrderStore::add(const std::string &id, const std::string &body,
                     const std::string &datetimeBaghdad)
{
    return inTransaction([&] {
        // Ids seldom repeat, so the index leaves a row or two whose bodies are compared here,
        // byte for byte.
        Statement same(m_db, "SELECT body FROM orders WHERE id = ?");
        same.bind(1, id);
        int rc;
        while ((rc = same.step()) == SQLITE_ROW) {
            if (same.text(0) == body)
                return false;
        }
        if (rc != SQLITE_DONE)
            throw std::runtime_error(std::string("cannot look up order: ") + sqlite3_errmsg(m_db));
        Statement insert(m_db, "INSERT INTO orders(id, body, datetime_baghdad) VALUES(?, ?, ?)");
        insert.bind(1, id);
        insert.bind(2, body);
        insert.bind(3, datetimeBaghdad);
        if (insert.step() != SQLITE_DONE)
            throw std::runtime_error(std::string("cannot store order: ") + sqlite3_errmsg(m_db));
        return true;
    });
}

std::vector<OrderStore::Order> OrderStore::all() const
{
    Statement select(m_db, "SELECT id, body, datetime_baghdad FROM orders ORDER BY seq");
    return ordersOf(select, m_db);
}

std::vector<OrderStore::Order> OrderStore::pendingOrSince(const std::string &datetimeBaghdad) const
{
    // Two indexed look-ups joined by row number, in arrival order.
    Statement select(m_db, "SELECT id, body, datetime_baghdad FROM orders WHERE seq IN ("
                           " SELECT seq FROM orders WHERE invoiced = 0"
                           " UNION SELECT seq FROM orders WHERE datetime_baghdad > ?)"
                           " ORDER BY seq");
    select.bind(1, datetimeBaghdad);
    return ordersOf(select, m_db);
}

int OrderStore::invoicePending(const std::string &datetimeBaghdad)
{
    return inTransaction([&] {
        Statement insert(m_db, "INSERT INTO invoices(order_seq, datetime_baghdad)"
                               " SELECT seq, ? FROM orders WHERE invoiced = 0 ORDER BY seq");
        insert.bind(1, datetimeBaghdad);
        if (insert.step() != SQLITE_DONE)
            throw std::runtime_error(std::string("cannot make invoices: ") + sqlite3_errmsg(m_db));
        const int count = sqlite3_changes(m_db);
        exec("UPDATE orders SET invoiced = 1 WHERE invoiced = 0");
        return count;
    });
}

} // namespace storeserver
