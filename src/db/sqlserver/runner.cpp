/*
 * Runs one SQL text on a connection and lets another thread stop it midway. RunGuard publishes the
 * client in CancelState for the length of the run; cancel raises a flag there and interrupts that
 * client, and the running thread uses the flag to tell a stop from a plain failure.
 * run_cancellable either adds up the affected rows of a whole batch or streams its result sets,
 * and a stream given up early has its batch ended before the connection is used again.
 * wants_affected_count tells the caller which of the two ways suits a text.
 */
#include "db/sqlserver/runner.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "db/sql/sqlserver_text.h"
#include "db/sql_split/classifier.h"
#include "db/sql_split/lexer.h"
#include "db/sqlserver/errors.h"
#include "db/sqlserver/values.h"
#include "lib/ascii_case.h"
#include "lib/log.h"

namespace velmo::db::sqlserver {

using driver::DbError;

void CancelState::cancel() {
    std::lock_guard lock(mutex_);
    if (running_ == nullptr) return;
    // The flag goes up before the wake, so the woken thread finds it set when it asks why its read
    // failed. The mutex keeps ~RunGuard from withdrawing the client between the null test and the
    // interrupt. With nothing running, a cancel leaves no trace for the next run.
    requested_.store(true);
    running_->interrupt();
}

// Marks the state running for the life of one run.
class RunGuard {
  public:
    // Clearing the old request and publishing the client happen under one lock, so a cancel that
    // sees this client comes after clear_interrupt and its wake is not wiped. A CancelState serves
    // one run at a time, since it holds a single client pointer.
    RunGuard(CancelState& state, pernock::Client& client) : state_(state) {
        std::lock_guard lock(state_.mutex_);
        state_.requested_.store(false);
        client.clear_interrupt();
        state_.running_ = &client;
    }
    ~RunGuard() {
        std::lock_guard lock(state_.mutex_);
        state_.running_ = nullptr;
    }
    bool requested() const { return state_.requested_.load(); }
    RunGuard(const RunGuard&) = delete;
    RunGuard& operator=(const RunGuard&) = delete;

