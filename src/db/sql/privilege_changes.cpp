/*
 * Orders privilege scopes and finds what an account gained or lost between its loaded and edited
 * privileges. The comparator is the key order of the change map, so two scopes are one object
 * exactly when neither sorts before the other. The diff leaves the matching to the header's
 * template, then drops the objects that nothing changed.
 */
#include "db/sql/privilege_changes.h"

#include <algorithm>
#include <tuple>
#include <variant>

namespace velmo::db::sql::users {

namespace {

using driver::PrivilegeGrant;
using driver::PrivilegeScope;

// Two empty tuples are never less than each other, so Global scopes all fall under one key.
auto fields(const PrivilegeScope::Global&) {
    return std::tuple<>();
}
auto fields(const PrivilegeScope::Database& s) {
    return std::tie(s.database);
}
auto fields(const PrivilegeScope::Schema& s) {
    return std::tie(s.schema);
}
auto fields(const PrivilegeScope::Table& s) {
    return std::tie(s.schema, s.table);
}
auto fields(const PrivilegeScope::Sequence& s) {
    return std::tie(s.schema, s.sequence);
}
auto fields(const PrivilegeScope::Function& s) {
    return std::tie(s.schema, s.name, s.args);
}

}  // namespace

bool PrivilegeObjectLess::operator()(const PrivilegeScope& a, const PrivilegeScope& b) const {
    // Settling different alternatives here guarantees that std::get below finds in b the
    // alternative that a holds.
    if (a.value.index() != b.value.index()) return a.value.index() < b.value.index();
    return std::visit(
        [&](const auto& left) {
            const auto& right = std::get<std::decay_t<decltype(left)>>(b.value);
            return fields(left) < fields(right);
        },
        a.value);
}

void add_name_once(std::vector<std::string>& names, const std::string& name) {
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
}

PrivilegeChangeMap diff_privileges(const std::vector<PrivilegeGrant>& loaded,
                                   const std::vector<PrivilegeGrant>& edited) {
    auto changes = diff_entries<PrivilegeScope, PrivilegeObjectLess>(
        loaded, edited, [](const PrivilegeGrant& grant) { return grant.scope; });
    std::erase_if(changes, [](const auto& entry) { return entry.second == PrivilegeChanges{}; });
    return changes;
}

}  // namespace velmo::db::sql::users
