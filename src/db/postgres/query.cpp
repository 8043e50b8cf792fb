/*
 * Runs SQL through libpq and turns the answers into result sets or affected-row counts, with
 * failures converted to driver errors. A statement with parameters goes from cells to BoundParams
 * and then to PQexecParams in run_params_unchecked; from there it becomes a count or, in
 * query_rows, passes through type lookup, column headers and append_rows. The wrappers differ in
 * when they look at the client encoding: after the statement in run_params and query_rows, before
 * it in execute_committed. A finished result no longer needs the connection, which is why the
 * pg_type lookup can use it while the caller's rows are still held.
 */
#include "db/postgres/query.h"

#include <libpq-fe.h>

#include <algorithm>
#include <charconv>

#include "db/postgres/errors.h"
#include "db/postgres/row_stream.h"

namespace velmo::db::postgres {

void ResultCloser::operator()(pg_result* result) const {
    // A result belongs to libpq and has to go back through PQclear, not delete. Pointers from
    // PQgetvalue and PQfname end with it.
    PQclear(result);
}

// The texts are all stored before the first pointer is taken, because values_ points into texts_
// and a vector that grew in between would move its strings. The arrays are therefore valid only as
// long as this object and its texts are.
BoundParams::BoundParams(const std::vector<driver::CellValue>& cells) {
    texts_.reserve(cells.size());
    for (const auto& cell : cells) texts_.push_back(value::param_text(cell));
    for (const auto& text : texts_) {
        // libpq reads a text-format parameter up to its first NUL and ignores the length given, so
        // a text with a NUL inside would arrive cut short.
        holds_nul_ = holds_nul_ || postgres::holds_nul(text);
        // A null pointer is how libpq is told of an SQL NULL. An empty string gets a real pointer
        // and length 0, which keeps the two apart.
        values_.push_back(text ? text->c_str() : nullptr);
        lengths_.push_back(text ? static_cast<int>(text->size()) : 0);
        formats_.push_back(0);
    }
}

namespace {

bool succeeded(const PGresult* result) {
    // libpq returns no result at all when it runs out of memory or cannot send. Of the rest, a
    // command without rows and a query with rows, even zero of them, pass; any other status, such
    // as a COPY in progress, counts as failure.
    if (result == nullptr) return false;
    const ExecStatusType status = PQresultStatus(result);
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

std::string text_at(const PGresult* result, int row, int column) {
    return std::string(PQgetvalue(result, row, column),
                       static_cast<std::size_t>(PQgetlength(result, row, column)));
}

// Reads the decimal digits of a text-format result. When there are none, as for a NULL, from_chars
// leaves the value at 0, which is no valid OID.
std::uint32_t oid_at(const PGresult* result, int row, int column) {
    std::uint32_t value = 0;
    const char* text = PQgetvalue(result, row, column);
    std::from_chars(text, text + PQgetlength(result, row, column), value);
    return value;
}

}  // namespace

PgResult<void> run_simple(pg_conn* connection, std::string_view sql) {
    // PQexec needs a terminated string and a string_view may not end in one, hence the copy.
    OwnedResult result(PQexec(connection, std::string(sql).c_str()));
    if (!succeeded(result.get())) return std::unexpected(map_error(result.get(), connection));
    return {};
}

namespace {

// Leaves the client encoding unexamined; each caller deals with it at the moment that suits it.
PgResult<OwnedResult> run_params_unchecked(pg_conn* connection,
                                           const driver::SqlWithParams& statement,
                                           bool binary_results) {
    const BoundParams params(statement.params);
    // Refused before anything is sent, so the statement has not run.
    if (params.holds_nul()) return std::unexpected(nul_parameter_refused());
    // The null type array leaves it to the server to infer each parameter's type from the
    // statement.
    OwnedResult result(PQexecParams(connection, statement.sql.c_str(), params.count(), nullptr,
                                    params.values(), params.lengths(), params.formats(),
                                    binary_results ? 1 : 0));
    if (!succeeded(result.get())) return std::unexpected(map_error(result.get(), connection));
    return result;
}

}  // namespace

PgResult<OwnedResult> run_params(pg_conn* connection, const driver::SqlWithParams& statement,
                                 bool binary_results) {
    auto result = run_params_unchecked(connection, statement, binary_results);
    if (!result) return result;
    // The statement has already run by now. Inside a transaction the caller can still roll it
    // back; outside one its effect stands, which is why execute_committed does not come through
    // here.
    if (auto moved = encoding_moved(connection)) return std::unexpected(std::move(*moved));
    return result;
}

PgResult<std::optional<std::string>> put_back_encoding(pg_conn* connection) {
    auto moved = moved_encoding(connection);
    if (!moved) return std::nullopt;
    // A SET that reports success is not taken as proof: the encoding is looked at again. The
    // refusal names the encoding found before the SET.
    if (!run_simple(connection, "SET client_encoding = 'UTF8'") || moved_encoding(connection))
        return std::unexpected(encoding_refusal(*moved));
    return moved;
}

void resolve_types(pg_conn* connection, value::TypeMap& types,
                   const std::vector<value::Oid>& oids) {
    // Element, base and field types may be unknown too: a few rounds reach every nesting.
    for (int round = 0; round < 4; ++round) {
        // An array of a domain over an enum can take three rounds: the array, then the domain it
        // names, then the enum.
        const std::vector<value::Oid> missing = types.unknown(oids);
        if (missing.empty()) return;
        // Builds an array literal such as {16385,16390}, so that one text parameter carries any
        // number of OIDs. It holds digits and commas only and needs no quoting, but must outlive
        // the call that reads it through values.
        std::string list = "{";
        for (std::size_t i = 0; i < missing.size(); ++i)
            list += (i ? "," : "") + std::to_string(missing[i]);
        list += "}";
        const char* values[] = {list.c_str()};
        OwnedResult found(PQexecParams(
            connection,
            "SELECT t.oid, t.typname::text, t.typtype::text, t.typelem, t.typbasetype, "
            "t.typrelid, t.typcategory::text, "
            "coalesce((SELECT r.rngsubtype FROM pg_catalog.pg_range r WHERE r.rngtypid = t.oid), "
            "0), coalesce((SELECT r.rngsubtype FROM pg_catalog.pg_range r WHERE r.rngmultitypid "
            "= t.oid), 0), "
            "ARRAY(SELECT a.atttypid FROM pg_catalog.pg_attribute a WHERE a.attrelid = t.typrelid "
            "AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum)::text "
            "FROM pg_catalog.pg_type t WHERE t.oid = ANY($1::oid[])",
            1, nullptr, values, nullptr, nullptr, 0));
        // What earlier rounds added stays in the map.
        if (!succeeded(found.get())) return;
        for (value::Oid oid : missing) {
            // A type the catalogue does not describe is kept as a simple one of unknown name.
            value::PgType type{oid, std::to_string(oid), value::TypeKind::Simple, 0, {}};
            // The server may return the rows in any order and leave some out, so each OID looks
            // for its own row. Column numbers follow the SELECT list: 2 typtype, 3 typelem, 4
            // typbasetype, 6 typcategory, 7 and 8 the subtypes of a range and a multirange, 9 the
            // field types. Change them together.
            for (int r = 0; r < PQntuples(found.get()); ++r) {
                if (oid_at(found.get(), r, 0) != oid) continue;
                type.name = text_at(found.get(), r, 1);
                const std::string kind = text_at(found.get(), r, 2);
                const std::string category = text_at(found.get(), r, 6);
                if (kind == "e") {
                    type.kind = value::TypeKind::Enum;
                } else if (kind == "p") {
                    type.kind = value::TypeKind::Pseudo;
                } else if (kind == "d") {
                    type.kind = value::TypeKind::Domain;
                    type.element = oid_at(found.get(), r, 4);
                } else if (kind == "r") {
                    type.kind = value::TypeKind::Range;
                    type.element = oid_at(found.get(), r, 7);
                } else if (kind == "m") {
                    type.kind = value::TypeKind::Multirange;
                    // The element is the type of the bounds, not the range type: int4 for
                    // int4multirange.
                    type.element = oid_at(found.get(), r, 8);
                } else if (kind == "c") {
                    type.kind = value::TypeKind::Composite;
                    const std::string fields = text_at(found.get(), r, 9);
                    std::string_view rest(fields);
                    // A NULL array reads as empty text, and removing a character from an empty
                    // view is undefined.
                    rest.remove_prefix(std::min<std::size_t>(1, rest.size()));
                    // For {23,25} the loop records 23, drops the comma, records 25 and stops at
                    // the brace; {} gives no fields. A failed parse consumes nothing, so the break
                    // at the end is what keeps the loop from running forever.
                    while (!rest.empty() && rest.front() != '}') {
                        value::Oid field = 0;
                        auto done = std::from_chars(rest.data(), rest.data() + rest.size(), field);
                        type.fields.push_back(field);
                        rest.remove_prefix(static_cast<std::size_t>(done.ptr - rest.data()));
                        if (!rest.empty() && rest.front() == ',') rest.remove_prefix(1);
                        if (done.ec != std::errc()) break;
                    }
                } else if (category == "A" && oid_at(found.get(), r, 3) != 0) {
                    // A nonzero typelem alone does not make an array: point and name have one too,
                    // so the category must also say array.
                    type.kind = value::TypeKind::Array;
                    type.element = oid_at(found.get(), r, 3);
                }
            }
            // Added even when no row matched, so the next round does not ask for the same OID
            // again.
            types.add(std::move(type));
        }
    }
}

std::vector<value::Oid> result_oids(const pg_result* result) {
    std::vector<value::Oid> oids;
    oids.reserve(static_cast<std::size_t>(PQnfields(result)));
    for (int c = 0; c < PQnfields(result); ++c) oids.push_back(PQftype(result, c));
    return oids;
}

std::vector<driver::ResultColumn> result_columns(const pg_result* result,
                                                 const value::TypeMap& types) {
    std::vector<driver::ResultColumn> columns;
    const int count = PQnfields(result);
    columns.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // A type missing from the map leaves the column without a type name; the column itself is
        // still listed.
        const value::PgType* type = types.find(PQftype(result, i));
        columns.push_back({PQfname(result, i), type != nullptr
                                                   ? std::optional<std::string>(type->name)
                                                   : std::nullopt});
    }
    return columns;
}

PgResult<void> append_rows(const pg_result* result, const value::TypeMap& types,
                           driver::ResultSet& rows, std::uint64_t limit) {
    ReadMemo memo;
    return append_rows(result, types, result_oids(result), rows, limit, memo);
}

PgResult<void> append_rows(const pg_result* result, const value::TypeMap& types,
                           const std::vector<value::Oid>& oids, driver::ResultSet& rows,
                           std::uint64_t limit, ReadMemo& memo) {
    // Cells are filled only as far as the result, the row set and the OID list all reach; further
    // columns of the set stay NULL.
    const int width = std::min(
        {PQnfields(result), static_cast<int>(rows.column_count()), static_cast<int>(oids.size())});
    // The comparison is made in 64 bits and narrowed afterwards. The default limit, the largest
    // 64-bit value, would turn into -1 if narrowed first.
    const auto count = static_cast<int>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(PQntuples(result)), limit));
    // The rows are set aside at once, built as NULLs (all of them before any can fail), and
    // filled run by run, each cell written where it lies.
    const std::size_t row_width = rows.column_count();
    if (memo.days.size() < static_cast<std::size_t>(width))
        memo.days.resize(static_cast<std::size_t>(width));
    // Once one column is found not to be plain, the memo stays false and later batches skip the
    // test.
    for (int c = 0; c < width && memo.plain; ++c)
        memo.plain = value::cells_stay_plain(types, oids[static_cast<std::size_t>(c)]);
    auto runs = rows.append_unbuilt_rows(static_cast<std::size_t>(count));
    for (const auto& run : runs) driver::ResultSet::construct_nulls(run.cells());
    int r = 0;
    for (auto& run : runs) {
        const std::span<driver::CellValue> cells = run.cells();
        // Here `at` steps through the cells of one run a row at a time, while `r` counts result
        // rows across runs: after a run of 2 rows, the next starts at r = 2.
        for (std::size_t at = 0; at < cells.size(); at += row_width, ++r) {
            for (int c = 0; c < width; ++c) {
                // Only an empty value can be NULL: most cells take two accessor calls, not three.
                const auto length = static_cast<std::size_t>(PQgetlength(result, r, c));
                // A NULL needs no write, as its cell was built as one. An empty string also has
                // length 0 but goes on to be decoded.
                if (length == 0 && PQgetisnull(result, r, c)) continue;
                auto decoded =
                    value::decode_into(types, oids[static_cast<std::size_t>(c)],
                                       std::string_view(PQgetvalue(result, r, c), length), run,
                                       cells[at + static_cast<std::size_t>(c)],
                                       memo.days[static_cast<std::size_t>(c)]);
                // The rows appended so far stay in the set, with the cells not yet reached left
                // NULL, so a caller should drop the set on failure.
                if (!decoded)
                    return std::unexpected(decode_failure(c, std::move(decoded.error().message)));
            }
        }
    }
    if (memo.plain) rows.mark_cells_plain();
    return {};
}

