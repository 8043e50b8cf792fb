#include "db/mysql/session.h"

#include <errmsg.h>
#include <fmt/format.h>
#include <mysql.h>
#include <mysqld_error.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <span>
#include <variant>

#include "db/driver/sql_dialect.h"
#include "db/mysql/data_operations.h"
#include "db/mysql/driver.h"
#include "db/mysql/result_reader.h"
#include "db/sql_split/lexer.h"
#include "db/sql_split/read_only_session.h"
#include "db/sql_split/white_space_trim.h"
#include "db/tls/closing_threads.h"
#include "lib/ascii_case.h"

namespace velmo::db::mysql {

using driver::DbError;
using driver::MySqlError;

namespace {

constexpr std::string_view kCharsetVariables[] = {"character_set_client",
                                                  "character_set_connection",
                                                  "character_set_results", "collation_connection"};

// What the server reports in a statement's answer of the character sets it reads the texts sent
// in and sends its rows in (session_track_system_variables names them): the first move away from
// the connection's own, and which of them the answer named. The client library follows the
// report, so its own idea of the set is no reference.
struct TrackedCharsets {
    std::optional<std::string> moved;
    unsigned named = 0;  // a bit for each of kCharsetVariables
    // The server said the session's state changed: a report switched off in a procedure leaves
    // only this.
    bool state_changed = false;
};

constexpr unsigned kAllCharsetsNamed = (1U << std::size(kCharsetVariables)) - 1;

TrackedCharsets tracked_charsets(MYSQL* handle) {
    TrackedCharsets tracked;
    const char* data = nullptr;
    std::size_t length = 0;
    bool more =
        mysql_session_track_get_first(handle, SESSION_TRACK_SYSTEM_VARIABLES, &data, &length) == 0;
    while (more) {
        const std::string_view name(data, length);
        if (mysql_session_track_get_next(handle, SESSION_TRACK_SYSTEM_VARIABLES, &data, &length) !=
            0)
            break;
        const std::string_view value(data, length);
        for (std::size_t i = 0; i < std::size(kCharsetVariables); ++i) {
            if (name != kCharsetVariables[i]) continue;
            tracked.named |= 1U << i;
            if (!tracked.moved) tracked.moved = charset_move(name, value);
        }
        more = mysql_session_track_get_next(handle, SESSION_TRACK_SYSTEM_VARIABLES, &data,
                                            &length) == 0;
    }
    tracked.state_changed =
        mysql_session_track_get_first(handle, SESSION_TRACK_STATE_CHANGE, &data, &length) == 0 &&
        std::string_view(data, length) == "1";
    return tracked;
}

// The session's character sets as they are now, whatever was reported before: what moved, or an
// error where the server would not tell. `tracks`: whether the server's reports are relied on;
// cleared where they did not come, the sets then read with a SELECT from there on.
std::expected<std::optional<std::string>, DbError> asked_charsets(Connection& connection,
                                                                  bool& tracks) {
    if (tracks) {
        // The report switched on, then each set to the value it holds (every value is read
        // before any is set): the answer names them all. Unlike a SELECT, this keeps the
        // FOUND_ROWS() the user may read next.
        const std::string report = fmt::format(
            "{}, character_set_client = @@SESSION.character_set_client, "
            "character_set_connection = @@SESSION.character_set_connection, "
            "character_set_results = @@SESSION.character_set_results, collation_connection = "
            "@@SESSION.collation_connection",
            kTrackCharsetMoves);
        if (auto set = run_discarding(connection, report); !set)
            return std::unexpected(std::move(set.error()));
        auto tracked = tracked_charsets(connection.handle());
        if (tracked.named == kAllCharsetsNamed) return std::move(tracked.moved);
        tracks = false;
    }
    auto read = query_rows(connection,
                           "SELECT @@SESSION.character_set_client, "
                           "@@SESSION.character_set_connection, @@SESSION.character_set_results, "
                           "@@SESSION.collation_connection",
                           nullptr);
    if (!read) return std::unexpected(std::move(read.error()));
    const driver::ResultSet& rows = first_rows_or_empty(*read);
    if (rows.empty() || rows.column_count() != std::size(kCharsetVariables))
        return std::unexpected(DbError::query("the server did not tell its character sets"));
    for (std::size_t i = 0; i < std::size(kCharsetVariables); ++i) {
        const auto& cell = rows.cell(0, i);
        const std::string value = cell.holds_text() ? std::string(cell.payload()) : "";
        if (auto move = charset_move(kCharsetVariables[i], value)) return move;
    }
    return std::nullopt;
}

// The procedure a plain `CALL [schema.]name[(...)]` names, quotes taken off; none where the text
// reads otherwise (a comment, a quoted quote, more after it).
std::optional<std::string> called_procedure(std::string_view sql) {
    std::string_view rest = sql_split::trim_white_space(sql);
    if (rest.size() < 5 || !lib::ascii_iequal(rest.substr(0, 4), "call") ||
        sql_split::white_space_length_at(rest, 4) == 0)
        return std::nullopt;
    rest = sql_split::trim_white_space(rest.substr(4));
    while (rest.ends_with(';')) rest = sql_split::trim_white_space(rest.substr(0, rest.size() - 1));
    if (const std::size_t open = rest.find('('); open != std::string_view::npos) {
        if (!rest.ends_with(')')) return std::nullopt;
        rest = sql_split::trim_white_space(rest.substr(0, open));
    }
    if (const std::size_t dot = rest.rfind('.'); dot != std::string_view::npos)
        rest = rest.substr(dot + 1);
    if (rest.size() >= 2 && rest.front() == '`' && rest.back() == '`')
        rest = rest.substr(1, rest.size() - 2);
    if (rest.empty() || !std::ranges::all_of(rest, [](char c) {
            return sql_split::is_word_byte(static_cast<unsigned char>(c));
        }))
        return std::nullopt;
    return std::string(rest);
}

// Whether a CALL's answer can be trusted to report what its procedure set: not where the
// procedure runs dynamic SQL, calls on or names the reports, nor where a function or trigger in
// its schema does (neither runs dynamic SQL), nor where a body cannot be read. Asked on a pooled
// connection, so that the session's own ROW_COUNT() stays; unknown reads as untrusted.
bool call_reports_trusted(ConnectionPool& pool, std::string_view sql) {
    const auto name = called_procedure(sql);
    if (!name) return false;
    auto pooled = pool.acquire();
    if (!pooled) return false;
    constexpr const char* kSchemas =
        "(SELECT ROUTINE_SCHEMA FROM information_schema.ROUTINES WHERE ROUTINE_TYPE = "
        "'PROCEDURE' AND ROUTINE_NAME = ?)";
    const std::string check = fmt::format(
        "SELECT COUNT(*) > 0 AND NOT EXISTS (SELECT 1 FROM information_schema.ROUTINES WHERE "
        "ROUTINE_SCHEMA IN {0} AND (ROUTINE_DEFINITION IS NULL OR (ROUTINE_TYPE = 'PROCEDURE' "
        "AND ROUTINE_NAME = ? AND ROUTINE_DEFINITION REGEXP 'session_track|execute|call|prepare') "
        "OR (ROUTINE_TYPE = 'FUNCTION' AND ROUTINE_DEFINITION REGEXP 'session_track|call'))) AND "
        "NOT EXISTS (SELECT 1 FROM information_schema.TRIGGERS WHERE "
        "TRIGGER_SCHEMA IN {0} AND ACTION_STATEMENT REGEXP 'session_track|call') FROM "
        "information_schema.ROUTINES WHERE ROUTINE_TYPE = 'PROCEDURE' AND ROUTINE_NAME = ?",
        kSchemas);
    const std::vector<driver::CellValue> params(4, driver::CellValue::from_text(*name));
    auto read = query_rows(**pooled, check, &params);
    if (!read) return false;
    const driver::ResultSet& rows = first_rows_or_empty(*read);
    return !rows.empty() && driver::cell_display_text(rows.cell(0, 0)) == "1";
}

bool connection_lost(const MySqlError& error, std::optional<sql::MySqlFlavor> flavor) {
    switch (error.code) {
        case CR_SERVER_GONE_ERROR:
        case CR_SERVER_LOST:
        case CR_COMMANDS_OUT_OF_SYNC:
        case CR_MALFORMED_PACKET:
        case CR_SERVER_LOST_EXTENDED:
        case CR_ERR_NET_READ:
        case CR_ERR_NET_WRITE:
        case CR_ERR_NET_UNCOMPRESS:
            return error.error_class != MySqlError::Class::Server;
        case ER_NET_PACKET_TOO_LARGE:
            // The server closes the connection after refusing a statement past its packet limit.
            return error.error_class == MySqlError::Class::Server;
        case 4031:
            // MySQL: the server closed an idle client. MariaDB uses the number for a trigger
            // error (ER_REFERENCED_TRG_DOES_NOT_EXIST), which leaves the session intact.
            return error.error_class == MySqlError::Class::Server &&
                   flavor != sql::MySqlFlavor::MariaDb;
        default:
            return false;
    }
}

}  // namespace

bool reports_charsets(Connection& connection) {
    return tracked_charsets(connection.handle()).named != 0;
}

std::uint64_t row_cap_value(std::string_view keyword, std::uint64_t max_rows) {
    if (keyword == "desc" || keyword == "describe" || keyword == "explain" || keyword == "analyze")
        return std::numeric_limits<std::uint64_t>::max();
    return max_rows == std::numeric_limits<std::uint64_t>::max() ? max_rows : max_rows + 1;
}

DbError map_run_error(DbError error, bool cancelled, std::optional<sql::MySqlFlavor> flavor) {
    const auto* mysql = error.as<DbError::MySql>();
    if (mysql == nullptr) return error;
    if (connection_lost(mysql->error, flavor)) return DbError::session_lost(mysql->error.text());
    // A KILL QUERY the session did not send is the server's to tell, not a cancel.
    if (cancelled) return DbError::cancelled();
    return error;
}

std::chrono::seconds kill_bound(const ConnectOptions& options) {
    const auto connect = options.client.connect_timeout;
    return connect.count() > 0 ? connect : std::chrono::seconds(10);
}

namespace {

// KILL QUERY on the kill connection, opened when there is none; the caller has the kill turn. A
// kept one that fails is replaced once: the server may have closed it while it idled.
std::expected<void, DbError> send_kill(CancelState& state) {
    {
        std::lock_guard lock(state.mutex);
        if (!state.running.load()) return {};  // it ended while this kill waited for its turn
    }
    const auto kill = fmt::format("KILL QUERY {}", state.connection_id);
    if (state.killer) {
        if (run_discarding(*state.killer, kill)) return {};
        tls::close_counted(state.killer);
    }
    // Every wait bounded: a silent network would hold the kill, and the run waiting for it,
    // without end.
    auto options = state.pool->options();
    options.client.connect_timeout = kill_bound(options);
    options.io_timeout = options.client.connect_timeout;
    auto connection = open_connection(options);
    if (!connection) return std::unexpected(std::move(connection.error()));
    auto killed = run_discarding(**connection, kill);
    if (killed) state.killer = std::move(*connection);
    return killed;
}

}  // namespace

std::expected<void, DbError> MysqlCancelHandle::cancel() {
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->running.load()) return {};
        // Set even when the kill fails: a later failure of the run still reads as cancelled.
        state_->cancelled.store(true);
        ++state_->in_flight;
    }
    std::expected<void, DbError> killed;
    {
        std::lock_guard turn(state_->kill_turn);
        killed = send_kill(*state_);
        bool last = false;
        {
            std::lock_guard lock(state_->mutex);
            --state_->in_flight;
            last = !state_->running.load() && state_->in_flight == 0;
        }
        // The run stopped waiting for this kill: nobody else closes its connection.
        if (last) tls::close_counted(state_->killer);
    }
    state_->settled.notify_all();
    return killed;
}

