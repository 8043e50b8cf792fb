/*
 * Carries out the driver's operations on a ClickHouse server over HTTP: catalogue reads, pages and
 * streams of rows, imports and row edits. An operation usually builds a Statement, request_for
 * turns it into a request with an id of its own, and the HTTP client sends it. connect has to come
 * first, since it learns from the server's version the state that later calls read: whether the
 * server is legacy, the last day a date can hold and the handling of omitted fields. Imports and
 * edits check values before sending them, because the server would store some of them changed
 * without an error. Results are handed back as expected values, so each step passes a failure on
 * instead of throwing.
 */
#include "db/clickhouse/clickhouse_driver.h"

#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <iterator>
#include <map>
#include <thread>

#include "db/clickhouse/cells.h"
#include "db/clickhouse/column_info.h"
#include "db/clickhouse/create_text.h"
#include "db/clickhouse/exact_float_import.h"
#include "db/clickhouse/import_body.h"
#include "db/clickhouse/import_columns.h"
#include "db/clickhouse/member_times.h"
#include "db/clickhouse/native_reader.h"
#include "db/clickhouse/query_id.h"
#include "db/clickhouse/repeated_times.h"
#include "db/clickhouse/result_reader.h"
#include "db/clickhouse/session.h"
#include "db/clickhouse/value_check.h"
#include "db/driver/clickhouse_version.h"
#include "db/driver/relations.h"
#include "db/sql/clickhouse_float_literal.h"
#include "db/sql/object_statements.h"
#include "db/sql/sql_literal.h"
#include "db/sql/table_copy.h"
#include "lib/white_space.h"

namespace velmo::db::clickhouse {

namespace {

using driver::CellKind;
using driver::CellValue;
using driver::DbError;
using driver::QueryResult;
using driver::ResultColumn;
using driver::ResultSet;
using driver::RunOptions;

}  // namespace

// Asking for the version doubles as the test of the connection: if it fails, the half-built driver
// is released and the caller gets the error. The members filled in afterwards are read by nearly
// every other operation.
DbResult<std::shared_ptr<ClickHouseDriver>> ClickHouseDriver::connect(
    HttpClientSettings settings, std::optional<std::string> database) {
    // An empty name is turned into no name here, so database_ is either unset or a real name when
    // execute and open_session fall back on it.
    if (database && database->empty()) database.reset();
    std::shared_ptr<ClickHouseDriver> driver(
        new ClickHouseDriver(HttpClient::create(std::move(settings)), std::move(database)));
    auto version = driver->server_version();
    if (!version) return std::unexpected(std::move(version.error()));
    // This has to be set before the setting is asked for below, because statement_request and
    // catalogue_query both choose their behaviour by it.
    driver->legacy_ = db::driver::clickhouse_before_20_1(*version);
    // Which old server has the setting is asked, not guessed from its version; a failed
    // question leaves the rows that need it refused.
    if (driver->legacy_) {
        // The flag starts as false and turns true on a single row whose count is 1. A failed
        // query, another number of rows or an unreadable cell leaves it false.
        driver->omitted_fields_defaults_ = false;
        auto known = driver->catalogue_query(
            setting_known_statement("input_format_defaults_for_omitted_fields"));
        if (known)
            if (auto rows = driver->rows_of(*known); rows && (*rows)->row_count() == 1)
                driver->omitted_fields_defaults_ = cell_as_count(**rows, 0, 0) == 1u;
    }
    // The version is used here for the last time before the next line moves it into the driver.
    driver->last_day_ = last_date_day(*version);
    driver->version_text_ = std::move(*version);
    return driver;
}

// The limits come without answers about near-end times. import_rows and edit_date_limits attach
// their own set afterwards.
DateLimits ClickHouseDriver::date_limits() const {
    return {last_day_, client_->server_calendar().zone_is_utc};
}

// A legacy server gets the parameter values written into the SQL text; a newer one gets the text
// with its placeholders and the values beside it. Query id and database are left for request_for
// to fill in.
ClickHouseRequest statement_request(const Statement& statement, bool legacy) {
    ClickHouseRequest request;
    if (legacy) {
        request.sql = inline_params(statement);
    } else {
        request.sql = statement.sql;
        request.params = statement.params.pairs;
    }
    request.defaults_for_omitted_fields = statement.defaults_for_omitted_fields;
    return request;
}

// Every call makes a new query id. A statement sent again through query therefore runs under
// another id, while the streaming methods keep their request so that kill_query can name the
// running statement.
ClickHouseRequest ClickHouseDriver::request_for(const Statement& statement,
                                                const std::optional<std::string>& database,
                                                std::string_view prefix) const {
    ClickHouseRequest request = statement_request(statement, legacy_);
    request.query_id = new_query_id(prefix);
    request.database = database;
    return request;
}

// The common way to send a statement whose whole answer is kept in memory. The prefix becomes part
// of the query id and tells the kinds of work apart, such as velmo-edit and velmo-exec.
DbResult<QueryResult> ClickHouseDriver::query(const Statement& statement,
                                              const std::optional<std::string>& database,
                                              std::uint64_t max_rows,
                                              std::string_view prefix) const {
    const ClickHouseRequest request = request_for(statement, database, prefix);
    auto answer = client_->send(request, max_rows);
    if (!answer)
        return std::unexpected(session::map_sessionless_failure(std::move(answer.error())));
    return std::move(*answer);
}

// Differs from query in that it lets the rows come in binary form when the statement allows it. It
// serves the rows shown to the user, while catalogue reads stay with query.
DbResult<QueryResult> ClickHouseDriver::read_rows(const Statement& statement,
                                                  const std::optional<std::string>& database,
                                                  std::uint64_t max_rows) const {
    ClickHouseRequest request = request_for(statement, database, "velmo-query");
    // The decision is made on the request's final SQL, in which a legacy server's parameters are
    // already written out.
    request.binary_rows = rows_may_come_binary(request.sql);
    auto answer = client_->send(request, max_rows);
    if (!answer)
        return std::unexpected(session::map_sessionless_failure(std::move(answer.error())));
    return std::move(*answer);
}

// The pointer refers into the given result, so that result must outlive it; callers keep it in a
// local variable for as long as they read rows. The null case is an answer that carries no result
// set.
DbResult<const ResultSet*> ClickHouseDriver::rows_of(const QueryResult& result) const {
    const ResultSet* rows = result.first_rows();
    if (!rows) {
        return std::unexpected(DbError::invalid_data(
            "Expected a result set, but the server returned an affected row count"));
    }
    return rows;
}

// No value means that the address is not https. A value without a version means that TLS is in use
// but the version is unknown.
DbResult<std::optional<std::string>> ClickHouseDriver::session_tls() const {
    if (!base_url(client_->settings()).starts_with("https://")) return std::nullopt;
    // The HTTP client does not say which version it negotiated.
    return std::string();
}

DbResult<void> ClickHouseDriver::reload_dictionary(const std::string& database,
                                                   const std::string& dictionary) const {
    return exec(sql::reload_dictionary_statement(database, dictionary).sql);
}

// Runs a statement for its effect and drops the answer. The request names no database, so the
// statement has to qualify its tables itself.
DbResult<void> ClickHouseDriver::exec(std::string sql) const {
    auto done = query({std::move(sql), {}}, std::nullopt, RunOptions::kNoRowLimit, "velmo-exec");
    if (!done) return std::unexpected(std::move(done.error()));
    return {};
}

// connect calls this before legacy_ is known, so it uses the client's own version request instead
// of a Statement. An answer without rows is an empty text, not an error.
DbResult<std::string> ClickHouseDriver::server_version() const {
    auto result = client_->ask_version();
    if (!result)
        return std::unexpected(session::map_sessionless_failure(std::move(result.error())));
    auto rows = rows_of(*result);
    if (!rows) return std::unexpected(std::move(rows.error()));
    if ((*rows)->row_count() == 0) return std::string();
    return cell_text(**rows, 0, 0);
}

// Sent through query directly, without the repeated attempts of catalogue_query.
DbResult<std::vector<std::string>> ClickHouseDriver::list_schemas() const {
    auto result = query({std::string(kDatabasesStatement), {}}, std::nullopt,
                        RunOptions::kNoRowLimit, "velmo-query");
    if (!result) return std::unexpected(std::move(result.error()));
    auto rows = rows_of(*result);
    if (!rows) return std::unexpected(std::move(rows.error()));
    std::vector<std::string> names;
    names.reserve((*rows)->row_count());
    for (std::size_t r = 0; r < (*rows)->row_count(); ++r) names.push_back(cell_text(**rows, r, 0));
    return names;
}

// The old server fails a read of system.tables when another table of the database is dropped
// while the read runs ("Code: 60", that table unknown); the read is then made again, since a
// table asked for that does not exist gives no row rather than this error. On a database whose
// tables come and go all the time several reads in a row can meet a drop, so the later ones wait a
// little first; the server gives no signal to wait for.
DbResult<QueryResult> ClickHouseDriver::catalogue_query(const Statement& statement) const {
    // The first two failures are repeated at once. After the third the wait is 6 ms, then 8, and
    // from the tenth on 20, which adds up to at most 284 ms of waiting before the twentieth
    // failure is returned.
    constexpr int kAttempts = 20;
    for (int attempt = 1;; ++attempt) {
        auto result = query(statement, std::nullopt, RunOptions::kNoRowLimit, "velmo-query");
        // The comma belongs to the search: without it, codes such as 600 would match too. On a
        // server that is not legacy the first answer is final, whatever it is.
        const bool dropped_meanwhile =
            !result && legacy_ && result.error().display().find("Code: 60,") != std::string::npos;
        if (!dropped_meanwhile || attempt == kAttempts) return result;
        if (attempt > 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(2 * attempt, 20)));
    }
}

