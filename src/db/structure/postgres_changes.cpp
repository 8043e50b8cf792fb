/*
 * Plans the PostgreSQL statements for a list of structure changes. The plan function sorts the
 * changes by rank and passes each to the Planner handler for its type; the handlers share the
 * Planner's lists, so their order matters. Added columns are gathered into one ALTER TABLE, which
 * is flushed before an index or foreign key that may use them. Comments run after all other
 * statements, and those that cannot run inside a transaction are returned apart. An index edit
 * arrives as a drop and an add linked by the add's replaces field, and both handlers must judge it
 * alike.
 */
#include "db/structure/postgres_changes.h"

#include <fmt/format.h>

#include <algorithm>

#include "db/driver/sql_dialect.h"
#include "db/sql/column_definition.h"
#include "db/sql/create_table/postgres_create_table.h"
#include "db/sql/quoting.h"
#include "db/sql/required_text.h"
#include "db/sql/structure_text.h"
#include "db/structure/draft.h"
#include "lib/i18n.h"
#include "lib/white_space.h"

namespace velmo::db::structure {

namespace {

using driver::DbError;
using driver::DefaultValue;
namespace form = sql::create_table_form;

std::string quote(std::string_view name) {
    return sql::quote_ident(driver::kDialectPostgres, name);
}

// COMMENT ... IS NULL is how PostgreSQL removes a comment, so an emptied text clears the stored
// one.
std::string literal_or_null(const std::string& comment) {
    return comment.empty() ? std::string("NULL") : sql::quote_string_literal(comment);
}

// A dollar-quoted body under a tag the body does not hold.
std::string dollar_quoted(std::string_view body) {
    // A body that holds $velmo$ gets $velmo1$, then $velmo2$ and so on, until the tag is not found
    // in it; otherwise the body would end the quote early.
    std::string tag = "$velmo$";
    for (int n = 1; body.find(tag) != std::string_view::npos; ++n)
        tag = fmt::format("$velmo{}$", n);
    return tag + std::string(body) + tag;
}

// State of one planning run. It refers to the caller's description, capabilities and changes
// without owning them, so it must not outlive the call. The plan function fills the fields by
// position, which ties that initializer to the order of the members.
struct Planner {
    std::string_view schema;
    const driver::TableDescription& description;
    const driver::DriverCapabilities& capabilities;
    // Already qualified and quoted, so it is put into statements as it stands.
    std::string table;
    std::vector<std::string> statements;
    // ADD COLUMN clauses waiting for flush; they are in no statement until then.
    std::vector<std::string> pending_columns;
    // Held back until the end so that each comment finds its table, column or index created and
    // under its final name.
    std::vector<std::string> comments;
    std::vector<std::string> after_commit;
    // The AddIndex changes that replace an index, collected before any handler runs so that the
    // DropIndex handler can look ahead to them.
    std::vector<const sql::AddIndex*> index_edits;

    const driver::IndexInfo* loaded_index(std::string_view name) const {
        const auto found = std::find_if(description.indexes.begin(), description.indexes.end(),
                                        [&](const auto& i) { return i.name == name; });
        return found == description.indexes.end() ? nullptr : &*found;
    }

    // Finds the edit by the index's old name, since the edited definition may already carry a new
    // one.
    const sql::AddIndex* edit_of(std::string_view name) const {
        const auto found = std::find_if(index_edits.begin(), index_edits.end(),
                                        [&](const auto* edit) { return edit->replaces == name; });
        return found == index_edits.end() ? nullptr : *found;
    }

    // An edit of the name or comment alone changes the index in place, so what the grid does
    // not show of it (a predicate, an operator class, INCLUDE columns) stays.
    static bool in_place(const driver::IndexInfo& loaded, const driver::IndexDef& edited) {
        if (lib::trim_white_space(edited.name).empty()) return false;
        // The loaded index takes over the edited name and comment, so the equality below fails
        // only if something else differs, such as the columns or the kind.
        driver::IndexDef kept = index_draft_from_info(loaded);
        kept.name = edited.name;
        kept.comment = edited.comment;
        return kept == edited;
    }

    void comment_on_index(std::string_view name, const std::string& comment) {
        std::string statement = "COMMENT ON INDEX " +
                                sql::qualified_name(driver::kDialectPostgres, schema, name) +
                                " IS " + literal_or_null(comment);
        (capabilities.index_comment_in_transaction() ? comments : after_commit)
            .push_back(std::move(statement));
    }

    void flush() {
        if (pending_columns.empty()) return;
        statements.push_back(sql::alter_table_statement(table, std::move(pending_columns)));
        // A vector that was moved from has unspecified contents; clearing it makes it ready for
        // further columns.
        pending_columns.clear();
    }

