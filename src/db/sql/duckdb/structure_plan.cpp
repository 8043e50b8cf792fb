/*
 * Turns a structure editor's change list for an existing table into ordered DuckDB statements. The
 * changes are sorted by kind, and a worker's handlers collect statements, comments and notes on
 * what was dropped or renamed. Those notes are then checked against the indexes the table had
 * beforehand. The lower entry point returns the names of secondary indexes that stand in the way,
 * while the planning one refuses the change because of them. An error discards everything
 * collected so far.
 */
#include "db/sql/duckdb/structure_plan.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "db/driver/sql_dialect.h"
#include "db/sql/column_definition.h"
#include "db/sql/create_table/postgres_create_table.h"
#include "db/sql/duckdb/duckdb_text.h"
#include "db/sql/quoting.h"
#include "db/sql/structure_text.h"
#include "db/sql_split/white_space_trim.h"

namespace velmo::db::sql::duckdb {

namespace {

using driver::ColumnDef;
using driver::DbError;

// The value of a DEFAULT clause: a text literal, the expression as written, or NULL.
std::string default_value_sql(const driver::DefaultValue& value) {
    // A value of kind None would also come out as NULL, so callers test for it before calling.
    switch (value.kind) {
        case driver::DefaultValue::Kind::Literal:
            return quote_string_literal(value.text);
        case driver::DefaultValue::Kind::Expression:
            return value.text;
        default:
            return "NULL";
    }
}
using driver::DefaultValue;
using driver::IndexInfo;

constexpr std::string_view kForeignKeys =
    "DuckDB cannot add or drop foreign keys on an existing table; recreate the table instead";
constexpr std::string_view kOptionsOnlyComment =
    "DuckDB tables only support a table comment as an option";
constexpr std::string_view kConstraintComment =
    "DuckDB cannot comment on primary key or unique constraints";

// Marks what DuckDB cannot do; invalid() below is for input that does not fit, such as an unknown
// column or an empty name.
std::unexpected<DbError> refuse(std::string_view text) {
    return std::unexpected(DbError::unsupported(std::string(text)));
}
std::unexpected<DbError> invalid(std::string text) {
    return std::unexpected(DbError::invalid_data(std::move(text)));
}

std::string quote(std::string_view name) {
    return quote_ident(driver::kDialectDuckDb, name);
}

int rank(const StructureChange& change) {
    // Indexed by the change's position in the variant, so the table must be kept in step when
    // alternatives are added or reordered. Lower ranks run first: position 6 has rank 0 and
    // position 4 has rank 1.
    static constexpr int kRanks[] = {4, 3, 2, 5, 1, 6, 0, 7};
    return kRanks[change.index()];
}

bool is_plain_constraint_part(const std::vector<IndexInfo>& indexes, const std::string& column) {
    for (const IndexInfo& index : indexes) {
        // Entries with the method "CONSTRAINT" stand for primary key and unique constraints, while
        // "ART" marks secondary indexes. Expression parts have no column and so cannot match.
        if (index.method != "CONSTRAINT") continue;
        for (const auto& part : index.columns)
            if (part.column && *part.column == column) return true;
    }
    return false;
}

bool index_avoids_columns(const IndexInfo& index, const std::vector<std::string>& columns) {
    return !index_references_columns(index, columns);
}

bool has_expression_part(const IndexInfo& index) {
    return std::any_of(index.columns.begin(), index.columns.end(),
                       [](const auto& part) { return part.expression.has_value(); });
}

std::string sequence_name(std::string_view table, std::string_view column) {
    // Table orders and column id give orders_id_seq. Creating the sequence, advancing it and using
    // it in a default all take the name from here, so they agree.
    return std::string(table) + "_" + std::string(column) + "_seq";
}

bool defaults_differ(const DefaultValue& a, const DefaultValue& b) {
    return !(a == b);
}

// Gathers the outcome of one change list. It holds views and a reference, so the names and the
// description must outlive it. Handlers look things up in the description as it was before the
// changes, not as earlier statements leave it.
struct Worker {
    std::string_view schema;
    std::string_view table;
    const driver::TableDescription& description;
    std::string qualified_table;
    std::vector<std::string> statements;
    // Kept apart from the statements so that they run last, when renamed columns, added columns
    // and new indexes exist under their final names.
    std::vector<std::string> comments;
    // Old and new column names; the check after the handlers only asks whether there are any.
    std::vector<std::pair<std::string, std::string>> renames;
    // Dropped columns; an expression index that uses one of them does not block a rename.
    std::vector<std::string> dropped;
    std::vector<std::string> dropped_indexes;
    // Set by changes that cannot run beside a secondary index: dropping, renaming or retyping a
    // column, changing its NOT NULL, adding a NOT NULL column, or adding a primary key. Default
    // and comment changes leave it false.
    bool structural = false;