// One read serves both lists, split by the engine in column 1. Materialized views are also found
// in the same rows by list_schema_objects.
DbResult<ClickHouseDriver::TablesAndViews> ClickHouseDriver::tables_and_views(
    const std::string& schema) const {
    auto result = catalogue_query(tables_statement(schema));
    if (!result) return std::unexpected(std::move(result.error()));
    auto rows = rows_of(*result);
    if (!rows) return std::unexpected(std::move(rows.error()));
    TablesAndViews out;
    for (std::size_t r = 0; r < (*rows)->row_count(); ++r) {
        const std::string engine = cell_text(**rows, r, 1);
        // Dictionaries appear among the tables of the catalogue but are listed as schema objects,
        // so they are left out here to avoid showing them twice.
        if (engine == "Dictionary") continue;
        (is_view_engine(engine) ? out.views : out.tables).push_back(cell_text(**rows, r, 0));
    }
    return out;
}

// Reads tables and views together and keeps the tables; list_views does the same for the other
// half, so calling both queries the server twice.
DbResult<std::vector<std::string>> ClickHouseDriver::list_tables(const std::string& schema) const {
    auto found = tables_and_views(schema);
    if (!found) return std::unexpected(std::move(found.error()));
    return std::move(found->tables);
}

DbResult<std::vector<std::string>> ClickHouseDriver::list_views(const std::string& schema) const {
    auto found = tables_and_views(schema);
    if (!found) return std::unexpected(std::move(found.error()));
    return std::move(found->views);
}

// import_rows also uses this to empty the table before writing.
DbResult<void> ClickHouseDriver::truncate_table(const std::string& schema,
                                                const std::string& table) const {
    return exec(sql::truncate_table_statement(driver::kDialectClickHouse, schema, table).sql);
}

DbResult<void> ClickHouseDriver::drop_table(const std::string& schema,
                                            const std::string& table) const {
    return exec(sql::drop_table_statement(driver::kDialectClickHouse, schema, table).sql);
}

// There are three outcomes: an error when the read failed, a success without a value when the
// table does not exist, and the table's data. Callers have to test both layers.
DbResult<std::optional<ClickHouseTableInfo>> ClickHouseDriver::fetch_table_info(
    const std::string& database, const std::string& table) const {
    auto result = catalogue_query(table_meta_statement(database, table, legacy_));
    if (!result) return std::unexpected(std::move(result.error()));
    auto rows = rows_of(*result);
    if (!rows) return std::unexpected(std::move(rows.error()));
    if ((*rows)->row_count() == 0) return std::optional<ClickHouseTableInfo>();
    const ResultSet& r = **rows;
    // The cells are taken by position, so their order must match the select list of
    // table_meta_statement. Cells 5 and 6 are the row and byte totals; a NULL there gives no count
    // rather than 0.
    return ClickHouseTableInfo{cell_text(r, 0, 0),     cell_text(r, 0, 1), cell_text(r, 0, 2),
                               cell_text(r, 0, 3),     cell_text(r, 0, 4), cell_as_count(r, 0, 5),
                               cell_as_count(r, 0, 6), cell_text(r, 0, 7)};
}

// The first five cells are texts and the last three are flags telling which keys the column
// belongs to. Their positions must match columns_statement. An answer without rows gives an empty
// list, not an error.
DbResult<std::vector<SystemColumn>> ClickHouseDriver::fetch_columns(
    const std::string& database, const std::string& table) const {
    auto result = catalogue_query(columns_statement(database, table, legacy_));
    if (!result) return std::unexpected(std::move(result.error()));
    auto rows = rows_of(*result);
    if (!rows) return std::unexpected(std::move(rows.error()));
    std::vector<SystemColumn> columns;
    const ResultSet& r = **rows;
    columns.reserve(r.row_count());
    for (std::size_t i = 0; i < r.row_count(); ++i) {
        columns.push_back({cell_text(r, i, 0), cell_text(r, i, 1), cell_text(r, i, 2),
                           cell_text(r, i, 3), cell_text(r, i, 4), cell_flag(r, i, 5),
                           cell_flag(r, i, 6), cell_flag(r, i, 7)});
    }
    return columns;
}

// Gives the types needed to write filter values as literals. Raw conditions need none, so a filter
// that is empty or holds nothing but raw conditions costs no query and returns an empty map.
DbResult<ColumnTypes> ClickHouseDriver::filter_column_types(
    const std::string& database, const std::string& table,
    const std::vector<driver::FilterCondition>& conditions) const {
    ColumnTypes types;
    const bool needs_types = std::ranges::any_of(
        conditions, [](const auto& c) { return c.op != driver::FilterOperator::Raw; });
    if (!needs_types) return types;
    auto columns = fetch_columns(database, table);
    if (!columns) return std::unexpected(std::move(columns.error()));
    for (auto& c : *columns) types.emplace(c.name, c.type);
    return types;
}

// Picks the key that orders rows when the user chose no sorting: the sorting key, or the primary
// key if the first is empty. An unknown table or one without keys gives an empty text.
DbResult<std::string> ClickHouseDriver::order_key(const std::string& database,
                                                  const std::string& table) const {
    auto info = fetch_table_info(database, table);
    if (!info) return std::unexpected(std::move(info.error()));
    const std::optional<ClickHouseTableInfo>& table_info = *info;
    if (!table_info) return std::string();
    return table_info->sorting_key.empty() ? table_info->primary_key : table_info->sorting_key;
}