MysqlSession::MysqlSession(std::shared_ptr<ConnectionPool> pool,
                           std::unique_ptr<Connection> connection,
                           std::optional<sql::MySqlFlavor> flavor,
                           std::optional<std::chrono::milliseconds> keep_alive, bool read_only,
                           std::optional<ReadOnlyPin> pin, std::optional<FollowedSession> follow,
                           bool tracks)
    : slot_(std::make_shared<SessionSlot>([](Connection& c) -> std::expected<void, std::string> {
          if (mysql_ping(c.handle()) == 0) return {};
          return std::unexpected(std::string(mysql_error(c.handle())));
      })),
      cancel_(std::make_shared<CancelState>()),
      flavor_(flavor),
      read_only_(read_only),
      pin_(std::move(pin)),
      follow_(std::move(follow)),
      tracks_(tracks) {
    cancel_->pool = std::move(pool);
    cancel_->connection_id = connection->id();
    slot_->connection = std::move(connection);
    keep_alive_ = driver::keepalive::start_if_asked(slot_, keep_alive);
}

MysqlSession::~MysqlSession() {
    keep_alive_.stop();
    // Closing talks to the server; a tab that closes must not wait for it.
    tls::close_in_background([slot = slot_] {
        std::unique_ptr<Connection> connection;
        {
            std::lock_guard lock(slot->mutex);
            connection = std::move(slot->connection);
        }
        tls::close_counted(connection);
    });
}

