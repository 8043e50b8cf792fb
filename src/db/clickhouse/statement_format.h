#pragma once

// The answer format a statement names in a FORMAT clause of its own, read as the server reads
// it: a server that does not name the format of its answer sends every TabSeparated kind with
// the same content type, so only the statement tells which one came.

#include <string>
#include <string_view>

namespace velmo::db::clickhouse {

struct StatementFormat {
    enum class Kind {
        None,    // the statement names no answer format: the request's format comes
        Named,   // `name` comes
        Unsure,  // the text cannot be read with certainty
    };
    Kind kind = Kind::None;
    std::string name;
};

// The last FORMAT clause at the top level of the statement, outside strings, comments and
// brackets. An INSERT's FORMAT names the data it sends, not its answer.
StatementFormat statement_format(std::string_view sql);

// True for the names of the names-and-types TabSeparated format the reads ask for.
bool is_names_and_types_format(std::string_view name);

}  // namespace velmo::db::clickhouse
