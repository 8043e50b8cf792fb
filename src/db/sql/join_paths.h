#pragma once

// Ways of joining two tables of one schema along foreign keys, and the SELECT text of one way.
// Works on names already loaded into the ER diagram's model; nothing queries the database.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmo::db::join_path {

// The part of the ER diagram's model of one schema that the search reads.
struct JoinModelForeignKey {
    std::string table;  // the referencing table
    std::string name;   // constraint name
    std::vector<std::string> columns;
    std::string referenced_schema;
    std::string referenced_table;
    std::vector<std::string> referenced_columns;
};

struct JoinModel {
    std::vector<std::string> tables;
    std::vector<JoinModelForeignKey> foreign_keys;
};

struct JoinStep {
    std::string table;       // the table joined in this step
    std::string from_table;  // the previous table on the path
    // (column of `table`, column of `from_table`), in key column order.
    std::vector<std::pair<std::string, std::string>> pairs;
    std::string name;  // the foreign key's name

    friend bool operator==(const JoinStep&, const JoinStep&) = default;
};

struct JoinPath {
    std::string from;
    std::vector<JoinStep> steps;

    friend bool operator==(const JoinPath&, const JoinPath&) = default;
};

// Simple paths from `start` to `end` of at most min(max_hops, shortest distance + 1) steps,
// shortest first, then by the joined tables and key names; at most `max_paths` of them. Never
// fails.
std::vector<JoinPath> find_join_paths(const JoinModel& model, std::string_view schema,
                                      std::string_view start, std::string_view end,
                                      std::size_t max_hops, std::size_t max_paths);

}  // namespace velmo::db::join_path

namespace velmo::db::sql {

// "SELECT *" with one JOIN per step and generated aliases. Every table is written with `schema`
// in front when it is given: a query tab runs in the session's own schema, which need not be the
// one the path was found in.
std::string join_path_sql(std::uint8_t dialect, const join_path::JoinPath& path,
                          std::string_view schema = {});

// The name bare when it is a plain lower-case word that is not reserved, else quoted for the
// dialect.
std::string quote_join_name(std::uint8_t dialect, std::string_view name);

}  // namespace velmo::db::sql