std::expected<driver::QueryResult, DbError> MysqlSession::execute(
    const std::string& sql, const driver::RunOptions& options) {
    if (options.check) {
        // The check answers a row naming what it found, or none; the statement runs only then.
        // MySQL before 8 has no common table expressions; a session that does not know its
        // server takes the form every one runs.
        const bool has_ctes = flavor_ && *flavor_ != sql::MySqlFlavor::MySql57;
        const auto& text = has_ctes || options.check->text_without_ctes.empty()
                               ? *options.check->text
                               : options.check->text_without_ctes;
        auto checked = run(text, nullptr, 1);
        if (!checked) return std::unexpected(std::move(checked.error()));
        if (const auto* found = checked->first_cell()) {
            options.check->refused = true;
            options.check->found = driver::cell_display_text(*found);
            return std::unexpected(DbError::cancelled());
        }
    }
    return run(sql, nullptr, options.max_rows);
}

std::expected<driver::QueryResult, DbError> MysqlSession::execute_with_params(
    const std::string& sql, const std::vector<driver::CellValue>& params,
    const driver::RunOptions& options) {
    return run(sql, &params, options.max_rows);
}

std::shared_ptr<driver::CancelHandle> MysqlSession::cancel_handle() {
    return std::make_shared<MysqlCancelHandle>(cancel_);
}

