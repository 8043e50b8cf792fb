#include "db/mysql/data_operations.h"

#include <fmt/format.h>
#include <mysql.h>
#include <mysqld_error.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <functional>
#include <optional>
#include <utility>

#include "db/import/import_loop.h"
#include "db/mysql/driver.h"
#include "db/mysql/local_load.h"
#include "db/mysql/result_reader.h"
#include "db/mysql/session.h"
#include "db/sql/grid_filter.h"
#include "db/sql/import_statement.h"
#include "db/sql/object_statements.h"
#include "db/sql/quoting.h"
#include "db/sql/render.h"
#include "db/sql_split/lexer.h"
#include "db/sql_split/white_space_trim.h"
#include "lib/ascii_case.h"

namespace velmo::db::mysql {

using driver::CellValue;
using driver::DbError;
using driver::QueryResult;
using driver::ResultSet;

constexpr driver::SqlDialect kMy = driver::kDialectMySql;

std::size_t import_rows_per_statement(std::size_t column_count) {
    if (column_count == 0) return 500;
    return std::max<std::size_t>(1, std::min<std::size_t>(500, 65535 / column_count));
}

std::string_view snapshot_start_statement(sql::MySqlFlavor flavor) {
    return flavor == sql::MySqlFlavor::TiDb
               ? "START TRANSACTION WITH CONSISTENT SNAPSHOT"
               : "START TRANSACTION WITH CONSISTENT SNAPSHOT, READ ONLY";
}

namespace {

// Drops the modes that change how text is lexed (ANSI holds ANSI_QUOTES) from the session's mode.
constexpr const char* kDefaultLexingMode =
    "SET SESSION sql_mode = TRIM(BOTH ',' FROM REPLACE(REPLACE(REPLACE(CONCAT(',', "
    "@@SESSION.sql_mode, ','), ',NO_BACKSLASH_ESCAPES,', ','), ',ANSI_QUOTES,', ','), ',ANSI,', "
    "','))";

}  // namespace

std::vector<std::string_view> read_only_session_setup(sql::MySqlFlavor flavor) {
    // The read check lexes backslash escapes and double-quoted strings as the default mode does;
    // so must the server.
    if (flavor == sql::MySqlFlavor::TiDb) return {kDefaultLexingMode};
    // The server itself then refuses writes.
    return {"SET SESSION TRANSACTION READ ONLY", kDefaultLexingMode};
}

std::vector<std::string_view> session_setup(std::optional<sql::MySqlFlavor> flavor,
                                            const driver::SessionOptions& options) {
    if (options.read_only && flavor) return read_only_session_setup(*flavor);
    // A checked change is lexed by the server as the check read it.
    if (options.single_statement) return {kDefaultLexingMode};
    return {};
}

namespace {

bool mode_holds(std::string_view sql_mode, std::string_view name) {
    for (std::size_t start = 0; start <= sql_mode.size();) {
        const std::size_t end = std::min(sql_mode.find(',', start), sql_mode.size());
        if (sql_mode.substr(start, end - start) == name) return true;
        start = end + 1;
    }
    return false;
}

// DB2, MAXDB, MSSQL, ORACLE and POSTGRESQL stand for more than the modes listed beside them on
// MariaDB; naming one brings ANSI_QUOTES back.
constexpr std::string_view kParsingModes[] = {"ORACLE", "MSSQL", "DB2", "MAXDB", "POSTGRESQL"};

}  // namespace

std::optional<std::string> checked_mode_refusal(std::string_view sql_mode) {
    std::vector<std::string_view> names(std::begin(kParsingModes), std::end(kParsingModes));
    names.insert(names.end(), {"ANSI_QUOTES", "NO_BACKSLASH_ESCAPES"});
    for (const std::string_view name : names) {
        if (mode_holds(sql_mode, name))
            return fmt::format(
                "the session's sql_mode holds {}, which changes how the server reads "
                "statements; statements checked by Velmo (AI access, read-only connections) "
                "cannot run on it",
                name);
    }
    return std::nullopt;
}

namespace {

// The two texts of a one-row answer of session settings.
DbResult<std::pair<std::string, std::string>> session_texts(Connection& connection,
                                                            std::string_view query) {
    auto read = query_rows(connection, query, nullptr);
    if (!read) return std::unexpected(std::move(read.error()));
    const ResultSet& rows = first_rows_or_empty(*read);
    if (rows.empty() || rows.column_count() != 2 || !rows.cell(0, 0).holds_text() ||
        !rows.cell(0, 1).holds_text())
        return std::unexpected(DbError::query("the server did not give its session settings"));
    return std::pair{std::string(rows.cell(0, 0).payload()),
                     std::string(rows.cell(0, 1).payload())};
}

}  // namespace

FollowedLexing followed_lexing(const LexingSettings& settings) {
    const std::string_view sql_mode = settings.sql_mode;
    const std::string_view charset = settings.charset;
    FollowedLexing read;
    read.quotes.backslash_escapes = !mode_holds(sql_mode, "NO_BACKSLASH_ESCAPES");
    // Each of these modes brings ANSI_QUOTES with it; MSSQL also reads [x] as a name.
    read.quotes.double_quoted_names =
        mode_holds(sql_mode, "ANSI_QUOTES") ||
        std::ranges::any_of(kParsingModes,
                            [&](std::string_view name) { return mode_holds(sql_mode, name); });
    read.quotes.bracketed_names = mode_holds(sql_mode, "MSSQL");
    // Their second bytes take the values of a backslash and the quotes.
    for (const std::string_view name : {"big5", "cp932", "gbk", "gb18030", "sjis"}) {
        if (charset == name)
            read.lost = fmt::format(
                "the session's client character set is now {}, in which a character may end "
                "in a backslash or quote byte",
                charset);
    }
    return read;
}

DbResult<LexingSettings> read_lexing_settings(Connection& connection) {
    auto read =
        session_texts(connection, "SELECT @@SESSION.sql_mode, @@SESSION.character_set_client");
    if (!read) return std::unexpected(std::move(read.error()));
    return LexingSettings{std::move(read->first), std::move(read->second)};
}

std::optional<std::string> charset_move(std::string_view name, std::string_view value) {
    const std::string_view own = kConnectionCharset;
    if (name == "collation_connection") {
        // A collation of another set moves character_set_connection unreported.
        if (value.starts_with(own) && value.substr(own.size()).starts_with('_'))
            return std::nullopt;
    } else if (value == own) {
        return std::nullopt;
    }
    return fmt::format("{} was set to {}", name, value.empty() ? "NULL" : value);
}

namespace {

// First keywords of statements that run no SET of the session's own. Not BEGIN: a BEGIN NOT ATOMIC
// block puts sql_mode back but keeps the client charset it set.
constexpr std::string_view kKeepsSessionReading[] = {
    "ALTER",   "ANALYZE",  "CALL",    "COMMIT", "CREATE",   "DEALLOCATE", "DELETE",   "DO",
    "DROP",    "FLUSH",    "GRANT",   "INSERT", "LOAD",     "LOCK",       "OPTIMIZE", "PREPARE",
    "RELEASE", "RENAME",   "REPLACE", "REVOKE", "ROLLBACK", "SAVEPOINT",  "SELECT",   "SHOW",
    "START",   "TRUNCATE", "UNLOCK",  "UPDATE", "USE",      "WITH",
};

}  // namespace

bool may_change_session_reading(std::string_view sql) {
    std::size_t pos = 0;
    for (;;) {
        while (const std::size_t blank = sql_split::white_space_length_at(sql, pos)) pos += blank;
        const std::string_view rest = sql.substr(pos);
        const bool dashes = rest.starts_with("--") &&
                            (rest.size() == 2 || static_cast<unsigned char>(rest[2]) <= 0x20);
        if (rest.starts_with('#') || dashes) {
            // A carriage return inside may end the comment for the server.
            const std::size_t end = rest.find_first_of("\r\n");
            if (end == std::string_view::npos || rest[end] == '\r') return true;
            pos += end + 1;
        } else if (rest.starts_with("/*")) {
            // The body of /*!...*/, /*M!...*/ and the like may run.
            if (rest.size() < 3 ||
                (rest[2] != '*' && sql_split::white_space_length_at(rest, 2) == 0))
                return true;
            const std::size_t end = rest.find("*/", 2);
            if (end == std::string_view::npos) return true;
            pos += end + 2;
        } else {
            std::size_t length = 0;
            while (length < rest.size() &&
                   sql_split::is_word_byte(static_cast<unsigned char>(rest[length])))
                ++length;
            const std::string_view word = rest.substr(0, length);
            return std::ranges::none_of(kKeepsSessionReading, [&](std::string_view keeps) {
                return lib::ascii_iequal(word, keeps);
            });
        }
    }
}

std::optional<std::string_view> read_only_statement_start(std::optional<sql::MySqlFlavor> flavor) {
    if (flavor == sql::MySqlFlavor::TiDb) return std::nullopt;
    return "START TRANSACTION READ ONLY";
}

DbResult<ReadOnlyPin> read_only_pin(Connection& connection,
                                    std::optional<sql::MySqlFlavor> flavor) {
    const std::string_view query =
        flavor == sql::MySqlFlavor::MySql8
            ? "SELECT @@SESSION.sql_mode, CONCAT_WS(' ', @@SESSION.character_set_client, "
              "@@SESSION.transaction_read_only)"
            : "SELECT @@SESSION.sql_mode, CONCAT_WS(' ', @@SESSION.character_set_client, "
              "@@SESSION.tx_read_only)";
    auto read = session_texts(connection, query);
    if (!read) return std::unexpected(std::move(read.error()));
    return ReadOnlyPin{std::move(read->first), std::move(read->second)};
}

std::optional<std::string> pin_change(const ReadOnlyPin& opened, const ReadOnlyPin& now) {
    if (auto refused = checked_mode_refusal(now.sql_mode)) return refused;
    if (now.charset_and_mode != opened.charset_and_mode)
        return fmt::format(
            "the session's client charset and read-only mode went from '{}' to '{}', which the "
            "checks rely on",
            opened.charset_and_mode, now.charset_and_mode);
    return std::nullopt;
}

DbResult<std::uint64_t> MysqlDriver::count_rows(
    const std::string& schema, const std::string& table,
    const std::vector<driver::FilterCondition>& filter) const {
    auto statement = sql::build_count_sql(kMy, schema, table, driver::GridQuery{filter, {}});
    if (!statement) return std::unexpected(std::move(statement.error()));
    auto connection = pooled();
    if (!connection) return std::unexpected(std::move(connection.error()));
    if (driver::runs_user_sql(filter)) (*connection)->dirty = true;
    auto result = query_rows(**connection, statement->sql, &statement->params);
    if (!result) return std::unexpected(std::move(result.error()));
    const ResultSet& rows = first_rows_or_empty(*result);
    if (rows.empty()) return 0;
    const CellValue& count = rows.cell(0, 0);
    if (count.kind() == driver::CellKind::UInt) return count.as_uint();
    auto value = sql::mysql_cell_integer(count);
    return value && *value > 0 ? static_cast<std::uint64_t>(*value) : 0;
}

namespace {

// A view's function may set character_set_results while the rows are sent (the server restores
// only the client's set after it), and nothing in the answer tells: the rows after its first call
// came in that set. The server is asked once they are read; they are refused if it moved.
DbResult<void> rows_came_in_own_charset(Connection& connection) {
    auto read = query_rows(connection, "SELECT @@SESSION.character_set_results", nullptr);
    if (!read) return std::unexpected(std::move(read.error()));
    const ResultSet& rows = first_rows_or_empty(*read);
    const std::string value =
        !rows.empty() && rows.cell(0, 0).holds_text() ? std::string(rows.cell(0, 0).payload()) : "";
    if (auto move = charset_move("character_set_results", value))
        return std::unexpected(DbError::query(fmt::format(
            "{} (by a function the read called), so its rows came in that set and are not shown",
            *move)));
    return {};
}

}  // namespace

DbResult<QueryResult> MysqlDriver::fetch_rows(const std::string& schema, const std::string& table,
                                              const driver::PageRequest& page) const {
    const std::uint64_t limit = page.page_size == UINT64_MAX ? page.page_size : page.page_size + 1;
    auto statement = sql::build_page_sql(kMy, schema, table, page.query, limit, page.offset());
    if (!statement) return std::unexpected(std::move(statement.error()));
    auto connection = pooled();
    if (!connection) return std::unexpected(std::move(connection.error()));
    if (driver::runs_user_sql(page.query.conditions)) (*connection)->dirty = true;
    auto result = collect_results(**connection, statement->sql, &statement->params, limit);
    if (!result) return std::unexpected(std::move(result.error()));
    if (auto own = rows_came_in_own_charset(**connection); !own)
        return std::unexpected(std::move(own.error()));
    if (auto* rows = std::get_if<ResultSet>(&result->statements.front())) {
        rows->truncated = rows->row_count() > page.page_size;
        if (rows->truncated) rows->truncate_rows(page.page_size);
    }
    return result;
}

namespace {

// Hands the rows to the caller in batches of a fixed size.
class BatchVisitor final : public ResultVisitor {
  public:
    BatchVisitor(std::uint64_t batch_size, const driver::RowBatchCallback& callback)
        : size_(batch_size == 0 ? 1 : batch_size), callback_(callback) {}