// Reads one page and marks whether more rows follow. For a page of 100 rows it asks for 101: if
// 101 come back, the result is marked truncated and cut to 100; with 100 or fewer it stays as it
// is. A page size of UINT64_MAX is used unchanged, since adding 1 would wrap to 0.
DbResult<QueryResult> ClickHouseDriver::fetch_rows(const std::string& schema,
                                                   const std::string& table,
                                                   const driver::PageRequest& page) const {
    auto types = filter_column_types(schema, table, page.query.conditions);
    if (!types) return std::unexpected(std::move(types.error()));
    std::string key;
    // The table's own key is looked up just when the request has no sorting, which saves a query
    // otherwise. fetch_rows and stream_rows share this rule, so a page and an export follow the
    // same order.
    if (!page.query.sort) {
        auto found = order_key(schema, table);
        if (!found) return std::unexpected(std::move(found.error()));
        key = std::move(*found);
    }
    // One row past the page tells whether another page follows.
    const std::uint64_t fetch = page.page_size == UINT64_MAX ? page.page_size : page.page_size + 1;
    auto statement =
        page_rows_statement(schema, table, page.query, *types, key, fetch, page.offset());
    if (!statement) return std::unexpected(std::move(statement.error()));
    auto result = read_rows(*statement, std::nullopt, fetch);
    if (!result) return result;
    // This repeats the test of rows_of, because the rows are changed below and rows_of hands out a
    // const pointer.
    auto* rows =
        result->statements.empty() ? nullptr : std::get_if<ResultSet>(&result->statements.front());
    if (!rows) {
        return std::unexpected(DbError::invalid_data(
            "Expected a result set, but the server returned an affected row count"));
    }
    // The mark is set before the cut; afterwards the row count could no longer show that there was
    // an extra row.
    rows->truncated = rows->row_count() > page.page_size;
    if (rows->truncated) rows->truncate_rows(static_cast<std::size_t>(page.page_size));
    return result;
}

// Hands the rows of a query to the callback in batches and returns how many were handed on. The
// native format is tried first, and the text stream below runs when that path declines. The
// callback returns true to stop, which ends the call with a cancelled error.
DbResult<std::uint64_t> ClickHouseDriver::stream_rows(
    const std::string& schema, const std::string& table, const driver::GridQuery& grid,
    std::uint64_t batch_size, const driver::RowBatchCallback& callback) const {
    auto types = filter_column_types(schema, table, grid.conditions);
    if (!types) return std::unexpected(std::move(types.error()));
    std::string key;
    if (!grid.sort) {
        auto found = order_key(schema, table);
        if (!found) return std::unexpected(std::move(found.error()));
        key = std::move(*found);
    }
    auto statement = stream_rows_statement(schema, table, grid, *types, key);
    if (!statement) return std::unexpected(std::move(statement.error()));
    // The request is kept for the whole call because its query id is what a stop passes to
    // kill_query. The native attempt and the text stream share it.
    const ClickHouseRequest request = request_for(*statement, std::nullopt, "velmo-stream");
    auto native = stream_native_rows(request, batch_size, callback);
    if (!native) return std::unexpected(std::move(native.error()));
    // A count means that the native path has delivered everything. No value means that it handed
    // nothing to the callback, so starting over in text repeats no row.
    if (const std::optional<std::uint64_t>& sent = *native) return *sent;
    auto body = client_->open_stream(request);
    if (!body) return std::unexpected(session::map_sessionless_failure(std::move(body.error())));
    auto stream = open_result_stream(std::move(*body));
    if (!stream) return std::unexpected(std::move(stream.error()));
    std::vector<ResultColumn> columns;
    columns.reserve(stream->names().size());
    for (std::size_t i = 0; i < stream->names().size(); ++i)
        columns.push_back({stream->names()[i], stream->types()[i].text});
    // A batch size of 0 is raised to 1. The row count of a batch is compared for equality after a
    // row was added and would never equal 0, so the whole answer would collect in memory.
    const std::uint64_t size = std::max<std::uint64_t>(batch_size, 1);
    std::uint64_t sent = 0;
    ResultSet batch(columns);
    // A stop closes the answer first (a statement blocked on a full socket cannot die while it
    // waits), then kills it, since a closed connection alone may leave it running.
    const auto stopped = [&]() -> DbResult<std::uint64_t> {
        stream->close();
        // Best effort: the stop is what is reported, whether or not the kill got through.
        (void)client_->kill_query(request.query_id);
        return std::unexpected(DbError::cancelled());
    };
    while (true) {
        auto row = next_stream_row(*stream);
        if (!row) return std::unexpected(std::move(row.error()));
        std::optional<std::vector<CellValue>>& cells = *row;
        if (!cells) break;
        batch.append_row(std::move(*cells));
        ++sent;
        // With a size of 1000, an answer of 2500 rows is handed on as 1000, 1000 and, after the
        // loop, 500.
        if (batch.row_count() == size) {
            if (callback(batch)) return stopped();
            batch = ResultSet(columns);
        }
    }
    // This hands on the short last batch. An answer without rows still gives one empty batch, so
    // the receiver learns the columns. After 2000 rows in batches of 1000 nothing is left and no
    // further call is made.
    if (sent == 0 || batch.row_count() > 0) {
        if (callback(batch)) return stopped();
    }
    return sent;
}