  private:
    CancelState& state_;
};

namespace {

// An interrupted read arrives as an Io error, which breaks_connection would count as fatal; the
// kind tells the two apart.
bool is_interrupted(const pernock::TdsError& e) {
    return e.variant == pernock::TdsError::Variant::Io && e.io_kind == pernock::IoKind::Interrupted;
}

// Ends the server's batch after the client stopped reading; a refused acknowledgement breaks
// the connection.
void end_batch(SqlServerConnection& connection) {
    if (auto ack = connection.client->send_attention(); !ack) {
        lib::log::warn("SQL Server attention was not acknowledged: " +
                       pernock::error_display(ack.error()));
        connection.broken = true;
    }
}

driver::ResultSet new_result_set(const pernock::ResultMetadata& meta) {
    std::vector<driver::ResultColumn> columns;
    columns.reserve(meta.columns->size());
    for (const auto& c : *meta.columns)
        columns.push_back({c.name, column_type_name(c.column_type)});
    return driver::ResultSet(std::move(columns));
}

enum class Stop : std::uint8_t { None, RowLimit, Cancelled };

}  // namespace

DbResult<StatementRun> run_cancellable(SqlServerConnection& connection, std::string_view sql,
                                       const std::vector<driver::CellValue>& params,
                                       bool count_affected, std::uint64_t row_limit,
                                       CancelState& state) {
    RunGuard guard(state, *connection.client);
    auto cancelled_by = [&](const pernock::TdsError& e) -> DbError {
        // An interrupted read was acknowledged and the connection stays in step. The server's own
        // error (the answer ended before the stop was seen) is the statement's failure; any other
        // error after a cancel means the acknowledgement failed, and the connection with it.
        if (e.variant == pernock::TdsError::Variant::Server) return fail_call(connection, e);
        if (!is_interrupted(e)) {
            lib::log::warn("SQL Server attention was not acknowledged: " +
                           pernock::error_display(e));
            connection.broken = true;
            return DbError::session_lost(pernock::error_display(e));
        }
        return DbError::cancelled();
    };

    if (count_affected) {
        auto total = [&]() -> pernock::Result<std::uint64_t> {
            // execute_batch takes a single text, so parameters are written into the SQL here,
            // while the streaming path below hands them over separately.
            const std::string text =
                params.empty()
                    ? std::string(sql)
                    : sql::tsql_inline_params(driver::SqlWithParams{std::string(sql), params});
            auto result = connection.client->execute_batch(text);
            if (!result) return std::unexpected(result.error());
            // Each statement reports its own count: 3 rows and then 4 give 7.
            std::uint64_t sum = 0;
            for (auto n : result->statement_rows) sum += n;
            return sum;
        }();
        if (!total) {
            if (guard.requested()) return std::unexpected(cancelled_by(total.error()));
            return std::unexpected(fail_call(connection, total.error()));
        }
        StatementRun run;
        run.results.emplace_back(driver::AffectedRows{*total});
        return run;
    }

    std::optional<pernock::QueryStream> stream;
    {
        auto started = params.empty() ? connection.client->simple_query(sql)
                                      : connection.client->query(sql, to_tds_params(params));
        if (!started) {
            if (guard.requested()) return std::unexpected(cancelled_by(started.error()));
            return std::unexpected(fail_call(connection, started.error()));
        }
        stream.emplace(std::move(*started));
    }
    StatementRun run;
    driver::ResultSet* current = nullptr;
    Stop stop = Stop::None;
    // Counts rows across all result sets together; metadata items leave it unchanged.
    std::size_t since_check = 0;
    for (;;) {
        auto item = stream->next_item();
        if (!item) {
            if (guard.requested()) return std::unexpected(cancelled_by(item.error()));
            return std::unexpected(fail_call(connection, item.error()));
        }
        const auto& next = *item;
        if (!next) break;
        if (const auto* meta = std::get_if<pernock::ResultMetadata>(&next->item)) {
            run.results.emplace_back(new_result_set(*meta));
            // Adding a result may move the earlier ones as the vector grows, so the pointer is
            // taken afresh after each addition.
            current = &std::get<driver::ResultSet>(run.results.back());
            continue;
        }
        // A server that never pauses could keep the wake from being seen; the flag is cheap.
        if (++since_check == 256) {
            since_check = 0;
            if (guard.requested()) {
                stop = Stop::Cancelled;
                break;
            }
        }
        // A row that comes before any metadata has no result set to go into and is dropped.
        if (current == nullptr) continue;
        // The limit is tested only once a further row has arrived, so a result set of exactly
        // row_limit rows is not marked truncated. With a limit of 2, the third row sets both
        // flags, is dropped, and ends the reading of the whole batch, later result sets included.
        if (current->row_count() >= row_limit) {
            current->truncated = true;
            run.truncated = true;
            stop = Stop::RowLimit;
            break;
        }
        current->append_row(row_to_cells(std::get<pernock::Row>(next->item)));
    }
    // The stream is let go before end_batch uses the client it was reading from. An answer read to
    // its end needs no attention.
    stream.reset();
    if (stop != Stop::None) end_batch(connection);
    // A cancel seen here discards the rows read so far, whereas the row limit keeps them.
    if (stop == Stop::Cancelled) return std::unexpected(DbError::cancelled());
    // Callers find at least one result even when the batch produced no result set.
    if (run.results.empty()) run.results.emplace_back(driver::AffectedRows{0});
    return run;
}

bool wants_affected_count(std::string_view sql) {
    if (sql_split::classify_statement(5, sql) != sql_split::StatementClass::Write) return false;
    const auto words = sql_split::statement_words(5, sql);
    if (words.empty()) return false;
    static constexpr std::array<std::string_view, 5> kFirst = {"WITH", "MERGE", "INSERT", "UPDATE",
                                                               "DELETE"};
    static constexpr std::array<std::string_view, 4> kChange = {"MERGE", "INSERT", "UPDATE",
                                                                "DELETE"};
    static constexpr std::array<std::string_view, 17> kRefused = {
        "IF",       "USE",      "EXEC",      "SAVE",   "WHILE",   "BEGIN",
        "PRINT",    "SELECT",   "OUTPUT",    "COMMIT", "EXECUTE", "DECLARE",
        "ROLLBACK", "READTEXT", "RAISERROR", "THROW",  "WAITFOR"};
    auto in = [](const auto& list, const std::string& w) {
        return std::find(list.begin(), list.end(), w) != list.end();
    };
    if (!in(kFirst, lib::ascii_upper(words.front().text))) return false;
    // Matters only for a text that begins with WITH; the other accepted first words are change
    // words themselves.
    bool changes = false;
    std::size_t sets = 0, updates = 0;
    for (const auto& w : words) {
        const std::string u = lib::ascii_upper(w.text);
        // One refused word anywhere is enough, so an INSERT fed by a SELECT goes the result-set
        // way.
        if (in(kRefused, u)) return false;
        if (in(kChange, u)) changes = true;
        if (u == "SET") ++sets;
        if (u == "UPDATE") ++updates;
    }
    // UPDATE t SET a = 1 has one SET for one UPDATE and passes. With SET NOCOUNT ON added, two
    // SETs face one UPDATE and the text is refused.
    return changes && sets <= updates;
}

}  // namespace velmo::db::sqlserver
