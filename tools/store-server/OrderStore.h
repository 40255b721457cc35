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

    // path empty: an in-memory database. Brings a file of an earlier layout up to date.
    // Throws std::runtime_error when it cannot be opened or brought up to date; the file is
    // then left as it was.
    explicit OrderStore(const std::string &path);
    ~OrderStore();
    OrderStore(const OrderStore &) = delete;
    OrderStore &operator=(const OrderStore &) = delete;

    // Stores the order unless the very same body is already stored under that id (a till
    // resending what it could not confirm); returns whether it was stored. A different body
    // under a known id is another order: two tills can pay in the same millisecond.
    bool add(const std::string &id, const std::string &body, const std::string &datetimeBaghdad);
    std::vector<Order> all() const; // in arrival order
    // The orders not yet invoiced and those stored after `datetimeBaghdad`
    // ("YYYY-MM-DD HH:MM:SS"), in arrival order.
    std::vector<Order> pendingOrSince(const std::string &datetimeBaghdad) const;
    // Makes an invoice of every order not yet invoiced; returns how many.
    int invoicePending(const std::string &datetimeBaghdad);

private:
    void exec(const char *sql);
    void createOrUpgradeSchema();
    void upgradeFromUniqueIds();
    // Runs `work` inside one write transaction, rolled back when it throws.
    template <typename Work> auto inTransaction(Work work);

    sqlite3 *m_db = nullptr;
};

} // namespace storeserver