// The result has two layers: an error ends the export, no value asks stream_rows to use the text
// format, and a count means that all rows were delivered. Three lambdas carry the work: place
// reserves room for rows before they are decoded, hand passes on finished batches, and stopped
// ends the statement.
DbResult<std::optional<std::uint64_t>> ClickHouseDriver::stream_native_rows(
    const ClickHouseRequest& request, std::uint64_t batch_size,
    const driver::RowBatchCallback& callback) const {
    const auto as_text = [] { return std::optional<std::uint64_t>(); };
    auto answer = client_->open_native(request);
    if (!answer)
        return std::unexpected(session::map_sessionless_failure(std::move(answer.error())));
    auto& native_answer = *answer;
    if (!native_answer) return as_text();
    std::unique_ptr<ResponseBody> body = std::move(native_answer->body);
    const std::vector<native::NativeColumn> columns = std::move(native_answer->columns);
    // This result has columns but no rows. It is copied to start each batch and is also what the
    // callback gets when the answer has no rows.
    const ResultSet empty = native::described_result(columns);
    const std::size_t size = static_cast<std::size_t>(std::max<std::uint64_t>(batch_size, 1));
    // A block's rows are decoded straight into the batches they belong to, a few thousand at a
    // time, and each batch is handed on once its rows are decoded; the last batch of a block is
    // finished by the next.
    std::deque<ResultSet> batches;
    std::uint64_t sent = 0;
    std::uint64_t decoded = 0;  // rows decoded, of the blocks before this one and of this one
    bool stop = false;
    // Reserves room for count rows and returns the places to decode them into. With a size of 1000
    // and no open batch, 2500 rows give two full batches and one of 500; a following 700 rows
    // first fill that one with 500 and then open another with 200.
    const auto place = [&](std::size_t count) {
        std::vector<ResultSet::RowRun> runs;
        while (count > 0) {
            if (batches.empty() || batches.back().row_count() == size) batches.push_back(empty);
            ResultSet& batch = batches.back();
            const std::size_t take = std::min(count, size - batch.row_count());
            std::ranges::move(batch.append_unbuilt_rows(take), std::back_inserter(runs));
            count -= take;
        }
        return runs;
    };
    // Hands on the batches whose rows are all decoded; with `ended`, the last one short too.
    const auto hand = [&](bool ended) {
        // A full row count alone is not enough, since it includes rows that are reserved but not
        // yet decoded. With 2500 rows reserved in batches of 1000 and 2048 decoded, the first two
        // batches go out, because 2000 is within 2048, and the third waits.
        while (!stop && !batches.empty()) {
            const ResultSet& batch = batches.front();
            if ((batch.row_count() < size && !ended) || sent + batch.row_count() > decoded) break;
            sent += batch.row_count();
            // The callback has to return before the batch is removed, as the reference points to
            // the front element. Once it asks to stop, the loop ends and no further batch is
            // handed on.
            stop = callback(batch);
            batches.pop_front();
        }
        return !stop;
    };
    // As in stream_rows, the answer is closed before the kill is sent.
    const auto stopped = [&]() -> DbResult<std::optional<std::uint64_t>> {
        body->close();
        // Best effort: the stop is what is reported, whether or not the kill got through.
        (void)client_->kill_query(request.query_id);
        return std::unexpected(DbError::cancelled());
    };
    native::NativeBlockReader reader(*body, columns);
    bool first = true;
    while (true) {
        // The reader reports the rows decoded within the current block, so the total is the count
        // before the block plus that number. Adding each report to decoded directly would count
        // the same rows several times.
        const std::uint64_t before = decoded;
        auto read = reader.stream_block(place, [&](std::size_t rows) {
            decoded = before + rows;
            return hand(false);
        });
        // Going back to text is allowed on the first block alone. Later, batches may already have
        // reached the callback, and the text answer would deliver their rows a second time.
        if (!read && first && read.error().display().ends_with(native::kNotDescribed)) {
            // The answer's columns are not the description's: the text answer decides.
            body->close();
            // Best effort: the text answer runs the statement anew either way.
            (void)client_->kill_query(request.query_id);
            return as_text();
        }
        first = false;
        // The stop is tested before the outcome of the read, so a read that ended in an error
        // because hand returned false is still reported as cancelled.
        if (stop) return stopped();
        if (!read) {
            body->close();
            // Best effort: the read's failure is what is reported.
            (void)client_->kill_query(request.query_id);
            return std::unexpected(std::move(read.error()));
        }
        // A false value marks the end of the answer. All rows are decoded by then, and hand is
        // called once more to release a last batch that is not full.
        if (!*read) break;
    }
    if (!hand(true)) return stopped();
    // An answer without rows still names its columns.
    if (sent == 0 && callback(empty)) return stopped();
    return std::optional<std::uint64_t>(sent);
}

// Writes the rows of a source into a table. The columns are checked, the table is emptied if
// asked, and next_row then supplies rows with their values checked. They travel either through
// import_exact_floats, as separate statements, or through one streamed INSERT whose body pulls the
// rows as the client needs them. The summary tells how many were written and skipped, with the
// errors kept.
DbResult<driver::ImportSummary> ClickHouseDriver::import_rows(
    const std::string& schema, const std::string& table, const std::vector<std::string>& columns,
    driver::RowSource rows, const driver::ImportOptions& options,
    const driver::ImportProgress& progress, const std::atomic<bool>& cancel) const {
    if (!options.conflict.is_plain_insert())
        return std::unexpected(DbError::unsupported("Import conflict handling"));
    if (columns.empty()) return std::unexpected(DbError::invalid_data("No columns to write"));
    // The columns are checked before anything changes, so a wrong column never empties the table.
    auto known = fetch_columns(schema, table);
    if (!known) return std::unexpected(std::move(known.error()));
    auto looked_up = import_column_types(columns, *known);
    if (!looked_up) return std::unexpected(std::move(looked_up.error()));
    // Emptying comes before the first row is read, so a source without rows still leaves an
    // emptied table behind.
    if (options.empty_first) {
        auto emptied = truncate_table(schema, table);
        if (!emptied) return std::unexpected(std::move(emptied.error()));
    }
    driver::ImportSummary summary;
    // An import without rows sends nothing: the first row is read before the request.
    auto first = rows();
    // Just a clean end of the source returns here. If the first read failed, the error stays in
    // first, and next_row treats it like the failure of any later row.
    if (first && !*first) return summary;
    bool first_taken = false;
    bool source_ended = false;
    // Holds the error that ended the source. next_row reports a normal end in that case so that
    // the rows before it are still sent, and the error is returned once they are.
    std::optional<DbError> source_failure;
    std::string names;
    for (const auto& c : columns) names += (names.empty() ? "" : ", ") + quote_name(c);
    ClickHouseRequest request;
    request.sql =
        "INSERT INTO " + qualified_name(schema, table) + " (" + names + ") FORMAT TabSeparated";
    request.allow_errors = options.skip_failed_rows;
    request.query_id = new_query_id("velmo-import");
    // A copy is needed: the looked-up list is moved into the import body further down, while
    // next_row keeps reading the types by reference.
    const std::vector<std::string> types = *looked_up;
    // Only a type that names a Date can hold a day or time out of range; the range checks read the
    // type again for every cell, so a column of any other type skips them.
    std::vector<bool> dated(types.size());
    std::vector<bool> integral(types.size());
    for (std::size_t i = 0; i < types.size(); ++i) {
        // Searching for the word anywhere also finds wrapped types such as Nullable(DateTime) or
        // Array(Date).
        dated[i] = types[i].find("Date") != std::string::npos;
        integral[i] = holds_integers(types[i]);
    }
    // The answers are kept for the whole import, so a time that the server has already judged is
    // not asked about again when a later row repeats it. limits points to them, so they have to
    // live as long as rows are checked.
    NearEndAnswers answers;
    DateLimits limits = date_limits();
    limits.answers = &answers;
    // The next row with its checks made, none at the end, or an error in place of a row.
    const auto next_row = [&]() -> std::expected<std::optional<driver::RowSource::Row>, DbError> {
        if (source_ended) return std::nullopt;
        // The row read ahead is used up by the first call; later calls read from the source. first
        // must not be touched again after this, as it has been moved from.
        auto item = first_taken ? rows() : std::move(first);
        first_taken = true;
        // An InvalidData error concerns one row and the source can go on after it. Every other
        // kind ends the source: source_ended is set, and the next call reports the end without
        // reading again.
        if (!item && item.error().kind() != driver::DbErrorKind::InvalidData) {
            // A source that cannot go on (a line not valid in its encoding, an unreadable
            // file) ends the import once the rows before it are sent; skipping, its line is
            // one more skipped row.
            source_ended = true;
            if (options.skip_failed_rows && !is_fatal_row_error(item.error()))
                return std::unexpected(std::move(item.error()));
            source_failure = std::move(item.error());
            return std::nullopt;
        }
        if (!item) return std::unexpected(std::move(item.error()));
        if (!*item) return std::nullopt;
        std::vector<CellValue> row = std::move(**item);
        // A row of another width is cut or padded to the number of columns, since types, dated and
        // integral are indexed by the same position below.
        row.resize(columns.size());
        // The server reads the NULL of a non-Nullable column as the type's default, or a
        // String's as the text \N, an empty field as the type's default and a day a Date
        // cannot hold as its first day, without an error; what it cannot read it refuses.
        // The row's near-end times are asked of the server first, each text once.
        std::vector<NearEndTime> near;
        for (std::size_t i = 0; i < row.size(); ++i)
            if (dated[i]) collect_near_end_times(types[i], row[i], limits, near);
        // All near-end times of the row are asked in one go before the loop below, whose range
        // checks then find the answers through limits.
        if (!near.empty()) ask_near_end_times(near, answers);
        for (std::size_t i = 0; i < row.size(); ++i) {
            // A NULL the column cannot take becomes a validation error that names the column. An
            // accepted NULL skips the remaining checks, which deal with values.
            if (row[i].is_null()) {
                if (value_problem(types[i], row[i], limits))
                    return std::unexpected(
                        DbError::validation({driver::ValidationError::NotNull{columns[i]}}));
                continue;
            }
            // A whole number out of its column's range the server would store wrapped around.
            auto problem = dated[i]      ? date_range_problem(types[i], row[i], limits)
                           : integral[i] ? integer_range_problem(types[i], row[i])
                                         : std::nullopt;
            // The full check is made for empty texts, which the server would silently turn into a
            // default. Other unreadable texts are left for the server to refuse.
            if (!problem && value_text(row[i]).empty())
                problem = value_problem(types[i], row[i], limits);
            if (problem)
                return std::unexpected(
                    DbError::invalid_data(fmt::format("Column {}: {}", columns[i], *problem)));
        }
        return row;
    };
    // The text of a float such a server reads off by one in the last place now and then. Told
    // to skip bad rows, it keeps the fields it read of a row it then refuses (a Date "nope" as
    // 0000-00-00) and counts none of them: skipping, the rows go in statements that each stand
    // or fail, so every refused row is named and nothing half-read is stored.
    if ((legacy_ && options.skip_failed_rows) ||
        (sql::clickhouse_floats_as_bytes(*this) && holds_float(types))) {
        // This path sends statements through exec instead of one streamed body. It shares
        // next_row, so the same checks apply, and it learns through the source_ended test whether
        // an error was also the end of the source.
        ExactImport exact{"INSERT INTO " + qualified_name(schema, table) + " (" + names + ")",
                          types, next_row, [&](const DbError&) { return source_ended; },
                          [this](std::string sql) { return exec(std::move(sql)); }};
        auto imported = import_exact_floats(exact, options.skip_failed_rows, progress, cancel);
        // The rows before the source's failure have been imported by now, but the failure is what
        // the caller gets instead of the summary. An error of the import itself comes before it.
        if (imported && source_failure) return std::unexpected(std::move(*source_failure));
        return imported;
    }
    // The body turns the rows into the request's text while it is being sent, so the source is
    // never held in memory as a whole. It is given three things to call: one for the next row, one
    // for progress and cancelling, and the flag that says whether bad rows are skipped.
    ImportBody body(
        request.sql, std::move(*looked_up),
        [&]() -> ImportItem {
            // The three outcomes of next_row become the three kinds of item: an error, the end and
            // a row.
            auto row = next_row();
            if (!row) return std::move(row.error());
            if (!*row) return ImportEnd{};
            return std::move(**row);
        },
        [&](std::uint64_t handled) {
            // Progress may be unset, so it is tested first. The returned flag tells the body
            // whether to stop, so cancelling takes effect at these reports.
            if (progress) progress(handled);
            return cancel.load();
        },
        options.skip_failed_rows);
    auto sent = client_->send_streamed(
        request, [&body](std::span<char> buffer) { return body.read(buffer); });
    // Copies the counts and the kept errors from the body. It is called after sending has ended,
    // when the numbers no longer change.
    const auto body_counts = [&] {
        summary.written = body.rows_written();
        summary.skipped = body.rows_skipped();
        for (const auto& kept : body.kept_errors())
            summary.failures.push_back({kept.message, kept.item});
    };
    if (!sent) {
        // When the body itself broke off, the failed send is merely the consequence, so the body's
        // reason is reported. Any other failure comes from the connection or the server and is
        // mapped like that of an ordinary query.
        if (const auto& stopped = body.stop_error()) {
            // A cancelled import that skips bad rows still returns its summary, marked as
            // cancelled, so the counts so far are not lost. Without skipping, the same stop is an
            // error.
            if (stopped->is_cancelled() && options.skip_failed_rows) {
                body_counts();
                summary.cancelled = true;
                return summary;
            }
            return std::unexpected(*stopped);
        }
        return std::unexpected(session::map_sessionless_failure(std::move(sent.error())));
    }
    // The send went through, so the rows before the source's failure are with the server, yet the
    // call still ends with that failure.
    if (source_failure) return std::unexpected(std::move(*source_failure));
    body_counts();
    if (options.skip_failed_rows) {
        const std::optional<std::uint64_t> affected = *sent;
        // Rows the server skipped are seen just through its own count. If the body wrote 100 rows
        // and the server reports 97, 3 are added to the skipped ones and 97 count as written. A
        // missing or larger count leaves the body's numbers as they are.
        if (affected && *affected <= body.rows_written()) {
            summary.skipped += body.rows_written() - *affected;
            summary.written = *affected;
        }
    }
    return summary;
}

