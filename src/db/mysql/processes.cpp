#include "db/mysql/processes.h"

#include <algorithm>
#include <functional>
#include <string>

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

// MariaDB's list under the names SHOW FULL PROCESSLIST gives, with each session's query id, read
// in one statement so that the id is of the statement shown; a cancel names it to stop that
// statement alone.
constexpr const char* kMariaDbProcesses =
    "SELECT ID AS Id, USER AS User, HOST AS Host, DB AS db, COMMAND AS Command, TIME AS Time, "
    "STATE AS State, INFO AS Info, QUERY_ID AS Query_id FROM information_schema.PROCESSLIST";

// information_schema cuts INFO at 65,535 characters; a statement that may have been cut is taken
// whole from SHOW FULL PROCESSLIST where that one goes on from it.
constexpr std::size_t kCutInfoBytes = 65535;

// MariaDB's "Unknown query id".
constexpr std::uint16_t kNoSuchQuery = 1957;

bool is_no_such_query(const driver::DbError& error) {
    const auto* server = error.as<driver::DbError::MySql>();
    return server != nullptr && server->error.code == kNoSuchQuery;
}

constexpr std::string_view kPrepareMark = " prepare ";

std::string text_digest(std::string_view text) {
    return std::to_string(std::hash<std::string_view>{}(text));
}

}  // namespace

std::string statement_mark(std::uint64_t query_id, std::string_view command,
                           std::string_view statement) {
    std::string mark = std::to_string(query_id);
    if (command == "Prepare") {
        mark += kPrepareMark;
        mark += text_digest(statement);
    }
    return mark;
}

std::optional<std::uint64_t> marked_query_id(std::string_view mark) {
    return parse_unsigned(mark.substr(0, mark.find(' ')));
}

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
    auto flavor = detect_flavor();
    if (!flavor) return std::unexpected(std::move(flavor.error()));
    const bool mariadb = *flavor == sql::MySqlFlavor::MariaDb;
    auto result = query_rows(**connection, mariadb ? kMariaDbProcesses : statement->sql);
    if (!result) return std::unexpected(std::move(result.error()));
    const driver::ResultSet& rows = first_rows_or_empty(*result);
    std::vector<driver::ProcessRow> processes;
    bool cut = false;
    for (std::size_t i = 0; i < rows.row_count(); ++i) {
        auto process = process_from_row(rows, i, own_id);
        if (!process) continue;
        if (auto query_id = unsigned_of(cell_of(rows, i, "Query_id")))
            process->statement_mark =
                statement_mark(*query_id, text_of(cell_of(rows, i, "Command")).value_or(""),
                               process->statement.value_or(""));
        cut = cut || (mariadb && process->statement && process->statement->size() >= kCutInfoBytes);
        processes.push_back(std::move(*process));
    }
    if (cut) {
        auto whole = query_rows(**connection, statement->sql);
        if (!whole) return std::unexpected(std::move(whole.error()));
        const driver::ResultSet& full = first_rows_or_empty(*whole);
        for (std::size_t i = 0; i < full.row_count(); ++i) {
            const auto id = unsigned_of(cell_of(full, i, "Id"));
            auto text = text_of(cell_of(full, i, "Info"));
            if (!id || !text) continue;
            auto shown = std::ranges::find(processes, *id, &driver::ProcessRow::id);
            if (shown == processes.end()) continue;
            std::optional<std::string>& listed = shown->statement;
            if (listed && text->size() > listed->size() && text->starts_with(*listed))
                listed = std::move(text);
        }
    }
    return processes;
}

}  // namespace velmo::db::mysql

namespace velmo::db::mysql {

// KILL QUERY of a sleeping session succeeds and cancels nothing: the session is looked at first.
// With the row's query id (MariaDB), the cancel is KILL QUERY ID, which stops that statement and
// never the session's next one, whatever ran in between.
DbResult<void> MysqlDriver::kill_process(const driver::ProcessTarget& target,
                                         bool terminate) const {
    const std::uint64_t process_id = target.id;
    auto connection = pooled();
    if (!connection) return std::unexpected(std::move(connection.error()));
    const std::string id = std::to_string(process_id);
    const std::optional<std::uint64_t> shown_query = marked_query_id(target.statement_mark);
    const bool shown_in_prepare =
        shown_query && target.statement_mark != std::to_string(*shown_query);
    if (!terminate) {
        // Read as the list reads it; read again once when the prepare the list showed ended
        // between the read and the KILL.
        for (int attempt = 0;; ++attempt) {
            auto found =
                query_rows(**connection,
                           std::string("SELECT COMMAND, INFO") + (shown_query ? ", QUERY_ID" : "") +
                               " FROM information_schema.PROCESSLIST WHERE ID = " + id);
            if (!found) return std::unexpected(std::move(found.error()));
            const driver::ResultSet& rows = first_rows_or_empty(*found);
            const std::optional<bool> runs =
                rows.row_count() == 0
                    ? std::nullopt
                    : std::optional<bool>(runs_statement(&rows.cell(0, 0), &rows.cell(0, 1)));
            if (auto ok = driver::cancel_target(process_id, runs); !ok) return ok;
            if (!shown_query) break;
            const std::uint64_t running = unsigned_of(&rows.cell(0, 2)).value_or(0);
            // A statement sent prepared runs under the next id after its prepare's: the run of
            // the statement the list showed in its prepare is that statement still.
            const bool its_run =
                shown_in_prepare && running > *shown_query &&
                text_of(&rows.cell(0, 0)) == "Execute" &&
                target.statement_mark ==
                    statement_mark(*shown_query, "Prepare", text_of(&rows.cell(0, 1)).value_or(""));
            if (running != *shown_query && !its_run)
                return std::unexpected(driver::statement_ended_error(process_id));
            auto killed = run_discarding(**connection, "KILL QUERY ID " + std::to_string(running));
            if (!killed && is_no_such_query(killed.error())) {
                if (shown_in_prepare && !its_run && attempt == 0) continue;
                return std::unexpected(driver::statement_ended_error(process_id));
            }
            if (!killed) return std::unexpected(std::move(killed.error()));
            return {};
        }
    }
    auto killed = run_discarding(**connection, kill_session_statement(process_id, terminate).sql);
    if (!killed) return std::unexpected(std::move(killed.error()));
    return {};
}

}  // namespace velmo::db::mysql
