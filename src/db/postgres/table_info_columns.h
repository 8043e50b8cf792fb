#pragma once

// The column reading of one PostgreSQL table: every live column with its types, nullability,
// default, identity or generated marker, collation, comment and enum labels; the primary key in key
// order; and per column the first foreign key that leaves from it. Runs on the caller's client or
// transaction.

#include <cstdint>
#include <string>
#include <string_view>

#include "db/driver/table_catalog.h"
#include "db/postgres/catalogue_query.h"

namespace velmo::db::postgres::catalog {

// The table's oid; a missing schema or table is the query error "Table s.t does not exist".
Result<std::uint32_t> table_oid(pg_conn* connection, const std::string& schema,
                                const std::string& table);

Result<driver::TableColumns> table_edit_info(pg_conn* connection, const std::string& schema,
                                             const std::string& table);

// "STORED GENERATED", "auto_increment" or empty.
std::string column_extra(std::string_view identity, std::string_view generated,
                         const std::optional<std::string>& raw_default);

// The type text up to its first "(", trimmed.
std::string base_type(std::string_view type_text);

}  // namespace velmo::db::postgres::catalog

namespace velmo::db::postgres::cockroach {

// A default that is a plain or escape-form string literal, possibly with a cast, as its value;
// anything else unchanged.
std::string unquote_default(std::string_view text);

}  // namespace velmo::db::postgres::cockroach