// Filters are built from the same column types as in fetch_rows, so the count matches the rows
// shown under that filter. An empty or unreadable answer is an error, so it cannot be mistaken for
// a count of 0.
DbResult<std::uint64_t> ClickHouseDriver::count_rows(
    const std::string& schema, const std::string& table,
    const std::vector<driver::FilterCondition>& filter) const {
    auto types = filter_column_types(schema, table, filter);
    if (!types) return std::unexpected(std::move(types.error()));
    auto statement = count_statement(schema, table, filter, *types);
    if (!statement) return std::unexpected(std::move(statement.error()));
    auto result = query(*statement, std::nullopt, RunOptions::kNoRowLimit, "velmo-query");
    if (!result) return std::unexpected(std::move(result.error()));
    auto rows = rows_of(*result);
    if (!rows) return std::unexpected(std::move(rows.error()));
    auto n = (*rows)->row_count() == 0 ? std::nullopt : cell_as_count(**rows, 0, 0);
    if (!n) return std::unexpected(DbError::invalid_data("Cannot parse the result of count()"));
    return *n;
}

// Runs the user's text as it stands and without parameters. Each call is a request of its own;
// statements that depend on one another need open_session.
DbResult<QueryResult> ClickHouseDriver::execute(const std::optional<std::string>& schema,
                                                const std::string& sql,
                                                std::uint64_t max_rows) const {
    // An empty database counts as none given: the connection's own applies.
    return read_rows({sql, {}}, schema && !schema->empty() ? schema : database_, max_rows);
}

// Works on a copy of the options so that a missing database can be replaced by the connection's
// own. The session shares the driver's HTTP client.
DbResult<std::unique_ptr<driver::QuerySession>> ClickHouseDriver::open_session(
    const driver::SessionOptions& options) const {
    driver::SessionOptions opened = options;
    if (!opened.database) opened.database = database_;
    auto session = session::open(client_, opened, options.read_only);
    if (!session) return std::unexpected(std::move(session.error()));
    return std::unique_ptr<driver::QuerySession>(std::move(*session));
}

// A table that does not exist gives an empty description rather than an error, and an empty
// comment is left unset.
DbResult<driver::TableInfo> ClickHouseDriver::table_info(const std::string& schema,
                                                         const std::string& table) const {
    auto info = fetch_table_info(schema, table);
    if (!info) return std::unexpected(std::move(info.error()));
    driver::TableInfo out;
    const std::optional<ClickHouseTableInfo>& table_info = *info;
    if (!table_info) return out;
    if (!table_info->comment.empty()) out.comment = table_info->comment;
    // ClickHouse counts a table's bytes as one total; it keeps no data and index parts.
    out.total_size = table_info->total_bytes;
    out.row_estimate = table_info->total_rows;
    return out;
}