    std::expected<void, DbError> handle(const DropIndex& change) {
        const auto& indexes = description.indexes;
        const auto found = std::find_if(indexes.begin(), indexes.end(),
                                        [&](const IndexInfo& i) { return i.name == change.name; });
        if (found == indexes.end())
            return invalid(fmt::format("Index '{}' does not exist", change.name));
        if (found->method != "ART")
            return refuse("DuckDB cannot drop primary key or unique constraints");
        // Recorded so that this index no longer counts as one in the way of structural changes.
        dropped_indexes.push_back(change.name);
        statements.push_back("DROP INDEX " + qualified_name(schema, change.name));
        return {};
    }

    std::expected<void, DbError> handle(const DropColumn& change) {
        // Only constraints are refused here. A column used by a secondary index passes, and that
        // index is reported after all handlers have run.
        if (is_plain_constraint_part(description.indexes, change.name))
            return refuse(
                "DuckDB cannot drop a primary key or unique column; recreate the table instead");
        structural = true;
        dropped.push_back(change.name);
        statements.push_back("ALTER TABLE " + qualified_table + " DROP COLUMN " +
                             quote(change.name));
        return {};
    }

    std::expected<void, DbError> handle(const ModifyColumn& change) {
        const ColumnDef& draft = change.column;
        if (draft.on_update || draft.invisible)
            return invalid(fmt::format(
                "Column '{}': DuckDB does not support ON UPDATE or INVISIBLE", draft.name));
        const auto& columns = description.columns.columns;
        const auto found = std::find_if(columns.begin(), columns.end(),
                                        [&](const auto& c) { return c.name == change.old_name; });
        if (found == columns.end())
            return invalid(fmt::format("Column '{}' does not exist", change.old_name));
        // The existing column is brought into the same form as the draft, so each comparison below
        // is field by field and an unchanged field adds no statement.
        auto previous = column_draft(*found);
        if (!previous) return std::unexpected(previous.error());
        const ColumnDef& old = *previous;
        const std::string name(sql_split::trim_white_space(draft.name));
        if (name.empty()) return invalid("Column name cannot be empty");
        const std::string column = quote(name);
        // The rename goes first, and the statements after it use the new name. Lookups in the
        // description must keep using the old one.
        if (name != change.old_name) {
            structural = true;
            renames.emplace_back(change.old_name, name);
            statements.push_back("ALTER TABLE " + qualified_table + " RENAME COLUMN " +
                                 quote(change.old_name) + " TO " + column);
        }
        if (draft.data_type != old.data_type || draft.collation != old.collation) {
            if (is_plain_constraint_part(description.indexes, change.old_name))
                return refuse("DuckDB cannot change the type of a primary key or unique column");
            structural = true;
            auto type = create_table_form::postgres_column_type_sql(draft);
            if (!type) return std::unexpected(type.error());
            // The USING clause converts the values already stored, as in ALTER COLUMN "n" TYPE
            // BIGINT USING "n"::BIGINT.
            statements.push_back("ALTER TABLE " + qualified_table + " ALTER COLUMN " + column +
                                 " TYPE " + *type + " USING " + column +
                                 "::" + std::string(sql_split::trim_white_space(draft.data_type)));
        }
        if (draft.auto_increment && !old.auto_increment) {
            // With a largest value of 41, range(41) gives 41 rows and so 41 calls of nextval; a
            // new sequence starts at 1, so the next insert gets 42. An empty table, or a largest
            // value that does not cast to BIGINT, gives 0 rows and no call.
            append_sequence(name);
            // Rows already there keep their values: move the new sequence past the largest one
            // so the next insert does not collide with them. The column has its new name by now.
            statements.push_back(
                "SELECT max(nextval(" +
                quote_string_literal(qualified_name(schema, sequence_name(table, name))) +
                ")) FROM range(COALESCE((SELECT TRY_CAST(max(" + column + ") AS BIGINT) FROM " +
                qualified_table + "), 0))");
            // Comes after the sequence is created and advanced, since the default refers to it. A
            // default in the draft is not used in this branch.
            statements.push_back("ALTER TABLE " + qualified_table + " ALTER COLUMN " + column +
                                 " SET DEFAULT " +
                                 nextval_default(schema, sequence_name(table, name)));
        } else if (defaults_differ(draft.default_value, old.default_value) ||
                   draft.auto_increment != old.auto_increment) {
            // A NULL default contradicts NOT NULL, so it is rejected before any default statement
            // is added.
            if (draft.default_value.kind == DefaultValue::Kind::Null && !draft.nullable)
                return invalid(fmt::format(
                    "Column '{}' does not allow NULL; default value cannot be NULL", draft.name));
            // Also reached when auto-increment was switched off. A draft without a default then
            // gives DROP DEFAULT, which detaches the column from its sequence; the sequence itself
            // stays.
            const std::string action =
                draft.default_value.kind == DefaultValue::Kind::None
                    ? std::string("DROP DEFAULT")
                    : "SET DEFAULT " + default_value_sql(draft.default_value);
            statements.push_back("ALTER TABLE " + qualified_table + " ALTER COLUMN " + column +
                                 " " + action);
        }
        if (draft.nullable != old.nullable) {
            structural = true;
            // Follows the default change. SET NOT NULL fails when the statements run if a stored
            // row holds NULL in this column.
            statements.push_back("ALTER TABLE " + qualified_table + " ALTER COLUMN " + column +
                                 " " + (draft.nullable ? "DROP" : "SET") + " NOT NULL");
        }
        if (draft.comment != old.comment)
            comments.push_back(comment_on_column(schema, table, name, draft.comment));
        return {};
    }

