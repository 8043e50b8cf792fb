/*
 * Writes a database as one SQL script, front to back, through a single script object. The
 * definitions are loaded first, the chosen objects are gathered into one group per schema, and the
 * sections then follow in an order where things come after what they need: types, functions and
 * sequences, tables with their rows, dictionaries, views, and last the keys, triggers and sequence
 * values. Groups hold plain pointers into the loaded definitions, which must stay in place until
 * the script is done. The first and last line share a token, by which a reader of the file can
 * tell that it was cut. A failed step ends the run at once, and what the sink already took stays
 * there.
 */
#include "transfer/backup/script_writer.h"

#include <algorithm>
#include <map>
#include <utility>

#include "db/dependency/name_order.h"
#include "db/sql/quoting.h"
#include "lib/i18n.h"
#include "transfer/backup/script_parts.h"
#include "transfer/end_mark.h"
#include "transfer/insert_batch.h"

namespace velmo::transfer::backup {

namespace {

using db::driver::DatabaseDdl;
using db::driver::DbError;
using db::driver::DdlObject;
using db::driver::kDialectClickHouse;
using db::driver::kDialectDuckDb;
using db::driver::kDialectMySql;
using db::driver::kDialectNone;
using db::driver::kDialectPostgres;
using db::driver::kDialectSqlite;
using db::driver::kDialectSqlServer;
using db::driver::TableDdl;

// One chosen schema with the parts of its definition the script writes.
struct SchemaGroup {
    std::string schema;
    // Points into the caller's definitions, as do the lists below; moving or growing that storage
    // while a group is in use leaves them dangling.
    const DatabaseDdl* ddl = nullptr;
    std::vector<const TableDdl*> tables;
    std::vector<const DdlObject*> views;
    std::vector<const DdlObject*> types;
    std::vector<const DdlObject*> functions;
    std::vector<const DdlObject*> sequences;
    std::vector<const DdlObject*> dictionaries;
};

// A view with the index of its group, so that its schema is still known once views of several
// schemas are mixed in one order.
struct OrderedView {
    std::size_t group = 0;
    const DdlObject* view = nullptr;
};

// Gives addresses of the elements, so the list passed in must outlive the result; a temporary must
// not be passed.
std::vector<const DdlObject*> all_of(const std::vector<DdlObject>& objects) {
    std::vector<const DdlObject*> out;
    out.reserve(objects.size());
    for (const auto& object : objects) out.push_back(&object);
    return out;
}

// An exact comparison, case included, over a plain list: the cost grows with the number of names.
bool chosen(const std::vector<std::string>& names, const std::string& name) {
    return std::ranges::find(names, name) != names.end();
}

SchemaGroup make_group(const SchemaSelection& selection, const DatabaseDdl& ddl,
                       const BackupOptions& options) {
    SchemaGroup group{selection.schema, &ddl, {}, {}, {}, {}, {}, {}};
    // The definition's order is kept, not the order of the selection, and a selected name the
    // definition does not hold is passed over without an error.
    for (const auto& table : ddl.tables)
        if (chosen(selection.tables, table.object.name)) group.tables.push_back(&table);
    // With data alone the other lists stay empty, and the sections that walk them later then write
    // nothing without testing the content again.
    if (options.content == BackupContent::DataOnly) return group;
    for (const auto& view : ddl.views)
        if (chosen(selection.views, view.name)) group.views.push_back(&view);
    // Types, sequences and dictionaries cannot be chosen one by one: the schema's whole lists come
    // along, so that a chosen table finds what it uses.
    group.types = all_of(ddl.types);
    group.sequences = all_of(ddl.sequences);
    group.dictionaries = all_of(ddl.dictionaries);
    if (options.include_routines) group.functions = all_of(ddl.routines);
    return group;
}

// Views of all groups in an order where a view reading a view of another schema comes after it;
// within a schema the listed order stands.
std::vector<OrderedView> order_group_views(const std::vector<SchemaGroup>& groups) {
    std::vector<OrderedView> listed;
    for (std::size_t g = 0; g < groups.size(); ++g)
        for (const auto* view : groups[g].views) listed.push_back({g, view});
    // Finds a view's position by schema and name. Equal keys are all kept, so a dependency then
    // waits for each of them.
    std::multimap<std::pair<std::string, std::string>, std::size_t> index;
    for (std::size_t i = 0; i < listed.size(); ++i)
        index.emplace(std::pair{groups[listed[i].group].schema, listed[i].view->name}, i);
    std::vector<db::dependency::DependencyPair> pairs;
    // A pair (i, j) puts i after j. Linking each view to its neighbour before it fixes the listed
    // order inside a schema; the first view of the next schema gets no such link.
    for (std::size_t i = 1; i < listed.size(); ++i)
        if (listed[i].group == listed[i - 1].group) pairs.emplace_back(i, i - 1);
    for (std::size_t i = 0; i < listed.size(); ++i) {
        for (const auto& dependency : groups[listed[i].group].ddl->external_view_dependencies) {
            if (dependency.view != listed[i].view->name) continue;
            auto [first, last] =
                index.equal_range({dependency.referenced_schema, dependency.referenced_view});
            // Say views 0 and 1 are in one schema and 2 in another, and 0 reads 2: the pairs (1,
            // 0) and (0, 2) leave 2, 0, 1 as the only order. A view that was not chosen has no
            // entry and adds no pair.
            for (auto it = first; it != last; ++it) pairs.emplace_back(i, it->second);
        }
    }
    std::vector<OrderedView> ordered;
    for (const std::size_t i : db::dependency::order_objects(listed.size(), std::move(pairs)))
        ordered.push_back(listed[i]);
    return ordered;
}

Step write_statements(Script& script, const std::vector<std::string>& statements) {
    for (const auto& statement : statements)
        if (auto failed = script.statement(statement)) return failed;
    return std::nullopt;
}

// Comes before the objects of the schemas, as a search path naming a missing schema gives CREATE
// nowhere to put them.
Step write_schemas_section(Script& script, const std::vector<SchemaGroup>& groups) {
    if (auto failed = script.comment("Schemas")) return failed;
    for (const auto& group : groups)
        if (auto failed = script.statement(create_schema_statement(group.schema))) return failed;
    return script.raw("\n");
}

Step write_drops(Script& script, const std::string& schema,
                 const std::vector<const DdlObject*>& objects) {
    bool switched = false;
    // Backwards through the creation order, so an object goes before the earlier ones it may
    // depend on.
    for (auto it = objects.rbegin(); it != objects.rend(); ++it) {
        if ((*it)->drop_statement.empty()) continue;
        // The schema is switched only once there is something to drop, so a list without drop
        // statements leaves no stray SET line in the script.
        if (!switched) {
            if (auto failed = script.switch_schema(schema)) return failed;
            switched = true;
        }
        if (auto failed = script.statement((*it)->drop_statement)) return failed;
    }
    return std::nullopt;
}

// Goes from dependents to what they depend on: foreign keys and views first, then dictionaries and
// tables, and last the sequences, functions and types that tables may use. Another order would
// make the server refuse a drop because of an object still standing.
Step write_drop_section(Script& script, const std::vector<SchemaGroup>& groups,
                        const std::vector<OrderedView>& views) {
    if (auto failed = script.comment("Drop existing objects")) return failed;
    if (script.dialect() == kDialectSqlServer) {
        for (const auto& group : groups) {
            // The statement lists its tables inside IN (...), which SQL Server does not accept
            // empty.
            if (group.tables.empty()) continue;
            std::vector<std::string> names;
            names.reserve(group.tables.size());
            for (const auto* table : group.tables) names.push_back(table->object.name);
            if (auto failed = script.statement(drop_foreign_keys_statement(group.schema, names)))
                return failed;
        }
    }
    // Reversed, so that a view reading another one is dropped before the view it reads.
    for (auto it = views.rbegin(); it != views.rend(); ++it) {
        if (it->view->drop_statement.empty()) continue;
        if (auto failed = script.switch_schema(groups[it->group].schema)) return failed;
        if (auto failed = script.statement(it->view->drop_statement)) return failed;
    }
    // The keys of all schemas go before the first table does, as a key in one schema may point at
    // a table in another and would block its drop.
    for (const auto& group : groups) {
        std::vector<std::string> pre;
        for (const auto* table : group.tables)
            pre.insert(pre.end(), table->foreign_key_drops.begin(), table->foreign_key_drops.end());
        if (pre.empty()) continue;
        if (auto failed = script.switch_schema(group.schema)) return failed;
        if (auto failed = write_statements(script, pre)) return failed;
    }
    using Kind = std::vector<const DdlObject*> SchemaGroup::*;
    const auto table_objects = [](const SchemaGroup& group) {
        std::vector<const DdlObject*> out;
        out.reserve(group.tables.size());
        for (const auto* table : group.tables) out.push_back(&table->object);
        return out;
    };
    // Each kind is finished in all schemas before the next begins. Sequences wait for the tables
    // whose defaults may call them, and types for the functions whose signatures may name them.
    const std::vector<Kind> after_tables{&SchemaGroup::sequences, &SchemaGroup::functions,
                                         &SchemaGroup::types};
    for (auto g = groups.rbegin(); g != groups.rend(); ++g)
        if (auto failed = write_drops(script, g->schema, g->dictionaries)) return failed;
    for (auto g = groups.rbegin(); g != groups.rend(); ++g)
        if (auto failed = write_drops(script, g->schema, table_objects(*g))) return failed;
    for (const Kind kind : after_tables)
        for (auto g = groups.rbegin(); g != groups.rend(); ++g)
            if (auto failed = write_drops(script, g->schema, (*g).*kind)) return failed;
    return script.raw("\n");
}

Step write_object_blocks(Script& script, const std::vector<SchemaGroup>& groups) {
    using Kind = std::vector<const DdlObject*> SchemaGroup::*;
    // The array's order is the order in the script: types come before the functions that may take
    // or return them.
    const std::pair<Kind, std::string_view> kinds[] = {{&SchemaGroup::types, "Types"},
                                                       {&SchemaGroup::functions, "Functions"},
                                                       {&SchemaGroup::sequences, "Sequences"}};
    // Kind outside, schema inside: with schemas a and b, the types of b are written before the
    // functions of a, which may use them.
    for (const auto& [kind, word] : kinds) {
        for (const auto& group : groups) {
            for (const auto* object : group.*kind) {
                if (auto failed = script.switch_schema(group.schema)) return failed;
                if (auto failed = script.comment(std::string(word) + " " +
                                                 script.object_name(group.schema, object->name)))
                    return failed;
                if (auto failed = write_statements(script, object->statements)) return failed;
                if (auto failed = script.raw("\n")) return failed;
            }
        }
    }
    return std::nullopt;
}

Step write_table_sections(const db::driver::Driver& driver, db::driver::SnapshotStreamer* snapshot,
                          const BackupOptions& options, Script& script,
                          const std::vector<SchemaGroup>& groups, std::uint64_t& rows) {
    for (const auto& group : groups) {
        for (const auto* table : group.tables) {
            // Asked before anything of the table is written, so a stop falls between tables and
            // not after a lone heading.
            if (auto failed = script.object_step(table->object.name)) return failed;
            if (auto failed = script.switch_schema(group.schema)) return failed;
            if (auto failed =
                    script.comment("Table " + script.object_name(group.schema, table->object.name)))
                return failed;
            if (options.content != BackupContent::DataOnly) {
                if (auto failed = write_statements(script, table->object.statements)) return failed;
                if (auto failed = script.raw("\n")) return failed;
            }
            if (options.content == BackupContent::StructureOnly) continue;
            // The table's rows are told to the caller as left out instead of being read, so the
            // backup does not pass for a full one. They add nothing to the row count.
            if (table->rows_left_out) {
                if (script.report(event::RowsLeftOut{table->object.name, *table->rows_left_out}))
                    return error::Cancelled{};
                continue;
            }
            db::driver::GridQuery own;
            // The definition decides whether the table is read for its own rows alone, and the
            // flag has to reach the query; otherwise rows that another table also writes could
            // come twice.
            own.own_rows_only = table->own_rows_only;
            auto written = write_table_rows(driver, snapshot, group.schema, table->object.name,
                                            table->non_insertable_columns, options, script, own);
            if (!written) return std::move(written.error());
            // Raised only after the table is complete, so a failure leaves the count at the tables
            // before it.
            rows += *written;
        }
    }
    return std::nullopt;
}

Step write_named_blocks(Script& script, const std::string& schema, const DdlObject& object,
                        std::string_view word) {
    if (auto failed = script.switch_schema(schema)) return failed;
    if (auto failed =
            script.comment(std::string(word) + " " + script.object_name(schema, object.name)))
        return failed;
    if (auto failed = write_statements(script, object.statements)) return failed;
    return script.raw("\n");
}

// Called after all tables and their rows, so neither has to be written in the order the keys would
// demand, and tables that refer to each other need no special case.
Step write_foreign_keys(Script& script, const std::vector<SchemaGroup>& groups) {
    const auto backed_up = [&](const std::string& schema, const std::string& table) {
        for (const auto& group : groups)
            if (group.schema == schema)
                for (const auto* t : group.tables)
                    if (t->object.name == table) return true;
        return false;
    };
    bool any = false;
    for (const auto& group : groups) {
        std::vector<std::string> keys;
        // A key to a table outside the backup is left out, as the target may not have that table
        // and the statement would then fail. The schema is compared too, so a table of the same
        // name elsewhere does not count.
        for (const auto* table : group.tables)
            for (const auto& key : table->foreign_keys)
                if (backed_up(key.referenced_schema, key.referenced_table)) {
                    keys.push_back(key.statement);
                    // The follow-up statements stay right behind the key they belong to.
                    keys.insert(keys.end(), key.after.begin(), key.after.end());
                }
        if (keys.empty()) continue;
        if (auto failed = script.switch_schema(group.schema)) return failed;
        // The heading waits for the first key, so a backup without keys gets neither a heading nor
        // a blank line.
        if (!any) {
            if (auto failed = script.comment("Foreign keys")) return failed;
            any = true;
        }
        if (auto failed = write_statements(script, keys)) return failed;
    }
    return any ? script.raw("\n") : std::nullopt;
}

// Triggers and sequence values: one header before the first schema that has statements.
template <typename Gather>
Step write_gathered(Script& script, const std::vector<SchemaGroup>& groups, std::string_view header,
                    Gather gather) {
    bool any = false;
    for (const auto& group : groups) {
        // Gathered before anything is written: a schema with no statements causes no switch and no
        // heading.
        const std::vector<std::string> statements = gather(group);
        if (statements.empty()) continue;
        if (auto failed = script.switch_schema(group.schema)) return failed;
        if (!any) {
            if (auto failed = script.comment(header)) return failed;
            any = true;
        }
        if (auto failed = write_statements(script, statements)) return failed;
    }
    return any ? script.raw("\n") : std::nullopt;
}

std::string quoted_list(std::uint8_t dialect, const std::vector<SchemaSelection>& schemas) {
    std::string out;
    for (const auto& selection : schemas) {
        if (!out.empty()) out += ", ";
        out += db::sql::quote_ident(dialect, selection.schema);
    }
    return out;
}

void add_distinct(std::vector<std::string>& into, const std::vector<std::string>& texts) {
    // Keeps the order of first appearance. For a then b into a list holding b, the result is b, a.
    for (const auto& text : texts)
        if (!chosen(into, text)) into.push_back(text);
}

// Runs each chosen table's flush before any rows are read; a table whose flush the server refuses
// (a read-only user), or that a read-only connection does not run, is told apart, as the rows it
// holds back are not in the backup.
void flush_held_rows(const db::driver::Driver& driver, const BackupOptions& options,
                     std::vector<DatabaseDdl>& definitions) {
    // One index serves both lists, so the definitions must have been loaded in the order of the
    // chosen schemas, one for each.
    for (std::size_t i = 0; i < definitions.size(); ++i) {
        for (auto& table : definitions[i].tables) {
            if (table.flush_before_rows.empty() || !table.rows_left_out ||
                !chosen(options.schemas[i].tables, table.object.name))
                continue;
            // A read-only run is tested first, so the flush is not sent at all. A refusal does not
            // end the backup; it only changes the reason told later, and the rows count as left
            // out either way.
            if (options.read_only ||
                !driver.execute(options.schemas[i].schema, table.flush_before_rows, 0))
                table.rows_left_out->reason = db::driver::RowsReason::Waiting;
        }
    }
}

RowsWritten write_definition_script(const db::driver::Driver& driver, const std::string& database,
                                    const BackupOptions& options, Script& script,
                                    db::driver::SnapshotStreamer* snapshot) {
    const std::uint8_t dialect = script.dialect();
    std::vector<DatabaseDdl> definitions;
    definitions.reserve(options.schemas.size());
    for (const auto& selection : options.schemas) {
        auto ddl = driver.database_ddl(selection.schema);
        // All definitions are read before the first line is written, so an error here leaves the
        // sink untouched.
        if (!ddl) return std::unexpected(from_db_error(std::move(ddl.error())));
        definitions.push_back(std::move(*ddl));
    }
    // Needs the definitions still changeable, as it rewrites the reason inside them, and has to be
    // over before rows are read.
    if (options.content != BackupContent::StructureOnly)
        flush_held_rows(driver, options, definitions);
    std::vector<SchemaGroup> groups;
    groups.reserve(options.schemas.size());
    // From here on the definitions must neither grow nor move, as the groups point into them.
    for (std::size_t i = 0; i < options.schemas.size(); ++i)
        groups.push_back(make_group(options.schemas[i], definitions[i], options));
    const std::vector<OrderedView> views = order_group_views(groups);

    std::uint64_t total = 0;
    // Counts just what calls the object step later, tables and views, so the progress can reach
    // its total. Dictionaries and the other kinds are not in it.
    for (const auto& group : groups) total += group.tables.size() + group.views.size();
    script.set_total(total);
    // With a single PostgreSQL schema no search path is written, so the restoring session decides
    // where the objects land. Qualified names in headings do not depend on the dialect.
    script.enable_switching(dialect == kDialectPostgres && groups.size() > 1);
    script.set_several_schemas(options.schemas.size() > 1);

    // Has to be the first text of the script, as the check for a cut file looks for it at the very
    // start. The first three characters, the comment mark, are taken off because the comment step
    // puts its own there.
    if (auto failed = script.comment(script.announcement().substr(3)))
        return std::unexpected(std::move(*failed));
    std::string head = "Velmo backup: database ";
    // These two have schemas inside a database, so both are named; for the others the chosen
    // schema names stand alone.
    if (dialect == kDialectPostgres || dialect == kDialectSqlServer)
        head += db::sql::quote_ident(dialect, database) + ", schema ";
    head += quoted_list(dialect, options.schemas);
    if (auto failed = script.comment(head)) return std::unexpected(std::move(*failed));
    std::vector<std::string> notes;
    std::vector<std::string> preludes;
    for (const auto& ddl : definitions) {
        // Schemas of one database can carry the same note or the same setting; each text is
        // written once, where it first appeared.
        add_distinct(notes, ddl.notes);
        add_distinct(preludes, ddl.schema_statements);
    }
    // Settings serve the statements that create objects, so a data-only script leaves them out.
    // Only the groups are searched, so a table that was not chosen adds none.
    if (options.content != BackupContent::DataOnly) {
        for (const auto& group : groups) {
            for (const auto* table : group.tables) add_distinct(preludes, table->object.settings);
            for (const auto* list : {&group.views, &group.dictionaries})
                for (const auto* object : *list) add_distinct(preludes, object->settings);
        }
    }
    for (const auto& note : notes)
        if (auto failed = script.comment(note)) return std::unexpected(std::move(*failed));
    std::string preamble = "\n";
    // The first line tells the server how the file's bytes are encoded, and the second makes a
    // backslash in a plain string an ordinary character. Both must hold before the first literal.
    if (dialect == kDialectPostgres)
        preamble += "SET client_encoding = 'UTF8';\nSET standard_conforming_strings = on;\n";
    else if (dialect == kDialectSqlServer)
        preamble += kSqlServerScriptSettings;
    if (auto failed = script.raw(preamble)) return std::unexpected(std::move(*failed));
    if (auto failed = write_statements(script, preludes))
        return std::unexpected(std::move(*failed));
    if (auto failed = script.raw("\n")) return std::unexpected(std::move(*failed));

    const bool structure = options.content != BackupContent::DataOnly;
    const bool data = options.content != BackupContent::StructureOnly;
    // Before the drops and the creations, since both switch to these schemas. A single schema is
    // not created, as the script does not name one to go into.
    if (structure && dialect == kDialectPostgres && groups.size() > 1)
        if (auto failed = write_schemas_section(script, groups))
            return std::unexpected(std::move(*failed));
    if (structure && options.drop_existing)
        if (auto failed = write_drop_section(script, groups, views))
            return std::unexpected(std::move(*failed));
    // Not tied to the structure flag: in a data-only run these lists are empty and nothing is
    // written.
    if (auto failed = write_object_blocks(script, groups))
        return std::unexpected(std::move(*failed));
    std::uint64_t rows = 0;
    if (auto failed = write_table_sections(driver, snapshot, options, script, groups, rows))
        return std::unexpected(std::move(*failed));
    // After the tables and their rows, as a dictionary may take its content from one of them.
    for (const auto& group : groups)
        for (const auto* dictionary : group.dictionaries)
            if (auto failed = write_named_blocks(script, group.schema, *dictionary, "Dictionary"))
                return std::unexpected(std::move(*failed));
    // Follows the dependency order worked out above, so a view finds the views it reads already
    // there. In a data-only run the list is empty.
    for (const auto& item : views) {
        if (auto failed = script.object_step(item.view->name))
            return std::unexpected(std::move(*failed));
        const SchemaGroup& group = groups[item.group];
        if (auto failed = write_named_blocks(script, group.schema, *item.view, "View"))
            return std::unexpected(std::move(*failed));
        // Its rows go in before any view reading it exists, so none of them sees them twice.
        const auto held =
            std::ranges::find(group.ddl->view_rows, item.view->name, &db::driver::ViewRows::view);
        // Most views only read other tables and have no entry here; one that has an entry stores
        // rows of its own, which are written like a table's.
        if (!data || held == group.ddl->view_rows.end()) continue;
        auto written = write_table_rows(driver, snapshot, group.schema, item.view->name,
                                        held->non_insertable_columns, options, script);
        if (!written) return std::unexpected(std::move(written.error()));
        rows += *written;
    }
    if (structure) {
        // After the rows, so that an INSERT is not refused because the row it refers to comes
        // later in the script.
        if (auto failed = write_foreign_keys(script, groups))
            return std::unexpected(std::move(*failed));
        const auto triggers = [](const SchemaGroup& group) {
            std::vector<std::string> out;
            for (const auto* table : group.tables)
                out.insert(out.end(), table->triggers.begin(), table->triggers.end());
            return out;
        };
        // Created after the rows as well; a trigger already in place would fire for each restored
        // row and change data that is complete.
        if (auto failed = write_gathered(script, groups, "Triggers", triggers))
            return std::unexpected(std::move(*failed));
    }
    if (data) {
        const auto values = [](const SchemaGroup& group) {
            std::vector<std::string> out;
            for (const auto* table : group.tables)
                out.insert(out.end(), table->serial_values.begin(), table->serial_values.end());
            // Written for a data-only run too: the values come from the definition itself, not
            // from the group's sequence list, which is empty then. They come after the rows, so
            // that the inserts cannot move them.
            out.insert(out.end(), group.ddl->sequence_values.begin(),
                       group.ddl->sequence_values.end());
            return out;
        };
        if (auto failed = write_gathered(script, groups, "Sequence current values", values))
            return std::unexpected(std::move(*failed));
    }
    // clickhouse-client reads a comment left alone after an INSERT's rows as an empty query and
    // fails on it: a statement that answers nothing stands between the last rows and the end.
    if (dialect == kDialectClickHouse)
        if (auto failed = script.raw("SELECT 1 WHERE 0;\n\n"))
            return std::unexpected(std::move(*failed));
    // Sent raw and not as a comment step, which would put a GO line after it on SQL Server: the
    // check for a cut file wants this line to be the last one.
    if (auto failed = script.raw(script.end_line() + "\n"))
        return std::unexpected(std::move(*failed));
    return rows;
}

}  // namespace

std::string create_schema_statement(std::string_view schema) {
    // A schema that is already there is no error, so the script also runs against a database that
    // has it.
    return "CREATE SCHEMA IF NOT EXISTS " + db::sql::quote_ident(kDialectPostgres, schema);
}

std::string object_id_expression(std::string_view schema, std::string_view table) {
    std::string name = db::sql::qualified_name(kDialectSqlServer, schema, table);
    std::string doubled;
    for (const char c : name) {
        doubled += c;
        // The name sits inside a string literal, where a single quote must be doubled: a table
        // called it's is written as it''s.
        if (c == '\'') doubled += '\'';
    }
    return "OBJECT_ID(N'" + doubled + "')";
}

// Looks the keys up when the script runs, so keys added since the backup go as well. A table the
// target lacks gives a null id and matches nothing. Only keys owned by the listed tables are
// dropped, not those pointing at them from others. The list must not be empty.
std::string drop_foreign_keys_statement(std::string_view schema,
                                        const std::vector<std::string>& tables) {
    std::string list;
    for (const auto& table : tables) {
        if (!list.empty()) list += ", ";
        list += object_id_expression(schema, table);
    }
    return "DECLARE @sql nvarchar(max) = N''; SELECT @sql += N'ALTER TABLE ' + "
           "QUOTENAME(OBJECT_SCHEMA_NAME(k.parent_object_id)) + N'.' + "
           "QUOTENAME(OBJECT_NAME(k.parent_object_id)) + "
           "N' DROP CONSTRAINT ' + QUOTENAME(k.name) + N';' FROM sys.foreign_keys k WHERE "
           "k.parent_object_id IN (" +
           list + "); EXEC sp_executesql @sql";
}

// Must keep the form that promised_end_line takes apart: the fixed text, one space, the token.
std::string announcement_line(std::string_view token) {
    return std::string(kCompleteAnnouncement) + " " + std::string(token);
}

std::string end_line_of(std::string_view token) {
    return std::string(kCompleteLine) + " " + std::string(token);
}

// Works out the last line a file should have from its start alone. A script without the
// announcement promises nothing, so it cannot be called cut.
std::optional<std::string> promised_end_line(std::string_view head) {
    // An editor may have put a UTF-8 byte order mark in front, which would hide the announcement.
    if (head.starts_with("\xEF\xBB\xBF")) head.remove_prefix(3);
    if (!head.starts_with(kCompleteAnnouncement)) return std::nullopt;
    head.remove_prefix(kCompleteAnnouncement.size());
    // A line ends at a line feed, a carriage return and line feed, or a carriage return alone.
    head = head.substr(0, head.find_first_of("\r\n"));
    // Blanks after the token are dropped, as the end of the file is compared without them too.
    const std::size_t last = head.find_last_not_of(" \t");
    head = head.substr(0, last == std::string_view::npos ? 0 : last + 1);
    // An announcement without a token promises the bare closing line.
    if (head.empty()) return std::string(kCompleteLine);
    // Text joined to the announcement without a space makes it another line, not an announcement
    // with a token.
    if (!head.starts_with(' ')) return std::nullopt;
    // The rest still has its leading space: " ab12" gives the closing text, a space and ab12, just
    // what end_line_of makes of that token.
    return std::string(kCompleteLine) + std::string(head);
}

// Takes the start and the end of the file, not the whole. A start of three bytes or fewer is not
// judged cut, as those could open any SQL comment. The tail must reach back at least one byte
// before the closing line, or a complete file is reported as cut.
bool lacks_end_line(std::string_view head, std::string_view tail) {
    if (head.starts_with("\xEF\xBB\xBF")) head.remove_prefix(3);
    // A file that stops inside the announcement was cut before its first line ended.
    if (head.size() > 3 && head.size() < kCompleteAnnouncement.size() &&
        kCompleteAnnouncement.starts_with(head))
        return true;
    const auto line = promised_end_line(head);
    // Without a promise nothing is missing: a script from another tool passes.
    if (!line) return false;
    // What an editor adds or drops at the end (a final line feed, blank lines, spaces) is no loss.
    const std::size_t last = tail.find_last_not_of(" \t\r\n");
    tail = tail.substr(0, last == std::string_view::npos ? 0 : last + 1);
    if (!tail.ends_with(*line)) return true;
    // The closing line must begin a line: after "x;\n" it counts, while directly after "x;" it is
    // part of other text and the file is held to be cut.
    const std::string_view before = tail.substr(0, tail.size() - line->size());
    return !before.ends_with('\n') && !before.ends_with('\r');
}

RowsWritten write_sql_backup(const db::driver::Driver& driver, const std::string& database,
                             const BackupOptions& options, const ScriptSink& sink,
                             const ProgressCallback& progress,
                             db::driver::SnapshotStreamer* snapshot) {
    // Dialects that cannot be written are refused before the first byte reaches the sink.
    const std::uint8_t dialect = driver.dialect();
    if (dialect == kDialectNone)
        return std::unexpected(
            error::Db{DbError::unsupported(lib::i18n::translate("transfer.backup.backup"))});
    if (dialect == kDialectDuckDb)
        return std::unexpected(
            error::Db{DbError::unsupported("Backing up a DuckDB database to a SQL file")});
    // A new token for each run, so a closing line that happens to stand in the data of an older
    // script does not pass for this one's.
    Script script(sink, dialect, progress, make_end_token());
    if (dialect == kDialectMySql)
        return write_mysql_script(driver, database, options, script, snapshot);
    // Lists what is supported instead of what is not, so a dialect added later is refused until
    // someone decides that the general path fits it.
    if (dialect != kDialectPostgres && dialect != kDialectSqlite && dialect != kDialectClickHouse &&
        dialect != kDialectSqlServer)
        return std::unexpected(
            error::Db{DbError::unsupported(lib::i18n::translate("transfer.backup.backup"))});
    return write_definition_script(driver, database, options, script, snapshot);
}

RowsWritten write_sql_backup_in_snapshot(const db::driver::Driver& driver,
                                         const std::string& database, const BackupOptions& options,
                                         const ScriptSink& sink, const ProgressCallback& progress) {
    // Carries the outcome out of the callback, whose own return type has no room for it.
    std::optional<RowsWritten> result;
    auto snapshot = driver.with_consistent_snapshot(
        [&](db::driver::SnapshotStreamer* streamer) -> db::driver::DbResult<void> {
            result = write_sql_backup(driver, database, options, sink, progress, streamer);
            // Success even when the backup failed: the failure is in the stored result, and an
            // error from the snapshot call then speaks of the snapshot itself.
            return {};
        });
    // Comes before the stored result, so a snapshot that failed is reported even if the script was
    // written to its end.
    if (!snapshot) return std::unexpected(from_db_error(std::move(snapshot.error())));
    // Empty only when the callback did not run at all; that is treated as a stop, since there is
    // no script and no error to show.
    if (!result) return std::unexpected(error::Cancelled{});
    return std::move(*result);
}

}  // namespace velmo::transfer::backup