    std::expected<void, DbError> handle(const sql::DropForeignKey& change) {
        statements.push_back("ALTER TABLE " + table + " DROP CONSTRAINT " + quote(change.name));
        return {};
    }

    // Has three outcomes for an index being edited: one changed in place is not dropped at all,
    // one whose fuller definition the grid cannot show is refused because a rebuild would lose it,
    // and any other is dropped here and created again by the AddIndex handler.
    std::expected<void, DbError> handle(const sql::DropIndex& change) {
        const driver::IndexInfo* loaded = loaded_index(change.name);
        if (const auto* edit = edit_of(change.name); edit && loaded) {
            // The AddIndex handler makes the same in_place test and then renames or comments. If
            // the two tests differed, the index could be dropped and then renamed.
            if (in_place(*loaded, edit->index)) return {};
            if (!loaded->fuller_definition.empty())
                return sql::refuse_invalid(lib::i18n::t(
                    "query.draft.index_definition_not_editable",
                    {{"name", change.name}, {"definition", loaded->fuller_definition}}));
        }
        const std::string index =
            sql::qualified_name(driver::kDialectPostgres, schema, change.name);
        if (capabilities.drop_index_cascade()) {
            statements.push_back("DROP INDEX IF EXISTS " + index + " CASCADE");
            return {};
        }
        // Only a primary key or unique constraint owns an index of its name; a CHECK or foreign
        // key may carry the same name and must survive the index.
        const bool primary = loaded != nullptr && loaded->primary;
        // An index missing from the description might belong to a unique constraint, so it is
        // treated as unique and the catalog decides when the statement runs. A loaded index that
        // is not unique needs only the DROP INDEX.
        const bool unique = loaded == nullptr || loaded->unique;
        if (primary) {
            statements.push_back("ALTER TABLE " + table + " DROP CONSTRAINT IF EXISTS " +
                                 quote(change.name));
        } else if (unique) {
            // Plain SQL cannot make an ALTER TABLE conditional, hence the DO block. The names
            // appear as string literals for the catalog lookup, and the ALTER TABLE text is itself
            // a literal handed to EXECUTE; dollar quoting the body avoids doubling all those
            // quotes once more.
            const std::string body = fmt::format(
                " BEGIN IF EXISTS (SELECT 1 FROM pg_catalog.pg_constraint WHERE conrelid = "
                "{}::regclass "
                "AND conname = {} AND conindid <> 0) THEN EXECUTE {}; END IF; END ",
                sql::quote_string_literal(table), sql::quote_string_literal(change.name),
                sql::quote_string_literal("ALTER TABLE " + table + " DROP CONSTRAINT " +
                                          quote(change.name)));
            statements.push_back("DO " + dollar_quoted(body));
        }
        // Dropping a constraint also removes its index, so IF EXISTS is needed for this statement
        // to pass after the steps above.
        statements.push_back("DROP INDEX IF EXISTS " + index);
        return {};
    }

    std::expected<void, DbError> handle(const sql::DropColumn& change) {
        statements.push_back("ALTER TABLE " + table + " DROP COLUMN " + quote(change.name));
        return {};
    }

