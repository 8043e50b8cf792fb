/*
 * The object operations each build one statement with a shared SQL builder and hand it to a run
 * overload, which turns the parameters into text and commits the statement by itself.
 * copy_table_statements works differently: it reads the source's columns from the catalogue and
 * returns statements for the caller to run. For PostgreSQL it collects the steps in order of
 * dependence (table, sequences, defaults, rows, sequence positions) and wraps them in one DO
 * block, which has to be PL/pgSQL because a step uses PERFORM.
 */
#include "db/postgres/objects_operations.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "db/driver/sql_dialect.h"
#include "db/postgres/create_table.h"
#include "db/postgres/new_names.h"
#include "db/postgres/table_info_columns.h"
#include "db/sql/object_statements.h"
#include "db/sql/quoting.h"
#include "db/sql/table_copy.h"
#include "db/sql_split/unicode_white_space.h"

namespace velmo::db::postgres::catalog {

namespace {

using driver::kDialectPostgres;
using driver::SqlWithParams;

// Parameters travel as text: each value is formatted with fmt, and a null becomes nullopt, so that
// it stays distinct from an empty string.
Result<void> run(pg_conn* connection, const SqlWithParams& statement) {
    Params params;
    for (const driver::CellValue& value : statement.params) {
        if (value.kind() == driver::CellKind::Null) {
            params.emplace_back(std::nullopt);
        } else {
            params.emplace_back(fmt::format("{}", value));
        }
    }
    return autocommitted(connection, statement.sql, params);
}

// Takes a builder's result as it comes, so a statement that could not be built returns its error
// before the connection is used.
Result<void> run(pg_conn* connection, const Result<SqlWithParams>& statement) {
    if (!statement) return std::unexpected(statement.error());
    return run(connection, *statement);
}

// Strips Unicode white space by whole characters, since one may take several bytes. The second
// loop stops at begin, so a text of nothing but white space gives an empty string.
std::string trim(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end) {
        std::size_t space = sql_split::white_space_length_at(text, begin);
        if (space == 0) break;
        begin += space;
    }
    while (end > begin) {
        std::size_t space = sql_split::white_space_length_before(text, end);
        if (space == 0) break;
        end -= space;
    }
    return std::string(text.substr(begin, end - begin));
}

// pg_get_serial_sequence also answers for identity columns, so the attidentity test keeps serial
// and identity apart. format_type gets NULL for the modifier and so gives the bare type name,
// which CREATE SEQUENCE ... AS uses. The order of the output columns must match the reads by index
// in copy_table_statements.
constexpr const char* kCopyColumns =
    "SELECT a.attname::text, a.attgenerated::text, a.attidentity::text, "
    "pg_get_serial_sequence(a.attrelid::regclass::text, a.attname) IS NOT NULL AND "
    "a.attidentity = '', "
    "format_type(a.atttypid, NULL) FROM pg_catalog.pg_attribute a WHERE a.attrelid = $1 AND "
    "a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum";

struct CopyColumn {
    std::string name;
    bool generated = false;
    bool identity = false;
    bool serial = false;
    std::string type;
};

// A dollar-quote tag that none of the names can close early.
std::string dollar_tag(std::string_view body) {
    std::string tag = "$copy$";
    // A body that contains $copy$ gets $copy1$, and one that contains that too gets $copy2$; the
    // loop ends at the first tag not found in the body.
    for (int n = 1; body.find(tag) != std::string_view::npos; ++n) tag = fmt::format("$copy{}$", n);
    return tag;
}

}  // namespace

Result<void> drop_object(pg_conn* connection, const std::string& schema,
                         const driver::SchemaObject& object) {
    return run(connection, sql::drop_object_statement(kDialectPostgres, schema, object));
}

Result<void> drop_routine(pg_conn* connection, const std::string& schema,
                          const driver::RoutineInfo& routine) {
    return run(connection, sql::drop_routine_statement(kDialectPostgres, schema, routine));
}

