#pragma once

// The table references of one SQL statement, read from completion-lexer tokens: the tables after
// FROM, JOIN, INTO, TABLE, UPDATE, TRUNCATE (and a leading DESCRIBE/DESC) with schemas and
// aliases, the column lists of derived tables and CTEs, and the parenthesis nesting of tokens.

#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "db/sql/completion/lexer.h"

namespace velmo::db::sql::completion {

// The index of the innermost "(" that encloses a token; none at top level.
using Scope = std::optional<std::size_t>;

struct TableRef;

struct NamedColumn {
    std::string name;
    friend bool operator==(const NamedColumn&, const NamedColumn&) = default;
};

// "*" or "q.*" of a subquery: every column of its tables, or of the one matching q.
struct StarColumns {
    std::vector<TableRef> tables;
    std::optional<std::string> qualifier;
    friend bool operator==(const StarColumns&, const StarColumns&);
};

using DerivedColumn = std::variant<NamedColumn, StarColumns>;

struct TableRef {
    std::string name;  // a derived table's alias
    std::optional<std::string> schema;
    std::optional<std::string> alias;
    std::optional<std::vector<DerivedColumn>> columns;  // derived tables and CTE references

    // True without a qualifier, else when the alias or the name equals it (ASCII case ignored).
    bool matches_qualifier(const std::optional<std::string>& qualifier) const;
    friend bool operator==(const TableRef&, const TableRef&) = default;
};

struct Cte {
    std::string name;
    std::vector<DerivedColumn> columns;
};

struct CollectedRef {
    TableRef table;
    Scope scope;  // of the keyword that introduced it
};

std::vector<Scope> token_scopes(const std::vector<Token>& tokens);
// The index of the ")" closing the "(" at `open`; the token count when it never closes.
std::size_t matching_paren(const std::vector<Token>& tokens, std::size_t open);
// The text of a quoted word, or of a bare word that is not a common keyword.
std::optional<std::string> token_name(const Token& token);

struct RefStop {};
struct RefSkip {
    std::size_t next;
};
struct RefFound {
    TableRef table;
    std::size_t next;
};
using RefParse = std::variant<RefStop, RefSkip, RefFound>;

RefParse parse_table_ref(const std::vector<Token>& tokens, std::size_t count,
                         const std::vector<Scope>& scopes, const std::vector<Cte>& ctes,
                         std::size_t start);

// All levels (no parenthesis), or only the tokens directly inside the "(" at `*paren`.
std::vector<CollectedRef> collect_table_refs(const std::vector<Token>& tokens,
                                             const std::vector<Scope>& scopes,
                                             const std::vector<Cte>& ctes,
                                             std::optional<std::size_t> paren, std::size_t end);

std::vector<DerivedColumn> derived_columns(const std::vector<Token>& tokens,
                                           const std::vector<Scope>& scopes,
                                           const std::vector<Cte>& ctes, std::size_t open,
                                           std::size_t close);

std::vector<Cte> parse_ctes(const std::vector<Token>& tokens, const std::vector<Scope>& scopes);

}  // namespace velmo::db::sql::completion
