#include "OrderStore.h"

#include <sqlite3.h>

#include <stdexcept>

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
    int step() { return sqlite3_step(m_stmt); }
    std::string text(int column) const
    {
        const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
        return data ? std::string(data, static_cast<size_t>(sqlite3_column_bytes(m_stmt, column)))
                    : std::string();
    }

private:
    sqlite3_stmt *m_stmt = nullptr;
};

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
        exec("CREATE TABLE IF NOT EXISTS orders ("
             " seq INTEGER PRIMARY KEY AUTOINCREMENT,"
             " id TEXT NOT NULL UNIQUE,"
             " body TEXT NOT NULL,"
             " datetime_baghdad TEXT NOT NULL,"
             " invoiced INTEGER NOT NULL DEFAULT 0)");
        exec("CREATE TABLE IF NOT EXISTS invoices ("
             " invoice_no INTEGER PRIMARY KEY AUTOINCREMENT,"
             " order_id TEXT NOT NULL UNIQUE REFERENCES orders(id),"
             " datetime_baghdad TEXT NOT NULL)");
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

bool OrderStore::add(const std::string &id, const std::string &body,
                     const std::string &datetimeBaghdad)
{
    Statement insert(m_db,
                     "INSERT OR IGNORE INTO orders(id, body, datetime_baghdad) VALUES(?, ?, ?)");
    insert.bind(1, id);
    insert.bind(2, body);
    insert.bind(3, datetimeBaghdad);
    if (insert.step() != SQLITE_DONE)
        throw std::runtime_error(std::string("cannot store order: ") + sqlite3_errmsg(m_db));
    return sqlite3_changes(m_db) > 0;
}

std::vector<OrderStore::Order> OrderStore::all() const
{
    Statement select(m_db, "SELECT id, body, datetime_baghdad FROM orders ORDER BY seq");
    std::vector<Order> orders;
    int rc;
    while ((rc = select.step()) == SQLITE_ROW)
        orders.push_back({select.text(0), select.text(1), select.text(2)});
    if (rc != SQLITE_DONE)
        throw std::runtime_error(std::string("cannot read orders: ") + sqlite3_errmsg(m_db));
    return orders;
}

int OrderStore::invoicePending(const std::string &datetimeBaghdad)
{
    exec("BEGIN IMMEDIATE");
    try {
        Statement insert(m_db, "INSERT INTO invoices(order_id, datetime_baghdad)"
                               " SELECT id, ? FROM orders WHERE invoiced = 0 ORDER BY seq");
        insert.bind(1, datetimeBaghdad);
        if (insert.step() != SQLITE_DONE)
            throw std::runtime_error(std::string("cannot make invoices: ") + sqlite3_errmsg(m_db));
        const int count = sqlite3_changes(m_db);
        exec("UPDATE orders SET invoiced = 1 WHERE invoiced = 0");
        exec("COMMIT");
        return count;
    } catch (...) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

} // namespace storeserver
