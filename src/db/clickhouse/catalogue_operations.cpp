// The catalogue operations of ClickHouseDriver beyond tables and views: user-defined functions
// (global in ClickHouse), materialized views and dictionaries as schema objects, and the data
// skipping indexes of a table.

#include "db/clickhouse/cells.h"
#include "db/clickhouse/clickhouse_driver.h"
#include "db/clickhouse/create_text.h"
#include "db/sql/object_statements.h"

namespace velmo::db::clickhouse {

using driver::DbError;
using driver::ResultSet;
using driver::RunOptions;
using driver::SchemaObject;
using driver::SchemaObjectKind;

// Looks up one function in the rows of kFunctionsStatement, with the name expected in column 0 and
// the text in column 1. Both a name that is not there and a row without a text column give no
// value, and routine_definition reports either as a function that does not exist.
std::optional<std::string> function_body(const ResultSet& rows, const std::string& name) {
    for (std::size_t r = 0; r < rows.row_count(); ++r) {
        if (cell_text(rows, r, 0) != name) continue;
        // The first row of the name decides, even when it lacks the text.
        if (rows.column_count() < 2) return std::nullopt;
        return cell_text(rows, r, 1);
    }
    return std::nullopt;
}

// The row's cells are read by position: name, method, expression, granularity. The whole
// expression becomes a single key part, and the granularity goes into the comment, so a cell of 4
// reads "GRANULARITY 4".
driver::IndexInfo skip_index_from_row(const ResultSet& rows, std::size_t row) {
    driver::IndexInfo index;
    index.name = cell_text(rows, row, 0);
    index.method = cell_text(rows, row, 1);
    index.columns.push_back(key_part_from_text(cell_text(rows, row, 2)));
    index.comment = "GRANULARITY " + cell_text(rows, row, 3);
    return index;
}

// Runs a catalogue query and fails unless the answer holds a result set, which is why the callers
// below dereference first_rows() without a null check. The whole result is returned rather than
// the rows, because the row pointer refers into it.
DbResult<driver::QueryResult> ClickHouseDriver::catalogue_rows(const Statement& statement) const {
    auto result = catalogue_query(statement);
    if (!result) return result;
    auto rows = rows_of(*result);
    if (!rows) return std::unexpected(std::move(rows.error()));
    return result;
}

// The kind is written into the statement as it is given, so it has to be a keyword such as TABLE
// or DICTIONARY. An answer without rows gives an empty text, not an error.
DbResult<std::string> ClickHouseDriver::show_create(std::string_view kind,
                                                    const std::string& database,
                                                    const std::string& name) const {
    auto result = catalogue_rows(
        {"SHOW CREATE " + std::string(kind) + " " + qualified_name(database, name), {}});
    if (!result) return std::unexpected(std::move(result.error()));
    const ResultSet& rows = *result->first_rows();
    if (rows.row_count() == 0) return std::string();
    return cell_text(rows, 0, 0);
}

DbResult<std::vector<driver::RoutineInfo>> ClickHouseDriver::list_routines(
    const std::string&) const {
    // Servers before 21.10 have no user-defined functions.
    if (legacy_) return std::vector<driver::RoutineInfo>{};
    auto result = catalogue_rows({std::string(kFunctionsStatement), {}});
    if (!result) return std::unexpected(std::move(result.error()));
    const ResultSet& rows = *result->first_rows();
    std::vector<driver::RoutineInfo> out;
    out.reserve(rows.row_count());
    for (std::size_t r = 0; r < rows.row_count(); ++r)
        out.push_back({cell_text(rows, r, 0), std::nullopt, driver::RoutineKind::Function});
    return out;
}

// The full function list is read again and searched by name. A legacy server gets the same error
// as an unknown name, without a query being sent.
DbResult<std::string> ClickHouseDriver::routine_definition(
    const std::string&, const driver::RoutineInfo& routine) const {
    const auto missing = [&] {
        return std::unexpected(DbError::query("Function " + routine.name + " does not exist"));
    };
    if (legacy_) return missing();
    auto result = catalogue_rows({std::string(kFunctionsStatement), {}});
    if (!result) return std::unexpected(std::move(result.error()));
    auto body = function_body(*result->first_rows(), routine.name);
    if (!body) return missing();
    return std::move(*body);
}

// Building the statement can fail by itself; that error is returned before anything reaches the
// server.
DbResult<void> ClickHouseDriver::drop_routine(const std::string& schema,
                                              const driver::RoutineInfo& routine) const {
    auto statement = sql::drop_routine_statement(driver::kDialectClickHouse, schema, routine);
    if (!statement) return std::unexpected(std::move(statement.error()));
    return exec(statement->sql);
}

// Without a kind, the materialized views come first and the dictionaries after them. Any other
// kind matches neither branch and gives an empty list without a query. If the second query fails,
// the views already found are dropped and the error is returned.
DbResult<std::vector<SchemaObject>> ClickHouseDriver::list_schema_objects(
    const std::string& schema, std::optional<SchemaObjectKind> kind) const {
    std::vector<SchemaObject> out;
    if (!kind || *kind == SchemaObjectKind::MaterializedView) {
        auto result = catalogue_rows(tables_statement(schema));
        if (!result) return std::unexpected(std::move(result.error()));
        const ResultSet& rows = *result->first_rows();
        for (std::size_t r = 0; r < rows.row_count(); ++r) {
            // The statement is the one tables_and_views reads, so the engine in column 1 picks the
            // views out; an answer without that column yields none.
            if (rows.column_count() >= 2 && cell_text(rows, r, 1) == "MaterializedView")
                out.push_back(
                    {cell_text(rows, r, 0), std::nullopt, SchemaObjectKind::MaterializedView});
        }
    }
    // Servers before 20.1 keep dictionaries in their configuration, outside any database.
    if ((!kind || *kind == SchemaObjectKind::Dictionary) && !legacy_) {
        auto result = catalogue_rows(dictionaries_statement(schema));
        if (!result) return std::unexpected(std::move(result.error()));
        const ResultSet& rows = *result->first_rows();
        for (std::size_t r = 0; r < rows.row_count(); ++r) {
            // The status stays unset when the answer has no second column, which keeps it apart
            // from a status that is present but empty.
            std::optional<std::string> status;
            if (rows.column_count() >= 2) status = cell_text(rows, r, 1);
            out.push_back({cell_text(rows, r, 0), std::move(status), SchemaObjectKind::Dictionary});
        }
    }
    return out;
}

// Dictionaries are the one kind answered here; a materialized view is refused as unsupported even
// though list_schema_objects lists it.
DbResult<std::string> ClickHouseDriver::object_definition(const std::string& schema,
                                                          const SchemaObject& object) const {
    if (object.kind != SchemaObjectKind::Dictionary)
        return std::unexpected(DbError::unsupported("Object definition"));
    return show_create("DICTIONARY", schema, object.name);
}

// The kind is checked before a statement is built, so an unsupported object sends nothing to the
// server.
DbResult<void> ClickHouseDriver::drop_object(const std::string& schema,
                                             const SchemaObject& object) const {
    if (object.kind != SchemaObjectKind::Dictionary)
        return std::unexpected(DbError::unsupported("Drop object"));
    auto statement = sql::drop_object_statement(driver::kDialectClickHouse, schema, object);
    if (!statement) return std::unexpected(std::move(statement.error()));
    return exec(statement->sql);
}

// describe_table appends this list after the primary key entry. The empty list for a legacy server
// therefore means that nothing could be read, and it lets the description go on instead of
// failing.
DbResult<std::vector<driver::IndexInfo>> ClickHouseDriver::skip_indexes(
    const std::string& database, const std::string& table) const {
    // Servers before 20.1 have no table listing the skip indexes.
    if (legacy_) return std::vector<driver::IndexInfo>{};
    auto result = catalogue_rows(skip_indexes_statement(database, table));
    if (!result) return std::unexpected(std::move(result.error()));
    const ResultSet& rows = *result->first_rows();
    std::vector<driver::IndexInfo> out;
    out.reserve(rows.row_count());
    for (std::size_t r = 0; r < rows.row_count(); ++r) out.push_back(skip_index_from_row(rows, r));
    return out;
}

}  // namespace velmo::db::clickhouse