    void begin_rows(std::vector<driver::ResultColumn> columns,
                    std::vector<std::optional<driver::ColumnOrigin>>) override {
        columns_ = std::move(columns);
        batch_ = ResultSet(columns_);
    }
    bool accept_row() override { return true; }
    ResultSet& rows_to_fill() override { return batch_; }
    bool row_filled() override {
        if (batch_.row_count() < size_) return true;
        delivered_ += batch_.row_count();
        delivered_any_ = true;
        const bool stop = callback_(batch_);
        batch_ = ResultSet(columns_);
        return !stop;
    }
    void end_rows() override {}
    void affected(std::uint64_t) override {}

    DbResult<std::uint64_t> finish() {
        if (delivered_any_ && batch_.empty()) return delivered_;
        if (callback_(batch_)) return std::unexpected(DbError::cancelled());
        return delivered_ + batch_.row_count();
    }

  private:
    std::uint64_t size_;
    const driver::RowBatchCallback& callback_;
    std::vector<driver::ResultColumn> columns_;
    ResultSet batch_;
    std::uint64_t delivered_ = 0;
    bool delivered_any_ = false;
};

DbResult<std::uint64_t> stream_select(Connection& connection, std::shared_ptr<ConnectionPool> pool,
                                      const sql::SelectStatement& select, std::uint64_t batch_size,
                                      const driver::RowBatchCallback& callback) {
    const driver::SqlWithParams statement = sql::render_statement(kMy, select);
    BatchVisitor visitor(batch_size, callback);
    const std::uint64_t id = connection.id();
    // The prepared protocol: the text protocol writes FLOAT with six digits, not the value.
    RunRequest request{statement.sql,
                       &statement.params,
                       [&pool, id] {
                           // Kill the stream on the server, or it keeps sending every row.
                           if (auto killer = pool->acquire())
                               (void)run_discarding(**killer, kill_session_statement(id, true).sql);
                       },
                       nullptr,
                       {}};
    auto run = run_and_read(connection, request, visitor);
    if (!run) return std::unexpected(std::move(run.error()));
    if (*run == RunEnd::Stopped) return std::unexpected(DbError::cancelled());
    if (auto own = rows_came_in_own_charset(connection); !own)
        return std::unexpected(std::move(own.error()));
    return visitor.finish();
}

DbResult<std::uint64_t> stream_on(Connection& connection, std::shared_ptr<ConnectionPool> pool,
                                  const std::string& schema, const std::string& table,
                                  const driver::GridQuery& query, std::uint64_t batch_size,
                                  const driver::RowBatchCallback& callback) {
    auto select = sql::filtered_select(kMy, schema, table, query);
    if (!select) return std::unexpected(std::move(select.error()));
    return stream_select(connection, std::move(pool), *select, batch_size, callback);
}

// TIMESTAMP values are read as UTC, the zone that the scripts made of them set.
constexpr std::string_view kUtcSession = "SET time_zone = '+00:00'";

// A script's rows with every column named, as SELECT * leaves an INVISIBLE one out. Filtered
// (`cast_timestamps`), the filter is read in the session's own zone, as the grid that showed it
// reads it, and each TIMESTAMP column is given as its UTC DATETIME, counted from its epoch seconds
// (exact, also in an hour a zone repeats); the zero value stays zero. Unfiltered, the session
// reads in UTC itself.
DbResult<sql::SelectStatement> script_select(Connection& connection, const std::string& schema,
                                             const std::string& table,
                                             const driver::GridQuery& query, bool cast_timestamps) {
    auto select = sql::filtered_select(kMy, schema, table, query);
    if (!select) return std::unexpected(std::move(select.error()));
    const std::vector<CellValue> params{CellValue::from_text(schema), CellValue::from_text(table)};
    auto listed = query_rows(connection,
                             "SELECT COLUMN_NAME, LOWER(DATA_TYPE), DATETIME_PRECISION FROM "
                             "information_schema.COLUMNS WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ? "
                             "ORDER BY ORDINAL_POSITION",
                             &params);
    if (!listed) return std::unexpected(std::move(listed.error()));
    const ResultSet& columns = first_rows_or_empty(*listed);
    // Without its columns no TIMESTAMP could be told apart, and the rows would be written in
    // the wrong zone.
    if (columns.empty()) {
        if (!cast_timestamps) return select;
        return std::unexpected(
            DbError::query(fmt::format("Cannot read the columns of {}.{}", schema, table)));
    }
    for (std::size_t r = 0; r < columns.row_count(); ++r) {
        const std::string name(columns.cell(r, 0).payload());
        sql::SqlExpr column;
        if (cast_timestamps && columns.cell(r, 1).holds_text() &&
            columns.cell(r, 1).payload() == "timestamp") {
            const CellValue& digits = columns.cell(r, 2);
            std::uint64_t precision = 0;
            if (digits.kind() == driver::CellKind::Int && digits.as_int() > 0)
                precision = static_cast<std::uint64_t>(digits.as_int());
            if (digits.kind() == driver::CellKind::UInt) precision = digits.as_uint();
            if (digits.holds_text()) {
                const std::string_view text = digits.payload();
                std::from_chars(text.data(), text.data() + text.size(), precision);
            }
            column.sql(
                fmt::format("CAST(IF(UNIX_TIMESTAMP({0}) = 0, {0}, TIMESTAMP'1970-01-01 "
                            "00:00:00' + INTERVAL UNIX_TIMESTAMP({0}) SECOND) AS "
                            "DATETIME({1})) AS {0}",
                            sql::quote_ident(kMy, name), std::min<std::uint64_t>(precision, 6)));
        } else {
            column.ident(name);
        }
        select->columns.push_back(std::move(column));
    }
    return select;
}

// A script's rows on `connection`, whose session reads in UTC.
DbResult<std::uint64_t> stream_script_rows(Connection& connection,
                                           std::shared_ptr<ConnectionPool> pool,
                                           const std::string& schema, const std::string& table,
                                           const driver::GridQuery& query, std::uint64_t batch_size,
                                           const driver::RowBatchCallback& callback) {
    auto select = script_select(connection, schema, table, query, false);
    if (!select) return std::unexpected(std::move(select.error()));
    return stream_select(connection, std::move(pool), *select, batch_size, callback);
}

class MysqlSnapshot final : public driver::SnapshotStreamer {
  public:
    MysqlSnapshot(Connection& connection, std::shared_ptr<ConnectionPool> pool)
        : connection_(connection), pool_(std::move(pool)) {}
    DbResult<std::uint64_t> stream_rows(const std::string& schema, const std::string& table,
                                        const driver::GridQuery& query, std::uint64_t batch_size,
                                        const driver::RowBatchCallback& callback) override {
        return stream_script_rows(connection_, pool_, schema, table, query, batch_size, callback);
    }

