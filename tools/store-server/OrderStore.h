#pragma once

// Uploaded orders and the invoices made from them, kept in SQLite. Not thread safe: the
// server serialises access.

#include <string>
#include <vector>

struct sqlite3;

namespace storeserver {

class OrderStore
{
public:
    struct Order
    {
        std::string id;
        std::string body; // exactly as uploaded
        std::string datetimeBaghdad;
    };

    // path empty: an in-memory database. Throws std::runtime_error when it cannot be opened.
    explicit OrderStore(const std::string &path);
    ~OrderStore();
    OrderStore(const OrderStore &) = delete;
    OrderStore &operator=(const OrderStore &) = delete;

    // Stores the order unless one with that id exists; returns whether it was stored.
    bool add(const std::string &id, const std::string &body, const std::string &datetimeBaghdad);
    std::vector<Order> all() const; // in arrival order
    // Makes an invoice of every order not yet invoiced; returns how many.
    int invoicePending(const std::string &datetimeBaghdad);

private:
    void exec(const char *sql);

    sqlite3 *m_db = nullptr;
};

} // namespace storeserver
