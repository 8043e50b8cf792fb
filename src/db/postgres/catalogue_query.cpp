/*
 * Runs SQL on a libpq connection and turns each answer into owned rows, typed values or an error.
 * Statements with parameters pass through query_unchecked; query adds a check of the client
 * encoding, and query_one and text_column build on query. Statements without parameters, among
 * them those that open and end a Transaction, go through command. Typed cell reads rest on is_null
 * and text, so a missing cell takes the same path as SQL NULL. Small helpers build parameters and
 * SQL fragments or interpret catalogue texts and errors.
 */
#include "db/postgres/catalogue_query.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <libpq-fe.h>

#include <algorithm>
#include <charconv>
#include <utility>

#include "db/driver/sql_dialect.h"
#include "db/postgres/errors.h"
#include "db/postgres/query.h"
#include "db/sql/quoting.h"
#include "db/sql_split/unicode_white_space.h"

namespace velmo::db::postgres::catalog {

using driver::DbError;

Rows::Rows(pg_result* result) : result_(result) {}

// The source is left holding null, so its destructor clears nothing and the result is freed once.
Rows::Rows(Rows&& other) noexcept : result_(std::exchange(other.result_, nullptr)) {}

Rows& Rows::operator=(Rows&& other) noexcept {
    if (this != &other) {
        if (result_ != nullptr) PQclear(result_);
        result_ = std::exchange(other.result_, nullptr);
    }
    return *this;
}

Rows::~Rows() {
    if (result_ != nullptr) PQclear(result_);
}

int Rows::size() const {
    return result_ != nullptr ? PQntuples(result_) : 0;
}

bool Rows::is_null(int row, int column) const {
    // The bounds are tested first, so a cell past the end, or any cell of a moved-from object,
    // reads as NULL without asking libpq.
    return result_ == nullptr || row >= PQntuples(result_) || column >= PQnfields(result_) ||
           PQgetisnull(result_, row, column) != 0;
}

std::string Rows::text(int row, int column) const {
    if (is_null(row, column)) return {};
    return std::string(PQgetvalue(result_, row, column),
                       static_cast<std::size_t>(PQgetlength(result_, row, column)));
}

std::optional<std::string> Rows::optional_text(int row, int column) const {
    if (is_null(row, column)) return std::nullopt;
    return text(row, column);
}

bool Rows::boolean(int row, int column) const {
    std::string value = text(row, column);
    return value == "t" || value == "true";
}

std::optional<std::int64_t> Rows::optional_int64(int row, int column) const {
    if (is_null(row, column)) return std::nullopt;
    std::string value = text(row, column);
    std::int64_t number = 0;
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    // The whole cell must be a number that fits: "12a" stops at the a and an overflowing value
    // sets error, so both come back absent, as NULL does.
    if (error != std::errc{} || end != value.data() + value.size()) return std::nullopt;
    return number;
}

std::int64_t Rows::int64(int row, int column) const {
    return optional_int64(row, column).value_or(0);
}

std::uint32_t Rows::oid(int row, int column) const {
    std::string value = text(row, column);
    std::uint32_t number = 0;
    // from_chars leaves number untouched when nothing parses or the value overflows, so NULL and
    // malformed cells give 0, PostgreSQL's invalid oid.
    std::from_chars(value.data(), value.data() + value.size(), number);
    return number;
}

std::vector<std::optional<std::string>> Rows::array(int row, int column) const {
    if (is_null(row, column)) return {};
    return parse_array(text(row, column));
}

std::vector<std::string> Rows::text_array(int row, int column) const {
    std::vector<std::string> out;
    for (auto& element : array(row, column)) out.push_back(element.value_or(std::string()));
    return out;
}

// Walks the text once, one element per turn. {a,"b,c",NULL} gives a, then b,c, then an absent
// value: a comma inside quotes belongs to the element.
std::vector<std::optional<std::string>> parse_array(std::string_view text) {
    std::vector<std::optional<std::string>> out;
    // A dimension decoration ("[0:1]={...}") precedes the braces of arrays not based at 1.
    std::size_t open = text.find('{');
    if (open == std::string_view::npos) return out;
    std::size_t i = open + 1;
    // An empty array ends here; the loop would otherwise add one empty element for it.
    if (i < text.size() && text[i] == '}') return out;
    while (i < text.size()) {
        std::string element;
        bool quoted = false;
        if (text[i] == '"') {
            quoted = true;
            ++i;
            while (i < text.size() && text[i] != '"') {
                // The backslash is dropped and the character after it taken as it is, so an
                // escaped quote does not end the element.
                if (text[i] == '\\' && i + 1 < text.size()) ++i;
                element += text[i++];
            }
            ++i;  // closing quote
        } else {
            while (i < text.size() && text[i] != ',' && text[i] != '}') element += text[i++];
        }
        // PostgreSQL quotes an element whose text is the word NULL, so quoted tells that string
        // from a null element.
        if (!quoted && (element == "NULL" || element == "null")) {
            out.emplace_back(std::nullopt);
        } else {
            out.emplace_back(std::move(element));
        }
        if (i >= text.size() || text[i] == '}') break;
        ++i;  // comma
    }
    return out;
}

namespace {

Result<Rows> query_unchecked(pg_conn* connection, std::string_view sql, const Params& params) {
    // Read up to a NUL, a name would be another object's.
    if (std::ranges::any_of(params, holds_nul)) return std::unexpected(nul_parameter_refused());
    std::vector<const char*> values;
    values.reserve(params.size());
    // The pointers borrow from params, which outlives the call; libpq takes a null pointer as SQL
    // NULL.
    for (const Param& param : params) values.push_back(param ? param->c_str() : nullptr);
    std::string text(sql);
    PGresult* result = PQexecParams(connection, text.c_str(), static_cast<int>(values.size()),
                                    nullptr, values.data(), nullptr, nullptr, 0);
    // A null result means libpq could not send the statement or ran out of memory, and counts as a
    // fatal error.
    ExecStatusType status = result != nullptr ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        DbError error = map_error(result, connection);
        if (result != nullptr) PQclear(result);
        return std::unexpected(std::move(error));
    }
    return Rows(result);
}

}  // namespace

