#pragma once

// The catalogues that hold password hashes and stored credentials. Reading them gives away what
// writing them would change, so the AI checks refuse both.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/sql_split/guard_tokenizer.h"

namespace velmo::db::sql_split {

// The qualified names of a statement, upper-cased, each as its parts: words and quoted names
// joined where a dot stands between them ("mysql"."user", mysql . user, pg_catalog.pg_authid).
std::vector<std::vector<std::string>> qualified_names(std::span<const guard::GuardToken> tokens);

// What the statement would read credentials from ("pg_authid", "SHOW GRANTS", ...), if anything.
// `current_database`: where unqualified names resolve (the MySQL family's `mysql` database).
std::optional<std::string> credential_catalogue(std::uint8_t dialect,
                                                std::span<const guard::GuardToken> tokens,
                                                std::string_view current_database);

// Whether the table `table` of schema or database `schema` is such a catalogue (for tools that
// read a named table); names compare without letter case.
bool holds_credentials(std::uint8_t dialect, std::string_view schema, std::string_view table);

}  // namespace velmo::db::sql_split