// A size or row count that the server gives as NULL stays unset, so it is not shown as 0.
DbResult<std::vector<driver::TableSizeRow>> ClickHouseDriver::table_sizes(
    const std::string& schema) const {
    auto result = catalogue_query(table_sizes_statement(schema, legacy_));
    if (!result) return std::unexpected(std::move(result.error()));
    auto rows = rows_of(*result);
    if (!rows) return std::unexpected(std::move(rows.error()));
    std::vector<driver::TableSizeRow> out;
    for (std::size_t r = 0; r < (*rows)->row_count(); ++r) {
        driver::TableSizeRow row;
        row.table = cell_text(**rows, r, 0);
        row.row_estimate = cell_as_count(**rows, r, 1);
        row.total_size = cell_as_count(**rows, r, 2);
        out.push_back(std::move(row));
    }
    return out;
}

DbResult<std::vector<driver::ColumnDescription>> ClickHouseDriver::table_columns(
    const std::string& schema, const std::string& table) const {
    auto columns = fetch_columns(schema, table);
    if (!columns) return std::unexpected(std::move(columns.error()));
    std::vector<driver::ColumnDescription> out;
    for (const auto& c : *columns) out.push_back(column_info_from_row(c));
    return out;
}

// Gathers the description from separate reads: columns, table data, CREATE text and skip indexes.
// They do not form one snapshot, so a change made in between can show in one part and not in
// another. The first read that fails ends the call.
DbResult<driver::TableDescription> ClickHouseDriver::describe_table(
    const std::string& schema, const std::string& table) const {
    auto columns = fetch_columns(schema, table);
    if (!columns) return std::unexpected(std::move(columns.error()));
    auto info = fetch_table_info(schema, table);
    if (!info) return std::unexpected(std::move(info.error()));
    const std::optional<ClickHouseTableInfo>& table_info = *info;
    driver::TableDescription out;
    // A row is located by all its stored values that compare reliably: a key need not be unique,
    // and a Log or Memory table has none.
    std::vector<std::string> locating;
    for (const auto& c : *columns) {
        out.columns.columns.push_back(column_info_from_row(c));
        if (c.in_primary_key) out.columns.primary_key.push_back(c.name);
        // Key columns can be neither updated in place nor can computed ones be written, so both
        // are shown as read-only.
        if (c.in_partition_key || c.in_sorting_key || c.in_primary_key ||
            is_computed_kind(c.default_kind))
            out.columns.read_only_columns.push_back(c.name);
        // Computed columns are left out because they are not stored values of their own, and types
        // that do not compare reliably could fail to find the row again.
        if (!is_computed_kind(c.default_kind) && is_identifying_type(c.type))
            locating.push_back(c.name);
    }
    out.columns.row_key = std::move(locating);
    out.columns.generated_columns = computed_column_names(*columns, is_server_filled_kind);
    if (table_info) {
        out.columns.engine = table_info->engine;
        if (!table_info->comment.empty()) out.comment = table_info->comment;
    }
    // The text is shown to the user and is also the source of the TTL and SETTINGS options further
    // down, so it has to be read before them.
    auto ddl = show_create("TABLE", schema, table);
    if (!ddl) return std::unexpected(std::move(ddl.error()));
    out.ddl = std::move(*ddl);
    if (table_info && !table_info->primary_key.empty()) {
        // The primary key, which the table options define, shown as an index of its items.
        driver::IndexInfo primary{"PRIMARY KEY", "PRIMARY KEY", {}, {}, true, false};
        for (const std::string& item : top_level_items(table_info->primary_key))
            primary.columns.push_back(key_part_from_text(item));
        // The primary key is put in before the skip indexes are appended, so it comes first in the
        // list.
        out.indexes.push_back(std::move(primary));
    }
    auto skipping = skip_indexes(schema, table);
    if (!skipping) return std::unexpected(std::move(skipping.error()));
    std::ranges::move(*skipping, std::back_inserter(out.indexes));
    if (table_info) {
        // The options the structure editor stages against: what it leaves alone stays as is.
        const auto present = [](const std::string& text) {
            // An empty text means that the table has no such clause, which the options express as
            // no value.
            return text.empty() ? std::nullopt : std::optional<std::string>(text);
        };
        out.options.engine = present(table_info->engine);
        out.options.comment = present(table_info->comment);
        out.options.order_by = present(table_info->sorting_key);
        out.options.partition_by = present(table_info->partition_key);
        out.options.primary_key = present(table_info->primary_key);
        out.options.sample_by = present(table_info->sampling_key);
        // fetch_table_info reads neither the TTL nor the settings, so both are cut out of the
        // CREATE text.
        out.options.ttl = create_clause(out.ddl, "TTL");
        out.options.settings = create_clause(out.ddl, "SETTINGS");
    }
    return out;
}

// The shared helper does the work by calling back into this driver; the member pointer selects
// which text of a column describes its type.
DbResult<driver::RelationList> ClickHouseDriver::list_relations(const std::string& schema) const {
    return driver::relations_of(*this, schema, &driver::ColumnDescription::column_type);
}

// Nothing is run here; the caller gets the statements and has to run them in order, since the rows
// can be copied just after the table has been created.
DbResult<std::vector<driver::SqlWithParams>> ClickHouseDriver::copy_table_statements(
    const std::string& schema, const std::string& source, const std::string& new_table,
    bool copy_rows) const {
    auto create = sql::copy_table_statement(driver::kDialectClickHouse, schema, source, new_table);
    if (!create) return std::unexpected(std::move(create.error()));
    std::vector<driver::SqlWithParams> out{std::move(*create)};
    if (copy_rows) {
        out.push_back(sql::copy_all_rows_statement(driver::kDialectClickHouse, schema, source,
                                                   lib::trim_white_space(new_table)));
    }
    return out;
}

// Gives a text for row edits and no value for other operations. Lines are joined by line breaks,
// and a semicolon is added except after a comment: an ALTER and a refused edit become "ALTER ...;"
// and "-- reason" on two lines.
std::optional<std::string> ClickHouseDriver::operation_preview(
    const driver::OperationPreview& operation) const {
    if (operation.kind != driver::OperationPreview::Kind::ApplyRowEdits) return std::nullopt;
    // One line per edit, as the statement log has them; an edit the commit would refuse is a
    // comment saying why.
    const auto texts = row_edit_log_texts(operation.schema, operation.table, operation.edits);
    if (!texts) return std::nullopt;
    std::string text;
    for (const auto& line : *texts)
        text += (text.empty() ? "" : "\n") + line + (line.starts_with("-- ") ? "" : ";");
    return text;
}

// Asks the server whether a local time names more than one instant, as happens in the hour
// repeated when clocks are set back. No value means no objection. unchecked_refused decides what
// an unusable answer means: edits pass false and go on, refuse_unreadable_texts passes true and
// stops.
std::optional<DbError> ClickHouseDriver::refuse_repeated_times(
    const std::vector<WrittenTimes>& times, bool unchecked_refused) const {
    constexpr std::size_t kPerQuery = 1000;
    for (const WrittenTimes& column : times) {
        // The texts go out in groups to bound the length of a statement: 2500 texts make queries
        // of 1000, 1000 and 500. The first group with a repeated time ends the search.
        for (std::size_t from = 0; from < column.texts.size(); from += kPerQuery) {
            const std::vector<std::string> texts(
                column.texts.begin() + static_cast<std::ptrdiff_t>(from),
                column.texts.begin() +
                    static_cast<std::ptrdiff_t>(std::min(column.texts.size(), from + kPerQuery)));
            const auto sql = repeated_time_query(column.member, texts);
            if (!sql) continue;
            auto answer = query(Statement{*sql, {}}, std::nullopt, 1, "velmo-query");
            const ResultSet* row = answer ? answer->first_rows() : nullptr;
            // One row with one text cell is expected. Any other shape is treated like a failed
            // query, since it does not say that the times are unambiguous.
            if (!row || row->row_count() != 1 || row->column_count() != 1 ||
                !row->cell(0, 0).holds_text()) {
                if (!unchecked_refused) continue;
                // If an answer came but could not be used, a message naming the column is made; if
                // the query failed, its own error is passed on.
                return answer ? DbError::other(
                                    "The server did not say whether the local times of column " +
                                    column.column + " name one instant each")
                              : std::move(answer.error());
            }
            // The cell holds the first repeated time found, or an empty text when there is none.
            if (const std::string_view repeated = row->cell(0, 0).payload(); !repeated.empty())
                return repeated_time_refusal(column.column, column.type, repeated);
        }
    }
    return std::nullopt;
}

