#pragma once

// Short builders of the privilege scopes the account tests name.

#include <string>
#include <utility>

#include "db/driver/server_admin.h"

namespace velmo::db::sql::testing {

inline driver::PrivilegeScope global() {
    return {driver::PrivilegeScope::Global{}};
}
inline driver::PrivilegeScope database(std::string name) {
    return {driver::PrivilegeScope::Database{std::move(name)}};
}
inline driver::PrivilegeScope table(std::string db, std::string name) {
    return {driver::PrivilegeScope::Table{std::move(db), std::move(name)}};
}

}  // namespace velmo::db::sql::testing