Result<Rows> query(pg_conn* connection, std::string_view sql, const Params& params) {
    auto rows = query_unchecked(connection, sql, params);
    if (!rows) return rows;
    // A moved encoding turns even a successful statement into an error; the rows already received
    // are then freed by their destructor.
    if (auto moved = encoding_moved(connection)) return std::unexpected(std::move(*moved));
    return rows;
}

Result<void> autocommitted(pg_conn* connection, std::string_view sql, const Params& params) {
    auto done = query_unchecked(connection, sql, params);
    if (!done) return std::unexpected(std::move(done.error()));
    // It committed, and no rows are read: only the encoding goes back. Should that fail, the
    // pool's reset on return closes the client.
    (void)put_back_encoding(connection);
    return {};
}

Result<Rows> query_one(pg_conn* connection, std::string_view sql, const Params& params) {
    auto rows = query(connection, sql, params);
    if (!rows) return rows;
    if (rows->size() != 1) {
        driver::PostgresError error;
        error.client_message = "query returned an unexpected number of rows";
        return std::unexpected(DbError::from_postgres(std::move(error)));
    }
    return rows;
}

Result<void> command(pg_conn* connection, std::string_view sql) {
    std::string text(sql);
    // Of several statements PQexec hands back only the last result, and it stops at the first that
    // fails, so one status check covers them all.
    PGresult* result = PQexec(connection, text.c_str());
    ExecStatusType status = result != nullptr ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        DbError error = map_error(result, connection);
        if (result != nullptr) PQclear(result);
        return std::unexpected(std::move(error));
    }
    PQclear(result);
    return {};
}

Result<std::vector<std::string>> text_column(pg_conn* connection, std::string_view sql,
                                             const Params& params) {
    auto rows = query(connection, sql, params);
    if (!rows) return std::unexpected(std::move(rows.error()));
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(rows->size()));
    for (int row = 0; row < rows->size(); ++row) out.push_back(rows->text(row, 0));
    return out;
}

