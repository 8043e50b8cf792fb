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
constexpr std::size_t kChunkBytes = 256 * 1024;

struct ResultDeleter {
    void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// The select-list item that gives column `name` (of type `oid`) as the cell's text, or none for
// a type whose server text differs from the cell's (floats, intervals, arrays, user types…).
std::optional<std::string> column_text(unsigned int oid, const std::string& name) {
    const std::string column = "velmo_q." + sql::quote_ident(driver::kDialectPostgres, name);
    switch (oid) {
        case 16:  // bool: the cell says true or false, the server t or f
            return fmt::format("CASE WHEN {0} THEN 'true' WHEN NOT {0} THEN 'false' END", column);
        case 17:  // bytea: the cell's 0x and hex digits
            return fmt::format("'0x' || encode({}, 'hex')", column);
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

// Types whose text can be the word NULL itself.
bool may_hold_null_word(unsigned int oid) {
    return oid == 19 || oid == 25 || oid == 1042 || oid == 1043;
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
    auto client = connect_client(driver.pool()->settings());
    if (!client) return std::unexpected(std::move(client.error()));
    pg_conn* connection = client->get();
    // Text the server holds unchecked would reach the file as it is, where the cells show it
    // as bytes.
    const char* encoding = PQparameterStatus(connection, "server_encoding");
    if (encoding == nullptr || std::string_view(encoding) != "UTF8") return std::nullopt;
    // Never committed: the connection closes with the transaction rolled back. The cells write
    // times in UTC, in the ISO style.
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
    std::string null_words;
    for (int c = 0; c < PQnfields(described.get()); ++c) {
        names.emplace_back(PQfname(described.get(), c));
        const auto oid = PQftype(described.get(), c);
        auto item = column_text(oid, names.back());
        if (!item) return std::nullopt;
        if (c > 0) items += ", ";
        items += *item;
        if (may_hold_null_word(oid))
            null_words += fmt::format("{}{} = 'NULL'", null_words.empty() ? "" : " OR ", *item);
    }
    described.reset();
    if (names.empty()) return std::nullopt;
    // The export writes the text NULL in quotes, so that an import reading NULL as no value keeps
    // it; the server's CSV cannot quote one value alone, so such rows go through the row stream.
    // The transaction's one snapshot makes the answer hold for the COPY too.
    if (!null_words.empty()) {
        Result found(PQexec(connection, fmt::format("SELECT EXISTS (SELECT 1 FROM ({}) AS velmo_q "
                                                    "WHERE {})",
                                                    body, null_words)
                                            .c_str()));
        if (!found || PQresultStatus(found.get()) != PGRES_TUPLES_OK)
            return std::unexpected(map_error(found.get(), connection));
        if (PQntuples(found.get()) != 1 || std::string_view(PQgetvalue(found.get(), 0, 0)) != "f")
            return std::nullopt;
    }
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
    std::uint64_t total = 0, in_chunk = 0;
    // A stop closes the connection mid-COPY; the server drops the rest.
    for (;;) {
        char* row = nullptr;
        const int length = PQgetCopyData(connection, &row, 0);
        if (length > 0) {
            chunk.append(row, static_cast<std::size_t>(length));
            PQfreemem(row);
            ++in_chunk;
            if (chunk.size() < kChunkBytes) continue;
        } else if (length == -2) {
            return std::unexpected(map_error(nullptr, connection));
        }
        if (in_chunk > 0) {
            if (sink.text(chunk, in_chunk)) return std::unexpected(driver::DbError::cancelled());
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

}  // namespace velmo::db::postgres