Result<void> truncate_table(pg_conn* connection, const std::string& schema,
                            const std::string& table) {
    return run(connection, sql::truncate_table_statement(kDialectPostgres, schema, table));
}

Result<void> drop_table(pg_conn* connection, const std::string& schema, const std::string& table) {
    return run(connection, sql::drop_table_statement(kDialectPostgres, schema, table));
}

Result<void> reset_sequence(pg_conn* connection, const std::string& schema,
                            const std::string& sequence, std::optional<std::int64_t> restart) {
    return run(connection,
               sql::reset_sequence_statement(kDialectPostgres, schema, sequence, restart));
}

Result<void> refresh_materialized_view(pg_conn* connection, const std::string& schema,
                                       const std::string& view, bool concurrently) {
    return run(connection, sql::refresh_materialized_view_statement(kDialectPostgres, schema, view,
                                                                    concurrently));
}

Result<void> install_extension(pg_conn* connection, const std::string& schema,
                               const std::string& extension) {
    return run(connection, sql::install_extension_statement(kDialectPostgres, schema, extension));
}

Result<std::vector<SqlWithParams>> copy_table_statements(pg_conn* connection,
                                                         const std::string& schema,
                                                         const std::string& source,
                                                         const std::string& new_name,
                                                         bool copy_rows, bool cockroach) {
    // The trimmed name is the one checked and used from here on, so a name of only white space is
    // refused as empty.
    std::string target = trim(new_name);
    if (target.empty()) {
        return std::unexpected(driver::DbError::invalid_data("New table name cannot be empty"));
    }
    // The sequences' names are made from the table's, so a name the server would cut is refused
    // before they are.
    const driver::NewName typed{"New table name", target};
    if (auto whole = refuse_cut_names(connection, {&typed, 1}, cockroach); !whole)
        return std::unexpected(std::move(whole.error()));
    auto create = sql::copy_table_statement(kDialectPostgres, schema, source, target);
    if (!create) return std::unexpected(std::move(create.error()));
    // CockroachDB returns here, before the catalogue is read, with one statement, or two when rows
    // are copied.
    if (cockroach) {
        std::vector<SqlWithParams> out{*create};
        if (copy_rows) {
            out.push_back(sql::copy_all_rows_statement(kDialectPostgres, schema, source, target));
        }
        return out;
    }

    auto oid = table_oid(connection, schema, source);
    if (!oid) return std::unexpected(std::move(oid.error()));
    auto rows = query(connection, kCopyColumns, {oid_param(*oid)});
    if (!rows) return std::unexpected(std::move(rows.error()));
    std::vector<CopyColumn> columns;
    columns.reserve(static_cast<std::size_t>(rows->size()));
    for (int row = 0; row < rows->size(); ++row) {
        // attgenerated and attidentity are empty for an ordinary column, so any letter in them
        // means yes.
        columns.push_back({rows->text(row, 0), !rows->text(row, 1).empty(),
                           !rows->text(row, 2).empty(), rows->boolean(row, 3), rows->text(row, 4)});
    }

    std::string target_name = sql::qualified_name(kDialectPostgres, schema, target);
    std::vector<std::string> steps{create->sql};
    // LIKE copies a serial column's default, which would draw from the source's sequence. A
    // sequence's name the server would cut could meet the table's or another sequence's.
    std::vector<MadeName> sequence_names;
    // For target orders2 and serial column id the parts are orders2_id and _seq. Only serial
    // columns add an entry, in column order, and the loop below relies on that when it takes the
    // fitted names.
    for (const CopyColumn& column : columns)
        if (column.serial) sequence_names.push_back({target + "_" + column.name, "_seq"});
    auto fitted = fit_made_names(connection, sequence_names);
    if (!fitted) return std::unexpected(std::move(fitted.error()));
    // Counts serial columns only, so it moves on just when a name is used and not with the column
    // index.
    std::size_t next_sequence = 0;
    for (const CopyColumn& column : columns) {
        if (!column.serial) continue;
        std::string sequence =
            sql::qualified_name(kDialectPostgres, schema, (*fitted)[next_sequence++]);
        std::string quoted_column = sql::quote_ident(kDialectPostgres, column.name);
        // The table must exist before OWNED BY can name its column. The ownership also lets
        // pg_get_serial_sequence find this sequence in the setval step, and drops it along with
        // the table.
        steps.push_back(fmt::format("CREATE SEQUENCE {} AS {} OWNED BY {}.{}", sequence,
                                    column.type, target_name, quoted_column));
        // Runs after CREATE SEQUENCE because the regclass cast looks the sequence up. The name is
        // quoted twice, as an identifier and then as a string literal, since regclass parses
        // identifier quoting inside the string.
        steps.push_back(
            fmt::format("ALTER TABLE {} ALTER COLUMN {} SET DEFAULT nextval({}::regclass)",
                        target_name, quoted_column, sql::quote_string_literal(sequence)));
    }
    if (copy_rows) {
        std::vector<std::string> copied;
        bool any_identity = false;
        for (const CopyColumn& column : columns) {
            if (column.generated) continue;  // recomputed from the copied values
            copied.push_back(column.name);
            any_identity = any_identity || column.identity;
        }
        // A table with no columns, or with generated ones only, has nothing to insert.
        if (!copied.empty()) {
            auto insert =
                sql::copy_rows_statement(kDialectPostgres, schema, source, target, copied);
            if (!insert) return std::unexpected(std::move(insert.error()));
            std::string text = insert->sql;
            if (any_identity) {
                // GENERATED ALWAYS identity columns take the source's values only when told to.
                std::vector<std::string> quoted;
                quoted.reserve(copied.size());
                for (const std::string& name : copied) {
                    quoted.push_back(sql::quote_ident(kDialectPostgres, name));
                }
                // Rebuilds the start of the builder's INSERT to find where its column list closes,
                // so the spacing, quoting and column order here must match copy_rows_statement
                // exactly. A start such as INSERT INTO "s"."t" ("a", "b") is 30 bytes long, and
                // the clause goes in at offset 30, before the row source.
                std::size_t target_list_end =
                    fmt::format("INSERT INTO {} ({})", target_name, fmt::join(quoted, ", ")).size();
                text.insert(target_list_end, " OVERRIDING SYSTEM VALUE");
            }
            steps.push_back(std::move(text));
        }
        // Needed only after rows were copied: the insert supplies explicit values and draws none
        // from the new sequences, which would otherwise hand out numbers already in the table.
        for (const CopyColumn& column : columns) {
            if (!column.serial && !column.identity) continue;
            std::string quoted_column = sql::quote_ident(kDialectPostgres, column.name);
            // If the highest copied value is 7, setval records 7 and a sequence stepping by one
            // gives 8 next. With no rows max is null, HAVING leaves no row and setval is not
            // called. pg_get_serial_sequence parses its first argument as an identifier but takes
            // the second literally, so the table name is quoted and the column name is not.
            steps.push_back(fmt::format(
                "PERFORM pg_catalog.setval(pg_catalog.pg_get_serial_sequence({}, {}), "
                "max({})) FROM {} HAVING max({}) IS NOT NULL",
                sql::quote_string_literal(target_name), sql::quote_string_literal(column.name),
                quoted_column, target_name, quoted_column));
        }
    }
    std::string body = fmt::format("{};", fmt::join(steps, ";\n"));
    // The tag is chosen once the body is complete, because any name or literal in it could contain
    // a tag.
    std::string tag = dollar_tag(body);
    // DO takes no parameters, so the list is empty and every name is already written into the
    // body.
    return std::vector<SqlWithParams>{
        {fmt::format("DO {}\nBEGIN\n{}\nEND\n{}", tag, body, tag), {}}};
}

}  // namespace velmo::db::postgres::catalog