std::optional<std::string> MysqlSession::pin_changed(Connection& connection) {
    if (!pin_) return std::nullopt;
    auto now = read_only_pin(connection, flavor_);
    if (!now) return "the session's settings could not be read again: " + now.error().display();
    return pin_change(*pin_, *now);
}

std::optional<driver::QuoteReading> MysqlSession::quote_reading() {
    std::lock_guard lock(slot_->mutex);
    if (!follow_) return std::nullopt;
    return followed_lexing(follow_->settings).quotes;
}

void MysqlSession::follow_statement(Connection& connection, const std::string& sql,
                                    bool succeeded) {
    if (!follow_ || follow_->lost) return;
    // The server's own reports of a change (session tracking, the NO_BACKSLASH_ESCAPES status
    // flag) can be silenced or tell of a SET STATEMENT's passing mode: the session is asked. A
    // failed statement may have run a part that changed it.
    if (succeeded && !may_change_session_reading(sql)) return;
    auto read = read_lexing_settings(connection);
    if (!read) {
        follow_->lost = "the session's sql_mode could not be read after the statement: " +
                        read.error().display();
        return;
    }
    follow_->settings = std::move(*read);
    follow_->lost = followed_lexing(follow_->settings).lost;
}

std::optional<std::string> MysqlSession::lexing_changed() {
    std::lock_guard lock(slot_->mutex);
    if (follow_) return follow_->lost;
    if (!slot_->connection) return "the session's connection is closed";
    return pin_changed(*slot_->connection);
}

driver::TransactionStatus MysqlSession::transaction_status() {
    std::lock_guard lock(slot_->mutex);
    // Without a fresh answer the flags would still tell of the one before it.
    if (!slot_->connection || !status_fresh_) return driver::TransactionStatus::Unknown;
    unsigned int status = 0;
    if (mariadb_get_infov(slot_->connection->handle(), MARIADB_CONNECTION_SERVER_STATUS, &status) !=
        0)
        return driver::TransactionStatus::Unknown;
    return (status & SERVER_STATUS_IN_TRANS) != 0 ? driver::TransactionStatus::Open
                                                  : driver::TransactionStatus::Idle;
}

bool MysqlSession::runs_joined_statements() {
    // TiDB refuses such a text unless a setting of its own allows it; a server not known yet
    // may be one.
    return flavor_ && *flavor_ != sql::MySqlFlavor::TiDb;
}

bool MysqlSession::allow_joined(bool allowed) {
    std::lock_guard lock(slot_->mutex);
    if (!slot_->connection) return true;  // closed: the next run says so
    return mysql_set_server_option(
               slot_->connection->handle(),
               allowed ? MYSQL_OPTION_MULTI_STATEMENTS_ON : MYSQL_OPTION_MULTI_STATEMENTS_OFF) == 0;
}

