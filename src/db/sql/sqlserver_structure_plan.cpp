/*
 * Turns structure edits and table drafts into SQL Server statements as text, without running them.
 * Drafts of new columns, indexes and keys pass through the *_from_draft functions, which check
 * them and fill in names, and the resulting specs are rendered into SQL. plan_table_changes sorts
 * the edits by rank and returns statements that must run in list order, since later ones rely on
 * earlier ones. The loaded description tells it whether an edit really changes a column or only
 * renames an index. Other facts, such as the name of a default constraint, are looked up by the
 * generated SQL when it runs.
 */
#include "db/sql/sqlserver_structure_plan.h"

#include <algorithm>

#include "db/sql/quoting.h"
#include "db/sql/structure_text.h"
#include "db/sql_split/white_space_trim.h"
#include "lib/ascii_case.h"

namespace velmo::db::sql::sqlserver {

using driver::DbError;

namespace {

std::string q(std::string_view name) {
    return quote_ident(5, name);
}
std::string qt(std::string_view schema, std::string_view table) {
    return q(schema) + "." + q(table);
}
std::string lit(std::string_view text) {
    return sqlserver_literal(text);
}
std::string trim(std::string_view text) {
    return std::string(sql_split::trim_white_space(text));
}

DbError empty_field(std::string_view label) {
    return DbError::invalid_data(std::string(label) + " cannot be empty");
}

// Type texts compared as SQL Server reads them: letter case and blanks do not count.
std::string type_key(std::string_view type) {
    // DECIMAL(10, 2) and decimal(10,2) both become decimal(10,2), so a column whose type was only
    // respelled gets no ALTER COLUMN.
    std::string out;
    for (char c : type)
        if (c != ' ' && c != '\t') out.push_back(lib::ascii_lower(c));
    return out;
}

// The letter and digit ranges are plain ASCII and ignore the locale. Empty text passes, so callers
// that need a value test for that themselves.
bool all_of_chars(std::string_view text, std::string_view extra) {
    return std::all_of(text.begin(), text.end(), [&](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               extra.find(c) != std::string_view::npos;
    });
}

// The type is pasted into statements unquoted, which is why only letters, digits, blanks,
// parentheses and commas get through: nvarchar(50) and decimal(10, 2) pass, while a type with
// brackets, a dot or a quote is an error.
std::expected<std::string, DbError> checked_type(std::string_view type) {
    std::string t = trim(type);
    if (t.empty() || !all_of_chars(t, " (),"))
        return std::unexpected(DbError::invalid_data("Invalid column type: " + t));
    return t;
}

// A missing or blank collation is a success holding nullopt, which means no COLLATE clause; the
// error is kept for text with characters beyond letters, digits and underscores.
std::expected<std::optional<std::string>, DbError> checked_collation(
    const std::optional<std::string>& collation) {
    if (!collation || trim(*collation).empty()) return std::optional<std::string>{};
    const std::string c = trim(*collation);
    if (!all_of_chars(c, "_"))
        return std::unexpected(DbError::invalid_data("Invalid collation: " + c));
    return std::optional<std::string>(c);
}

// The outer expected carries an error, the inner optional says whether there is a default at all:
// None gives nullopt, while Null gives the text (NULL). An expression is wrapped as written, so
// getdate() becomes (getdate()).
std::expected<std::optional<std::string>, DbError> default_expression(
    const driver::DefaultValue& value) {
    using K = driver::DefaultValue::Kind;
    switch (value.kind) {
        case K::None:
            return std::optional<std::string>{};
        case K::Null:
            return std::optional<std::string>("(NULL)");
        case K::Literal:
            return std::optional<std::string>("(" + lit(value.text) + ")");
        case K::Expression:
            if (trim(value.text).empty()) return std::unexpected(empty_field("Default expression"));
            return std::optional<std::string>("(" + value.text + ")");
    }
    return std::optional<std::string>{};
}

// Letter case and outer blanks are ignored, so " cascade " becomes CASCADE, and blank text counts
// as NO ACTION. Any other word, RESTRICT for example, is an error instead of being mapped to a
// near match.
std::expected<std::string, DbError> action(std::string_view text) {
    std::string a = lib::ascii_upper(trim(text));
    if (a.empty()) return std::string("NO ACTION");
    if (a == "CASCADE" || a == "SET NULL" || a == "NO ACTION" || a == "SET DEFAULT") return a;
    return std::unexpected(
        DbError::unsupported("SQL Server does not support the referential action " + a));
}

// SQL Server keeps a table's columns in the order they were added: a placement cannot be honoured.
std::expected<void, DbError> unplaced(const sql::ColumnPosition& position) {
    if (position.kind == sql::ColumnPosition::Kind::Unchanged) return {};
    return std::unexpected(
        DbError::unsupported("SQL Server does not support placing a column at a position"));
}

int order_of(const StructureChange& change) {
    // DropForeignKey, DropIndex, DropColumn, ModifyColumn, AddColumn, AddIndex, AddForeignKey,
    // options.
    static constexpr int kRank[] = {4, 3, 2, 5, 1, 6, 0, 7};
    // The table is indexed by the position of the alternative in the StructureChange variant, so
    // the two must change together. Position 6 holds 0 and position 0 holds 4: foreign keys are
    // dropped first, and columns are added before the indexes and keys that may use them. Dropping
    // keys and indexes early matters because SQL Server refuses to drop a column they still use.
    return kRank[change.index()];
}

// Compares names exactly and returns a pointer into the description, or null when it has no such
// column.
const driver::ColumnDescription* described(const driver::TableDescription& d,
                                           std::string_view name) {
    for (const auto& c : d.columns.columns)
        if (c.name == name) return &c;
    return nullptr;
}

// The loaded index an edit stands for when it changes nothing but the name: renamed in place,
// it keeps what the grid does not show (a filter, INCLUDE columns, its clustering).
const driver::IndexInfo* renamed_in_place(const driver::TableDescription& d,
                                          const sql::AddIndex& edit) {
    // An empty replaces means there is no loaded index to rename. A blank new name goes on to
    // index_spec_from_draft, which fills it in for a primary key and rejects it otherwise.
    if (edit.replaces.empty() || trim(edit.index.name).empty()) return nullptr;
    for (const auto& loaded : d.indexes) {
        if (loaded.name != edit.replaces) continue;
        // The loaded index is turned into a draft and given the new name, so equality then means
        // that the edit changes nothing else. A changed column list makes the two differ and gives
        // null, which leads to a drop and a rebuild.
        driver::IndexDef kept = index_draft_from_info(loaded);
        kept.name = edit.index.name;
        return kept == edit.index ? &loaded : nullptr;
    }
    return nullptr;
}

// The index itself, or the PRIMARY KEY or UNIQUE constraint that owns it, as the server finds.
std::string index_or_constraint(std::string_view t, std::string_view name,
                                std::string_view index_statement,
                                std::string_view constraint_statement) {
    // The choice is made when the statement runs: the index behind a constraint matches the name
    // but not both zero flags, so it takes the ELSE branch. A name that matches no index goes
    // there too.
    return "IF EXISTS (SELECT 1 FROM sys.indexes WHERE object_id = OBJECT_ID(" + lit(t) +
           ") AND name = " + lit(name) + " AND is_primary_key = 0 AND is_unique_constraint = 0) " +
           std::string(index_statement) + "; ELSE " + std::string(constraint_statement);
}

}  // namespace

// An empty comment drops the MS_Description property if it is there; other text updates or adds
// it. The existence test is needed because sp_addextendedproperty fails on an existing property,
// and the update and drop procedures fail on a missing one.
std::string set_comment_statement(std::string_view schema, std::string_view table,
                                  const std::optional<std::string>& column,
                                  std::string_view comment) {
    // OBJECT_ID parses its argument as a multipart name and so gets the quoted form, while the
    // level name parameters take the bare names.
    const std::string a = lit(qt(schema, table));
    std::string levels = "@level0type = N'SCHEMA', @level0name = " + lit(schema) +
                         ", @level1type = N'TABLE', @level1name = " + lit(table);
    // A minor_id of 0 is the table itself. For a column the id is looked up when the statement
    // runs, so a column added or renamed earlier in the plan is found.
    std::string minor = "0";
    if (column) {
        levels += ", @level2type = N'COLUMN', @level2name = " + lit(*column);
        minor = "COLUMNPROPERTY(OBJECT_ID(" + a + "), " + lit(*column) + ", 'ColumnId')";
    }
    const std::string exists =
        "EXISTS (SELECT 1 FROM sys.extended_properties WHERE class = 1 AND major_id = OBJECT_ID(" +
        a + ") AND minor_id = " + minor + " AND name = N'MS_Description')";
    if (comment.empty())
        return "IF " + exists + " EXEC sys.sp_dropextendedproperty @name = N'MS_Description', " +
               levels;
    return "IF " + exists +
           " EXEC sys.sp_updateextendedproperty @name = N'MS_Description', @value = " +
           lit(comment) + ", " + levels +
           "; ELSE EXEC sys.sp_addextendedproperty @name = N'MS_Description', @value = " +
           lit(comment) + ", " + levels;
}

// The constraint may carry a server-generated name, so it is read from sys.default_constraints at
// run time. ALTER TABLE takes no variable for a constraint name, hence the dynamic SQL. Without a
// default @n stays NULL and nothing is executed, so callers can emit this without checking first.
std::string drop_default_constraint_statement(std::string_view schema, std::string_view table,
                                              std::string_view column) {
    const std::string a = lit(qt(schema, table));
    std::string inner = qt(schema, table);
    std::string doubled;
    // The quoted table name ends up inside an N'...' string, so its single quotes are doubled: a
    // table named it's is written as it''s there.
    for (char c : inner) {
        if (c == '\'') doubled += '\'';
        doubled += c;
    }
    return "DECLARE @n sysname, @sql nvarchar(max); SELECT @n = name FROM sys.default_constraints "
           "WHERE "
           "parent_object_id = OBJECT_ID(" +
           a + ") AND parent_column_id = COLUMNPROPERTY(OBJECT_ID(" + a + "), " + lit(column) +
           ", 'ColumnId'); IF @n IS NOT NULL BEGIN SET @sql = N'ALTER TABLE " + doubled +
           " DROP CONSTRAINT ' + QUOTENAME(@n); EXEC (@sql); END";
}

std::expected<SqlServerColumnSpec, DbError> column_spec_from_draft(std::string_view table,
                                                                   const driver::ColumnDef& draft) {
    if (trim(draft.name).empty()) return std::unexpected(empty_field("Column name"));
    SqlServerColumnSpec spec;
    spec.name = draft.name;
    auto type = checked_type(draft.data_type);
    if (!type) return std::unexpected(std::move(type.error()));
    spec.data_type = std::move(*type);
    // The draft has a flag but no numbers, so the identity gets a fixed seed and step of 1.
    if (draft.auto_increment) spec.identity.emplace("1", "1");
    spec.nullable = draft.nullable;
    auto def = default_expression(draft.default_value);
    if (!def) return std::unexpected(std::move(def.error()));
    // A column total in table orders gets DF_orders_total. plan_table_changes builds the same name
    // when it adds a default back, so keep the two patterns alike.
    if (const std::optional<std::string>& expression = *def)
        spec.default_constraint.emplace("DF_" + std::string(table) + "_" + draft.name, *expression);
    auto collation = checked_collation(draft.collation);
    if (!collation) return std::unexpected(std::move(collation.error()));
    spec.collation = std::move(*collation);
    // An empty comment leaves the field unset, so adding the column emits no comment statement.
    if (!draft.comment.empty()) spec.comment = draft.comment;
    return spec;
}

std::expected<SqlServerIndexSpec, DbError> index_spec_from_draft(std::string_view table,
                                                                 const driver::IndexDef& draft) {
    SqlServerIndexSpec spec;
    auto columns = sqlserver_index_columns(draft.columns);
    if (!columns) return std::unexpected(std::move(columns.error()));
    spec.key_columns = std::move(*columns);
    if (spec.key_columns.empty())
        return std::unexpected(DbError::invalid_data("Index needs at least one column"));
    switch (draft.kind) {
        case driver::IndexKind::Primary:
            // Only a primary key may come without a name: for table orders it becomes PK_orders,
            // while a blank name on a Unique or Index draft is an error.
            spec.name = trim(draft.name).empty() ? "PK_" + std::string(table) : draft.name;
            spec.kind = "CLUSTERED";
            spec.is_primary_key = spec.is_unique = true;
            break;
        case driver::IndexKind::Unique:
        case driver::IndexKind::Index:
            if (trim(draft.name).empty()) return std::unexpected(empty_field("Index name"));
            spec.name = draft.name;
            spec.kind = "NONCLUSTERED";
            spec.is_unique = draft.kind == driver::IndexKind::Unique;
            break;
        default:
            return std::unexpected(DbError::unsupported(
                "SQL Server full-text and spatial indexes are not supported here"));
    }
    return spec;
}

std::expected<SqlServerForeignKeySpec, DbError> foreign_key_spec_from_draft(
    std::string_view schema, std::string_view table, const driver::ForeignKeyDef& draft) {
    if (draft.columns.empty() || draft.referenced_columns.empty())
        return std::unexpected(DbError::invalid_data("Foreign key needs columns on both sides"));
    SqlServerForeignKeySpec spec;
    spec.name = draft.name;
    // With no name given, a key on columns a and b of orders is called FK_orders_a_b.
    if (trim(spec.name).empty()) {
        spec.name = "FK_" + std::string(table);
        for (const auto& c : draft.columns) spec.name += "_" + c;
    }
    // A blank referenced schema means the schema of the table that owns the key.
    spec.referenced_schema =
        trim(draft.referenced_schema).empty() ? std::string(schema) : draft.referenced_schema;
    if (trim(draft.referenced_table).empty())
        return std::unexpected(empty_field("Referenced table"));
    spec.referenced_table = draft.referenced_table;
    spec.columns = draft.columns;
    spec.referenced_columns = draft.referenced_columns;
    auto update = action(draft.on_update);
    if (!update) return std::unexpected(std::move(update.error()));
    auto remove = action(draft.on_delete);
    if (!remove) return std::unexpected(std::move(remove.error()));
    spec.on_update = std::move(*update);
    spec.on_delete = std::move(*remove);
    return spec;
}

std::expected<std::vector<std::string>, DbError> plan_table_changes(
    std::string_view schema, std::string_view table_name,
    const driver::TableDescription& description, const std::vector<StructureChange>& changes) {
    const std::string table = trim(table_name);
    if (table.empty()) return std::unexpected(empty_field("Table name"));
    const std::string t = qt(schema, table);
    std::vector<const StructureChange*> sorted;
    sorted.reserve(changes.size());
    // Pointers are sorted, so the caller's list keeps its order and the DropIndex branch can
    // search it for a matching AddIndex.
    for (const auto& c : changes) sorted.push_back(&c);
    // A stable sort keeps edits of the same kind in the order the caller gave them, so two added
    // columns land in the table in that order.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const StructureChange* a, const StructureChange* b) {
                         return order_of(*a) < order_of(*b);
                     });
    std::vector<std::string> out;
    for (const StructureChange* change : sorted) {
        if (const auto* add = std::get_if<sql::AddColumn>(change)) {
            if (auto placed = unplaced(add->position); !placed)
                return std::unexpected(std::move(placed.error()));
            auto spec = column_spec_from_draft(table, add->column);
            if (!spec) return std::unexpected(std::move(spec.error()));
            out.push_back("ALTER TABLE " + t + " ADD " +
                          sqlserver_column_definition(*spec, std::nullopt));
            if (const std::optional<std::string>& comment = spec->comment)
                out.push_back(set_comment_statement(schema, table, spec->name, *comment));
        } else if (const auto* modify = std::get_if<sql::ModifyColumn>(change)) {
            const auto& draft = modify->column;
            if (auto placed = unplaced(modify->position); !placed)
                return std::unexpected(std::move(placed.error()));
            if (trim(draft.name).empty()) return std::unexpected(empty_field("Column name"));
            auto collation = checked_collation(draft.collation);
            if (!collation) return std::unexpected(std::move(collation.error()));
            auto type = checked_type(draft.data_type);
            if (!type) return std::unexpected(std::move(type.error()));
            auto def = default_expression(draft.default_value);
            if (!def) return std::unexpected(std::move(def.error()));
            const std::optional<std::string>& collation_name = *collation;
            const std::optional<std::string>& default_text = *def;
            // The rename comes first because the statements after it use the new name. The old
            // name is quoted as part of a path, but the new one is passed bare: sp_rename takes it
            // literally and would store any brackets in the name.
            if (modify->old_name != draft.name)
                out.push_back("EXEC sp_rename " + lit(t + "." + q(modify->old_name)) + ", " +
                              lit(draft.name) + ", N'COLUMN'");
            // The default goes first: SQL Server refuses to alter a column a default depends on.
            out.push_back(drop_default_constraint_statement(schema, table, draft.name));
            // The description was loaded before the rename, so the lookup needs the old name
            // although the SQL above already uses the new one.
            const auto* old = described(description, modify->old_name);
            // A column missing from the description counts as changed. A collation is compared
            // only when the draft names one, so a blank one does not cause an ALTER COLUMN.
            const bool changed = old == nullptr || type_key(old->column_type) != type_key(*type) ||
                                 old->nullable != draft.nullable ||
                                 (collation_name && old->collation != collation_name);
            // Nullability is spelled out because ALTER COLUMN without it makes the column
            // nullable, even one that was NOT NULL.
            if (changed)
                out.push_back("ALTER TABLE " + t + " ALTER COLUMN " + q(draft.name) + " " + *type +
                              (collation_name ? " COLLATE " + *collation_name : "") +
                              (draft.nullable ? " NULL" : " NOT NULL"));
            // The old default is already gone at this point, so it is added back even when the
            // draft leaves it as it was. With no default in the draft the column ends up without
            // one.
            if (default_text)
                out.push_back("ALTER TABLE " + t + " ADD CONSTRAINT " +
                              q("DF_" + table + "_" + draft.name) + " DEFAULT " + *default_text +
                              " FOR " + q(draft.name));
            // Sent even when the comment did not change; an empty one removes the stored comment.
            out.push_back(set_comment_statement(schema, table, draft.name, draft.comment));
        } else if (const auto* drop = std::get_if<sql::DropColumn>(change)) {
            // SQL Server does not drop a column that a default constraint still refers to, so the
            // constraint goes first.
            out.push_back(drop_default_constraint_statement(schema, table, drop->name));
            out.push_back("ALTER TABLE " + t + " DROP COLUMN " + q(drop->name));
        } else if (const auto* add_index = std::get_if<sql::AddIndex>(change)) {
            // DropIndex edits sort earlier, and that branch skips the drop for an index this same
            // test recognises, so it still exists here to be renamed.
            if (const auto* loaded = renamed_in_place(description, *add_index)) {
                // An edit that leaves even the name as it was adds no statement. An index is
                // renamed through the path of its table, a constraint as an object of the schema.
                if (loaded->name != add_index->index.name)
                    out.push_back(index_or_constraint(
                        t, loaded->name,
                        "EXEC sp_rename " + lit(t + "." + q(loaded->name)) + ", " +
                            lit(add_index->index.name) + ", N'INDEX'",
                        "EXEC sp_rename " + lit(q(schema) + "." + q(loaded->name)) + ", " +
                            lit(add_index->index.name) + ", N'OBJECT'"));
                continue;
            }
            auto spec = index_spec_from_draft(table, add_index->index);
            if (!spec) return std::unexpected(std::move(spec.error()));
            // A primary key has to be added as a table constraint; a Unique draft goes the CREATE
            // INDEX way with is_unique set.
            if (spec->is_primary_key) {
                out.push_back("ALTER TABLE " + t + " ADD " +
                              sqlserver_key_constraint_clause(*spec));
            } else {
                std::string statement = sqlserver_create_index_statement(schema, table, *spec);
                while (!statement.empty() && statement.back() == ';') statement.pop_back();
                out.push_back(std::move(statement));
            }
        } else if (const auto* drop_index = std::get_if<sql::DropIndex>(change)) {
            const std::string& n = drop_index->name;
            // The full list is searched, because the AddIndex that replaces this index sorts later
            // and has not been handled yet.
            const auto edit = std::find_if(changes.begin(), changes.end(), [&](const auto& c) {
                const auto* add = std::get_if<sql::AddIndex>(&c);
                return add && add->replaces == n;
            });
            if (edit != changes.end()) {
                // This must agree with the test in the AddIndex branch: a drop here would leave
                // the rename there without its index.
                if (renamed_in_place(description, std::get<sql::AddIndex>(*edit))) continue;
                const auto loaded =
                    std::find_if(description.indexes.begin(), description.indexes.end(),
                                 [&](const auto& i) { return i.name == n; });
                // Dropping the index and rebuilding it from the draft would lose what
                // fuller_definition records, so the edit is refused. A plain drop, with no
                // AddIndex replacing it, does not reach this test.
                if (loaded != description.indexes.end() && !loaded->fuller_definition.empty())
                    return std::unexpected(DbError::invalid_data(
                        "Index " + n + " holds more than the grid shows (" +
                        loaded->fuller_definition + "); change it in the SQL editor"));
            }
            out.push_back(index_or_constraint(t, n, "DROP INDEX " + q(n) + " ON " + t,
                                              "ALTER TABLE " + t + " DROP CONSTRAINT " + q(n)));
        } else if (const auto* add_key = std::get_if<sql::AddForeignKey>(change)) {
            auto spec = foreign_key_spec_from_draft(schema, table, add_key->key);
            if (!spec) return std::unexpected(std::move(spec.error()));
            out.push_back("ALTER TABLE " + t + " ADD " + sqlserver_foreign_key_clause(*spec));
        } else if (const auto* drop_key = std::get_if<sql::DropForeignKey>(change)) {
            out.push_back("ALTER TABLE " + t + " DROP CONSTRAINT " + q(drop_key->name));
        } else if (const auto* options = std::get_if<sql::SetTableOptions>(change)) {
            // The comment is the one option handled here. It is cleared from a copy so that
            // empty() tells whether any other option is set.
            driver::TableOptions rest = options->options;
            rest.comment.reset();
            if (!rest.empty())
                return std::unexpected(
                    DbError::unsupported("SQL Server does not support these table options"));
            // A comment that is present but empty deletes the stored one; an absent comment leaves
            // it alone.
            if (options->options.comment)
                out.push_back(
                    set_comment_statement(schema, table, std::nullopt, *options->options.comment));
        }
    }
    // Also reached with a non-empty change list, for example when an index edit changes nothing:
    // its drop is skipped and its add emits no rename.
    if (out.empty()) return std::unexpected(DbError::invalid_data("No structure changes to apply"));
    return out;
}

