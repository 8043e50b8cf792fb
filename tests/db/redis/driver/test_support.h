#pragma once

#include <string>

#include "db/driver/db_error.h"

namespace velmo::db::redis::driver {

// The text a driver failure carries, without its display prefix.
inline std::string message(const db::driver::DbError& e) {
    using db::driver::DbError;
    if (const auto* c = e.as<DbError::Connection>()) return c->message;
    if (const auto* q = e.as<DbError::Query>()) return q->message;
    if (const auto* l = e.as<DbError::SessionLost>()) return l->message;
    return e.display();
}

}  // namespace velmo::db::redis::driver