std::size_t MysqlSession::joined_bytes() {
    std::lock_guard lock(slot_->mutex);
    if (!joined_bytes_ && slot_->connection) {
        auto read = query_rows(*slot_->connection, "SELECT @@max_allowed_packet", nullptr);
        const driver::ResultSet* rows = read ? &first_rows_or_empty(*read) : nullptr;
        std::uint64_t limit = 0;
        if (rows && !rows->empty())
            limit = std::strtoull(driver::cell_display_text(rows->cell(0, 0)).c_str(), nullptr, 10);
        joined_bytes_ = static_cast<std::size_t>(limit / 2);
    }
    return joined_bytes_.value_or(0);
}

std::expected<driver::QueryResult, DbError> MysqlSession::execute_joined(
    const std::vector<std::string_view>& statements, const driver::RunOptions& options,
    std::size_t& completed) {
    completed = 0;
    // Each text well below the server's packet limit, which a text of statements one at a time
    // would not have reached: past it the server closes the connection.
    const std::size_t most = joined_bytes();
    std::expected<driver::QueryResult, DbError> done = driver::QueryResult{};
    for (std::size_t first = 0; first < statements.size();) {
        std::size_t end = first + 1;
        std::size_t bytes = statements[first].size();
        while (end < statements.size() && bytes + 2 + statements[end].size() <= most)
            bytes += 2 + statements[end++].size();
        std::size_t ran = 0;
        if (end - first == 1) {
            done = run(std::string(statements[first]), nullptr, options.max_rows);
            ran = done ? 1 : 0;
        } else {
            done = run_joined(std::span(statements).subspan(first, end - first), options, ran);
        }
        completed += ran;
        // A text the server read otherwise than sent is told by the count: nothing more goes.
        if (!done || ran != end - first) break;
        first = end;
    }
    return done;
}

std::expected<driver::QueryResult, DbError> MysqlSession::run_joined(
    std::span<const std::string_view> statements, const driver::RunOptions& options,
    std::size_t& completed) {
    completed = 0;
    // The line feed ends a line comment a statement may end in before the ";".
    joined_.clear();
    for (const std::string_view statement : statements) {
        if (!joined_.empty()) joined_ += "\n;";
        joined_ += statement;
    }
    // Allowed for this text alone: any other text the split hands over still fails at a second
    // statement the server reads in it.
    if (!allow_joined(true))
        return std::unexpected(
            DbError::session_lost("the server did not take several statements in one text"));
    auto done = run(joined_, nullptr, options.max_rows);
    {
        std::lock_guard lock(slot_->mutex);
        completed = completed_;
    }
    if (!allow_joined(false)) {
        std::lock_guard lock(slot_->mutex);
        tls::close_counted(slot_->connection);
        const std::string closed =
            "The server did not turn several statements in one text off again, so the session's "
            "connection was closed; the next statement opens a new one";
        if (!done) {
            done.error().note = closed;
            return done;
        }
        done->note = closed;
        return done;
    }
    // A syntax error quotes the text after its place, which holds the statements after it here,
    // and ran nothing: the rest go one at a time, so the message is the one it gives alone.
    const auto* error = done ? nullptr : done.error().as<DbError::MySql>();
    if (error && error->error.error_class == MySqlError::Class::Server &&
        error->error.code == ER_PARSE_ERROR && completed < statements.size()) {
        for (; completed < statements.size(); ++completed) {
            done = run(std::string(statements[completed]), nullptr, options.max_rows);
            if (!done) break;
        }
    }
    return done;
}

