#pragma once

// Reading clauses out of the CREATE TABLE text the server returns: system.tables gives most table
// options, but not TTL and SETTINGS.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/driver/table_catalog.h"

namespace velmo::db::clickhouse {

// One flag per byte: true for bytes outside quotes ('...', "...", `...`) and brackets.
std::vector<bool> top_level_mask(std::string_view text);

// The text of a top-level clause after the first top-level ENGINE, up to the next clause keyword
// (PARTITION, PRIMARY, COMMENT, ENGINE, ORDER, SAMPLE, SETTINGS, TTL), trimmed; the keyword is
// given in capitals. None when there is no such clause or it is empty.
std::optional<std::string> create_clause(std::string_view create_text, std::string_view keyword);

// The items of a key or expression list, split at its top-level commas, trimmed, empty ones left
// out.
std::vector<std::string> top_level_items(std::string_view list);

// One item of a key: a column when it is a single identifier (Unicode letters, digits and "_",
// not starting with a digit; one pair of enclosing backticks removed), else the trimmed
// expression as written.
driver::IndexColumnInfo key_part_from_text(std::string_view item);

}  // namespace velmo::db::clickhouse