// Sorts times close to the end of a type's range into those the server keeps and those it would
// change, and records both in answers. Nothing is returned: a time the server could not be asked
// about is in neither set.
void ClickHouseDriver::ask_near_end_times(const std::vector<NearEndTime>& times,
                                          NearEndAnswers& answers) const {
    // The texts are grouped by type because one query tests texts of a single type.
    std::map<std::string, std::vector<std::string>> asked;
    for (const NearEndTime& time : times) {
        // Times already judged are passed over, and a text repeated within the call is asked about
        // once. This is what keeps a long import from asking the same question for every row.
        if (answers.held.contains(time) || answers.changed.contains(time)) continue;
        auto& texts = asked[time.type];
        if (std::ranges::find(texts, time.text) == texts.end()) texts.push_back(time.text);
    }
    constexpr std::size_t kPerQuery = 1000;
    for (auto& [type, texts] : asked) {
        std::size_t from = 0;
        while (from < texts.size()) {
            const std::size_t to = std::min(texts.size(), from + kPerQuery);
            const std::vector<std::string> batch(texts.begin() + static_cast<std::ptrdiff_t>(from),
                                                 texts.begin() + static_cast<std::ptrdiff_t>(to));
            auto answer = query(Statement{changed_time_query(type, batch), {}}, std::nullopt, 1,
                                "velmo-query");
            const ResultSet* row = answer ? answer->first_rows() : nullptr;
            // Without a usable answer, the rest of this type's texts stay unjudged and the loop
            // goes on with the next type.
            if (!row || row->row_count() != 1 || row->column_count() != 1 ||
                !row->cell(0, 0).holds_text())
                break;
            // The texts before the first changed one are held; the rest are asked again.
            const std::string_view changed = row->cell(0, 0).payload();
            const auto first = std::ranges::find(batch, changed);
            // The query names the first changed text, so everything before it in the batch is
            // known to be held. If nothing in the batch matches, first is at the end and the whole
            // batch is recorded as held.
            for (auto it = batch.begin(); it != first; ++it) answers.held.insert({type, *it});
            if (first == batch.end()) {
                from = to;
                continue;
            }
            answers.changed.insert({type, *first});
            // The search goes on right after the changed text. If the fifth of 1000 texts is
            // changed, four are held, one is changed and the next batch starts at the sixth, so
            // every round settles at least one text and the loop ends.
            from += static_cast<std::size_t>(first - batch.begin()) + 1;
        }
    }
}

// The returned limits point to answers, which belongs to the caller and must outlive them. Just
// values to be written are collected, from inserts and from the changes of updates; key values are
// not, as they are not stored.
DateLimits ClickHouseDriver::edit_date_limits(const std::vector<SystemColumn>& columns,
                                              const std::vector<driver::RowEdit>& edits,
                                              NearEndAnswers& answers) const {
    DateLimits limits = date_limits();
    std::vector<NearEndTime> times;
    const auto collect = [&](const std::vector<driver::ColumnValue>& values) {
        for (const auto& value : values) {
            const auto column = std::ranges::find(columns, value.column, &SystemColumn::name);
            // A value for an unknown column is passed over here; this step merely collects times
            // and reports no errors.
            if (column == columns.end()) continue;
            collect_near_end_times(column->type, value.value, limits, times);
        }
    };
    for (const auto& edit : edits) {
        if (const auto* insert = std::get_if<driver::RowEdit::Insert>(&edit.value))
            collect(insert->values);
        if (const auto* update = std::get_if<driver::RowEdit::Update>(&edit.value))
            collect(update->changes);
    }
    ask_near_end_times(times, answers);
    // The answers are attached after the server was asked, so whoever checks values against these
    // limits finds them complete.
    limits.answers = &answers;
    return limits;
}

// Checks the times in edits before any of them is sent. Unlike in edit_date_limits, the keys of
// updates and deletes count too: a time that names two instants there would leave open which row
// is meant.
std::optional<DbError> ClickHouseDriver::refuse_repeated_local_times(
    const std::vector<SystemColumn>& columns, const std::vector<driver::RowEdit>& edits) const {
    std::vector<WrittenTimes> times;
    const auto collect = [&](const std::vector<driver::ColumnValue>& values) {
        for (const auto& value : values) {
            // NULL and values that are not texts carry no local time to misread.
            if (!value.value.holds_text()) continue;
            for (const auto& column : columns)
                // A text that is no value of the type is sent as it stands, for the server to
                // read as a value or refuse.
                if (column.name == value.column && holds_local_times(column.type))
                    (void)add_written_time(times, column.name, column.type, value.value.payload());
        }
    };
    for (const auto& edit : edits) {
        if (const auto* insert = std::get_if<driver::RowEdit::Insert>(&edit.value))
            collect(insert->values);
        if (const auto* update = std::get_if<driver::RowEdit::Update>(&edit.value)) {
            collect(update->key);
            collect(update->changes);
        }
        if (const auto* remove = std::get_if<driver::RowEdit::Delete>(&edit.value))
            collect(remove->key);
    }
    // A text the server cannot read as a date and time fails the write itself, with its error.
    return refuse_repeated_times(times, false);
}

// Checks a set of rows that is to be written out as statements and refuses it if a time in it
// cannot be read or is ambiguous. First the texts are checked here, row by row, and then the
// server is asked about those that were collected.
std::optional<DbError> ClickHouseDriver::refuse_unreadable_texts(
    std::span<const driver::WrittenColumn> columns, std::size_t rows,
    const driver::WrittenCell& cell) const {
    // Holds a column that needs checking: its position, whether its times are shown in UTC, and
    // the texts collected for the server.
    struct Checked {
        std::size_t column;
        bool utc;
        std::vector<WrittenTimes> times = {};
    };
    std::vector<Checked> checked;
    std::optional<bool> server_utc;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        if (!holds_local_times(columns[c].type)) continue;
        // The server's time zone is looked up when the first column with local times turns up, and
        // then reused.
        if (!server_utc) server_utc = client_->server_calendar().zone_is_utc;
        // Times shown in UTC name one instant each: only a composite's form is checked.
        const bool utc = local_times_only_in_utc(columns[c].type, *server_utc);
        // A plain time type in UTC needs no check at all; a composite type in UTC stays in the
        // list because its text must still be well formed.
        if (utc && is_local_time_type(columns[c].type)) continue;
        checked.push_back({c, utc});
    }
    // Row by row, so a held result is read once whatever the number of columns; the refusal
    // names the first column holding a text it cannot read, as a column at a time would.
    std::size_t refused = checked.size();
    // refused serves as the mark of the failing column and as the bound of the inner loop. If row
    // 0 fails in column 2 of three, later rows check columns 0 and 1 alone; if row 5 then fails in
    // column 0, the search ends, as no earlier column is left.
    for (std::size_t r = 0; r < rows && refused > 0; ++r) {
        for (std::size_t k = 0; k < refused; ++k) {
            const auto& column = columns[checked[k].column];
            const CellValue* value = cell(r, checked[k].column);
            if (!value || !value->holds_text()) continue;
            // A UTC column is merely parsed. For any other column the text is also stored for the
            // query to the server.
            const bool readable = checked[k].utc
                                      ? local_times_in(column.type, value->payload()).has_value()
                                      : add_written_time(checked[k].times, column.name, column.type,
                                                         value->payload());
            if (!readable) refused = k;
        }
    }
    // An unreadable text is reported before the server is asked anything.
    if (refused < checked.size()) {
        const auto& column = columns[checked[refused].column];
        return DbError::other(sql::unwritable_value_message(column.name, column.type));
    }
    std::vector<WrittenTimes> times;
    for (auto& column : checked)
        std::move(column.times.begin(), column.times.end(), std::back_inserter(times));
    // The copy is not run by us: what the server cannot answer for is refused.
    return refuse_repeated_times(times, true);
}

