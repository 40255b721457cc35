#pragma once

#include <QString>

#include <optional>

// Who may edit the store, receipt, delivery-app and printer settings.
namespace AdministratorRule {

// What the store says about the signed-in cashier.
struct SignedIn
{
    std::optional<QString> cashier;  // current_cashier
    std::optional<QString> username; // current_cashier_username
    std::optional<QString> role;     // current_cashier_role
    std::optional<QString> users;    // pos_users, the cached accounts as JSON text
};

// True when the cashier's name, user name or role reads "admin" (trimmed, any letter case), tried
// in that order, or else when a cached account that matches the cashier is an administrator.
bool holds(const SignedIn &signedIn);

} // namespace AdministratorRule
