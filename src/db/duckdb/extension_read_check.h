#pragma once

// DuckDB installs and loads an extension, from the network if need be, when a statement names a
// function, type, collation, setting or file scheme that one provides. The instance-wide settings
// that stop it are the editor's too, so a read that must not do it is judged on DuckDB's own
// parse tree against what the instance has loaded.

#include <duckdb.h>

#include <optional>
#include <string>

namespace velmo::db::duckdb {

// Why running `query` could make the instance install or load an extension; none when all it
// names is loaded. What the parser does not hand over as a tree is read word by word.
std::optional<std::string> extension_code_refusal(duckdb_connection connection,
                                                  const std::string& query);

}  // namespace velmo::db::duckdb