// Reads what edits need to know about a table. Here an unknown table is an error, unlike in
// fetch_table_info, and it is tested before the columns are read, so the message names the table
// instead of a missing column.
DbResult<ClickHouseDriver::EditMetadata> ClickHouseDriver::edit_metadata(
    const std::string& database, const std::string& table) const {
    auto info = fetch_table_info(database, table);
    if (!info) return std::unexpected(std::move(info.error()));
    const std::optional<ClickHouseTableInfo>& found = *info;
    if (!found) return std::unexpected(DbError::query("Table " + table + " does not exist"));
    auto columns = fetch_columns(database, table);
    if (!columns) return std::unexpected(std::move(columns.error()));
    return EditMetadata{std::move(*columns), found->engine};
}

// Applies edits one statement at a time, without a transaction. All checks and the building of all
// statements come before the first one is sent, so an edit that cannot be expressed changes
// nothing. After that, a failure leaves the earlier changes in place, and the error says so.
DbResult<std::uint64_t> ClickHouseDriver::apply_row_edits(const std::string& schema,
                                                          const std::string& table,
                                                          const std::vector<driver::RowEdit>& edits,
                                                          const driver::TableKeyInfo&) const {
    auto metadata = edit_metadata(schema, table);
    if (!metadata) return std::unexpected(std::move(metadata.error()));
    if (auto refused = refuse_repeated_local_times(metadata->columns, edits))
        return std::unexpected(std::move(*refused));
    // Declared outside the call below because the limits passed to it hold a pointer to this
    // object.
    NearEndAnswers answers;
    auto statements = row_edit_statements(
        schema, table, metadata->columns, edits,
        EditTarget{metadata->engine, legacy_, edit_date_limits(metadata->columns, edits, answers),
                   omitted_fields_defaults_});
    if (!statements) return std::unexpected(std::move(statements.error()));
    std::uint64_t applied = 0;
    for (std::size_t i = 0; i < statements->size(); ++i) {
        auto result = query((*statements)[i], std::nullopt, RunOptions::kNoRowLimit, "velmo-edit");
        // A legacy server accepts an ALTER TABLE before carrying it out, so the loop waits for the
        // table's mutations before it sends the next change. Other statements, such as inserts,
        // need no wait.
        if (result && legacy_ && (*statements)[i].sql.starts_with("ALTER TABLE ")) {
            auto finished = wait_for_mutations(schema, table);
            if (!finished) {
                result = std::unexpected(std::move(finished.error()));
            } else if (!*finished) {
                // Running out of time is not a failed change: it was accepted and may still be
                // applied. The loop stops with a message of its own, and the remaining edits are
                // not sent.
                return std::unexpected(DbError::query(fmt::format(
                    "Change {} was accepted, but the server has not finished applying it yet; "
                    "reload the table later to see it",
                    i + 1)));
            }
        }
        if (!result) {
            // If the first statement fails, no earlier change exists and its error is returned as
            // it is. If the third fails, the message speaks of change 3 and says that the earlier
            // ones stay.
            if (i == 0) return std::unexpected(std::move(result.error()));
            return std::unexpected(DbError::query(fmt::format(
                "Change {} failed (earlier changes were applied and cannot be undone): {}", i + 1,
                result.error().display())));
        }
        ++applied;
    }
    return applied;
}

// A server before 20.1 answers an UPDATE or DELETE before running it and knows no
// mutations_sync: without this wait a reload right after the change would still show the old
// rows. It reports no event for a finished mutation, so its list is read at growing intervals.
DbResult<bool> ClickHouseDriver::wait_for_mutations(const std::string& database,
                                                    const std::string& table) const {
    // Counts the table's unfinished mutations, whoever started them, so the wait also covers
    // changes made by others. Without a database name the server's current database is used.
    Statement pending;
    pending.sql =
        "SELECT count() FROM system.mutations WHERE database = " +
        (database.empty() ? std::string("currentDatabase()") : pending.params.bind_text(database));
    pending.sql += " AND table = " + pending.params.bind_text(table) + " AND is_done = 0";
    constexpr auto kLongest = std::chrono::minutes(2);
    // A steady clock keeps the limit right even if the system time is changed during the wait.
    const auto deadline = std::chrono::steady_clock::now() + kLongest;
    auto pause = std::chrono::milliseconds(10);
    while (true) {
        auto answer = query(pending, std::nullopt, 1, "velmo-query");
        if (!answer) return std::unexpected(std::move(answer.error()));
        const CellValue* cell = answer->first_cell();
        const std::optional<std::uint64_t> left = cell ? cell_as_count(*cell) : std::nullopt;
        // An answer without a count is an error; taking it for 0 would report changes as finished
        // that may still be running.
        if (!left)
            return std::unexpected(
                DbError::invalid_data("Expected the count of unfinished changes of the table"));
        // The count is tested before the deadline, so a change that has finished is reported as
        // such even when the time is up. false means that work was still open after two minutes.
        if (*left == 0) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(pause);
        // The pauses run 10, 20, 40, 80, 160, 320 and then 500 ms, which answers quickly for small
        // tables and asks seldom for large ones.
        pause = std::min<std::chrono::milliseconds>(pause * 2, std::chrono::milliseconds(500));
    }
}

// Counts how many rows each edit would touch, without changing anything. The result has one entry
// per edit in the same order, so callers can match them by position. One query is sent per
// countable edit, and the first failure ends the call.
DbResult<std::vector<std::optional<std::uint64_t>>> ClickHouseDriver::estimate_affected_rows(
    const std::string& database, const std::string& table,
    const std::vector<driver::RowEdit>& edits) const {
    auto metadata = edit_metadata(database, table);
    if (!metadata) return std::unexpected(std::move(metadata.error()));
    std::vector<std::optional<std::uint64_t>> counts;
    for (const auto& edit : edits) {
        auto statement = change_count_statement(database, table, metadata->columns, edit, legacy_);
        if (!statement) return std::unexpected(std::move(statement.error()));
        const auto& count_statement = *statement;
        if (!count_statement) {
            // An edit with no statement to count it still gets an entry, left empty, so the
            // positions stay aligned with the edits.
            counts.emplace_back();
            continue;
        }
        auto result = query(*count_statement, std::nullopt, 1, "velmo-query");
        if (!result) return std::unexpected(std::move(result.error()));
        const ResultSet* rows = result->first_rows();
        if (!rows)
            return std::unexpected(DbError::invalid_data(
                "Expected a result set, but the server returned an affected row count"));
        const CellValue* cell = result->first_cell();
        // A missing or unreadable cell leaves the entry empty, which says that the number is
        // unknown rather than 0.
        counts.push_back(cell ? cell_as_count(*cell) : std::nullopt);
    }
    return counts;
}

}  // namespace velmo::db::clickhouse