std::string oid_array_param(const std::vector<std::uint32_t>& oids) {
    // Doubled braces are literal in fmt: oids 1 and 2 give {1,2}, and an empty list gives {}, an
    // empty array.
    return fmt::format("{{{}}}", fmt::join(oids, ","));
}

Param bool_param(bool value) {
    return std::string(value ? "true" : "false");
}

Param oid_param(std::uint32_t oid) {
    return std::to_string(oid);
}

Result<Transaction> Transaction::begin(pg_conn* connection, bool read_only) {
    auto started = command(connection, read_only ? "START TRANSACTION READ ONLY" : "BEGIN");
    if (!started) return std::unexpected(std::move(started.error()));
    // Built only once the start has succeeded, so a failed start leaves nothing to roll back.
    return Transaction(connection);
}

Transaction::Transaction(Transaction&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)) {}

Transaction::~Transaction() {
    rollback();
}

Result<void> Transaction::commit() {
    // Giving up the pointer first leaves the destructor and any later commit or rollback nothing
    // to do; a second commit sends nothing and reports success.
    pg_conn* connection = std::exchange(connection_, nullptr);
    if (connection == nullptr) return {};
    auto done = command(connection, "COMMIT");
    // A failed COMMIT leaves the transaction aborted; end it so that the client stays usable.
    if (!done) (void)command(connection, "ROLLBACK");
    return done;
}

void Transaction::rollback() {
    pg_conn* connection = std::exchange(connection_, nullptr);
    if (connection != nullptr) (void)command(connection, "ROLLBACK");
}

Result<void> set_local_search_path(pg_conn* connection, std::string_view schema) {
    // SET takes no bound parameters, so the schema is quoted into the text. LOCAL lasts until the
    // transaction ends, so one must be open for it to have effect.
    return command(connection, "SET LOCAL search_path TO " +
                                   sql::quote_ident(driver::kDialectPostgres, schema));
}

std::string extension_member_filter(std::string_view catalog, std::string_view oid) {
    // Both arguments enter the SQL as they are, so they must be fixed names from the code, such as
    // pg_catalog.pg_class and c.oid.
    return fmt::format(
        "NOT EXISTS (SELECT 1 FROM pg_catalog.pg_depend dep WHERE dep.classid = '{}'::regclass "
        "AND dep.objid = {} AND dep.deptype = 'e')",
        catalog, oid);
}

bool is_serialization_failure(const DbError& error) {
    const DbError* current = &error;
    // Wrappers may nest in either order, so each turn peels one layer until neither kind matches;
    // current only points into error.
    for (;;) {
        if (const auto* rows = current->as<DbError::WriteRows>()) {
            current = &rows->error.get();
        } else if (const auto* change = current->as<DbError::Change>()) {
            current = &change->error.get();
        } else {
            break;
        }
    }
    const auto* postgres = current->as<DbError::Postgres>();
    // An error without a server report, such as the one query_one makes, has no sqlstate and does
    // not match.
    return postgres != nullptr && postgres->error.report &&
           postgres->error.report->sqlstate == "40001";
}

std::vector<std::string_view> split_words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t start = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        // The length counts bytes, so a white-space character of several bytes is skipped whole; 0
        // means none starts here.
        std::size_t space = sql_split::white_space_length_at(text, at);
        if (space == 0) {
            ++at;
            continue;
        }
        if (at > start) words.push_back(text.substr(start, at - start));
        at += space;
        start = at;
    }
    if (at > start) words.push_back(text.substr(start, at - start));
    return words;
}

std::string referential_action(std::string_view code) {
    if (code == "c") return "CASCADE";
    if (code == "n") return "SET NULL";
    if (code == "r") return "RESTRICT";
    if (code == "d") return "SET DEFAULT";
    // PostgreSQL's code a, for no action, lands here, and so does any unknown or empty code.
    return "NO ACTION";
}

}  // namespace velmo::db::postgres::catalog
