// The MySQL-family path of the backup writer: each object's definition read with SHOW CREATE on a
// session of the backup's own, cleaned of the definer and of the database's own qualifier, and
// routine, trigger and event bodies wrapped in DELIMITER lines with the SQL mode they were made in.

#include <algorithm>
#include <charconv>
#include <limits>
#include <map>
#include <utility>

#include "db/dependency/name_order.h"
#include "db/sql/ddl_cleanup.h"
#include "db/sql/definition_qualifiers.h"
#include "db/sql/object_definition_scripts.h"
#include "db/sql/quoting.h"
#include "db/sql/sql_literal.h"
#include "lib/ascii_case.h"
#include "lib/i18n.h"
#include "transfer/backup/script_parts.h"
#include "transfer/backup/script_writer.h"
#include "transfer/export_file.h"
#include "transfer/script_definition.h"

namespace velmo::transfer::backup {

namespace {

using db::driver::CellKind;
using db::driver::CellValue;
using db::driver::DbError;
using db::driver::kDialectMySql;
using db::driver::QueryResult;
using db::driver::QuerySession;
using db::driver::RoutineKind;
using db::driver::RunOptions;

// Pairs a table with the triggers its description listed. write_tables fills these while the
// description is at hand, and write_mysql_triggers uses them after the rows of all tables are in
// the script.
struct TableTriggers {
    std::string table;
    std::vector<db::driver::TriggerInfo> triggers;
};

std::string backticked(std::string_view name) {
    return db::sql::quote_ident(kDialectMySql, name);
}

std::string mysql_string(std::string_view text) {
    return db::sql::sql_literal_text(kDialectMySql, CellValue::from_text(text));
}

// Takes the first column whose name matches without regard to ASCII case, so a server's spelling
// such as SQL_MODE or sql_mode makes no difference to the caller.
std::optional<std::size_t> column_index(const db::driver::ResultSet& rows, std::string_view name) {
    for (std::size_t i = 0; i < rows.column_count(); ++i)
        if (lib::ascii_iequal(rows.columns()[i].name, name)) return i;
    return std::nullopt;
}

// The first row's text in the named column.
std::optional<std::string> column_text(const QueryResult& result, std::string_view name) {
    // Four cases all end as nullopt: no result set, no row, no such column, and a cell that holds
    // no text, such as NULL. Callers that need a definition turn this into their own "missing"
    // error.
    const auto* rows = result.first_rows();
    if (!rows || rows->row_count() == 0) return std::nullopt;
    const auto column = column_index(*rows, name);
    if (!column) return std::nullopt;
    const CellValue& cell = rows->cell(0, *column);
    if (!cell.holds_text()) return std::nullopt;
    return std::string(cell.payload());
}

// The placeholder must be the one the translated text uses: the view message takes "view", the
// others used here take "name".
DbError missing(std::string_view key, std::string_view placeholder, const std::string& name) {
    return DbError::query(lib::i18n::translate(key, {{placeholder, name}}));
}

// A definer names an account that the restoring server may not have, and setting another account
// as definer needs extra privileges there, so the clause is removed from views, routines and
// events alike.
std::string clean(std::string_view definition) {
    return db::sql::strip_definer(trim_definition_end(definition));
}

// Runs one statement on the backup's session and reads at most `limit` rows. A driver error passes
// through from_db_error, so a statement cancelled by a Stop ends the backup as a stop and not as a
// database failure.
std::expected<QueryResult, BackupError> run(QuerySession& session, const std::string& sql,
                                            std::uint64_t limit) {
    RunOptions options;
    options.max_rows = limit;
    auto result = session.execute(sql, options);
    if (!result) return std::unexpected(from_db_error(std::move(result.error())));
    return std::move(*result);
}

// Writes one stored body in a frame of session settings. The order matters: the SQL mode and time
// zone must be set before the CREATE statement, because the server stores both with the object,
// and they are put back after it.
Step write_delimited_body(Script& script, std::string_view sql_mode, std::string_view body,
                          const std::optional<std::string>& time_zone) {
    std::string text = "SET SQL_MODE=" + mysql_string(sql_mode) + ";\n";
    if (time_zone)
        text += "SET @OLD_TIME_ZONE=@@TIME_ZONE, TIME_ZONE=" + mysql_string(*time_zone) + ";\n";
    // Bodies contain semicolons of their own. With ;; as the delimiter a client sends BEGIN SELECT
    // 1; SELECT 2; END as one statement instead of cutting it at the first semicolon; the
    // terminator then brings the plain delimiter back.
    text += "DELIMITER ;;\n";
    text += with_terminator(kDialectMySql, body, ";;\nDELIMITER ;\n");
    if (time_zone) text += "SET TIME_ZONE=@OLD_TIME_ZONE;\n";
    // Returns to the mode set in the script's head, not to the restoring session's first one,
    // since later sections still rely on it. That first mode stays in @OLD_SQL_MODE until the end
    // of the script.
    text += "SET SQL_MODE='NO_AUTO_VALUE_ON_ZERO';\n\n";
    return script.raw(text);
}

// A signed 64-bit value from an integer cell or a decimal text.
std::optional<std::int64_t> sequence_value(const CellValue& cell) {
    if (cell.kind() == CellKind::Int) return cell.as_int();
    if (cell.kind() == CellKind::UInt) {
        // The setval statements take a signed value. An unsigned 9223372036854775808 is one above
        // the signed maximum, so it yields nullopt instead of wrapping to a negative number.
        if (cell.as_uint() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(cell.as_uint());
    }
    if (!cell.holds_text()) return std::nullopt;
    std::string_view text = cell.payload();
    // One sign at most: from_chars reads a '-' itself, and would read one after a '+'.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return std::nullopt;
    }
    // A second plus is refused here, as are an empty text and a lone "+". So "+5" gives 5, while
    // "++5", "+-5" and "+" give nullopt.
    if (text.empty() || text.front() == '+') return std::nullopt;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be consumed: "12" is accepted, while "12.0" stops at the dot and gives
    // nullopt. A number outside the signed 64-bit range fails through `ec`.
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// What the section writers share during one run. It holds references and a borrowed session, so it
// must not outlive the call to write_mysql_script. `session` is null when only table rows are
// wanted, and a writer may use it only for work that the condition for opening it covers.
struct MysqlContext {
    const db::driver::Driver& driver;
    const std::string& database;
    const BackupOptions& options;
    bool tidb = false;
    bool keeps_start_values = true;
    QuerySession* session = nullptr;
    Script& script;
};

// Writes each sequence as its definition, its position, or both, depending on the content choice.
// Like the other section writers it answers nullopt to go on and an error to end the backup.
// Definition and position are both read before any text for the sequence is written.
Step write_mysql_sequences(MysqlContext& context, const std::vector<std::string>& names) {
    Script& script = context.script;
    for (const auto& name : names) {
        if (auto failed = script.object_step(name)) return failed;
        const std::string qualified =
            db::sql::qualified_name(kDialectMySql, context.database, name);
        const DbError absent = missing("transfer.backup.missing_sequence_definition", "name", name);
        auto shown = run(*context.session,
                         db::sql::mysql_statement_text(db::sql::show_create_sequence_statement(
                             kDialectMySql, context.database, name)),
                         1);
        if (!shown) return std::move(shown.error());
        if (!shown->first_rows()) return error::Db{absent};
        // TiDB and MariaDB name the definition column differently: MariaDB shows a sequence as a
        // kind of table, so its text comes under "Create Table".
        auto definition = column_text(*shown, context.tidb ? "Create Sequence" : "Create Table");
        if (!definition) return error::Db{absent};
        std::optional<std::int64_t> value;
        if (context.tidb) {
            // TiDB may answer with several rows, one for each kind of id, hence a limit above 1.
            // tidb_next_row_id picks the sequence's row; if there is none, `value` stays empty and
            // no position is written.
            auto ids = run(*context.session, "SHOW TABLE " + qualified + " NEXT_ROW_ID", 64);
            if (!ids) return std::move(ids.error());
            if (!ids->first_rows()) return error::Db{absent};
            value = tidb_next_row_id(*ids);
        } else {
            auto status = run(*context.session,
                              db::sql::mysql_statement_text(db::sql::sequence_status_statement(
                                  kDialectMySql, context.database, name)),
                              1);
            if (!status) return std::move(status.error());
            const auto* rows = status->first_rows();
            if (!rows) return error::Db{absent};
            if (rows->row_count() > 0 && rows->column_count() > 0)
                value = sequence_value(rows->cell(0, 0));
        }
        std::string text = db::sql::line_comment("Sequences " + backticked(name));
        // A data-only script has no CREATE SEQUENCE and sets just the position, so the sequence
        // must already exist where it is restored. The definition was still read above, and its
        // absence fails the backup in this mode too.
        if (context.options.content != BackupContent::DataOnly) {
            if (context.options.drop_existing)
                text += "DROP SEQUENCE IF EXISTS " + backticked(name) + ";\n";
            text += with_terminator(kDialectMySql, clean(*definition), ";\n");
        }
        // The position follows the CREATE, which would otherwise leave the sequence at its start
        // value and let it hand out numbers that restored rows already use. A structure-only
        // script leaves it at that start value.
        if (value && context.options.content != BackupContent::StructureOnly) {
            text += context.tidb ? db::sql::tidb_setval_statement(std::nullopt, name, *value)
                                 : db::sql::mariadb_setval_statement(std::nullopt, name, *value);
            text += "\n";
        }
        text += "\n";
        if (auto failed = script.raw(text)) return failed;
    }
    return std::nullopt;
}

// The transactional engines whose tables are taken to be read within the snapshot. The comparison
// ignores case, and an engine not listed counts as outside.
bool in_snapshot_engine(std::string_view engine) {
    return lib::ascii_iequal(engine, "InnoDB") || lib::ascii_iequal(engine, "TokuDB") ||
           lib::ascii_iequal(engine, "RocksDB");
}

// The engines whose rows a restore must not get back: a MERGE table's are those of its MyISAM
// tables (an insert adds them there again, or is refused), a FEDERATED, CONNECT, SPIDER or S3
// table's live elsewhere, and BLACKHOLE keeps none.
std::optional<db::driver::RowsLeftOut> mysql_rows_left_out(
    const std::optional<std::string>& engine) {
    using db::driver::RowsReason;
    // Without a known engine the rows are written as for an ordinary table. The result carries the
    // engine name as the server spelled it, for use in the closing notice.
    if (!engine) return std::nullopt;
    const auto is = [&](std::string_view name) { return lib::ascii_iequal(*engine, name); };
    if (is("MRG_MyISAM") || is("MERGE")) return {{RowsReason::OtherTables, *engine}};
    if (is("FEDERATED") || is("CONNECT") || is("SPIDER") || is("S3"))
        return {{RowsReason::Outside, *engine}};
    if (is("BLACKHOLE")) return {{RowsReason::None, *engine}};
    return std::nullopt;
}

// Writes each table's definition and then its rows, before the next table starts. `rows` grows by
// the rows written, and `triggers` collects what write_mysql_triggers needs later; both keep what
// was added before a failure. A true answer from a report is a Stop and ends the run as Cancelled.
Step write_tables(MysqlContext& context, db::driver::SnapshotStreamer* snapshot,
                  const std::vector<std::string>& names, std::uint64_t& rows,
                  std::vector<TableTriggers>& triggers) {
    Script& script = context.script;
    const BackupContent content = context.options.content;
    for (const auto& name : names) {
        if (auto failed = script.object_step(name)) return failed;
        auto described = context.driver.describe_table(context.database, name);
        if (!described) return from_db_error(std::move(described.error()));
        const auto& engine = described->columns.engine;
        auto left_out = mysql_rows_left_out(engine);
        // The notice is given only when it matters: there is a snapshot, rows are wanted and the
        // engine is known. A MyISAM table is reported here; a FEDERATED one is not, as it gets the
        // RowsLeftOut report below instead.
        if (snapshot && content != BackupContent::StructureOnly && engine && !left_out &&
            !in_snapshot_engine(*engine))
            if (script.report(event::OutsideSnapshot{name})) return error::Cancelled{};
        std::string text = db::sql::line_comment("Table " + backticked(name));
        if (content != BackupContent::DataOnly) {
            if (context.options.drop_existing)
                text += "DROP TABLE IF EXISTS " + backticked(name) + ";\n";
            auto read = utc_create_table(*context.session, context.database, name);
            if (!read) return from_db_error(std::move(read.error()));
            std::string create = db::sql::strip_sequence_qualifier(*read, context.database);
            // Where the server does not keep a table's start values, the AUTO_RANDOM base is taken
            // out of the definition before it is written.
            if (!context.keeps_start_values) create = db::sql::strip_tidb_auto_random_base(create);
            // Read in UTC, its TIMESTAMP defaults are restored in UTC too.
            text += "SET @OLD_TIME_ZONE=@@TIME_ZONE, TIME_ZONE='+00:00';\n" +
                    trim_definition_end(create) + ";\nSET TIME_ZONE=@OLD_TIME_ZONE;\n\n";
            // This must stay ahead of the structure-only `continue` below, or such a script would
            // lose its triggers. A data-only run does not get here, so it collects none.
            if (!described->triggers.empty()) triggers.push_back({name, described->triggers});
        }
        if (auto failed = script.raw(text)) return failed;
        if (content == BackupContent::StructureOnly) continue;
        if (left_out) {
            if (script.report(event::RowsLeftOut{name, std::move(*left_out)}))
                return error::Cancelled{};
            continue;
        }
        // MySQL refuses explicit values for generated columns, so their names are handed to the
        // row writer along with the table.
        std::vector<std::string> generated;
        for (const auto& column : described->columns.columns)
            if (is_generated_column(column)) generated.push_back(column.name);
        auto written = write_table_rows(context.driver, snapshot, context.database, name, generated,
                                        context.options, script);
        if (!written) return std::move(written.error());
        rows += *written;
    }
    return std::nullopt;
}

// Writes procedures and functions with one path that differs in the keyword and the result column.
// The definition is fetched before the heading and the DROP are written, so a routine that cannot
// be read adds neither to the script.
Step write_mysql_routines(MysqlContext& context,
                          const std::vector<db::driver::RoutineInfo>& routines) {
    Script& script = context.script;
    for (const auto& routine : routines) {
        if (auto failed = script.object_step(routine.name)) return failed;
        const bool procedure = routine.kind == RoutineKind::Procedure;
        const std::string kind = procedure ? "PROCEDURE" : "FUNCTION";
        const DbError absent =
            missing("transfer.backup.missing_routine_definition_permission", "name", routine.name);
        auto shown =
            run(*context.session, "SHOW CREATE " + kind + " " + backticked(routine.name), 1);
        if (!shown) return std::move(shown.error());
        if (!shown->first_rows()) return error::Db{absent};
        const std::string mode = column_text(*shown, "sql_mode").value_or("");
        // MySQL returns NULL in this column when the account may not see the body. column_text
        // makes that nullopt, and the backup ends with the permission message instead of writing a
        // script without the routine.
        auto body = column_text(*shown, procedure ? "Create Procedure" : "Create Function");
        if (!body) return error::Db{absent};
        std::string head =
            db::sql::line_comment(std::string(procedure ? "Stored Procedures " : "Functions ") +
                                  backticked(routine.name));
        if (context.options.drop_existing)
            head += "DROP " + kind + " IF EXISTS " + backticked(routine.name) + ";\n";
        if (auto failed = script.raw(head)) return failed;
        if (auto failed = write_delimited_body(script, mode, clean(*body), std::nullopt))
            return failed;
    }
    return std::nullopt;
}

// Works in two passes because a view can select from another view. The first reads all definitions
// and reports progress, the second writes them in the order order_views gives. Nothing is written
// if one definition is missing.
Step write_mysql_views(MysqlContext& context, const std::vector<std::string>& names) {
    Script& script = context.script;
    std::vector<MysqlView> views;
    for (const auto& name : names) {
        if (auto failed = script.object_step(name)) return failed;
        const DbError absent = missing("transfer.backup.missing_view_definition", "view", name);
        auto shown = run(
            *context.session,
            db::sql::mysql_statement_text(db::sql::show_create_view_statement(kDialectMySql, name)),
            1);
        if (!shown) return std::move(shown.error());
        const auto* rows = shown->first_rows();
        // The definition is taken by position: SHOW CREATE VIEW gives the name in the first column
        // and the CREATE statement in the second.
        if (!rows || rows->row_count() == 0 || rows->column_count() < 2 ||
            !rows->cell(0, 1).holds_text())
            return error::Db{absent};
        // A view restored into a database of another name would still read from the old one if its
        // tables kept the qualifier.
        const std::string definition =
            db::sql::strip_database_qualifier(rows->cell(0, 1).payload(), context.database);
        views.push_back({name, clean(definition)});
    }
    for (const auto& view : order_views(std::move(views))) {
        std::string text = db::sql::line_comment("View " + backticked(view.name));
        if (context.options.drop_existing)
            text += "DROP VIEW IF EXISTS " + backticked(view.name) + ";\n";
        text += with_terminator(kDialectMySql, view.definition, ";\n\n");
        if (auto failed = script.raw(text)) return failed;
    }
    return std::nullopt;
}

// The SQL mode each trigger of the database was made in, by name.
std::expected<std::map<std::string, std::string>, BackupError> trigger_modes(
    MysqlContext& context) {
    // The row limit is lifted because a trigger without an entry in this map ends the backup
    // later; a shortened list would make existing triggers look missing.
    auto listed = run(*context.session,
                      "SELECT TRIGGER_NAME, SQL_MODE FROM information_schema.TRIGGERS WHERE "
                      "TRIGGER_SCHEMA = " +
                          mysql_string(context.database),
                      std::numeric_limits<std::uint64_t>::max());
    if (!listed) return std::unexpected(std::move(listed.error()));
    std::map<std::string, std::string> modes;
    if (const auto* rows = listed->first_rows())
        for (std::size_t i = 0; i < rows->row_count(); ++i)
            if (rows->column_count() > 1 && rows->cell(i, 0).holds_text() &&
                rows->cell(i, 1).holds_text())
                modes.emplace(rows->cell(i, 0).payload(), rows->cell(i, 1).payload());
    return modes;
}

// Each trigger in the SQL mode it was made in, which decides what its body means (|| under
// PIPES_AS_CONCAT, "x" under ANSI_QUOTES), as a routine's does.
Step write_mysql_triggers(MysqlContext& context, const std::vector<TableTriggers>& tables) {
    // Returning early also protects the session pointer, which may be null when no table
    // definitions were read. A non-empty list implies that they were, and so that a session is
    // open.
    if (tables.empty()) return std::nullopt;
    auto modes = trigger_modes(context);
    if (!modes) return std::move(modes.error());
    std::string text = "-- Triggers\n";
    // The DROP lines for all triggers come as one block ahead of the first CREATE. Triggers get no
    // object_step, so they do not count towards the progress total.
    if (context.options.drop_existing)
        for (const auto& table : tables)
            for (const auto& trigger : table.triggers)
                text += "DROP TRIGGER IF EXISTS " + backticked(trigger.name) + ";\n";
    if (auto failed = context.script.raw(text)) return failed;
    for (const auto& table : tables) {
        for (const auto& trigger : table.triggers) {
            auto statement =
                db::sql::mysql_create_trigger_statement(kDialectMySql, table.table, trigger);
            if (!statement) return from_db_error(std::move(statement.error()));
            const auto mode = modes->find(trigger.name);
            // No mode means no reliable meaning for the body, so the backup fails here rather than
            // write the trigger under a guessed mode.
            if (mode == modes->end())
                return error::Db{
                    missing("transfer.backup.missing_trigger_definition", "name", trigger.name)};
            if (auto failed =
                    write_delimited_body(context.script, mode->second, *statement, std::nullopt))
                return failed;
        }
    }
    return std::nullopt;
}

// Follows the same steps as the routines, with the event's time zone added. The times in its
// schedule are read in the session's zone when it is created, so 03:00 would shift if the
// restoring session used another one.
Step write_mysql_events(MysqlContext& context, const std::vector<std::string>& names) {
    Script& script = context.script;
    for (const auto& name : names) {
        if (auto failed = script.object_step(name)) return failed;
        const DbError absent = missing("transfer.backup.missing_event_definition", "name", name);
        auto shown = run(*context.session,
                         db::sql::mysql_statement_text(
                             db::sql::show_create_event_statement(kDialectMySql, name)),
                         1);
        if (!shown) return std::move(shown.error());
        if (!shown->first_rows()) return error::Db{absent};
        const std::string mode = column_text(*shown, "sql_mode").value_or("");
        const auto zone = column_text(*shown, "time_zone");
        auto body = column_text(*shown, "Create Event");
        if (!body) return error::Db{absent};
        std::string head = db::sql::line_comment("Event " + backticked(name));
        if (context.options.drop_existing)
            head += "DROP EVENT IF EXISTS " + backticked(name) + ";\n";
        if (auto failed = script.raw(head)) return failed;
        if (auto failed = write_delimited_body(script, mode, clean(*body), zone)) return failed;
    }
    return std::nullopt;
}

}  // namespace

// Finds the row whose id_type is exactly SEQUENCE and answers its next id. A missing column, a
// missing row and a value that sequence_value refuses all give nullopt.
std::optional<std::int64_t> tidb_next_row_id(const QueryResult& result) {
    const auto* rows = result.first_rows();
    if (!rows) return std::nullopt;
    const auto type = column_index(*rows, "id_type");
    const auto next = column_index(*rows, "NEXT_GLOBAL_ROW_ID");
    if (!type || !next) return std::nullopt;
    for (std::size_t i = 0; i < rows->row_count(); ++i) {
        const CellValue& cell = rows->cell(i, *type);
        if (cell.holds_text() && cell.payload() == "SEQUENCE")
            return sequence_value(rows->cell(i, *next));
    }
    return std::nullopt;
}

// Lists the events of the session's current database, so the session must have been opened on the
// one being backed up. A result without a row set is an error, while an empty row set is a
// database without events.
db::driver::DbResult<std::vector<std::string>> list_events(QuerySession& session) {
    RunOptions options;
    options.max_rows = 100000;
    auto result = session.execute(
        "SELECT EVENT_NAME FROM information_schema.EVENTS WHERE EVENT_SCHEMA = DATABASE() ORDER BY "
        "EVENT_NAME",
        options);
    if (!result) return std::unexpected(std::move(result.error()));
    const auto* rows = result->first_rows();
    if (!rows)
        return std::unexpected(
            DbError::query(lib::i18n::translate("transfer.backup.list_events_failed")));
    std::vector<std::string> names;
    for (std::size_t i = 0; i < rows->row_count(); ++i)
        if (rows->column_count() > 0 && rows->cell(i, 0).holds_text())
            names.emplace_back(rows->cell(i, 0).payload());
    return names;
}

// Builds a pair (a, b) when the text of view a contains the backticked name of view b. With v1
// selecting from `v2`, the pair is (0, 1). The backticks keep similar names apart: `v1` is not
// found inside `v10`.
std::vector<MysqlView> order_views(std::vector<MysqlView> views) {
    std::vector<db::dependency::DependencyPair> pairs;
    for (std::size_t a = 0; a < views.size(); ++a)
        for (std::size_t b = 0; b < views.size(); ++b)
            if (a != b && views[a].definition.find(backticked(views[b].name)) != std::string::npos)
                pairs.emplace_back(a, b);
    std::vector<MysqlView> ordered;
    ordered.reserve(views.size());
    for (const std::size_t i : db::dependency::order_objects(views.size(), std::move(pairs)))
        ordered.push_back(std::move(views[i]));
    return ordered;
}

// Reads the object lists, opens a session if definitions are needed, then writes head, sections
// and end line in a fixed order. The first failing step ends the run with its error. On success
// the answer is the number of rows written over all tables; tables whose rows are left out add
// nothing.
std::expected<std::uint64_t, BackupError> write_mysql_script(
    const db::driver::Driver& driver, const std::string& database, const BackupOptions& options,
    Script& script, db::driver::SnapshotStreamer* snapshot) {
    // Exactly one schema is accepted. An empty selection fails here too, which makes the front()
    // below valid.
    if (options.schemas.size() != 1)
        return std::unexpected(
            error::Db{DbError::unsupported("Backing up several databases into one file")});
    const SchemaSelection& selection = options.schemas.front();
    const bool data_only = options.content == BackupContent::DataOnly;
    const std::vector<std::string> views = data_only ? std::vector<std::string>{} : selection.views;
    // Sequences are not part of the user's selection: the driver lists those of the whole
    // database, and they are written in each content mode.
    auto objects = driver.list_schema_objects(database, db::driver::SchemaObjectKind::Sequence);
    if (!objects) return std::unexpected(from_db_error(std::move(objects.error())));
    std::vector<std::string> sequences;
    for (const auto& object : *objects) sequences.push_back(object.name);
    const auto capabilities = driver.capabilities();
    const bool routines_wanted = !data_only && options.include_routines;

    std::unique_ptr<QuerySession> session;
    std::vector<db::driver::RoutineInfo> routines;
    std::vector<std::string> events;
    // Definitions are read on a session of the backup's own, tables' in UTC.
    if (!views.empty() || routines_wanted || !sequences.empty() ||
        (!data_only && !selection.tables.empty())) {
        db::driver::SessionOptions session_options;
        // The view, routine and event statements name their objects without a database, and
        // list_events asks for DATABASE(), so they all depend on this default.
        session_options.database = database;
        auto opened = driver.open_session(session_options);
        if (!opened) return std::unexpected(from_db_error(std::move(opened.error())));
        session = std::move(*opened);
        if (routines_wanted) {
            auto listed = driver.list_routines(database);
            if (!listed) return std::unexpected(from_db_error(std::move(listed.error())));
            routines = std::move(*listed);
            auto named = list_events(*session);
            if (!named) return std::unexpected(from_db_error(std::move(named.error())));
            events = std::move(*named);
        }
    }
    // Must equal the number of object_step calls in the sections, or the progress shown would not
    // end at its total. Two tables, one view and one function give 4.
    script.set_total(views.size() + routines.size() + events.size() + sequences.size() +
                     selection.tables.size());
    MysqlContext context{driver,
                         database,
                         options,
                         capabilities.tidb(),
                         capabilities.keeps_table_start_values(),
                         session.get(),
                         script};

    // The old settings are kept in user variables for the closing lines. NO_AUTO_VALUE_ON_ZERO
    // keeps a stored 0 in an AUTO_INCREMENT column from becoming a new number, and with foreign
    // key checks off, tables and rows can be restored before the tables they refer to.
    const std::string head =
        script.announcement() + "\n" +
        db::sql::line_comment("Velmo backup: database " + backticked(database)) +
        "\n"
        "SET NAMES utf8mb4;\n"
        "SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_AUTO_VALUE_ON_ZERO';\n"
        "SET @OLD_FOREIGN_KEY_CHECKS=@@FOREIGN_KEY_CHECKS, FOREIGN_KEY_CHECKS=0;\n"
        "SET @OLD_UNIQUE_CHECKS=@@UNIQUE_CHECKS, UNIQUE_CHECKS=0;\n\n";
    if (auto failed = script.raw(head)) return std::unexpected(std::move(*failed));
    std::uint64_t rows = 0;
    std::vector<TableTriggers> triggers;
    // Sequences come before tables because a column default may draw from one.
    if (!sequences.empty())
        if (auto failed = write_mysql_sequences(context, sequences))
            return std::unexpected(std::move(*failed));
    if (auto failed = write_tables(context, snapshot, selection.tables, rows, triggers))
        return std::unexpected(std::move(*failed));
    // Routines precede views, since a view may call a stored function.
    if (auto failed = write_mysql_routines(context, routines))
        return std::unexpected(std::move(*failed));
    if (!views.empty())
        if (auto failed = write_mysql_views(context, views))
            return std::unexpected(std::move(*failed));
    // Triggers are created after all rows are loaded; earlier ones would fire on the restored
    // inserts and change data a second time.
    if (auto failed = write_mysql_triggers(context, triggers))
        return std::unexpected(std::move(*failed));
    if (auto failed = write_mysql_events(context, events))
        return std::unexpected(std::move(*failed));
    // Puts back the settings saved in the head and then writes the end line, which is reached only
    // when each section before it has succeeded.
    if (auto failed = script.raw("SET FOREIGN_KEY_CHECKS=@OLD_FOREIGN_KEY_CHECKS;\n"
                                 "SET UNIQUE_CHECKS=@OLD_UNIQUE_CHECKS;\n"
                                 "SET SQL_MODE=@OLD_SQL_MODE;\n\n" +
                                 script.end_line() + "\n"))
        return std::unexpected(std::move(*failed));
    return rows;
}

}  // namespace velmo::transfer::backup
