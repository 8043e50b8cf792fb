/*
 * Filters a list of grants down to those whose privilege name appears in a fixed table for the
 * kind of scope they are on. grantable_privileges visits the scope variant with AcceptedOn, which
 * picks the table, and keeps a grant when its name is found there. The input is left untouched and
 * the result holds copies.
 */
#include "db/sql/sqlserver_grantable_privileges.h"

#include <algorithm>
#include <span>
#include <string_view>

namespace velmo::db::sql::users::sqlserver {

namespace {

using Names = std::span<const std::string_view>;

constexpr std::string_view kDatabase[] = {"CONTROL",         "ALTER",         "VIEW DEFINITION",
                                          "CREATE TABLE",    "CREATE VIEW",   "CREATE PROCEDURE",
                                          "CREATE FUNCTION", "CREATE SCHEMA", "BACKUP DATABASE"};
constexpr std::string_view kSchema[] = {"SELECT", "INSERT",  "UPDATE",
                                        "DELETE", "EXECUTE", "REFERENCES",
                                        "ALTER",  "CONTROL", "VIEW DEFINITION"};
constexpr std::string_view kTable[] = {"SELECT",     "INSERT", "UPDATE",  "DELETE",
                                       "REFERENCES", "ALTER",  "CONTROL", "VIEW DEFINITION"};
constexpr std::string_view kSequence[] = {"SELECT", "UPDATE", "ALTER", "CONTROL",
                                          "VIEW DEFINITION"};
constexpr std::string_view kFunction[] = {"EXECUTE", "ALTER", "CONTROL", "VIEW DEFINITION"};

// Has one overload per scope type and no catch-all, so a new alternative in the variant fails to
// compile until it gets a table here. The spans point at arrays with static storage and stay valid
// after the visit.
struct AcceptedOn {
    Names operator()(const driver::PrivilegeScope::Global&) const { return {}; }
    Names operator()(const driver::PrivilegeScope::Database&) const { return kDatabase; }
    Names operator()(const driver::PrivilegeScope::Schema&) const { return kSchema; }
    Names operator()(const driver::PrivilegeScope::Table&) const { return kTable; }
    Names operator()(const driver::PrivilegeScope::Sequence&) const { return kSequence; }
    Names operator()(const driver::PrivilegeScope::Function&) const { return kFunction; }
};

}  // namespace

std::vector<driver::PrivilegeGrant> grantable_privileges(
    const std::vector<driver::PrivilegeGrant>& grants) {
    std::vector<driver::PrivilegeGrant> kept;
    for (const auto& grant : grants) {
        const Names accepted = std::visit(AcceptedOn{}, grant.scope.value);
        // SELECT on a Sequence is kept and EXECUTE there is dropped; the empty span for Global
        // matches nothing.
        if (std::find(accepted.begin(), accepted.end(), grant.privilege) != accepted.end())
            kept.push_back(grant);
    }
    return kept;
}

}  // namespace velmo::db::sql::users::sqlserver
