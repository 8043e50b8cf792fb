#include "db/postgres/copy_out.h"

#include <libpq-fe.h>

#include <string>
#include <vector>

#include "db/postgres/cursor_text.h"
#include "db/postgres/errors.h"
#include "db/postgres/query.h"
#include "db/sql/grid_filter.h"
#include "db/sql/quoting.h"
#include "db/sql/render.h"

namespace velmo::db::postgres {

namespace {

// Handed on to the sink in pieces of about this size.
constexpr std::size_t kChunkBytes = std::size_t{256} * 1024;

struct ResultDeleter {
    void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// The select-list item that gives column `name` (of type `oid`) as the cell's text, or none for
// a type whose server text differs from the cell's (floats, intervals, arrays, user types…).
std::optional<std::string> column_text(unsigned int oid, const std::string& name) {
    std::string column = "velmo_q." + sql::quote_ident(driver::kDialectPostgres, name);
    switch (oid) {
        case 17:  // bytea: the cell's 0x and hex digits
            return fmt::format("'0x' || encode({}, 'hex')", column);
        case 16:    // bool: the server's t or f becomes the cell's true or false here
        case 19:    // name
        case 20:    // int8
        case 21:    // int2
        case 23:    // int4
        case 25:    // text
        case 26:    // oid
        case 114:   // json
        case 1042:  // bpchar
        case 1043:  // varchar
        case 1082:  // date
        case 1083:  // time
        case 1114:  // timestamp
        case 1184:  // timestamptz, in UTC as the cell
        case 1700:  // numeric
        case 2950:  // uuid
        case 3802:  // jsonb
            return column;
        default:
            return std::nullopt;
    }
}

// The end of the field that starts at `at` of a CSV row the server wrote (ending in '\n'):
// the delimiter or newline after it.
std::size_t field_end(std::string_view row, std::size_t at, char delimiter) {
    if (row[at] != '"') {
        while (row[at] != delimiter && row[at] != '\n') ++at;
        return at;
    }
    for (++at;; at += 2) {
        at = row.find('"', at);
        if (row[at + 1] != '"') return at + 1;
    }
}

// The export writes the text NULL in quotes, so that an import reading NULL as no value keeps
// it; the server writes it bare, and a NULL as an empty field, so a bare NULL is always that
// text. `row` appended to `out` with every bare NULL field quoted.
void append_quoting_null_words(std::string_view row, char delimiter, std::string& out) {
    for (std::size_t at = 0; at < row.size();) {
        const std::size_t end = field_end(row, at, delimiter);
        const std::string_view field = row.substr(at, end - at);
        if (field == "NULL")
            out += "\"NULL\"";
        else
            out += field;
        out += row[end];
        at = end + 1;
    }
}

// A bare NULL field can only be where the four letters follow a row's start or a delimiter
// and a delimiter or the row's end follows them: rows without that are kept as they are.
bool may_hold_null_word(std::string_view text, char delimiter) {
    for (std::size_t at = text.find("NULL"); at != std::string_view::npos;
         at = text.find("NULL", at + 1)) {
        const bool starts = at == 0 || text[at - 1] == delimiter || text[at - 1] == '\n';
        const char after = at + 4 < text.size() ? text[at + 4] : '\n';
        if (starts && (after == delimiter || after == '\n')) return true;
    }
    return false;
}

// Quotes the bare NULL fields of `chunk`, whose rows start at `starts`; `spare` is a buffer to
// build in.
void quote_null_words(std::string& chunk, std::vector<std::size_t>& starts, char delimiter,
                      std::string& spare) {
    if (!may_hold_null_word(chunk, delimiter)) return;
    spare.clear();
    starts.push_back(chunk.size());
    for (std::size_t r = 0; r + 1 < starts.size(); ++r) {
        const auto row = std::string_view(chunk).substr(starts[r], starts[r + 1] - starts[r]);
        if (may_hold_null_word(row, delimiter))
            append_quoting_null_words(row, delimiter, spare);
        else
            spare += row;
    }
    chunk.swap(spare);
}

// Appends a row the server wrote to `out` with the fields of the columns `bools` (in order),
// which the server writes as t or f, as the cells' true or false.
void append_with_bools(std::string_view row, const std::vector<std::size_t>& bools, char delimiter,
                       std::string& out) {
    std::size_t copied = 0, at = 0, column = 0;
    for (const std::size_t wanted : bools) {
        for (; column < wanted; ++column) at = field_end(row, at, delimiter) + 1;
        const char value = row[at];
        if ((value == 't' || value == 'f') && (row[at + 1] == delimiter || row[at + 1] == '\n')) {
            out += row.substr(copied, at - copied);
            out += value == 't' ? "true" : "false";
            copied = at + 1;
        }
    }
    out += row.substr(copied);
}

std::string delimiter_literal(char delimiter) {
    return delimiter == '\t' ? std::string("E'\\t'") : fmt::format("'{}'", delimiter);
}

}  // namespace

std::optional<DbResult<std::uint64_t>> copy_csv_out(const PostgresDriver& driver,
                                                    const std::string& schema,
                                                    const std::string& table,
                                                    const driver::GridQuery& query, char delimiter,
                                                    const DelimitedTextSink& sink) {
    // CockroachDB's COPY TO differs; a user's own filter text stays in a cursor, where it cannot
    // turn the COPY into a write of a server file.
    if (driver.is_cockroach() || driver::runs_user_sql(query.conditions)) return std::nullopt;
    if (delimiter != ',' && delimiter != ';' && delimiter != '\t') return std::nullopt;
    auto select = sql::filtered_select(driver::kDialectPostgres, schema, table, query);
    if (!select) return std::unexpected(std::move(select.error()));
    const driver::SqlWithParams statement =
        sql::render_statement(driver::kDialectPostgres, *select);
    // COPY takes no parameters.
    if (!statement.params.empty()) return std::nullopt;
    // A pooled client: connecting anew costs more than a small table's whole COPY. It goes back
    // with the transaction rolled back, which also ends the SET LOCALs below.
    auto client = driver.pool()->take();
    if (!client) return std::unexpected(std::move(client.error()));
    pg_conn* connection = client->get();
    // Text the server holds unchecked would reach the file as it is, where the cells show it
    // as bytes.
    const char* encoding = PQparameterStatus(connection, "server_encoding");
    if (encoding == nullptr || std::string_view(encoding) != "UTF8") return std::nullopt;
    // Never committed. The cells write times in UTC, in the ISO style.
    if (auto begun = run_simple(
            connection,
            "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY; SET LOCAL TimeZone = 'UTC'; "
            "SET LOCAL DateStyle = 'ISO, MDY'");
        !begun)
        return std::unexpected(std::move(begun.error()));

    const std::string body(statement_body(statement.sql));
    Result described(
        PQexec(connection, fmt::format("SELECT * FROM ({}) AS velmo_q LIMIT 0", body).c_str()));
    if (!described || PQresultStatus(described.get()) != PGRES_TUPLES_OK)
        return std::unexpected(map_error(described.get(), connection));
    std::vector<std::string> names;
    std::string items;
    std::vector<std::size_t> bools;
    for (int c = 0; c < PQnfields(described.get()); ++c) {
        names.emplace_back(PQfname(described.get(), c));
        const auto oid = PQftype(described.get(), c);
        auto item = column_text(oid, names.back());
        if (!item) return std::nullopt;
        if (c > 0) items += ", ";
        items += *item;
        if (oid == 16) bools.push_back(static_cast<std::size_t>(c));
    }
    described.reset();
    if (names.empty()) return std::nullopt;
    if (sink.columns) sink.columns(names);

    const std::string copy = fmt::format(
        "COPY (SELECT {} FROM ({}) AS velmo_q) TO STDOUT WITH (FORMAT csv, DELIMITER {})", items,
        body, delimiter_literal(delimiter));
    Result started(PQexec(connection, copy.c_str()));
    if (!started || PQresultStatus(started.get()) != PGRES_COPY_OUT)
        return std::unexpected(map_error(started.get(), connection));
    started.reset();

    std::string chunk;
    chunk.reserve(kChunkBytes + 4096);
    // Where each row of the chunk starts, for the rare chunk that holds a bare NULL.
    std::vector<std::size_t> starts;
    std::string spare;
    std::uint64_t total = 0, in_chunk = 0;
    // A stop closes the connection mid-COPY, where no reset can reach it; the server drops the
    // rest.
    const auto stopped = [&](driver::DbError error) {
        client->close();
        return std::unexpected(std::move(error));
    };
    for (;;) {
        char* row = nullptr;
        const int length = PQgetCopyData(connection, &row, 0);
        if (length > 0) {
            starts.push_back(chunk.size());
            const std::string_view text(row, static_cast<std::size_t>(length));
            if (bools.empty())
                chunk += text;
            else
                append_with_bools(text, bools, delimiter, chunk);
            PQfreemem(row);
            ++in_chunk;
            if (chunk.size() < kChunkBytes) continue;
        } else if (length == -2) {
            return stopped(map_error(nullptr, connection));
        }
        if (in_chunk > 0) {
            quote_null_words(chunk, starts, delimiter, spare);
            starts.clear();
            if (sink.text(chunk, in_chunk)) return stopped(driver::DbError::cancelled());
            total += in_chunk;
            in_chunk = 0;
            chunk.clear();
        }
        if (length == -1) break;
    }
    Result finished(PQgetResult(connection));
    if (!finished || PQresultStatus(finished.get()) != PGRES_COMMAND_OK)
        return std::unexpected(map_error(finished.get(), connection));
    while (PGresult* extra = PQgetResult(connection)) PQclear(extra);
    return total;
}

const void* PostgresDriver::find_extension(const std::type_info& type) const {
    if (type == typeid(driver::DelimitedTextExport))
        return static_cast<const driver::DelimitedTextExport*>(this);
    if (type == typeid(driver::VersionAtConnect) && !version_text_.empty())
        return static_cast<const driver::VersionAtConnect*>(this);
    if (type == typeid(driver::NewNameCheck)) return static_cast<const driver::NewNameCheck*>(this);
    return nullptr;
}

std::optional<DbResult<std::uint64_t>> PostgresDriver::export_delimited(
    const std::string& schema, const std::string& table, const driver::GridQuery& query,
    char delimiter, const driver::DelimitedTextSink& sink) const {
    return copy_csv_out(*this, schema, table, query, delimiter, sink);
}

}  // namespace velmo::db::postgres
