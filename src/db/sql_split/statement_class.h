#pragma once

#include <cstdint>

namespace velmo::db::sql_split {

// What one statement does, from its keywords alone. The codes are stored and compared by callers.
enum class StatementClass : std::uint8_t {
    Read = 0,      // reads data only
    Write = 1,     // changes data, or is not recognised
    Schema = 2,    // changes the schema, privileges or storage
    Ddl = Schema,  // the same class under the name some callers use
    Session = 3,   // session or transaction state only; also the empty statement
};

}  // namespace velmo::db::sql_split