    std::expected<void, DbError> handle(const AddColumn& change) {
        const ColumnDef& draft = change.column;
        if (draft.on_update || draft.invisible)
            return invalid(fmt::format(
                "Column '{}': DuckDB does not support ON UPDATE or INVISIBLE", draft.name));
        const std::string name(sql_split::trim_white_space(draft.name));
        if (name.empty()) return invalid("Column name cannot be empty");
        const std::string column = quote(name);
        auto type = create_table_form::postgres_column_type_sql(draft);
        if (!type) return std::unexpected(type.error());
        std::string definition = column + " " + *type;
        if (draft.auto_increment) {
            // The sequence's statement is added now and ADD COLUMN only further down, so the
            // sequence exists when the default names it.
            append_sequence(name);
            definition += " DEFAULT " + nextval_default(schema, sequence_name(table, name));
        } else if (draft.default_value.kind != DefaultValue::Kind::None) {
            if (draft.default_value.kind == DefaultValue::Kind::Null && !draft.nullable)
                return invalid(fmt::format(
                    "Column '{}' does not allow NULL; default value cannot be NULL", draft.name));
            definition += " DEFAULT " + default_value_sql(draft.default_value);
        }
        statements.push_back("ALTER TABLE " + qualified_table + " ADD COLUMN " + definition);
        // DuckDB's ADD COLUMN takes no constraints, so NOT NULL needs a statement of its own. On a
        // table with rows it succeeds only if the default filled the new column.
        if (!draft.nullable) {
            structural = true;
            statements.push_back("ALTER TABLE " + qualified_table + " ALTER COLUMN " + column +
                                 " SET NOT NULL");
        }
        if (!draft.comment.empty())
            comments.push_back(comment_on_column(schema, table, name, draft.comment));
        return {};
    }

    std::expected<void, DbError> handle(const AddIndex& change) {
        const driver::IndexDef& index = change.index;
        if (index.columns.empty())
            return invalid(fmt::format("Index '{}' requires at least one column", index.name));
        const std::string name(sql_split::trim_white_space(index.name));
        std::string parts;
        for (const auto& part : index.columns) {
            auto text = create_table_form::postgres_index_column_sql(part);
            if (!text) return std::unexpected(text.error());
            // The first part gets no separator, so two columns give "a, b".
            parts += (parts.empty() ? "" : ", ") + *text;
        }
        switch (index.kind) {
            case driver::IndexKind::Primary:
                if (!index.comment.empty()) return refuse(kConstraintComment);
                // The index name is not used for a primary key, so a name in the draft has no
                // effect.
                structural = true;
                statements.push_back("ALTER TABLE " + qualified_table + " ADD PRIMARY KEY (" +
                                     parts + ")");
                return {};
            case driver::IndexKind::Unique:
                // Unique is built as a unique index through the code below, but unlike a plain
                // index it may not carry a comment.
                if (!index.comment.empty()) return refuse(kConstraintComment);
                [[fallthrough]];
            case driver::IndexKind::Index: {
                const std::string prefix = index.kind == driver::IndexKind::Unique ? "UNIQUE " : "";
                // The name may be empty and is then left out, giving CREATE INDEX ON followed by
                // the table.
                statements.push_back("CREATE " + prefix + "INDEX " +
                                     (name.empty() ? std::string() : quote(name) + " ") + "ON " +
                                     qualified_table + " (" + parts + ")");
                if (!index.comment.empty()) {
                    // COMMENT ON INDEX has to name its index, so a comment rules out the unnamed
                    // form.
                    if (name.empty())
                        return invalid("Indexes with a comment require an index name");
                    comments.push_back(comment_on_index(schema, name, index.comment));
                }
                return {};
            }
            case driver::IndexKind::Fulltext:
            case driver::IndexKind::Spatial:
                break;
        }
        return refuse("DuckDB has no FULLTEXT / SPATIAL indexes (create ART indexes instead)");
    }