std::expected<driver::QueryResult, DbError> MysqlSession::run(
    const std::string& sql, const std::vector<driver::CellValue>* params, std::uint64_t max_rows) {
    cancel_->cancelled.store(false);
    std::lock_guard lock(slot_->mutex);
    status_fresh_ = false;
    completed_ = 0;
    if (!slot_->connection)
        return std::unexpected(DbError::session_lost("the session's connection is closed"));
    Connection& connection = *slot_->connection;
    if (read_only_) {
        if (auto refused = sql_split::read_only_session_refusal(driver::kDialectMySql, sql))
            return std::unexpected(DbError::query(std::move(*refused)));
    }
    const std::uint64_t cap = row_cap_value(statement_keyword(sql), max_rows);
    {
        std::lock_guard running(cancel_->mutex);
        cancel_->running.store(true);
    }
    // The statement has ended: no kill is sent from now on; false when one is still on its way
    // after the time a kill may take (its connect, then its KILL QUERY).
    const auto bound = 2 * kill_bound(cancel_->pool->options());
    const auto ended = [this, bound] {
        bool settled = false;
        {
            std::unique_lock lock(cancel_->mutex);
            cancel_->running.store(false);
            settled =
                cancel_->settled.wait_for(lock, bound, [this] { return cancel_->in_flight == 0; });
        }
        if (settled) {
            std::lock_guard turn(cancel_->kill_turn);
            tls::close_counted(cancel_->killer);
        }
        return settled;
    };
    bool unsettled = false;
    std::optional<std::string> moved;
    std::size_t results = 0;
    // The result whose report told of the move: the statements after it in the text were read
    // in that set.
    std::size_t moved_at = 0;
    bool state_changed = false;
    // A restore's script names the set its own bytes are in (SET NAMES latin1 before latin1
    // text): its session follows that, stopping where it cannot be read, rather than set it back.
    const bool guards_charset = !follow_;

    std::expected<driver::QueryResult, DbError> outcome = std::unexpected(DbError::cancelled());
    bool cap_ok = true;
    if (remembered_cap_ != cap) {
        auto set =
            run_discarding(connection, fmt::format("SET SESSION SQL_SELECT_LIMIT = {}", cap));
        if (!set) {
            outcome = std::unexpected(std::move(set.error()));
            cap_ok = false;
        } else {
            remembered_cap_ = cap;
        }
    }
    const auto start = read_only_ ? read_only_statement_start(flavor_) : std::nullopt;
    if (cap_ok && start) {
        if (auto begun = run_discarding(connection, *start); !begun) {
            outcome = std::unexpected(std::move(begun.error()));
            cap_ok = false;
        }
    }
    if (cap_ok) {
        // Warnings are read before the rollback below, which would clear them.
        // Each result's own report: the next one's replaces it, and several statements in one
        // text give several.
        const auto check = [&] {
            ++results;
            if (!guards_charset || moved || !tracks_) return;
            auto tracked = tracked_charsets(connection.handle());
            state_changed = state_changed || tracked.state_changed;
            moved = std::move(tracked.moved);
            if (moved) moved_at = results;
        };
        outcome = collect_with_warnings(
            connection, sql, params, max_rows,
            [&] {
                unsettled = !ended();
                return !unsettled;
            },
            check);
        completed_ = results;
    }
    if (!unsettled) unsettled = !ended();  // where the statement never ran (a refused set-up)
    const std::string own = kConnectionCharset;
    // What the statement did stands (committed, or in the open transaction): only its rows, read
    // in the other set, are not shown. A read did nothing that stands: it fails, so an AI never
    // takes the rows it lost for an empty answer.
    const auto judge_rows = [&](std::string_view after) {
        if (!outcome || !moved) return;
        if (read_only_) {
            outcome = std::unexpected(DbError::query(
                fmt::format("{}, but every text is read as {}: the rows came in that set and are "
                            "not shown, and {}",
                            *moved, own, after)));
            return;
        }
        outcome->drop_rows();
        // The server read the rest of the text in that set before it could be put back.
        const std::string rest =
            moved_at != 0 && moved_at < results
                ? fmt::format(
                      ". Statements {} to {} of the text ran after the move, in that "
                      "set: text they stored or read may be misread; check it, or "
                      "run such a SET on its own",
                      moved_at + 1, results)
                : "";
        outcome->messages.push_back(
            fmt::format("{}, but every text is sent and read as {}: the statement ran and its work "
                        "stands, its rows are not shown, and {}{}",
                        *moved, own, after, rest));
    };
    if (unsettled) {
        // The kill could still stop what the session sends next: closing the connection also
        // ends a read-only transaction. The statement's own outcome stands.
        tls::close_counted(slot_->connection);
        const bool cancelled = cancel_->cancelled.exchange(false);
        auto note = fmt::format(
            "The Stop's KILL QUERY had not reached the server within {}s, so the "
            "session's connection was closed; the next statement opens a new one",
            bound.count());
        if (!outcome) {
            auto error = map_run_error(std::move(outcome.error()), cancelled, flavor_);
            error.note = std::move(note);
            return std::unexpected(std::move(error));
        }
        // The closed connection needs no set put back; the rows tracked as moved are judged still.
        judge_rows("the connection that read them was closed");
        if (!outcome) {
            outcome.error().note = std::move(note);
            return outcome;
        }
        outcome->note = std::move(note);
        return outcome;
    }
    // The report can be switched off (session_track_system_variables, by the text or a procedure
    // it calls) and a result set carries none: after a text that may have set something, ran more
    // than one statement, failed or answered with rows, the server is asked. Not after a plain
    // write or CALL, whose ROW_COUNT() the user may read next (the ask sets it to 0): a CALL's
    // answer reports what its procedure set, and whether it changed the session's state at all
    // (a report switched off in it included); only then is it asked.
    const auto* run_error = outcome ? nullptr : outcome.error().as<DbError::MySql>();
    const bool rows_came =
        outcome && std::ranges::any_of(outcome->statements, [](const auto& statement) {
            return std::holds_alternative<driver::ResultSet>(statement);
        });
    if (guards_charset && !moved && cap_ok &&
        !(run_error && connection_lost(run_error->error, flavor_)) &&
        (!outcome || rows_came || results > 1 || may_change_session_reading(sql) ||
         (statement_keyword(sql) == "call" &&
          (state_changed || !tracks_ || !call_reports_trusted(*cancel_->pool, sql))))) {
        auto asked = asked_charsets(connection, tracks_);
        if (!asked) {
            tls::close_counted(slot_->connection);
            return std::unexpected(DbError::other(fmt::format(
                "The session's character sets could not be read after the statement ({}), so "
                "the session was closed; what the statement did stands",
                asked.error().display())));
        }
        moved = std::move(*asked);
    }
    if (moved) {
        // Nothing more goes out or is read in another character set: the connection's own is
        // set again (SET NAMES), or the session is closed.
        // The SET NAMES last: a result set carries no report, so the next statement's check
        // reads this answer's, which names only the connection's own set.
        if (!run_discarding(connection, kTrackCharsetMoves) ||
            mysql_set_character_set(connection.handle(), kConnectionCharset) != 0) {
            tls::close_counted(slot_->connection);
            return std::unexpected(DbError::other(
                fmt::format("{}, but every text is sent and read as {}: it could not be set "
                            "back, so the session was closed",
                            *moved, own)));
        }
        judge_rows(fmt::format("the session's character set is {} again", own));
    }
    if (cap_ok) {
        if (start) (void)run_discarding(connection, "ROLLBACK");
        if (read_only_) {
            if (const auto changed = pin_changed(connection)) {
                // Lost rather than failed: the caller opens a new session, pinned again.
                tls::close_counted(slot_->connection);
                return std::unexpected(DbError::session_lost(
                    fmt::format("{}; the session was closed and the next statement opens a new one",
                                *changed)));
            }
        }
        const auto* error = outcome ? nullptr : outcome.error().as<DbError::MySql>();
        if (!(error && connection_lost(error->error, flavor_)))
            follow_statement(connection, sql, outcome.has_value());
        if (!outcome && params) {
            if (const auto* e = outcome.error().as<DbError::MySql>();
                e && e->error.error_class == MySqlError::Class::Server &&
                e->error.code == ER_UNSUPPORTED_PS)
                outcome = std::unexpected(DbError::other(
                    "This statement cannot run with parameters: the prepared statement protocol "
                    "does not support USE, transaction control or LOCK TABLES"));
        }
    }

    status_fresh_ = outcome.has_value();
    const auto* failure = outcome ? nullptr : outcome.error().as<DbError::MySql>();
    if (!outcome && !(failure && connection_lost(failure->error, flavor_))) {
        // An error packet carries no status, yet a failed CALL or compound statement may have
        // opened a transaction, and a failed table change committed one. SHOW WARNINGS opens
        // none and keeps the diagnostics the user may read next; its answer carries the status.
        status_fresh_ = read_warnings(connection).has_value();
    }
    if (lib::ascii_lower(sql).find("sql_select_limit") != std::string::npos)
        remembered_cap_.reset();
    const bool cancelled = cancel_->cancelled.exchange(false);
    if (!outcome)
        return std::unexpected(map_run_error(std::move(outcome.error()), cancelled, flavor_));
    return outcome;
}

}  // namespace velmo::db::mysql
