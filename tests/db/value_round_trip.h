#pragma once

// Values read through a driver and written back the ways a user sends them: Duplicate Row
// committed through the driver's row edits, a grid edit of each row written back over a copy the
// server made, Copy as INSERT run as text, the SQL export's INSERT
// run again, the SQL backup's INSERTs of the streamed table split and run as a restore runs them,
// and the CSV export read back by the CSV import. The engine itself then compares every copy with
// its original.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/driver/driver.h"
#include "db/sql/clickhouse_float_literal.h"
#include "db/sql/param_binding.h"
#include "db/sql/quoting.h"
#include "db/sql/row_edit_statements.h"
#include "db/sql/sql_literal.h"
#include "db/sql_split/statement_reader.h"
#include "storage/temp_folder.h"
#include "transfer/csv_import/read_ahead.h"
#include "transfer/csv_import/rows.h"
#include "transfer/export_file.h"
#include "transfer/insert_batch.h"

namespace velmo::testing {

struct RoundTripCase {
    std::string type;                 // the column type
    std::vector<std::string> values;  // SQL expressions of the originals
    // How the engine tells two values apart; {a} and {b} are the original's and the copy's.
    std::string differ = "{a} IS DISTINCT FROM {b}";
    // False where the query read cannot carry the value (the case says why).
    bool query_read = true;
    // False where a literal cannot carry the value and the server refuses it (the case says why).
    bool literals = true;
    // False where a CSV field cannot carry the value (the case says why).
    bool csv = true;
    // False where the server cannot take the value in an edit of a row (the case says why).
    bool edit = true;
};

struct RoundTripEngine {
    db::driver::Driver& driver;
    std::optional<std::string> schema;  // where the tables live (none: the default)
    std::string schema_name;            // the schema part of a table's name for statements
    // The CREATE TABLE statement of a table `name` with an id and a column `v` of `type`.
    std::function<std::string(const std::string& name, const std::string& type)> create_table;
    // Table names start with it: tests of other files may share the database.
    std::string prefix = "rt";
    // The inner join of an original with its copy.
    std::string join = "JOIN";
};

inline std::string table_name(const RoundTripEngine& engine, const std::string& name) {
    const auto dialect = engine.driver.dialect();
    if (engine.schema_name.empty()) return db::sql::quote_ident(dialect, name);
    return db::sql::qualified_name(dialect, engine.schema_name, name);
}

inline std::string run_sql(const RoundTripEngine& engine, const std::string& sql) {
    auto result = engine.driver.execute(engine.schema, sql, db::driver::RunOptions::kNoRowLimit);
    if (!result) return fmt::format("{}\n  in: {}", result.error().display(), sql);
    return {};
}

inline std::string scalar_text(const RoundTripEngine& engine, const std::string& sql) {
    auto result = engine.driver.execute(engine.schema, sql, db::driver::RunOptions::kNoRowLimit);
    if (!result) return "<" + result.error().display() + ">";
    const auto* cell = result->first_cell();
    return cell ? db::driver::cell_display_text(*cell) : "<none>";
}

inline constexpr const char* kRoundTripTables[] = {"src",  "dup", "ins", "exp", "qdup",
                                                   "qins", "csv", "bak", "upd"};

// Each case's values in a table of their own, read by the table read and by a query, written
// back by each path into a copy, and compared there. Failures name the case, path and row.
inline std::vector<std::string> round_trip(const RoundTripEngine& engine,
                                           const std::vector<RoundTripCase>& cases) {
    using db::driver::CellValue;
    using db::driver::ColumnValue;
    using db::driver::RowEdit;
    std::vector<std::string> failures;
    const auto dialect = engine.driver.dialect();
    // As the copies, exports and backups of this connection write them.
    const bool floats_as_bytes = db::sql::clickhouse_floats_as_bytes(engine.driver);
    const std::string v = db::sql::quote_ident(dialect, "v");
    const std::string id = db::sql::quote_ident(dialect, "id");
    for (std::size_t n = 0; n < cases.size(); ++n) {
        const RoundTripCase& c = cases[n];
        const std::string source = fmt::format("{}{}_src", engine.prefix, n);
        const auto fail = [&](std::string what) {
            failures.push_back(fmt::format("{} ({}): {}", c.type, source, what));
        };
        const std::vector<std::string> paths = {"dup",  "ins", "exp", "qdup",
                                                "qins", "csv", "bak", "upd"};
        std::string error;
        for (const char* name : kRoundTripTables) {
            const std::string table = fmt::format("{}{}_{}", engine.prefix, n, name);
            if (error = run_sql(engine, engine.create_table(table_name(engine, table), c.type));
                !error.empty())
                break;
        }
        if (!error.empty()) {
            fail("create: " + error);
            continue;
        }
        for (std::size_t i = 0; i < c.values.size() && error.empty(); ++i)
            error =
                run_sql(engine, fmt::format("INSERT INTO {} ({}, {}) VALUES ({}, {})",
                                            table_name(engine, source), id, v, i + 1, c.values[i]));
        if (!error.empty()) {
            fail("insert: " + error);
            continue;
        }
        db::driver::PageRequest page;
        page.page_size = 1000;
        const auto table_read = engine.driver.fetch_rows(engine.schema_name, source, page);
        const auto query_read = engine.driver.execute(
            engine.schema,
            fmt::format("SELECT {}, {} FROM {} ORDER BY {}", id, v, table_name(engine, source), id),
            db::driver::RunOptions::kNoRowLimit);
        if (!table_read || !query_read || !table_read->first_rows() || !query_read->first_rows()) {
            fail("read: " +
                 (table_read ? (query_read ? std::string("no rows") : query_read.error().display())
                             : table_read.error().display()));
            continue;
        }
        // The table read's columns may come in any order: find id and v by name.
        const auto& table_rows = *table_read->first_rows();
        std::size_t id_at = 0, v_at = 1;
        for (std::size_t i = 0; i < table_rows.column_count(); ++i) {
            if (table_rows.columns()[i].name == "id") id_at = i;
            if (table_rows.columns()[i].name == "v") v_at = i;
        }
        const auto rows_of = [&](const db::driver::ResultSet& rows, std::size_t id_column,
                                 std::size_t value_column) {
            std::vector<std::vector<ColumnValue>> out;
            for (std::size_t r = 0; r < rows.row_count(); ++r)
                out.push_back({{"id", rows.cell(r, id_column)}, {"v", rows.cell(r, value_column)}});
            return out;
        };
        const auto from_table = rows_of(table_rows, id_at, v_at);
        const auto from_query = rows_of(*query_read->first_rows(), 0, 1);

        // Duplicate Row, committed through the editing path.
        const auto duplicate = [&](const std::vector<std::vector<ColumnValue>>& rows,
                                   const std::string& target) {
            std::vector<RowEdit> edits;
            for (const auto& row : rows) edits.push_back(RowEdit::insert(row));
            auto applied = engine.driver.apply_row_edits(engine.schema_name, target, edits, {});
            if (!applied) fail(target + ": " + applied.error().display());
        };
        // Copy as INSERT, each value written for its column's type as the read names it, the
        // statement text run as it is.
        const auto type_of = [](const db::driver::ResultSet& rows, std::size_t column) {
            return rows.columns()[column].type_name.value_or("");
        };
        const auto copy_insert = [&](const std::vector<std::vector<ColumnValue>>& rows,
                                     const db::driver::ResultSet& read, std::size_t id_column,
                                     std::size_t value_column, const std::string& target) {
            const std::vector<std::pair<std::string, std::string>> types = {
                {"id", type_of(read, id_column)}, {"v", type_of(read, value_column)}};
            for (const auto& row : rows) {
                auto statement = db::sql::row_edit_statement(
                    dialect, engine.schema_name, target, RowEdit::insert(row), false, std::nullopt);
                if (!statement) return fail(target + ": " + statement.error().display());
                auto text = db::sql_params::inline_typed_params(dialect, *statement, types,
                                                                floats_as_bytes);
                if (!text) return fail(target + ": " + text.error().display());
                if (auto ran = run_sql(engine, *text); !ran.empty())
                    return fail(target + ": " + ran);
            }
        };
        duplicate(from_table, fmt::format("{}{}_dup", engine.prefix, n));
        if (c.literals)
            copy_insert(from_table, table_rows, id_at, v_at,
                        fmt::format("{}{}_ins", engine.prefix, n));
        if (c.query_read) {
            duplicate(from_query, fmt::format("{}{}_qdup", engine.prefix, n));
            if (c.literals)
                copy_insert(from_query, *query_read->first_rows(), 0, 1,
                            fmt::format("{}{}_qins", engine.prefix, n));
        }
        // A grid edit of each row's value, written back as the edit commits it (its key the id),
        // over rows of the same ids whose values are the column's default.
        if (c.edit) {
            const std::string target = fmt::format("{}{}_upd", engine.prefix, n);
            if (auto copied = run_sql(engine, fmt::format("INSERT INTO {} ({}) SELECT {} FROM {}",
                                                          table_name(engine, target), id, id,
                                                          table_name(engine, source)));
                !copied.empty()) {
                fail("upd: " + copied);
            } else {
                std::vector<RowEdit> edits;
                for (const auto& row : from_table)
                    edits.push_back(RowEdit::update({row[0]}, {row[1]}));
                auto applied = engine.driver.apply_row_edits(engine.schema_name, target, edits,
                                                             {{"id"}, false, std::nullopt});
                if (!applied) fail("upd: " + applied.error().display());
            }
        }
        // The SQL export: one INSERT of every row, each value the literal of its column's type.
        std::string exported =
            fmt::format("INSERT INTO {} ({}, {}) VALUES ",
                        table_name(engine, fmt::format("{}{}_exp", engine.prefix, n)), id, v);
        for (std::size_t r = 0; r < from_table.size(); ++r) {
            exported += r ? ", (" : "(";
            db::sql::sql_literal(dialect, from_table[r][0].value, exported);
            exported += ", ";
            if (!db::sql::sql_literal_of_type(dialect, from_table[r][1].value,
                                              type_of(table_rows, v_at), exported, floats_as_bytes))
                db::sql::sql_literal(dialect, from_table[r][1].value, exported);
            exported += ')';
        }
        if (!from_table.empty() && c.literals)
            if (auto ran = run_sql(engine, exported); !ran.empty()) fail("exp: " + ran);

        // The SQL backup: the table streamed in batches, its rows written as the backup's INSERTs,
        // the script read back statement by statement as a restore reads it and run.
        if (c.literals) {
            const std::string target = fmt::format("{}{}_bak", engine.prefix, n);
            std::optional<transfer::InsertBatch> batch;
            std::string script;
            const auto on_batch = [&](const db::driver::ResultSet& rows) {
                if (!batch) {
                    batch.emplace(dialect, target, transfer::column_names(rows),
                                  std::vector<std::string>{}, 100);
                    if (!engine.schema_name.empty()) batch->with_schema(engine.schema_name, {});
                    batch->set_column_types(transfer::column_types(rows));
                    batch->set_floats_as_bytes(floats_as_bytes);
                }
                for (std::size_t i = 0; i < rows.row_count(); ++i)
                    if (batch->add(rows.row(i))) batch->flush_to(script);
                return false;
            };
            // Inside the snapshot the backup reads in, on the session it opens for it.
            db::driver::DbResult<std::uint64_t> read_rows = 0;
            auto streamed = engine.driver.with_consistent_snapshot(
                [&](db::driver::SnapshotStreamer* snapshot) -> db::driver::DbResult<void> {
                    read_rows = snapshot ? snapshot->stream_rows(engine.schema_name, source, {},
                                                                 1000, on_batch)
                                         : engine.driver.stream_rows(engine.schema_name, source, {},
                                                                     1000, on_batch);
                    if (!read_rows) return std::unexpected(read_rows.error());
                    return {};
                });
            if (!streamed) fail("bak: " + streamed.error().display());
            if (batch) batch->flush_to(script);
            const storage::testing::TempFolder folder;
            const auto file = folder / "backup.sql";
            {
                std::ofstream out(file, std::ios::binary);
                out << script;
            }
            std::unique_ptr<std::FILE, int (*)(std::FILE*)> stream(std::fopen(file.c_str(), "rb"),
                                                                   &std::fclose);
            db::sql_split::StatementReader reader(
                std::make_unique<db::sql_split::FileByteSource>(stream.get()), dialect, ";",
                std::size_t{64} << 20);
            for (;;) {
                auto next = reader.next();
                if (!next) {
                    fail("bak: " + next.error());
                    break;
                }
                if (!*next) break;
                if (auto ran = run_sql(engine, **next); !ran.empty()) {
                    fail("bak: " + ran);
                    break;
                }
            }
        }

        // The CSV export as a user saves it, imported as a user reads it back with the import's
        // own defaults: the header maps the columns, binary columns take byte literals.
        if (c.csv) {
            const storage::testing::TempFolder folder;
            const auto file = folder / "export.csv";
            transfer::ExportFormat format;
            format.csv.dialect = dialect;
            transfer::ExportWriter writer(format, transfer::column_names(table_rows));
            const bool written = writer.write_rows(table_rows, 0, table_rows.row_count());
            if (!written) fail("csv: " + writer.refusal().value_or(""));
            writer.finish();
            {
                std::ofstream out(file, std::ios::binary);
                out << writer.pending();
            }
            const transfer::csv_import::CsvParseOptions options;
            auto rows = transfer::csv_import::open_rows(
                file.string(), options, {id_at, v_at},
                {transfer::csv_import::ValueKind::Plain,
                 transfer::csv_import::value_kind_for_column(dialect, c.type)},
                std::make_shared<std::atomic<std::uint64_t>>(0));
            if (!rows) {
                fail("csv: " + rows.error());
            } else {
                const std::atomic<bool> cancel{false};
                auto imported = engine.driver.import_rows(
                    engine.schema_name, fmt::format("{}{}_csv", engine.prefix, n), {"id", "v"},
                    transfer::csv_import::import_source(std::move(*rows), dialect), {}, {}, cancel);
                if (!imported) fail("csv: " + imported.error().display());
            }
        }

        for (const std::string& path : paths) {
            if (!c.query_read && path.front() == 'q') continue;
            if (!c.csv && path == "csv") continue;
            if (!c.edit && path == "upd") continue;
            if (!c.literals && (path == "ins" || path == "qins" || path == "exp" || path == "bak"))
                continue;
            const std::string copy =
                table_name(engine, fmt::format("{}{}_{}", engine.prefix, n, path));
            const std::string a = "s." + v, b = "d." + v;
            std::string differ = c.differ;
            for (const auto& [key, with] : {std::pair{"{a}", a}, std::pair{"{b}", b}})
                for (std::size_t at; (at = differ.find(key)) != std::string::npos;)
                    differ.replace(at, 3, with);
            const std::string count =
                scalar_text(engine, fmt::format("SELECT COUNT(*) FROM {} d", copy));
            if (count != std::to_string(c.values.size())) {
                fail(fmt::format("{}: {} rows of {}", path, count, c.values.size()));
                continue;
            }
            const std::string wrong = scalar_text(
                engine, fmt::format("SELECT COUNT(*) FROM {} s {} {} d ON s.{} = d.{} WHERE {}",
                                    table_name(engine, source), engine.join, copy, id, id, differ));
            if (wrong == "0") continue;
            const auto rows = engine.driver.execute(
                engine.schema,
                fmt::format(
                    "SELECT s.{}, d.{} FROM {} s {} {} d ON s.{} = d.{} WHERE {} ORDER BY s.{}", id,
                    v, table_name(engine, source), engine.join, copy, id, id, differ, id),
                db::driver::RunOptions::kNoRowLimit);
            std::string shown;
            if (rows && rows->first_rows())
                for (std::size_t r = 0; r < rows->first_rows()->row_count(); ++r) {
                    const std::string row =
                        db::driver::cell_display_text(rows->first_rows()->cell(r, 0));
                    const std::size_t at = std::strtoul(row.c_str(), nullptr, 10);
                    shown +=
                        fmt::format(" [row {}: {} came back as {}]", row,
                                    at >= 1 && at <= c.values.size() ? c.values[at - 1] : "?",
                                    db::driver::cell_display_text(rows->first_rows()->cell(r, 1)));
                }
            fail(fmt::format("{}: {} values differ{}", path, wrong, shown));
        }
    }
    for (std::size_t n = 0; n < cases.size(); ++n)
        for (const char* name : kRoundTripTables)
            (void)run_sql(engine,
                          "DROP TABLE IF EXISTS " +
                              table_name(engine, fmt::format("{}{}_{}", engine.prefix, n, name)));
    return failures;
}

inline void expect_round_trip(const RoundTripEngine& engine,
                              const std::vector<RoundTripCase>& cases) {
    for (const std::string& failure : round_trip(engine, cases)) ADD_FAILURE() << failure;
}

}  // namespace velmo::testing
