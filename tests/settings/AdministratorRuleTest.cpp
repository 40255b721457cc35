/*
 * Table test of AdministratorRule::holds. Each case gives an optional signed-in cashier name, a
 * username key, a role key and cached accounts as JSON text, together with the expected decision.
 * A single parameterized test feeds every case to the rule and compares the result.
 */
#include "core/AdministratorRule.h"

#include "support/TestPictures.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// An empty optional means the input is absent, which the cases treat differently from a present
// value.
struct RuleCase
{
    std::string name;
    std::optional<QString> cashier;
    std::optional<QString> username;
    std::optional<QString> role;
    // Raw JSON text for the rule to parse; some cases make it malformed on purpose.
    std::optional<QString> users;
    bool administrator;
};

class AdministratorRuleTable : public ::testing::TestWithParam<RuleCase>
{
};

TEST_P(AdministratorRuleTable, decides)
{
    const RuleCase &c = GetParam();
    // Designated initializers map each case field to the input field of the same name.
    EXPECT_EQ(AdministratorRule::holds(
                  {.cashier = c.cashier, .username = c.username, .role = c.role, .users = c.users}),
              c.administrator);
}

// A single cashier account, used where the username or role key alone must make the decision.
const QString kSaraCashier =
    QStringLiteral(R"([{"name": "سارة", "username": "sara", "role": "cashier"}])");
// Two accounts with one name: the second is an administrator.
const QString kTwoAccountsOneName = QStringLiteral(
    R"([{"name": "علي", "username": "ali1", "role": "cashier"},
        {"name": "علي", "username": "ali2", "role": "admin"}])");

// The cases show that the cashier name, username key and role key count after trimming and
// regardless of case, while admin2 does not. The role key decides even with no name signed in. An
// account is matched by its exact name, or by its username against the cashier name or username
// key, and holds if its role is exactly admin or its username reads admin after trimming. Cached
// accounts with no signed-in name never match. Malformed text, a non-list or any non-object entry
// fail only the account test, so the name test still holds.
INSTANTIATE_TEST_SUITE_P(
    Settings, AdministratorRuleTable,
    ::testing::Values(
        // The name alone, without any account.
        RuleCase{"name Admin with blanks", QStringLiteral("  Admin "), {}, {}, {}, true},
        RuleCase{"name ADMIN", QStringLiteral("ADMIN"), {}, {}, {}, true},
        RuleCase{"name merely containing admin", QStringLiteral("admin2"), {}, {}, {}, false},
        RuleCase{"no one signed in and no accounts", {}, {}, {}, {}, false},
        // The user name and role keys, when present.
        RuleCase{"username key",
                 QStringLiteral("سارة"),
                 QStringLiteral(" Admin"),
                 {},
                 kSaraCashier,
                 true},
        RuleCase{
            "role key", QStringLiteral("سارة"), {}, QStringLiteral("ADMIN "), kSaraCashier, true},
        RuleCase{"role key without a signed in name", {}, {}, QStringLiteral("admin"), {}, true},
        // The cached accounts.
        RuleCase{"cashier account", QStringLiteral("سارة"), {}, {}, kSaraCashier, false},
        RuleCase{"two accounts one name one admin",
                 QStringLiteral("علي"),
                 {},
                 {},
                 kTwoAccountsOneName,
                 true},
        RuleCase{"matched by username", QStringLiteral("ali2"), {}, {}, kTwoAccountsOneName, true},
        RuleCase{"matched by the username key",
                 QStringLiteral("someone"),
                 QStringLiteral("ali2"),
                 {},
                 kTwoAccountsOneName,
                 true},
        RuleCase{"role must be exactly admin",
                 QStringLiteral("مها"),
                 {},
                 {},
                 QStringLiteral(R"([{"name": "مها", "role": " Admin"}])"),
                 false},
        RuleCase{"account username reads admin",
                 QStringLiteral("مدير"),
                 {},
                 {},
                 QStringLiteral(R"([{"name": "مدير", "username": " ADMIN ", "role": "x"}])"),
                 true},
        RuleCase{"account name must match exactly",
                 QStringLiteral("علي "),
                 {},
                 {},
                 kTwoAccountsOneName,
                 false},
        RuleCase{"admin account of someone else",
                 QStringLiteral("سارة"),
                 {},
                 {},
                 QStringLiteral(R"([{"name": "سارة", "role": "cashier"},
                                    {"name": "admin", "role": "admin"}])"),
                 false},
        RuleCase{"accounts without a signed in name",
                 {},
                 QStringLiteral("ali2"),
                 {},
                 kTwoAccountsOneName,
                 false},
        // Accounts that cannot be read fail the account test only.
        RuleCase{"malformed accounts", QStringLiteral("علي"), {}, {}, QStringLiteral("[{"), false},
        RuleCase{"accounts not a list",
                 QStringLiteral("علي"),
                 {},
                 {},
                 QStringLiteral(R"({"name": "علي", "role": "admin"})"),
                 false},
        RuleCase{"a non object among the accounts",
                 QStringLiteral("علي"),
                 {},
                 {},
                 QStringLiteral(R"([{"name": "علي", "role": "admin"}, 5])"),
                 false},
        RuleCase{"malformed accounts but name admin",
                 QStringLiteral("admin"),
                 {},
                 {},
                 QStringLiteral("not json"),
                 true}),
    caseName<RuleCase>);

} // namespace
