#include "db/mysql/processes.h"

#include "db/driver/kill_session_statement.h"
#include "db/mysql/driver.h"
#include "db/mysql/values.h"
#include "db/sql/process_list_query.h"

namespace velmo::db::mysql {

using driver::CellKind;
using driver::CellValue;

namespace {

std::optional<std::size_t> column_index(const driver::ResultSet& rows, std::string_view name) {
    const auto& columns = rows.columns();
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (columns[i].name == name) return i;
    return std::nullopt;
}

const CellValue* cell_of(const driver::ResultSet& rows, std::size_t index, std::string_view name) {
    auto column = column_index(rows, name);
    return column ? &rows.cell(index, *column) : nullptr;
}

std::optional<std::string> text_of(const CellValue* cell) {
    if (cell == nullptr || !cell->holds_text()) return std::nullopt;
    return std::string(cell->payload());
}

// Whether the session runs a statement: it shows one and is not asleep (a sleeping session may
// still show its last statement on some servers; one in its handshake shows none).
bool runs_statement(const CellValue* command, const CellValue* info) {
    return text_of(info).has_value() && text_of(command) != "Sleep";
}

std::optional<std::uint64_t> unsigned_of(const CellValue* cell) {
    if (cell == nullptr) return std::nullopt;
    switch (cell->kind()) {
        case CellKind::UInt:
            return cell->as_uint();
        case CellKind::Int:
            if (cell->as_int() < 0) return std::nullopt;
            return static_cast<std::uint64_t>(cell->as_int());
        case CellKind::Text:
            return parse_unsigned(cell->payload());
        default:
            return std::nullopt;
    }
}

std::optional<std::int64_t> signed_of(const CellValue* cell) {
    if (cell == nullptr) return std::nullopt;
    switch (cell->kind()) {
        case CellKind::Int:
            return cell->as_int();
        case CellKind::UInt:
            if (cell->as_uint() > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
            return static_cast<std::int64_t>(cell->as_uint());
        case CellKind::Text:
            return parse_signed(cell->payload());
        default:
            return std::nullopt;
    }
}

}  // namespace

std::optional<driver::ProcessRow> process_from_row(const driver::ResultSet& rows, std::size_t index,
                                                   std::uint64_t own_id) {
    auto id = unsigned_of(cell_of(rows, index, "Id"));
    if (!id) return std::nullopt;
    const CellValue* time = cell_of(rows, index, "Time");
    if (time == nullptr) return std::nullopt;
    driver::ProcessRow process;
    process.id = *id;
    process.state = text_of(cell_of(rows, index, "Command")).value_or("");
    if (auto state = text_of(cell_of(rows, index, "State")); state && !state->empty())
        process.state += " \u00b7 " + *state;
    if (auto seconds = signed_of(time))
        process.seconds = *seconds < 0 ? 0 : static_cast<std::uint64_t>(*seconds);
    process.user = text_of(cell_of(rows, index, "User")).value_or("");
    process.client = text_of(cell_of(rows, index, "Host")).value_or("");
    process.database = text_of(cell_of(rows, index, "db"));
    process.statement = text_of(cell_of(rows, index, "Info"));
    process.is_current = *id == own_id;
    process.running = runs_statement(cell_of(rows, index, "Command"), cell_of(rows, index, "Info"));
    return process;
}

DbResult<std::vector<driver::ProcessRow>> MysqlDriver::process_list() const {
    auto connection = pooled();
    if (!connection) return std::unexpected(std::move(connection.error()));
    const std::uint64_t own_id = (*connection)->id();
    auto statement = sql::process_list_query(driver::kDialectMySql);
    if (!statement) return std::unexpected(std::move(statement.error()));
    auto result = query_rows(**connection, statement->sql);
    if (!result) return std::unexpected(std::move(result.error()));
    const driver::ResultSet& rows = first_rows_or_empty(*result);
    std::vector<driver::ProcessRow> processes;
    for (std::size_t i = 0; i < rows.row_count(); ++i)
        if (auto process = process_from_row(rows, i, own_id))
            processes.push_back(std::move(*process));
    return processes;
}

}  // namespace velmo::db::mysql

namespace velmo::db::mysql {

// KILL QUERY of a sleeping session succeeds and cancels nothing: the session is looked at first.
DbResult<void> MysqlDriver::kill_process(std::uint64_t process_id, bool terminate) const {
    auto connection = pooled();
    if (!connection) return std::unexpected(std::move(connection.error()));
    const std::string id = std::to_string(process_id);
    if (!terminate) {
        // Read as the list reads it.
        auto found =
            query_rows(**connection,
                       "SELECT COMMAND, INFO FROM information_schema.PROCESSLIST WHERE ID = " + id);
        if (!found) return std::unexpected(std::move(found.error()));
        const driver::ResultSet& rows = first_rows_or_empty(*found);
        const std::optional<bool> runs =
            rows.row_count() == 0
                ? std::nullopt
                : std::optional<bool>(runs_statement(&rows.cell(0, 0), &rows.cell(0, 1)));
        if (auto target = driver::cancel_target(process_id, runs); !target) return target;
    }
    auto killed = run_discarding(**connection, kill_session_statement(process_id, terminate).sql);
    if (!killed) return std::unexpected(std::move(killed.error()));
    return {};
}

}  // namespace velmo::db::mysql
