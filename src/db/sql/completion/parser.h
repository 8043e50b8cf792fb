#pragma once

// The completion clause parser: what the user is typing at the cursor and what is expected there
// (a table, a column, a member of a qualifier, anything), whether the cursor follows a JOIN or
// the ON of a join, and which table references of the statement are visible from the cursor.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "db/sql/completion/table_refs.h"

namespace velmo::db::sql::completion {

struct TableClause {};
struct QualifiedClause {
    std::string qualifier;
    std::optional<std::string> schema;
};
struct ColumnClause {};
struct GeneralClause {};
// The ranking indexes its kind orders by this variant's order.
using ClauseContext = std::variant<TableClause, QualifiedClause, ColumnClause, GeneralClause>;

struct NoJoin {};
struct AfterJoin {};
struct AfterOn {
    TableRef table;
};
using JoinState = std::variant<NoJoin, AfterJoin, AfterOn>;

struct CompletionContext {
    std::string prefix;
    std::vector<TableRef> tables;
    JoinState join_state;
    ClauseContext clause;
    std::size_t replace_start = 0;  // byte offsets in the whole editor text
    std::size_t replace_end = 0;

    // The first table whose alias equals `name` (ASCII case ignored), else the first whose name
    // does.
    const TableRef* find_table(std::string_view name) const;
    bool is_general() const { return std::holds_alternative<GeneralClause>(clause); }
};

// Nothing inside a comment, string, quoted identifier or dollar body, or right after "@".
std::optional<CompletionContext> parse_context(SqlDialect dialect, std::string_view text,
                                               std::size_t cursor);

// The start of the run of prefix word characters that ends at `end`, looking no further back
// than `region_start`; `end` itself when the character before it is none.
std::size_t prefix_start(std::string_view text, std::size_t region_start, std::size_t end);

// The index of the JOIN word that the ON at `on_index` belongs to, at the ON's scope.
std::optional<std::size_t> find_join_before(const std::vector<Token>& tokens,
                                            const std::vector<Scope>& scopes, std::size_t on_index);

}  // namespace velmo::db::sql::completion
