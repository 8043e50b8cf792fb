#pragma once

// Server-specific details taken out of MySQL-family DDL so it travels into another server or a
// backup script.

#include <string>
#include <string_view>

namespace velmo::db::sql {

// Removes the first " DEFINER=<account>" clause; SQL SECURITY DEFINER is left alone.
std::string strip_definer(std::string_view ddl);

// Removes AUTO_INCREMENT=<n> and TiDB's auto-random base comment from the table options after the
// column list of a CREATE TABLE text.
std::string strip_tidb_auto_random_base(std::string_view create_table);

}  // namespace velmo::db::sql