    std::expected<void, DbError> handle(const SetTableOptions& change) {
        const driver::TableOptions& options = change.options;
        if (options.auto_increment || options.engine || options.charset || options.collation)
            return refuse(kOptionsOnlyComment);
        // An unset comment leaves the existing one alone, while an empty one is written as NULL
        // and removes it.
        if (options.comment) comments.push_back(comment_on_table(schema, table, *options.comment));
        return {};
    }

    std::expected<void, DbError> handle(const AddForeignKey&) { return refuse(kForeignKeys); }
    std::expected<void, DbError> handle(const DropForeignKey&) { return refuse(kForeignKeys); }

    // Must be called before adding the statement whose default uses the sequence, because
    // statements run in the order they are added.
    void append_sequence(const std::string& column) {
        statements.push_back("CREATE SEQUENCE IF NOT EXISTS " +
                             qualified_name(schema, sequence_name(table, column)));
    }
};

}  // namespace

std::expected<ColumnDef, DbError> column_draft(const driver::ColumnDescription& column) {
    return column_definition(column, driver::kDialectDuckDb);
}

std::expected<TableChangeStatements, DbError> table_change_statements(
    std::string_view schema, std::string_view table, const driver::TableDescription& description,
    const std::vector<StructureChange>& changes) {
    // Filled by position, so the braces must follow the order of the worker's fields.
    Worker worker{schema, table, description, qualified_name(schema, table), {}, {}, {},
                  {},     {},    false};
    std::vector<const StructureChange*> ordered;
    ordered.reserve(changes.size());
    for (const StructureChange& change : changes) ordered.push_back(&change);
    // Stable, so changes of the same kind keep the order in which the caller listed them.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto* a, const auto* b) { return rank(*a) < rank(*b); });
    for (const StructureChange* change : ordered) {
        // The visit compiles only if each alternative of the change has a handle overload.
        auto handled = std::visit([&](const auto& c) { return worker.handle(c); }, *change);
        if (!handled) return std::unexpected(handled.error());
    }
    // Secondary indexes that existed before and are not dropped in this list. It stays empty
    // without a structural change, and indexes added by the list itself are not counted.
    std::vector<const IndexInfo*> remaining;
    if (worker.structural)
        for (const IndexInfo& index : description.indexes)
            if (index.method == "ART" &&
                std::find(worker.dropped_indexes.begin(), worker.dropped_indexes.end(),
                          index.name) == worker.dropped_indexes.end())
                remaining.push_back(&index);
    // A rename also sets the structural flag, so the remaining indexes have been collected by now.
    // This refusal holds even for callers that would deal with the remaining indexes themselves.
    if (!worker.renames.empty())
        for (const IndexInfo* index : remaining)
            if (index_avoids_columns(*index, worker.dropped) && has_expression_part(*index))
                return refuse(fmt::format(
                    "DuckDB cannot rename a column while expression index {} exists; drop the "
                    "index first",
                    index->name));
    // Reached with a non-empty list too, for example when a modified column equals the existing
    // one in each compared field.
    if (worker.statements.empty() && worker.comments.empty())
        return invalid("No structure changes to apply");
    TableChangeStatements result;
    result.statements = std::move(worker.statements);
    for (std::string& comment : worker.comments) result.statements.push_back(std::move(comment));
    for (const IndexInfo* index : remaining)
        result.remaining_secondary_indexes.push_back(index->name);
    return result;
}

std::expected<StructurePlan, DbError> plan_table_changes(
    std::string_view schema, std::string_view table, const driver::TableDescription& description,
    const std::vector<StructureChange>& changes) {
    // All dropped names are gathered before the added ones are compared, so it does not matter
    // which of the two comes first in the list.
    std::vector<std::string> dropped;
    for (const StructureChange& change : changes)
        if (const auto* drop = std::get_if<DropIndex>(&change)) dropped.push_back(drop->name);
    for (const StructureChange& change : changes)
        if (const auto* add = std::get_if<AddIndex>(&change))
            if (std::find(dropped.begin(), dropped.end(), add->index.name) != dropped.end())
                return refuse(
                    "DuckDB cannot replace an index with one of the same name in one change; drop "
                    "it in an earlier change");
    auto worked = table_change_statements(schema, table, description, changes);
    if (!worked) return std::unexpected(worked.error());
    // One remaining index is enough to refuse the whole plan; the message names the first of them.
    if (!worked->remaining_secondary_indexes.empty())
        return refuse(fmt::format(
            "DuckDB cannot change this table while secondary index {} exists; drop the index in "
            "an earlier change first",
            worked->remaining_secondary_indexes.front()));
    StructurePlan plan;
    for (std::string& statement : worked->statements)
        plan.statements.push_back({std::move(statement), {}});
    return plan;
}

}  // namespace velmo::db::sql::duckdb