std::uint64_t affected_count(const pg_result* result) {
    std::uint64_t affected = 0;
    // The cast is there because libpq declares the parameter non-const. A tag without a count
    // gives an empty string, which leaves 0.
    const char* text = PQcmdTuples(const_cast<PGresult*>(result));
    std::from_chars(text, text + std::char_traits<char>::length(text), affected);
    return affected;
}

PgResult<driver::QueryResult> query_rows(pg_conn* connection,
                                         const driver::SqlWithParams& statement) {
    auto result = run_params_unchecked(connection, statement, true);
    if (!result) return std::unexpected(std::move(result.error()));
    // Rows that came in another encoding are refused as such.
    if (auto moved = moved_encoding(connection))
        return std::unexpected(encoding_refusal(
            *moved, PQresultStatus(result->get()) == PGRES_TUPLES_OK ? kRowsRefused
                                                                     : EncodingAftermath::Refused));
    // The choice follows the result, not the kind of statement: an INSERT with RETURNING is read
    // as rows.
    if (PQresultStatus(result->get()) != PGRES_TUPLES_OK)
        return driver::QueryResult::of_affected(affected_count(result->get()));
    value::TypeMap types;
    const std::vector<value::Oid> oids = result_oids(result->get());
    // The lookup costs a round trip and is made only when a column's type is unknown. It must come
    // before result_columns and append_rows, which both read the map.
    if (!types.unknown(oids).empty()) resolve_types(connection, types, oids);
    driver::ResultSet rows(result_columns(result->get(), types));
    if (auto appended = append_rows(result->get(), types, rows); !appended)
        return std::unexpected(std::move(appended.error()));
    return driver::QueryResult::of_rows(std::move(rows));
}

PgResult<std::uint64_t> execute_statement(pg_conn* connection,
                                          const driver::SqlWithParams& statement) {
    auto result = run_params(connection, statement);
    if (!result) return std::unexpected(std::move(result.error()));
    return affected_count(result->get());
}

PgResult<std::uint64_t> execute_committed(pg_conn* connection,
                                          const driver::SqlWithParams& statement) {
    if (auto back = put_back_encoding(connection); !back)
        return std::unexpected(std::move(back.error()));
    // The encoding is not examined afterwards: the work is committed, and an error would report as
    // failed something that stands. The next call puts the encoding back first.
    auto result = run_params_unchecked(connection, statement, true);
    if (!result) return std::unexpected(std::move(result.error()));
    return affected_count(result->get());
}

}  // namespace velmo::db::postgres
