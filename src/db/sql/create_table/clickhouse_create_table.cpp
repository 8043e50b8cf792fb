/*
 * Builds ClickHouse CREATE TABLE and ALTER TABLE ... ADD INDEX statements from column, index and
 * table definitions. clickhouse_create_table_sql first checks the table name, columns, engine and
 * sort key, then joins the column and skip index clauses into one list and appends the table
 * options. The first refused part ends the work, and its error is returned in place of any SQL.
 * Names are quoted, and comments and literal defaults become string literals, while expressions
 * and option values are copied as entered apart from trimming.
 */
#include "db/sql/create_table/clickhouse_create_table.h"

#include <fmt/format.h>

#include <array>
#include <utility>

#include "db/driver/sql_dialect.h"
#include "db/sql/quoting.h"
#include "db/sql/required_text.h"
#include "db/sql/sql_literal.h"
#include "db/sql_split/white_space_trim.h"

namespace velmo::db::sql::create_table_form {
namespace {

using driver::DbError;

std::string trimmed(std::string_view text) {
    return std::string(sql_split::trim_white_space(text));
}

bool is_word_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// The inside of "{wrapper}(...)", or nothing when the type is not wrapped so.
std::optional<std::string_view> unwrap(std::string_view type, std::string_view wrapper) {
    // The 2 stands for the two parentheses. For "Nullable(String)" the wrapper has 8 characters
    // and the type 16, so the inside is the 6 characters from index 9. The result is a view into
    // type and must not outlive its text.
    if (type.size() < wrapper.size() + 2 || !type.starts_with(wrapper) ||
        type[wrapper.size()] != '(' || type.back() != ')')
        return std::nullopt;
    return sql_split::trim_white_space(
        type.substr(wrapper.size() + 1, type.size() - wrapper.size() - 2));
}

bool is_composite(std::string_view type) {
    // Wrapped any number of times, as the server may write it.
    while (true) {
        if (auto inner = unwrap(type, "Nullable")) {
            type = *inner;
        } else if (auto low = unwrap(type, "LowCardinality")) {
            type = *low;
        } else {
            break;
        }
    }
    // The prefixes include the "(", so a type whose name merely begins with the same letters does
    // not count.
    for (std::string_view prefix : {"Array(", "Map(", "Tuple(", "Nested("})
        if (type.starts_with(prefix)) return true;
    return false;
}

// The nullable flag alone decides nullability: one Nullable wrapper in the typed text goes, and
// Nullable always sits inside LowCardinality.
std::expected<std::string, DbError> column_type(const std::string& name, std::string_view type,
                                                bool nullable) {
    // LowCardinality comes off first and goes back on last, which puts Nullable inside it.
    // "LowCardinality(String)" with the flag set becomes "LowCardinality(Nullable(String))", and
    // with the flag clear "LowCardinality(Nullable(String))" becomes "LowCardinality(String)".
    const auto low_cardinality = unwrap(type, "LowCardinality");
    std::string_view base = low_cardinality ? *low_cardinality : type;
    if (auto inner = unwrap(base, "Nullable")) base = *inner;
    std::string typed(base);
    if (nullable) {
        // Checked only when the flag is set, so "Array(String)" is accepted for a column that is
        // not nullable.
        if (is_composite(base))
            return refuse_invalid(
                fmt::format("Column {} of type {} cannot be Nullable", name, base));
        typed = fmt::format("Nullable({})", base);
    }
    if (low_cardinality) typed = fmt::format("LowCardinality({})", typed);
    return typed;
}

// A name of word characters, balanced parentheses, and no ";".
bool engine_is_valid(std::string_view engine) {
    // Without a "(" find returns npos and the whole text is the name, as for plain "MergeTree".
    const std::string_view name = engine.substr(0, engine.find('('));
    if (name.empty()) return false;
    for (char c : name)
        if (!is_word_char(c)) return false;
    int depth = 0;
    for (char c : engine) {
        if (c == ';') return false;
        if (c == '(') ++depth;
        // Stops at a ")" that comes before its "(". In "Log())(" the counts are equal, so the
        // final depth alone would let it through.
        if (c == ')' && --depth < 0) return false;
    }
    return depth == 0;
}

}  // namespace

std::string clickhouse_string_literal(std::string_view text) {
    return sql_literal_text(driver::kDialectClickHouse, driver::CellValue::from_text(text));
}

std::expected<std::string, DbError> clickhouse_column_clause(const driver::ColumnDef& column) {
    // The name is quoted and reported exactly as entered; only an empty one is refused.
    const std::string& name = column.name;
    if (trimmed(name).empty()) return refuse_invalid("Column name cannot be empty");
    // Settings with no ClickHouse counterpart are refused, not dropped, so the user learns that
    // they would have had no effect.
    if (column.auto_increment || column.on_update || column.invisible)
        return refuse_invalid(fmt::format(
            "ClickHouse has no auto-increment, ON UPDATE or invisible columns (column {})", name));
    if (column.charset || column.collation)
        return refuse_invalid(fmt::format(
            "ClickHouse has no column-level character set or collation (column {})", name));
    const std::string type = trimmed(column.data_type);
    if (type.empty()) return refuse_invalid(fmt::format("Column {} is missing a type", name));
    auto typed = column_type(name, type, column.nullable);
    if (!typed) return typed;
    std::string clause = quote_ident(driver::kDialectClickHouse, name) + " " + *typed;
    using Kind = driver::DefaultValue::Kind;
    // None writes no DEFAULT at all, while Null writes one explicitly. The text "now()" stays a
    // plain string as a Literal but is a function call as an Expression.
    switch (column.default_value.kind) {
        case Kind::None:
            break;
        case Kind::Null:
            clause += " DEFAULT NULL";
            break;
        case Kind::Literal:
            clause += " DEFAULT " + clickhouse_string_literal(column.default_value.text);
            break;
        case Kind::Expression:
            clause += " DEFAULT " + trimmed(column.default_value.text);
            break;
    }
    if (!column.comment.empty()) clause += " COMMENT " + clickhouse_string_literal(column.comment);
    return clause;
}

std::expected<std::string, DbError> clickhouse_skip_index_clause(const SkipIndexDef& index) {
    const std::string expression = trimmed(index.expression);
    if (trimmed(index.name).empty() || expression.empty())
        return refuse_invalid("Skip index requires a name and an expression");
    const std::string type = trimmed(index.index_type);
    if (type.empty())
        return refuse_invalid(fmt::format("Skip index {} is missing a type", index.name));
    // A granularity of 0 is written as 1. The name is quoted exactly as entered, although the
    // check above looks at its trimmed form.
    return fmt::format("INDEX {} {} TYPE {} GRANULARITY {}",
                       quote_ident(driver::kDialectClickHouse, index.name), expression, type,
                       index.granularity == 0 ? 1u : index.granularity);
}

std::expected<std::string, DbError> clickhouse_add_skip_index_sql(std::string_view database,
                                                                  std::string_view table,
                                                                  const SkipIndexDef& index) {
    // Shares the clause with CREATE TABLE, so an index is checked and written the same way in
    // both. The clause already begins with INDEX, which is why only ADD is put before it.
    auto clause = clickhouse_skip_index_clause(index);
    if (!clause) return clause;
    return "ALTER TABLE " + qualified_name(driver::kDialectClickHouse, database, table) + " ADD " +
           *clause;
}

std::expected<std::string, DbError> clickhouse_create_table_sql(
    std::string_view database, std::string_view table,
    const std::vector<driver::ColumnDef>& columns, const std::vector<SkipIndexDef>& skip_indexes,
    const driver::TableOptions& options) {
    if (sql_split::trim_white_space(table).empty())
        return refuse_invalid("Table name cannot be empty");
    if (columns.empty()) return refuse_invalid("New table requires at least one column");
    // The default applies only when no engine is set. One that is set but blank trims to an empty
    // name, which engine_is_valid refuses.
    const std::string engine = trimmed(options.engine.value_or("MergeTree"));
    if (!engine_is_valid(engine)) return refuse_invalid("Invalid engine syntax: " + engine);
    const auto present = [](const std::optional<std::string>& value) {
        return value && !sql_split::trim_white_space(*value).empty();
    };
    // Parameters are cut off before the suffix test, so "ReplacingMergeTree(ver)" belongs to the
    // family as well, while "Log" needs no ORDER BY. A blank ORDER BY counts as missing.
    if (engine.substr(0, engine.find('(')).ends_with("MergeTree") && !present(options.order_by))
        return refuse_invalid(
            "MergeTree family tables must specify ORDER BY (use tuple() for no ordering)");

    std::string items;
    // The separator goes before every item but the first, so the list has no trailing comma
    // whether or not indexes follow the columns.
    const auto add = [&items](const std::string& item) {
        if (!items.empty()) items += ",\n  ";
        items += item;
    };
    for (const auto& column : columns) {
        auto clause = clickhouse_column_clause(column);
        if (!clause) return clause;
        add(*clause);
    }
    for (const auto& index : skip_indexes) {
        auto clause = clickhouse_skip_index_clause(index);
        if (!clause) return clause;
        add(*clause);
    }
    std::string sql = "CREATE TABLE " +
                      qualified_name(driver::kDialectClickHouse, database, table) + "\n(\n  " +
                      items + "\n)\nENGINE = " + engine;
    // The array order is the order of the clauses in the statement. The pointers refer to fields
    // of options, so no text is copied before it is needed.
    const std::array<std::pair<std::string_view, const std::optional<std::string>*>, 6> clauses = {{
        {"PARTITION BY", &options.partition_by},
        {"PRIMARY KEY", &options.primary_key},
        {"ORDER BY", &options.order_by},
        {"SAMPLE BY", &options.sample_by},
        {"TTL", &options.ttl},
        {"SETTINGS", &options.settings},
    }};
    // Unset and blank values are left out together with their keyword, which would be invalid SQL
    // on its own.
    for (const auto& [keyword, value] : clauses)
        if (present(*value)) sql += fmt::format("\n{} {}", keyword, trimmed(**value));
    // Kept out of the array because its value has to be written as a string literal, not copied as
    // it stands.
    if (present(options.comment))
        sql += "\nCOMMENT " + clickhouse_string_literal(trimmed(*options.comment));
    return sql;
}

}  // namespace velmo::db::sql::create_table_form
