#pragma once

// A dedicated connection of one query tab (or runner) and the handle that stops its statement.

#include <chrono>
#include <cstdint>
#include <expected>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/driver/cell_value.h"
#include "db/driver/db_error.h"
#include "db/driver/query_result.h"
#include "db/driver/sql_dialect.h"

namespace velmo::db::driver {

struct SessionOptions {
    // The database (or schema) the session starts in; none keeps the connection's default.
    std::optional<std::string> database;
    // With a value the session pings its connection at this interval while idle.
    std::optional<std::chrono::milliseconds> keep_alive;
    // The session refuses to write (restore checks, read-only AI work).
    bool read_only = false;
    // Rows are all the caller reads (AI reads): no column origins, nothing edited in place, so a
    // driver may take a shorter road to them.
    bool rows_only = false;
    // Each text is one statement the caller has checked (AI changes): an engine that would read
    // more than one in it runs none of them.
    bool single_statement = false;
    // The caller splits the text itself, reading strings as the session did when it opened (a
    // restore): an engine that can pins the settings that decide where a string ends, and
    // lexing_changed tells when a statement changed them.
    bool pinned_lexing = false;
};

class RowWriter;

// Names one statement of a session, so that a cancel reaches that statement and no other.
using StatementTicket = std::uint64_t;

// What a cancel did to the statement its ticket names.
enum class CancelOutcome : std::uint8_t {
    Killed,        // the engine was asked to stop it; one the server had taken may still have run
    WillNotStart,  // it was not sent yet: it ends as cancelled and sends nothing
    NotRunning,    // it had ended, or no such statement: nothing was done
};

struct RunOptions {
    static constexpr std::uint64_t kNoRowLimit = std::numeric_limits<std::uint64_t>::max();
    // Rows kept per result set; the largest value keeps all.
    std::uint64_t max_rows = kNoRowLimit;
    // With a value the server itself ends the statement after this long, where the engine can
    // be told (MongoDB's maxTimeMS), so a statement given up on does not work on.
    std::optional<std::chrono::milliseconds> time_limit{};
    // Where a driver that can writes the rows as it decodes them (see row_writer.h); the result
    // then holds the columns only.
    RowWriter* rows_to = nullptr;
    // The ticket the statement runs under (QuerySession::take_ticket); none takes one as it
    // starts, which no cancel can have named yet.
    std::optional<StatementTicket> ticket{};
    // Our own look-up in the server's catalogue, not the user's text: an engine may plan it
    // otherwise (PostgreSQL without compiling its expressions).
    bool catalogue_lookup = false;
    // A check of our own that runs first, in the statement's transaction and exchange, where the
    // engine can: the statement runs only after it succeeds. An engine that cannot refuses.
    struct LeadingCheck {
        // The check's name; the session prepares it under this name with a random part added,
        // for the session's life.
        std::string name;
        // Its first cell is the mark it ran under (on PostgreSQL the snapshot, role and schemas),
        // its answer the same while that mark stands: a session may then only ask whether it
        // still does. Never null; shared, as one long text may serve every statement.
        std::shared_ptr<const std::string> text;
        std::vector<std::string> params;  // as text
        // The same check for a server without common table expressions (MySQL before 8);
        // empty where `text` serves every server.
        std::string text_without_ctes{};
        // Set by the session: the check raised an invalid input syntax error, which is how it
        // refuses, and what its error named as found ("function `s.f(text)`"), empty where the
        // server's message did not show it.
        bool refused = false;
        std::string found{};
        // Set by the session: how many exchanges with the server the statement took, and how
        // many of the check's texts it had the server parse (each prepare or unnamed send).
        int exchanges = 0;
        int parses = 0;
    };
    LeadingCheck* check = nullptr;
};

// Stops the statement its session runs now. The one object used from another thread while the
// session is busy; harmless once its session is gone.
class CancelHandle {
  public:
    virtual ~CancelHandle() = default;
    // Success once the engine has been asked to stop the statement (or nothing runs); the
    // error when the request could not be made or was refused, so the user learns the
    // statement goes on.
    virtual std::expected<void, DbError> cancel() = 0;
    // Stops the statement `ticket` names, and only that one, where the engine tells statements
    // apart; elsewhere it stops what runs now.
    virtual std::expected<CancelOutcome, DbError> cancel_statement(StatementTicket ticket) {
        (void)ticket;
        auto sent = cancel();
        if (!sent) return std::unexpected(std::move(sent.error()));
        return CancelOutcome::Killed;
    }
};

// Whether the session's server holds a transaction open, as its protocol reports it with every
// statement's answer.
enum class TransactionStatus : std::uint8_t {
    Unreported,  // the engine tells nothing of it
    Unknown,     // it tells, but not after this statement (an answer without it, a stream dropped)
    Idle,
    Open,
    Failed,  // open, but every statement fails until a rollback ends it
};

class QuerySession {
  public:
    virtual ~QuerySession() = default;

    // Session state (current database, variables, temporary tables, transactions) carries over.
    virtual std::expected<QueryResult, DbError> execute(const std::string& sql,
                                                        const RunOptions& options) = 0;
    virtual std::expected<QueryResult, DbError> execute_with_params(
        const std::string& sql, const std::vector<CellValue>& params,
        const RunOptions& options) = 0;
    virtual std::shared_ptr<CancelHandle> cancel_handle() = 0;
    // A ticket for a statement still to run, for a cancel to name; tickets are run in the order
    // they were taken. 0 where the engine does not tell statements apart.
    virtual StatementTicket take_ticket() { return 0; }
    // Why the server no longer lexes text as it did when a session for checked text opened (a
    // statement changed a setting that decides where a string ends); none while it lexes the
    // same, or for a session that pins nothing.
    virtual std::optional<std::string> lexing_changed() { return std::nullopt; }
    // For a session opened with pinned_lexing whose server reports how it reads quotes (a
    // MySQL-family sql_mode a script may change): that reading after the last statement, which
    // the caller's split follows. None where the engine pins it instead; where the session
    // cannot tell, lexing_changed says why.
    virtual std::optional<QuoteReading> quote_reading() { return std::nullopt; }
    // After a statement, under the same lock: what the server's last answer said of the
    // session's transaction. Asks the server nothing.
    virtual TransactionStatus transaction_status() { return TransactionStatus::Unreported; }
    // Whether execute_joined sends its statements together, run in order, each to its end
    // before the next, the first failure ending them with those before it standing (a
    // MySQL-family multi-statement, a PostgreSQL pipeline): a round trip for all of them rather
    // than one each. Asked again for each statement, as it may turn with the session's
    // transaction (a PostgreSQL pipeline runs outside one only).
    virtual bool runs_joined_statements() { return false; }
    // Runs `statements` in order, stopping at the first that fails, whose outcome it returns;
    // else the last one's. `completed` gets how many ran to their end. Here one at a time.
    virtual std::expected<QueryResult, DbError> execute_joined(
        const std::vector<std::string_view>& statements, const RunOptions& options,
        std::size_t& completed) {
        completed = 0;
        std::expected<QueryResult, DbError> done = QueryResult{};
        for (const std::string_view statement : statements) {
            done = execute(std::string(statement), options);
            if (!done) break;
            ++completed;
        }
        return done;
    }
};

}  // namespace velmo::db::driver