std::expected<std::vector<std::string>, DbError> create_table_from_drafts(
    std::string_view schema, std::string_view table_name,
    const std::vector<driver::ColumnDef>& columns, const std::vector<driver::IndexDef>& indexes,
    const std::vector<driver::ForeignKeyDef>& keys, const driver::TableOptions& options) {
    const std::string table = trim(table_name);
    if (table.empty()) return std::unexpected(empty_field("Table name"));
    driver::TableOptions rest = options;
    rest.comment.reset();
    if (!rest.empty())
        return std::unexpected(
            DbError::unsupported("SQL Server does not support these table options"));
    SqlServerTableSpec spec;
    // Unlike in plan_table_changes, an empty comment is left out, since a new table has none to
    // remove.
    if (options.comment && !options.comment->empty()) spec.comment = options.comment;
    // Columns, then indexes, then foreign keys are converted, and the first invalid draft ends the
    // call before the script is built.
    for (const auto& c : columns) {
        auto s = column_spec_from_draft(table, c);
        if (!s) return std::unexpected(std::move(s.error()));
        spec.columns.push_back(std::move(*s));
    }
    for (const auto& i : indexes) {
        auto s = index_spec_from_draft(table, i);
        if (!s) return std::unexpected(std::move(s.error()));
        spec.indexes.push_back(std::move(*s));
    }
    for (const auto& k : keys) {
        auto s = foreign_key_spec_from_draft(schema, table, k);
        if (!s) return std::unexpected(std::move(s.error()));
        spec.foreign_keys.push_back(std::move(*s));
    }
    // Statements, as every other engine's builder gives them: the script's ";" ends stay out.
    auto statements = sqlserver_create_table_script(schema, table, spec);
    // At most one trailing semicolon is taken off each statement; those inside the text stay.
    for (auto& statement : statements)
        if (statement.ends_with(';')) statement.pop_back();
    return statements;
}

}  // namespace velmo::db::sql::sqlserver