  private:
    Connection& connection_;
    std::shared_ptr<ConnectionPool> pool_;
};

}  // namespace

DbResult<std::uint64_t> MysqlDriver::stream_rows(const std::string& schema,
                                                 const std::string& table,
                                                 const driver::GridQuery& query,
                                                 std::uint64_t batch_size,
                                                 const driver::RowBatchCallback& callback) const {
    if (auto select = sql::filtered_select(kMy, schema, table, query); !select)
        return std::unexpected(std::move(select.error()));
    auto connection = pool_->open_dedicated();
    if (!connection) return std::unexpected(std::move(connection.error()));
    return stream_on(**connection, pool_, schema, table, query, batch_size, callback);
}

DbResult<std::uint64_t> MysqlDriver::stream_rows_for_script(
    const std::string& schema, const std::string& table, const driver::GridQuery& query,
    std::uint64_t batch_size, const driver::RowBatchCallback& callback) const {
    if (auto select = sql::filtered_select(kMy, schema, table, query); !select)
        return std::unexpected(std::move(select.error()));
    auto connection = pool_->open_dedicated();
    if (!connection) return std::unexpected(std::move(connection.error()));
    if (!query.conditions.empty()) {
        auto select = script_select(**connection, schema, table, query, true);
        if (!select) return std::unexpected(std::move(select.error()));
        return stream_select(**connection, pool_, *select, batch_size, callback);
    }
    if (auto zone = run_discarding(**connection, kUtcSession); !zone)
        return std::unexpected(std::move(zone.error()));
    return stream_script_rows(**connection, pool_, schema, table, query, batch_size, callback);
}

DbResult<void> MysqlDriver::with_consistent_snapshot(
    const driver::SnapshotCallback& callback) const {
    auto connection = pool_->open_dedicated();
    if (!connection) return std::unexpected(std::move(connection.error()));
    // Only backups read through the snapshot: their scripts set this zone before the rows.
    if (auto zone = run_discarding(**connection, kUtcSession); !zone)
        return std::unexpected(std::move(zone.error()));
    auto flavor = detect_flavor();
    if (!flavor) return std::unexpected(std::move(flavor.error()));
    if (auto isolation =
            run_discarding(**connection, "SET SESSION TRANSACTION ISOLATION LEVEL REPEATABLE READ");
        !isolation)
        return std::unexpected(std::move(isolation.error()));
    if (auto started = run_discarding(**connection, snapshot_start_statement(*flavor)); !started)
        return std::unexpected(std::move(started.error()));
    MysqlSnapshot snapshot(**connection, pool_);
    auto outcome = callback(&snapshot);
    (void)run_discarding(**connection, "ROLLBACK");  // read-only: nothing to keep
    return outcome;
}

namespace {

// Rows of a local load per batch: each batch is one statement and a savepoint, so the server
// parses hundreds of thousands of rows in a few dozen round trips.
constexpr std::size_t kLoadRowsPerBatch = 20'000;

// A batch the local load did not keep, written again with INSERTs of `per_statement` rows; the
// failing row of a failing INSERT is then found by writing its rows one at a time (the import
// stops there, so those are never undone).
std::expected<std::vector<import::ItemFailure>, DbError> insert_after_load(
    std::span<const import::Row> batch, std::size_t per_statement,
    const std::function<std::expected<void, DbError>(std::span<const import::Row>)>& insert) {
    for (std::size_t first = 0; first < batch.size(); first += per_statement) {
        const auto part = batch.subspan(first, std::min(per_statement, batch.size() - first));
        auto inserted = insert(part);
        if (inserted) continue;
        if (import::is_connection_level(inserted.error()))
            return std::unexpected(std::move(inserted.error()));
        for (std::size_t i = 0; i < part.size(); ++i)
            if (auto single = insert(part.subspan(i, 1)); !single)
                return std::vector<import::ItemFailure>{{first + i, std::move(single.error())}};
        return std::unexpected(std::move(inserted.error()));
    }
    return std::vector<import::ItemFailure>{};
}

}  // namespace

DbResult<driver::ImportSummary> MysqlDriver::import_rows(
    const std::string& schema, const std::string& table, const std::vector<std::string>& columns,
    driver::RowSource rows, const driver::ImportOptions& options,
    const driver::ImportProgress& progress, const std::atomic<bool>& cancel) const {
    if (columns.empty())
        return std::unexpected(DbError::invalid_data("No columns selected for import"));
    if (auto checked = sql::check_import_policy(kMy, columns, options.conflict); !checked)
        return std::unexpected(std::move(checked.error()));
    constexpr std::size_t kByteBudget = std::size_t{4} * 1024 * 1024;
    const bool in_transaction = !options.skip_failed_rows;
    // A plain import that stops at the first failure may go as local loads, which need the
    // transaction's savepoints; TiDB loads in transactions of its own.
    bool local = false;
    if (in_transaction && options.conflict.is_plain_insert()) {
        auto flavor = detect_flavor();
        local = flavor && *flavor != sql::MySqlFlavor::TiDb;
    }
    // Loads carry texts: a source whose first row holds anything else keeps the INSERTs and
    // their batch size. The row is read here and handed on first.
    std::optional<driver::RowSource::Next> peeked;
    if (local) {
        auto first = rows();
        local = first && *first && LocalLoad::takes(std::span(&**first, 1));
        peeked = [&rows, first = std::optional(std::move(first))]() mutable {
            if (!first) return rows();
            auto item = std::move(*first);
            first.reset();
            return item;
        };
    }
    driver::RowSource source = peeked ? driver::RowSource(std::move(*peeked)) : std::move(rows);
    auto connection = local ? pool_->open_for_local_load() : pool_->open_dedicated();
    if (!connection) return std::unexpected(std::move(connection.error()));
    Connection& c = **connection;
    if (local) {
        // A catalogue the account cannot read leaves the INSERTs.
        auto takes = takes_local_load(c, schema, table);
        local = takes && *takes;
    }
    // Leaving without COMMIT closes the connection, which rolls the transaction back (the
    // emptying included); skipping mode keeps what each statement wrote.
    if (in_transaction) {
        if (auto begun = run_discarding(c, "START TRANSACTION"); !begun)
            return std::unexpected(std::move(begun.error()));
    }
    const std::string target = sql::qualified_name(kMy, schema, table);
    if (options.empty_first) {
        const std::vector<CellValue> none;
        if (auto emptied = query_rows(c, "DELETE FROM " + target, &none); !emptied)
            return std::unexpected(std::move(emptied.error()));
    }
    const std::size_t per_statement = import_rows_per_statement(columns.size());
    import::ImportBatchLimits<import::Row> limits;
    limits.max_items = local ? kLoadRowsPerBatch : per_statement;
    limits.max_bytes = kByteBudget;
    limits.size_of = import::estimated_row_bytes;
    ReusedStatements statements(c);
    const auto insert = [&](std::span<const import::Row> part) -> std::expected<void, DbError> {
        const auto statement =
            sql::import_insert_statement(kMy, schema, table, columns, options.conflict, part);
        if (!statement) return std::unexpected(statement.error());
        return statements.run(statement->sql, statement->params);
    };
    std::optional<LocalLoad> load;
    if (local) load.emplace(c, target, columns);
    const import::BatchWriter<import::Row> write = [&](std::span<const import::Row> batch)
        -> std::expected<std::vector<import::ItemFailure>, DbError> {
        if (load && LocalLoad::takes(batch)) {
            auto loaded = load->write(batch);
            if (!loaded) return std::unexpected(std::move(loaded.error()));
            if (*loaded) return std::vector<import::ItemFailure>{};
            return insert_after_load(batch, per_statement, insert);
        }
        // Batches sized for loads once the loads gave up.
        if (batch.size() > per_statement) return insert_after_load(batch, per_statement, insert);
        if (auto inserted = insert(batch); !inserted)
            return std::unexpected(std::move(inserted.error()));
        return std::vector<import::ItemFailure>{};
    };
    auto summary =
        import::import_source(options.skip_failed_rows, limits, source, progress, cancel, write);
    load.reset();
    if (!summary) return std::unexpected(std::move(summary.error()));
    if (in_transaction) {
        if (auto committed = run_discarding(c, "COMMIT"); !committed)
            return std::unexpected(std::move(committed.error()));
    }
    return summary;
}

DbResult<QueryResult> MysqlDriver::execute(const std::optional<std::string>& schema,
                                           const std::string& sql, std::uint64_t max_rows) const {
    auto connection = pooled();
    if (!connection) return std::unexpected(std::move(connection.error()));
    // The caller's SQL may change the connection's state: it is reset before its next use.
    (*connection)->dirty = true;
    if (schema) {
        const std::string_view name = sql_split::trim_white_space(*schema);
        if (!name.empty()) {
            const auto use = sql::switch_database_sql(kMy, name);
            if (!use) return std::unexpected(use.error());
            if (auto used = run_discarding(**connection, use->sql); !used)
                return std::unexpected(std::move(used.error()));
        }
    }
    return collect_with_warnings(**connection, sql, nullptr, max_rows);
}

DbResult<std::unique_ptr<driver::QuerySession>> MysqlDriver::open_session(
    const driver::SessionOptions& options) const {
    auto flavor = detect_flavor();
    // A checked session is set up and read by flavour; others only use it to read errors.
    if ((options.read_only || options.single_statement) && !flavor)
        return std::unexpected(std::move(flavor.error()));
    auto connection = pool_->open_dedicated();
    if (!connection) return std::unexpected(std::move(connection.error()));
    if (options.database) {
        const std::string_view name = sql_split::trim_white_space(*options.database);
        if (!name.empty()) {
            const auto use = sql::switch_database_sql(kMy, name);
            if (!use) return std::unexpected(use.error());
            if (auto used = run_discarding(**connection, use->sql); !used)
                return std::unexpected(std::move(used.error()));
        }
    }
    // Asked for by read-only work and AI changes.
    const auto known = flavor ? std::optional<sql::MySqlFlavor>(*flavor) : std::nullopt;
    for (const std::string_view statement : session_setup(known, options)) {
        if (auto set = run_discarding(**connection, statement); !set)
            return std::unexpected(std::move(set.error()));
    }
    // Then the set once more: the check reads the last answer's report until another replaces
    // it, and this one names only the connection's own set. A server without the report (MySQL
    // 5.6, MariaDB 10.1) or one whose answer leaves the sets out has them read with a SELECT.
    bool tracks = true;
    if (auto tracked = run_discarding(**connection, kTrackCharsetMoves); !tracked) {
        const auto* error = tracked.error().as<DbError::MySql>();
        if (!error || error->error.code != ER_UNKNOWN_SYSTEM_VARIABLE)
            return std::unexpected(std::move(tracked.error()));
        tracks = false;
    }
    if (mysql_set_character_set((*connection)->handle(), kConnectionCharset) != 0)
        return std::unexpected(DbError::query("the connection's character set could not be set"));
    tracks = tracks && reports_charsets(**connection);
    std::optional<ReadOnlyPin> pin;
    if (options.read_only || options.single_statement) {
        auto read = read_only_pin(**connection, known);
        if (!read) return std::unexpected(std::move(read.error()));
        if (auto refused = checked_mode_refusal(read->sql_mode))
            return std::unexpected(DbError::query(*refused));
        pin = std::move(*read);
    }
    // A read-only session, or one running checked single statements, runs one statement per
    // text: the server itself refuses a second one, whatever a check missed, and the session's
    // settings are read again before another text is lexed. The dedicated connection closes
    // with the session.
    // A restore's split hands one statement per text too: a text it still read otherwise than
    // the server fails there rather than running more than the split saw.
    if ((options.read_only || options.single_statement || options.pinned_lexing) &&
        mysql_set_server_option((*connection)->handle(), MYSQL_OPTION_MULTI_STATEMENTS_OFF) != 0)
        return std::unexpected(DbError::query("the server did not turn multiple statements off"));
    // A restore's script may change its session's sql_mode: the split follows it, the session
    // asking after each statement that may have changed it.
    std::optional<FollowedSession> follow;
    if (options.pinned_lexing && !pin) {
        auto read = read_lexing_settings(**connection);
        if (!read) return std::unexpected(std::move(read.error()));
        if (auto lost = followed_lexing(*read).lost) return std::unexpected(DbError::query(*lost));
        follow = FollowedSession{std::move(*read), std::nullopt};
    }
    return std::make_unique<MysqlSession>(pool_, std::move(*connection), known, options.keep_alive,
                                          options.read_only, std::move(pin), std::move(follow),
                                          tracks);
}

}  // namespace velmo::db::mysql
