/*
 * Turns staged changes of one table into ClickHouse ALTER statements, to be run in the order
 * returned. The changes are first sorted by kind, then each is written out with the help of the
 * loaded table description, which tells what a column or option was before. The first change that
 * cannot be expressed ends the plan with an error, and the statements gathered so far are dropped
 * with it. One change may yield several statements, or none when it has no effect.
 */
#include "db/sql/clickhouse/structure_plan.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "db/driver/sql_dialect.h"
#include "db/sql/column_definition.h"
#include "db/sql/create_table/clickhouse_create_table.h"
#include "db/sql/quoting.h"

namespace velmo::db::sql::clickhouse {

namespace {

using create_table_form::clickhouse_column_clause;
using create_table_form::clickhouse_string_literal;
using driver::DbError;

std::string trimmed(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return std::string(text);
}

std::string ident(std::string_view name) {
    return quote_ident(driver::kDialectClickHouse, name);
}

// The cases are positions in the StructureChange variant, so reordering its alternatives would
// silently change the sort. The group numbers only rank: a dropped column (1) goes before a
// modified one (2), and that before an added one (3).
int group_of(const StructureChange& change) {
    switch (change.index()) {
        case 4:  // drop index
        case 6:  // drop foreign key
            return 0;
        case 2:  // drop column
            return 1;
        case 1:  // modify column
            return 2;
        case 0:  // add column
            return 3;
        case 3:  // add index
        case 5:  // add foreign key
            return 4;
        default:  // table options
            return 5;
    }
}

// The column's kind as the table keeps it: the computed kinds lead its extra labels.
std::string_view computed_kind(const driver::ColumnDescription* column) {
    // A column missing from the description has no kind and is then treated like one with an
    // ordinary default.
    if (!column) return {};
    for (std::string_view kind : {"MATERIALIZED", "ALIAS", "EPHEMERAL"})
        if (column->extra.starts_with(kind)) return kind;
    return {};
}

// The pointer refers into the description, which must outlive its use; null when no column has
// this exact name.
const driver::ColumnDescription* find_column(const driver::TableDescription& description,
                                             std::string_view name) {
    for (const auto& column : description.columns.columns)
        if (column.name == name) return &column;
    return nullptr;
}

// The definition with the default written under the column's own kind. The comment is left to a
// COMMENT COLUMN clause: some servers take it in ADD and MODIFY COLUMN and drop it without a word.
std::expected<std::string, DbError> definition_of_kind(const driver::ColumnDef& column,
                                                       std::string_view kind) {
    driver::ColumnDef bare = column;
    bare.comment.clear();
    // An ordinary column needs no special care: the clause builder writes its default itself.
    if (kind.empty()) return clickhouse_column_clause(bare);
    // The builder gets no default here, otherwise the clause would carry one of its own beside the
    // kind appended below. An expression now() on a MATERIALIZED column thus ends in "
    // MATERIALIZED now()".
    bare.default_value = driver::DefaultValue::none();
    auto clause = clickhouse_column_clause(bare);
    if (!clause) return clause;
    using Kind = driver::DefaultValue::Kind;
    switch (column.default_value.kind) {
        // Nothing is appended, and MODIFY COLUMN would then keep the old expression;
        // plan_table_changes follows up with a REMOVE.
        case Kind::None:
            break;
        case Kind::Null:
            *clause += fmt::format(" {} NULL", kind);
            break;
        case Kind::Literal:
            *clause +=
                fmt::format(" {} {}", kind, clickhouse_string_literal(column.default_value.text));
            break;
        case Kind::Expression:
            *clause += fmt::format(" {} {}", kind, trimmed(column.default_value.text));
            break;
    }
    return clause;
}

std::string comment_column(std::string_view name, std::string_view comment) {
    return "COMMENT COLUMN " + ident(name) + " " + clickhouse_string_literal(comment);
}

// Only the comment differs from the loaded column: Memory and Log tables take no other ALTER.
bool only_comment_changed(const driver::ColumnDescription* before,
                          const duckdb::ModifyColumn& modify) {
    // A rename or a move needs more than a COMMENT COLUMN, so either rules the shortcut out at
    // once.
    if (!before || modify.column.name != modify.old_name ||
        modify.position.kind != duckdb::ColumnPosition::Kind::Unchanged)
        return false;
    // The loaded column is brought into the draft's form so that both can be compared as a whole.
    // If that conversion fails, the answer is no and the full MODIFY COLUMN is sent.
    auto loaded = column_definition(*before, driver::kDialectClickHouse);
    if (!loaded) return false;
    // With the draft's comment copied in, any difference left lies in something other than the
    // comment.
    loaded->comment = modify.column.comment;
    return *loaded == modify.column;
}

DbError refused(std::string text) {
    return DbError::unsupported(std::move(text));
}

}  // namespace

std::string column_position_clause(const duckdb::ColumnPosition& position) {
    switch (position.kind) {
        case duckdb::ColumnPosition::Kind::First:
            return " FIRST";
        case duckdb::ColumnPosition::Kind::After:
            return " AFTER " + ident(position.after);
        case duckdb::ColumnPosition::Kind::Unchanged:
            break;
    }
    return {};
}

std::expected<std::vector<std::string>, DbError> plan_table_changes(
    std::string_view database, std::string_view table, const driver::TableDescription& description,
    const std::vector<StructureChange>& changes) {
    // Pointers are sorted instead of the changes, so the caller's list keeps its order and nothing
    // is copied; they stay valid because changes outlives this call.
    std::vector<const StructureChange*> ordered;
    ordered.reserve(changes.size());
    for (const auto& change : changes) ordered.push_back(&change);
    // Stable, so changes of one group keep the order they were staged in. Two added columns where
    // the second is placed AFTER the first depend on that.
    std::ranges::stable_sort(ordered, {}, [](const StructureChange* c) { return group_of(*c); });

    const std::string alter =
        "ALTER TABLE " + qualified_name(driver::kDialectClickHouse, database, table) + " ";
    std::vector<std::string> out;
    for (const StructureChange* change : ordered) {
        if (const auto* add = std::get_if<duckdb::AddColumn>(change)) {
            // A new column has no loaded kind to keep, so its default is written the ordinary way.
            auto definition = definition_of_kind(add->column, {});
            if (!definition) return std::unexpected(std::move(definition.error()));
            // The comment rides in the same ALTER, so the column and its comment come or go
            // together.
            std::string statement =
                alter + "ADD COLUMN " + *definition + column_position_clause(add->position);
            if (!add->column.comment.empty())
                statement += ", " + comment_column(add->column.name, add->column.comment);
            out.push_back(std::move(statement));
        } else if (const auto* modify = std::get_if<duckdb::ModifyColumn>(change)) {
            // Looked up by the old name, since the description still shows the table before any
            // rename.
            const driver::ColumnDescription* before = find_column(description, modify->old_name);
            const std::string_view kind = computed_kind(before);
            auto definition = definition_of_kind(modify->column, kind);
            if (!definition) return std::unexpected(std::move(definition.error()));
            const std::string& name = modify->column.name;
            // Left out of MODIFY COLUMN the comment stays as it was, so only a change is sent.
            const std::string& comment = modify->column.comment;
            // An emptied comment counts as a change too and is sent as an empty literal. For a
            // column that was not found, only a non-empty comment is worth sending.
            const bool recomment = before ? before->comment != comment : !comment.empty();
            if (recomment && only_comment_changed(before, *modify)) {
                out.push_back(alter + comment_column(name, comment));
                continue;
            }
            // The rename goes first because every later statement for this column uses the new
            // name. Changing a to b with a new type gives RENAME COLUMN a TO b, then MODIFY COLUMN
            // b.
            if (name != modify->old_name) {
                out.push_back(alter + "RENAME COLUMN " + ident(modify->old_name) + " TO " +
                              ident(name));
            }
            std::string statement =
                alter + "MODIFY COLUMN " + *definition + column_position_clause(modify->position);
            if (recomment) statement += ", " + comment_column(name, comment);
            out.push_back(std::move(statement));
            // MODIFY COLUMN keeps what its text leaves out: remove it outright.
            if (before && before->default_value &&
                modify->column.default_value.kind == driver::DefaultValue::Kind::None) {
                // REMOVE must name the property the column really has, so a computed column loses
                // its MATERIALIZED, ALIAS or EPHEMERAL, and any other its DEFAULT.
                out.push_back(alter + "MODIFY COLUMN " + ident(name) + " REMOVE " +
                              std::string(kind.empty() ? "DEFAULT" : kind));
            }
        } else if (const auto* drop = std::get_if<duckdb::DropColumn>(change)) {
            out.push_back(alter + "DROP COLUMN " + ident(drop->name));
        } else if (std::holds_alternative<duckdb::AddIndex>(*change) ||
                   std::holds_alternative<duckdb::DropIndex>(*change)) {
            // One such change refuses the whole plan, including the column changes staged beside
            // it.
            return std::unexpected(refused("Modifying skip indexes in the structure editor"));
        } else if (std::holds_alternative<duckdb::AddForeignKey>(*change) ||
                   std::holds_alternative<duckdb::DropForeignKey>(*change)) {
            return std::unexpected(refused("ClickHouse has no foreign keys"));
        } else if (const auto* set = std::get_if<duckdb::SetTableOptions>(change)) {
            const driver::TableOptions& o = set->options;
            // An option that is set means the user changed it; an unset one is left as the table
            // has it. The list's order decides which is named: with both engine and ORDER BY set,
            // the message speaks of the engine.
            const std::pair<const std::optional<std::string>*, std::string_view> rebuilds[] = {
                {&o.engine, "engine"},
                {&o.order_by, "ORDER BY"},
                {&o.partition_by, "PARTITION BY"},
                {&o.primary_key, "PRIMARY KEY"},
                {&o.sample_by, "SAMPLE BY"},
            };
            for (const auto& [option, name] : rebuilds) {
                if (*option) {
                    return std::unexpected(
                        refused(fmt::format("Change {} (requires rebuilding the table)", name)));
                }
            }
            if (o.charset || o.collation || o.auto_increment) {
                return std::unexpected(DbError::invalid_data(
                    "ClickHouse has no character set, collation or auto-increment options"));
            }
            // Set but empty is different from unset: it sends an empty comment and so clears the
            // old one.
            if (const std::optional<std::string> comment = o.comment)
                out.push_back(alter + "MODIFY COMMENT " + clickhouse_string_literal(*comment));
            if (const std::optional<std::string> given = o.ttl) {
                // REMOVE TTL fails on a table without one, so a blank TTL there changes nothing.
                const std::string ttl = trimmed(*given);
                const std::optional<std::string> old = description.options.ttl;
                const bool has_ttl = old && !trimmed(*old).empty();
                // The expression is SQL and goes in unquoted, only trimmed. With an old TTL of "d
                // + INTERVAL 1 DAY", a draft of blanks gives REMOVE TTL; without an old one it
                // gives no statement.
                if (!ttl.empty())
                    out.push_back(fmt::format("{}MODIFY TTL {}", alter, ttl));
                else if (has_ttl)
                    out.push_back(alter + "REMOVE TTL");
            }
            if (const std::optional<std::string> settings = o.settings; settings) {
                const std::string text = trimmed(*settings);
                // Blank settings send nothing, so emptying the field does not reset settings the
                // table already has.
                if (!text.empty()) out.push_back(fmt::format("{}MODIFY SETTING {}", alter, text));
            }
        }
    }
    return out;
}

std::string drop_skip_index_statement(std::string_view database, std::string_view table,
                                      std::string_view index) {
    return "ALTER TABLE " + qualified_name(driver::kDialectClickHouse, database, table) +
           " DROP INDEX " + ident(index);
}

}  // namespace velmo::db::sql::clickhouse