    // Compares the edited column with the loaded one and writes a clause only for what differs. An
    // unchanged column adds nothing to the plan.
    std::expected<void, DbError> handle(const sql::ModifyColumn& change) {
        const driver::ColumnDef& column = change.column;
        if (column.on_update)
            return sql::refuse_invalid(fmt::format(
                "Column '{}': PostgreSQL does not support ON UPDATE (use a trigger instead)",
                column.name));
        if (column.invisible)
            return sql::refuse_invalid(
                fmt::format("Column '{}': PostgreSQL does not support INVISIBLE", column.name));
        const auto& loaded = description.columns.columns;
        const auto found = std::find_if(loaded.begin(), loaded.end(),
                                        [&](const auto& c) { return c.name == change.old_name; });
        if (found == loaded.end())
            return sql::refuse_invalid(fmt::format("Column '{}' does not exist", change.old_name));
        // The loaded description is first turned into a ColumnDef, so that both sides are compared
        // in the same form.
        auto old = sql::column_definition(*found, driver::kDialectPostgres);
        if (!old) return std::unexpected(old.error());
        const std::string name(lib::trim_white_space(column.name));
        if (name.empty()) return sql::refuse_invalid("Column name cannot be empty");
        // The rename is a statement of its own because PostgreSQL does not combine RENAME with
        // other ALTER TABLE actions. It comes first, and everything below uses the new name.
        if (name != change.old_name)
            statements.push_back("ALTER TABLE " + table + " RENAME COLUMN " +
                                 quote(change.old_name) + " TO " + quote(name));
        const std::string c = quote(name);
        std::vector<std::string> clauses;
        // PostgreSQL changes a collation only through ALTER COLUMN ... TYPE, so a new collation
        // repeats the type even if that stayed the same.
        if (column.data_type != old->data_type || column.collation != old->collation) {
            auto type = form::postgres_column_type_sql(column);
            if (!type) return std::unexpected(type.error());
            std::string clause = "ALTER COLUMN " + c + " TYPE " + *type;
            // USING casts the existing values explicitly; without it, a change such as text to
            // integer fails because there is no implicit cast.
            if (capabilities.alter_type_using())
                clause +=
                    " USING " + c + "::" + std::string(lib::trim_white_space(column.data_type));
            clauses.push_back(std::move(clause));
        }
        if (column.auto_increment != old->auto_increment) {
            const bool identity = capabilities.identity_columns();
            if (column.auto_increment) {
                clauses.push_back("ALTER COLUMN " + c +
                                  (identity ? " ADD GENERATED BY DEFAULT AS IDENTITY"
                                            : " SET DEFAULT unique_rowid()"));
            } else if (identity && old->default_value.kind == DefaultValue::Kind::None) {
                clauses.push_back("ALTER COLUMN " + c + " DROP IDENTITY IF EXISTS");
            } else if (!identity || column.default_value == old->default_value) {
                // A serial column numbers through its nextval default; a new default given
                // with it is written below.
                clauses.push_back("ALTER COLUMN " + c + " DROP DEFAULT");
            }
        }
        // Skipped while the column numbers itself, as the default would compete with the
        // numbering. For a serial column that loses both its numbering and its default, the branch
        // above adds nothing and the None case here writes the single DROP DEFAULT.
        if (!column.auto_increment && !(column.default_value == old->default_value)) {
            switch (column.default_value.kind) {
                case DefaultValue::Kind::None:
                    clauses.push_back("ALTER COLUMN " + c + " DROP DEFAULT");
                    break;
                case DefaultValue::Kind::Null:
                    clauses.push_back("ALTER COLUMN " + c + " SET DEFAULT NULL");
                    break;
                case DefaultValue::Kind::Literal:
                    clauses.push_back("ALTER COLUMN " + c + " SET DEFAULT " +
                                      sql::quote_string_literal(column.default_value.text));
                    break;
                // An expression such as now() goes in unquoted so that the server evaluates it; as
                // a Literal, the same text would become a string.
                case DefaultValue::Kind::Expression:
                    clauses.push_back("ALTER COLUMN " + c + " SET DEFAULT " +
                                      column.default_value.text);
                    break;
            }
        }
        if (column.nullable != old->nullable)
            clauses.push_back("ALTER COLUMN " + c + (column.nullable ? " DROP" : " SET") +
                              " NOT NULL");
        // All clauses share one ALTER TABLE. After a rename alone there are none, and no second
        // statement is written.
        if (!clauses.empty())
            statements.push_back(sql::alter_table_statement(table, std::move(clauses)));
        if (column.comment != old->comment)
            comments.push_back(form::postgres_column_comment_sql(table, name, column.comment));
        return {};
    }

    std::expected<void, DbError> handle(const sql::AddColumn& change) {
        auto definition = form::postgres_column_sql(change.column, capabilities);
        if (!definition) return std::unexpected(definition.error());
        // Only queued, so that several new columns end up in one statement. PostgreSQL has no
        // comment clause in ADD COLUMN, which is why the comment is a separate statement.
        pending_columns.push_back("ADD COLUMN " + *definition);
        if (!change.column.comment.empty())
            comments.push_back(form::postgres_column_comment_sql(
                table, std::string(lib::trim_white_space(change.column.name)),
                change.column.comment));
        return {};
    }

