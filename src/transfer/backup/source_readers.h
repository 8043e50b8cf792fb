#pragma once

// ClickHouse keeps a view's, materialized view's and dictionary's definition with every table
// named by its database, the backed-up one included, so the same definitions restored into a
// database of another name would go on reading the source. A restore there is refused before
// anything runs, naming them.

#include <optional>
#include <string>
#include <string_view>

namespace velmo::transfer::backup {

// The database a ClickHouse backup starting with `head` was taken from, as its heading line
// names it; none when it names no single database it can be read back from with certainty.
std::optional<std::string> clickhouse_backup_source(std::string_view head);

// The object a CREATE or ATTACH of a table, view, materialized view or dictionary makes, as the
// statement spells it, when the statement names `database` (or may: a name the server could spell
// otherwise, or a database argument given as anything but one name or string, counts) as a
// qualifier, a dictionary's DB, or the database argument of an engine or function taking one
// (Buffer, Merge, Distributed, merge, remote, cluster, dictGet, joinGet); none otherwise.
std::optional<std::string> definition_reading(std::string_view statement,
                                              std::string_view database);

}  // namespace velmo::transfer::backup
