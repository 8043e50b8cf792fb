#pragma once

// A small SQL statement builder: statements are kept as trees of text, identifiers and bound
// values, and rendered per dialect with the dialect's identifier quoting and placeholders. Values
// never enter the text; they come back in placeholder order.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "db/sql/quoting.h"

namespace velmo::db::sql {

struct QueryBytes {
    std::string bytes;
    friend bool operator==(const QueryBytes&, const QueryBytes&) = default;
};

// A bound value; monostate is an absent value (SQL NULL).
using QueryValue =
    std::variant<std::monostate, std::int64_t, std::uint64_t, double, std::string, QueryBytes>;

// One piece of an expression.
struct SqlPiece {
    enum class Kind : std::uint8_t { Text, Ident, Table, Value };
    Kind kind = Kind::Text;
    std::string text;  // Text: verbatim SQL; Ident: the name
    TableRef table;    // Table
    QueryValue value;  // Value

    static SqlPiece sql(std::string_view text) { return {Kind::Text, std::string(text), {}, {}}; }
    static SqlPiece ident(std::string_view name) {
        return {Kind::Ident, std::string(name), {}, {}};
    }
    static SqlPiece of_table(TableRef table) { return {Kind::Table, {}, std::move(table), {}}; }
    static SqlPiece bound(QueryValue value) { return {Kind::Value, {}, {}, std::move(value)}; }
};

// An expression or condition as a run of pieces.
struct SqlExpr {
    std::vector<SqlPiece> pieces;

    SqlExpr& sql(std::string_view text);
    SqlExpr& ident(std::string_view name);
    SqlExpr& table(const TableRef& table);
    SqlExpr& value(QueryValue value);
    SqlExpr& append(const SqlExpr& other);
    bool empty() const { return pieces.empty(); }
};

// Terms joined with AND; a term marked `grouped` is put in parentheses when there is more than one.
struct SqlCondition {
    struct Term {
        SqlExpr expr;
        bool grouped = false;
    };
    std::vector<Term> terms;

    SqlCondition& add(SqlExpr expr, bool grouped = false);
    bool empty() const { return terms.empty(); }
    SqlExpr joined() const;
};

struct OrderBy {
    std::string column;
    bool descending = false;
};

struct SelectStatement {
    std::vector<SqlExpr> columns;  // empty: all columns (*)
    TableRef from;
    std::optional<SqlCondition> where;
    std::optional<OrderBy> order_by;
    std::optional<QueryValue> limit;
    std::optional<QueryValue> offset;
    bool only = false;  // FROM ONLY: PostgreSQL without the tables inheriting it
};

// What an INSERT does with a row whose conflict target already exists: with no assignments it
// keeps the existing row (MySQL has no such clause: a no-op assignment of each target column).
struct OnConflict {
    struct Assignment {
        std::string column;
        std::optional<SqlExpr> expr;  // none: the incoming row's value
    };
    std::vector<std::string> target;
    std::vector<Assignment> updates;
};

struct InsertStatement {
    TableRef into;
    std::vector<std::string> columns;
    std::vector<std::vector<QueryValue>> rows;  // none with no columns: the default-values form
    std::optional<OnConflict> on_conflict;
    // Set: the rows are every row of this unqualified relation, in place of `rows`.
    std::optional<std::string> select_from;
    // With select_from, where set: the type the relation's column of that name is read as first.
    std::vector<std::optional<std::string>> select_types;
};

struct UpdateStatement {
    TableRef table;
    std::vector<std::pair<std::string, QueryValue>> set;
    std::optional<SqlCondition> where;
    std::optional<QueryValue> limit;
};

struct DeleteStatement {
    TableRef from;
    std::optional<SqlCondition> where;
    std::optional<QueryValue> limit;
};

struct DropTableStatement {
    TableRef table;
};

struct TruncateTableStatement {
    TableRef table;
};

using Statement = std::variant<SelectStatement, InsertStatement, UpdateStatement, DeleteStatement,
                               DropTableStatement, TruncateTableStatement>;

// The builder's syntaxes. SQL Server is PostgreSQL's but for row limits, which T-SQL writes as
// TOP and OFFSET ... FETCH.
enum class SqlSyntax : std::uint8_t { MySql, Postgres, Sqlite, SqlServer };

// Text with "?" (MySQL, SQLite) or "$n" (PostgreSQL, SQL Server) placeholders and the values in
// their order.
struct RenderedStatement {
    std::string sql;
    std::vector<QueryValue> values;
};

RenderedStatement render_with_syntax(SqlSyntax syntax, const Statement& statement);

}  // namespace velmo::db::sql