    std::expected<void, DbError> handle(const sql::AddIndex& change) {
        // The index may cover a column added in the same plan, so the waiting ADD COLUMN clauses
        // must be written first.
        flush();
        const driver::IndexDef& index = change.index;
        if (const auto* loaded = loaded_index(change.replaces);
            loaded && in_place(*loaded, index)) {
            // RENAME TO takes a bare name, as the index stays in its schema. Renaming idx_a to
            // idx_b with a new comment gives one ALTER INDEX and one COMMENT ON INDEX for idx_b.
            const std::string name(lib::trim_white_space(index.name));
            if (name != loaded->name)
                statements.push_back(
                    "ALTER INDEX " +
                    sql::qualified_name(driver::kDialectPostgres, schema, loaded->name) +
                    " RENAME TO " + quote(name));
            if (index.comment != loaded->comment) comment_on_index(name, index.comment);
            return {};
        }
        if (index.columns.empty())
            return sql::refuse_invalid(
                fmt::format("Index '{}' requires at least one column", index.name));
        std::string parts;
        for (const auto& part : index.columns) {
            auto text = form::postgres_index_column_sql(part);
            if (!text) return std::unexpected(text.error());
            parts += (parts.empty() ? "" : ", ") + *text;
        }
        // With an empty name the statements below leave the name out, and PostgreSQL picks one.
        const std::string name(lib::trim_white_space(index.name));
        switch (index.kind) {
            case driver::IndexKind::Fulltext:
            case driver::IndexKind::Spatial:
                return sql::refuse_invalid(
                    "PostgreSQL has no FULLTEXT / SPATIAL indexes (create GIN / GiST indexes in "
                    "the "
                    "SQL editor instead)");
            // The index behind a primary key has the constraint's name, so a comment can address
            // it by the same name.
            case driver::IndexKind::Primary:
                statements.push_back(
                    "ALTER TABLE " + table + " ADD " +
                    (name.empty() ? std::string() : "CONSTRAINT " + quote(name) + " ") +
                    "PRIMARY KEY (" + parts + ")");
                break;
            case driver::IndexKind::Unique:
            case driver::IndexKind::Index:
                statements.push_back(std::string("CREATE ") +
                                     (index.kind == driver::IndexKind::Unique ? "UNIQUE " : "") +
                                     "INDEX " + (name.empty() ? std::string() : quote(name) + " ") +
                                     "ON " + table + " (" + parts + ")");
                break;
        }
        if (!index.comment.empty()) {
            // COMMENT ON INDEX needs a name, and one picked by the server is not known here. The
            // statement already added does no harm, because a refusal discards the whole plan.
            if (name.empty())
                return sql::refuse_invalid("Indexes with a comment require an index name");
            comment_on_index(name, index.comment);
        }
        return {};
    }

    std::expected<void, DbError> handle(const sql::AddForeignKey& change) {
        // The key may refer to a column that is still waiting in pending_columns.
        flush();
        auto clause = form::postgres_foreign_key_sql(change.key);
        if (!clause) return std::unexpected(clause.error());
        statements.push_back(sql::alter_table_statement(table, {"ADD " + *clause}));
        return {};
    }

    std::expected<void, DbError> handle(const sql::SetTableOptions& change) {
        const auto& options = change.options;
        if (options.engine || options.charset || options.collation || options.auto_increment)
            return sql::refuse_invalid(
                "PostgreSQL tables have no engine, character set, collation or AUTO_INCREMENT "
                "options");
        // An absent comment means no change, while a present but empty one clears the table's
        // comment through NULL.
        if (options.comment)
            comments.push_back("COMMENT ON TABLE " + table + " IS " +
                               literal_or_null(*options.comment));
        return {};
    }
};

}  // namespace

std::expected<TableChangePlan, DbError> postgres_plan_table_changes(
    std::string_view schema, std::string_view table, const driver::TableDescription& description,
    const std::vector<sql::StructureChange>& changes,
    const driver::DriverCapabilities& capabilities) {
    Planner planner{schema,
                    description,
                    capabilities,
                    sql::qualified_name(driver::kDialectPostgres, schema, table),
                    {},
                    {},
                    {},
                    {},
                    {}};
    // Pointers into the caller's list, not copies: index_edits points at the same changes, and
    // sorting pointers leaves those addresses valid.
    std::vector<const sql::StructureChange*> ordered;
    ordered.reserve(changes.size());
    for (const auto& change : changes) {
        ordered.push_back(&change);
        if (const auto* add = std::get_if<sql::AddIndex>(&change); add && !add->replaces.empty())
            planner.index_edits.push_back(add);
    }
    // Changes of equal rank keep the caller's order, so new columns are added in the order they
    // were given.
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto* a, const auto* b) {
        return sql::change_rank(*a) < sql::change_rank(*b);
    });
    for (const auto* change : ordered) {
        auto done = std::visit([&](const auto& c) { return planner.handle(c); }, *change);
        if (!done) return std::unexpected(done.error());
    }
    // Columns added with no index or foreign key after them are still waiting at this point.
    planner.flush();
    planner.statements.insert(planner.statements.end(), planner.comments.begin(),
                              planner.comments.end());
    // A plan may consist of nothing but an index comment to run after the commit, so both lists
    // must be empty before it is refused.
    if (planner.statements.empty() && planner.after_commit.empty())
        return sql::refuse_invalid("No structure changes to apply");
    return TableChangePlan{std::move(planner.statements), std::move(planner.after_commit)};
}

}  // namespace velmo::db::structure
