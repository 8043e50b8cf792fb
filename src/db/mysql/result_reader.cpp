/*
 * Runs SQL through the MySQL client library and streams the results to a ResultVisitor:
 * begin_rows, the row calls, then end_rows, or affected for a statement without columns.
 * run_and_read picks the path: run_prepared for given values and for texts that look like queries,
 * run_text for the rest and for queries refused before execution. Both read rows straight off the
 * connection, so one result has to be finished before the next can be reached. The collect
 * functions wrap this with a CollectingVisitor and choose_results, while ReusedStatements keeps
 * its own prepared statements and passes no rows on.
 */
#include "db/mysql/result_reader.h"

#include <mysql.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "db/sql_split/unicode_white_space.h"
#include "lib/ascii_case.h"
#include "lib/utf8.h"

namespace velmo::db::mysql {

using driver::CellValue;
using driver::DbError;
using driver::ResultColumn;

namespace {

// Copies what later steps need out of the library's field, so the result can outlive the metadata.
// The type stays the raw enum_field_types number, which slot_of switches on. A null name becomes
// an empty one, since a string_view must not be built from null with a length.
ColumnInfo info_of(const MYSQL_FIELD& field) {
    return ColumnInfo{
        .name = lib::utf8_lossy(std::string_view(field.name ? field.name : "", field.name_length)),
        .type = static_cast<std::uint8_t>(field.type),
        .flags = static_cast<std::uint16_t>(field.flags),
        .charset = static_cast<std::uint16_t>(field.charsetnr),
        .length = static_cast<std::uint32_t>(field.length)};
}

// Keeps the order of `infos`: column i here, infos[i] and entry i of origins_of describe the same
// column, and the row loops rely on that shared index.
std::vector<ResultColumn> result_columns(const std::vector<ColumnInfo>& infos) {
    std::vector<ResultColumn> columns;
    columns.reserve(infos.size());
    for (const auto& info : infos) columns.push_back({info.name, column_type_name(info)});
    return columns;
}

// Where a result column comes from, by its column definition: a table column when the
// definition names both the underlying table and the underlying column (an expression, an
// aggregate, a constant or a union's column names neither). A view or a derived table is named
// as itself; the statement text decides whether it is a table queried directly.
std::optional<driver::ColumnOrigin> column_origin(std::string_view database, std::string_view alias,
                                                  std::string_view table, std::string_view column) {
    if (table.empty() || column.empty()) return std::nullopt;
    driver::ColumnOrigin origin{lib::utf8_lossy(database), lib::utf8_lossy(table),
                                lib::utf8_lossy(column), std::nullopt};
    // The library reports the table's own name as `table` when the query gives no alias, so for a
    // plain `FROM users` the alias is set too and equals the table name. An empty one leaves
    // table_alias unset.
    if (!alias.empty()) origin.table_alias = lib::utf8_lossy(alias);
    return origin;
}

// Turns a null pointer into an empty view, which column_origin then takes as "not named".
std::string_view text_of(const char* text, unsigned int length) {
    return text ? std::string_view(text, length) : std::string_view();
}

// The names in the fields belong to `result`, so this has to run before mysql_free_result;
// column_origin copies them into strings of its own.
std::vector<std::optional<driver::ColumnOrigin>> origins_of(MYSQL_RES* result) {
    const unsigned count = mysql_num_fields(result);
    const MYSQL_FIELD* fields = mysql_fetch_fields(result);
    std::vector<std::optional<driver::ColumnOrigin>> origins;
    origins.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        const MYSQL_FIELD& f = fields[i];
        origins.push_back(column_origin(
            text_of(f.db, f.db_length), text_of(f.table, f.table_length),
            text_of(f.org_table, f.org_table_length), text_of(f.org_name, f.org_name_length)));
    }
    return origins;
}

std::vector<ColumnInfo> infos_of(MYSQL_RES* result) {
    const unsigned count = mysql_num_fields(result);
    const MYSQL_FIELD* fields = mysql_fetch_fields(result);
    std::vector<ColumnInfo> infos;
    infos.reserve(count);
    for (unsigned i = 0; i < count; ++i) infos.push_back(info_of(fields[i]));
    return infos;
}

// ---- text protocol

std::expected<RunEnd, DbError> run_text(Connection& connection, const RunRequest& request,
                                        ResultVisitor& visitor) {
    // A failed query returns before the visitor hears anything. Once the loop runs, results of
    // earlier statements have been handed over by the time a later one fails: in `a; b; c` with an
    // error in b, the visitor has seen a, and the caller gets the error of b.
    MYSQL* handle = connection.handle();
    if (mysql_real_query(handle, request.sql.data(), request.sql.size()) != 0)
        return std::unexpected(error_of(handle));
    for (;;) {
        // mysql_use_result leaves the rows on the connection instead of buffering them, which
        // keeps memory flat for large results. In exchange, the rows must be fetched to the end
        // before mysql_next_result can move on.
        if (MYSQL_RES* result = mysql_use_result(handle)) {
            const std::vector<ColumnInfo> infos = infos_of(result);
            visitor.begin_rows(result_columns(infos), origins_of(result));
            bool discarding = false;
            while (MYSQL_ROW row = mysql_fetch_row(result)) {
                // Refused rows are still fetched: leaving the loop here would strand them on the
                // connection in front of the next result. The visitor is not asked again for this
                // result.
                if (discarding) continue;
                if (!visitor.accept_row()) {
                    discarding = true;
                    continue;
                }
                // Values may contain zero bytes, so their lengths come from the library and not
                // from a terminator. The lengths belong to the row just fetched and are replaced
                // by the next fetch.
                const unsigned long* lengths = mysql_fetch_lengths(result);
                driver::ResultSet& rows = visitor.rows_to_fill();
                const std::size_t at = rows.append_empty_rows(1);
                // Bounded by both counts, so a visitor whose ResultSet has fewer columns than the
                // result gets just those filled.
                for (std::size_t i = 0; i < infos.size() && i < rows.column_count(); ++i) {
                    store_value(
                        row[i] ? std::optional<std::string_view>(std::in_place, row[i], lengths[i])
                               : std::nullopt,
                        infos[i], rows, at, i);
                }
                if (!visitor.row_filled()) {
                    // on_stop has to run before mysql_free_result, which for an unbuffered result
                    // reads the remaining rows off the connection. Without it, stopping early in a
                    // result of a million rows would still wait for the rest of them.
                    if (request.on_stop) request.on_stop();
                    mysql_free_result(result);
                    return RunEnd::Stopped;
                }
            }
            // A null row means either the end of the rows or a failure while reading, and only the
            // error number tells them apart. The error is copied before the free, while it is
            // still the connection's last one, and on failure end_rows is not called.
            const bool failed = mysql_errno(handle) != 0;
            std::optional<DbError> error;
            if (failed) error = error_of(handle);
            mysql_free_result(result);
            if (error) return std::unexpected(std::move(*error));
            visitor.end_rows();
        } else if (mysql_field_count(handle) != 0) {
            // No result although the statement has columns: fetching it failed, which is different
            // from a statement that gives no rows, such as an UPDATE.
            return std::unexpected(error_of(handle));
        } else {
            const my_ulonglong rows = mysql_affected_rows(handle);
            // The library uses the largest unsigned value, (my_ulonglong)-1, for "no count";
            // passed on as it is, it would read as 18446744073709551615 affected rows.
            visitor.affected(rows == static_cast<my_ulonglong>(-1) ? 0 : rows);
        }
        if (request.after_each) request.after_each();
        // Returns 0 when another result follows, -1 when there is none and a positive number on
        // failure. It replaces the connection's state with that of the next result, so after_each
        // has to run before it.
        const int next = mysql_next_result(handle);
        if (next < 0) {
            if (request.warnings) *request.warnings = mysql_warning_count(handle);
            return RunEnd::Completed;
        }
        if (next > 0) return std::unexpected(error_of(handle));
    }
}

// ---- prepared protocol

DbError stmt_error(MYSQL_STMT* stmt) {
    // An error met while reading rows (the server's, after some of them, or a lost connection)
    // the client library keeps on the connection, not the statement. The connection's error is
    // cleared by every command, so it is this statement's.
    if (mysql_stmt_errno(stmt) == 0 && stmt->mysql != nullptr && mysql_errno(stmt->mysql) != 0)
        return error_of(stmt->mysql);
    const char* state = mysql_stmt_sqlstate(stmt);
    return DbError::mysql(driver::MySqlError::from_client(
        mysql_stmt_errno(stmt), state ? state : "", mysql_stmt_error(stmt)));
}

// Lets the early returns of run_prepared and ReusedStatements::run close the statement through
// unique_ptr.
struct StmtCloser {
    void operator()(MYSQL_STMT* stmt) const { mysql_stmt_close(stmt); }
};

// The bound values and the storage they point at.
struct ParamBinds {
    // The binds hold the addresses of elements in the three vectors below, so those must not be
    // resized between binding and execute. Entry i of each vector belongs to parameter i, and the
    // ones its kind does not need stay zero.
    std::vector<MYSQL_BIND> binds;
    std::vector<long long> integers;
    std::vector<double> floats;
    std::vector<unsigned long> lengths;
};

// Text and byte values are not copied: their binds point into `params`, which therefore has to
// stay alive and unchanged until the statement has executed.
void bind_params(const std::vector<CellValue>& params, ParamBinds& out) {
    const std::size_t n = params.size();
    // Every vector gets its final size before an address is taken. Assigning also clears what an
    // earlier run left, such as is_unsigned or a length pointer, while keeping the capacity for
    // reuse.
    out.binds.assign(n, MYSQL_BIND{});
    out.integers.assign(n, 0);
    out.floats.assign(n, 0);
    out.lengths.assign(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        MYSQL_BIND& bind = out.binds[i];
        const CellValue& value = params[i];
        switch (value.kind()) {
            case driver::CellKind::Null:
                bind.buffer_type = MYSQL_TYPE_NULL;
                break;
            case driver::CellKind::Int:
                out.integers[i] = value.as_int();
                bind.buffer_type = MYSQL_TYPE_LONGLONG;
                bind.buffer = &out.integers[i];
                break;
            case driver::CellKind::UInt:
                // Carries the 64 bits unchanged in a signed slot: 18446744073709551615 is stored
                // as -1, and is_unsigned makes the library read it as the large number again.
                // store_typed does the reverse for results.
                out.integers[i] = static_cast<long long>(value.as_uint());
                bind.buffer_type = MYSQL_TYPE_LONGLONG;
                bind.is_unsigned = 1;
                bind.buffer = &out.integers[i];
                break;
            case driver::CellKind::Float:
                out.floats[i] = value.as_float();
                bind.buffer_type = MYSQL_TYPE_DOUBLE;
                bind.buffer = &out.floats[i];
                break;
            case driver::CellKind::Bytes:
            default: {
                // Texts go as byte strings; the server converts them to the type it needs, so a
                // DECIMAL text stays exact.
                const std::string_view payload = value.payload();
                bind.buffer_type =
                    value.kind() == driver::CellKind::Bytes ? MYSQL_TYPE_BLOB : MYSQL_TYPE_STRING;
                // The cast is needed because MYSQL_BIND has one non-const buffer pointer for both
                // directions; for a parameter the library just reads from it.
                bind.buffer = const_cast<char*>(payload.data());
                out.lengths[i] = payload.size();
                bind.buffer_length = payload.size();
                bind.length = &out.lengths[i];
                break;
            }
        }
    }
}

// The C storage a column is fetched into. Several server types share one, and what has no typed
// form here, such as DECIMAL, text and JSON, is fetched as Bytes.
enum class Slot : std::uint8_t { Integer, Float, Double, Date, Time, Bytes };

// Target of one result's fetches, with index i for column i throughout. The binds point into the
// other members, and each fetch overwrites them, so a row's values must be stored before the next
// fetch.
struct ResultBinds {
    std::vector<ColumnInfo> infos;
    std::vector<Slot> slots;
    std::vector<MYSQL_BIND> binds;
    std::vector<long long> integers;
    std::vector<float> floats;
    std::vector<double> doubles;
    std::vector<MYSQL_TIME> times;
    std::vector<std::string> buffers;
    std::vector<unsigned long> lengths;
    // Plain arrays because the library needs the address of each flag: where my_bool is bool, a
    // std::vector of it would pack the flags and have no addressable elements.
    std::unique_ptr<my_bool[]> nulls;
    std::unique_ptr<my_bool[]> errors;
};

// The cases are enum_field_types numbers as info_of stored them: for instance 8 is
// MYSQL_TYPE_LONGLONG and 12 is MYSQL_TYPE_DATETIME. A type added to a typed slot also needs
// store_typed to convert it properly.
Slot slot_of(std::uint8_t type) {
    switch (type) {
        case 1:
        case 2:
        case 3:
        case 8:
        case 9:
        case 13:
            return Slot::Integer;
        case 4:
            return Slot::Float;
        case 5:
            return Slot::Double;
        case 7:
        case 10:
        case 12:
        case 14:
        case 17:
        case 18:
            return Slot::Date;
        case 11:
        case 19:
            return Slot::Time;
        default:
            return Slot::Bytes;
    }
}

// Sizes all storage first and takes addresses afterwards, for the same reason as bind_params.
// `out` must stay in place and unresized while rows are being fetched.
void bind_results(std::vector<ColumnInfo> infos, ResultBinds& out) {
    const std::size_t n = infos.size();
    out.infos = std::move(infos);
    out.slots.resize(n);
    out.binds.assign(n, MYSQL_BIND{});
    out.integers.assign(n, 0);
    out.floats.assign(n, 0);
    out.doubles.assign(n, 0);
    out.times.assign(n, MYSQL_TIME{});
    // 256 bytes per column is a first try, not a limit: a longer value is noticed by its length
    // and fetched again by store_typed.
    out.buffers.assign(n, std::string(256, '\0'));
    out.lengths.assign(n, 0);
    out.nulls = std::make_unique<my_bool[]>(n);
    out.errors = std::make_unique<my_bool[]>(n);
    for (std::size_t i = 0; i < n; ++i) {
        MYSQL_BIND& bind = out.binds[i];
        bind.is_null = &out.nulls[i];
        bind.error = &out.errors[i];
        bind.length = &out.lengths[i];
        const Slot slot = slot_of(out.infos[i].type);
        out.slots[i] = slot;
        switch (slot) {
            case Slot::Integer:
                bind.buffer_type = MYSQL_TYPE_LONGLONG;
                bind.buffer = &out.integers[i];
                // store_typed reads this flag again to choose between from_uint and from_int;
                // without it a BIGINT UNSIGNED above 9223372036854775807 would show as negative.
                bind.is_unsigned = static_cast<my_bool>((out.infos[i].flags & kUnsignedFlag) != 0);
                break;
            case Slot::Float:
                bind.buffer_type = MYSQL_TYPE_FLOAT;
                bind.buffer = &out.floats[i];
                break;
            case Slot::Double:
                bind.buffer_type = MYSQL_TYPE_DOUBLE;
                bind.buffer = &out.doubles[i];
                break;
            case Slot::Date:
                // DATE, DATETIME and TIMESTAMP columns are converted by the library to one layout,
                // MYSQL_TIME. Whether a time of day belongs to the value is decided later from the
                // column's own type.
                bind.buffer_type = MYSQL_TYPE_DATETIME;
                bind.buffer = &out.times[i];
                break;
            case Slot::Time:
                bind.buffer_type = MYSQL_TYPE_TIME;
                bind.buffer = &out.times[i];
                break;
            case Slot::Bytes:
                bind.buffer_type = MYSQL_TYPE_BLOB;
                bind.buffer = out.buffers[i].data();
                bind.buffer_length = out.buffers[i].size();
                break;
        }
    }
}

// Sets cell `i` of row `row` of `rows`, a null cell, to the fetched value of column `i`.
void store_typed(MYSQL_STMT* stmt, ResultBinds& b, std::size_t i, driver::ResultSet& rows,
                 std::size_t row) {
    // The row was appended with null cells, so a NULL needs no write. The buffers must not be read
    // in that case: they can still hold the previous row's value.
    if (b.nulls[i]) return;
    CellValue& cell = rows.row(row)[i];
    const MYSQL_TIME& t = b.times[i];
    TemporalBuffer text;
    switch (b.slots[i]) {
        case Slot::Integer:
            if (b.binds[i].is_unsigned) {
                cell = CellValue::from_uint(static_cast<std::uint64_t>(b.integers[i]));
            } else {
                cell = CellValue::from_int(b.integers[i]);
            }
            return;
        case Slot::Float:
            cell = CellValue::from_float(widen_float(b.floats[i]));
            return;
        case Slot::Double:
            cell = CellValue::from_float(b.doubles[i]);
            return;
        case Slot::Date:
            // The last flag is false for types 10 (MYSQL_TYPE_DATE) and 14 (MYSQL_TYPE_NEWDATE),
            // which have no time of day; the zero time in the buffer would otherwise look like
            // midnight.
            return rows.set_payload(
                row, i, driver::CellKind::DateTime,
                format_date({t.year, t.month, t.day, t.hour, t.minute, t.second, t.second_part,
                             b.infos[i].type != 10 && b.infos[i].type != 14},
                            text));
        case Slot::Time:
            return rows.set_payload(
                row, i, driver::CellKind::DateTime,
                format_time({t.neg != 0, t.day, t.hour, t.minute, t.second, t.second_part}, text));
        case Slot::Bytes:
            break;
    }
    // The library reports the value's full length here even when it copied less. A value of 256
    // bytes fits the buffer and is stored directly; one of 300 goes on to the second fetch below.
    const unsigned long length = b.lengths[i];
    if (length <= b.buffers[i].size())
        return store_value(std::string_view(b.buffers[i].data(), length), b.infos[i], rows, row, i);
    // Longer than the bound buffer: fetch the whole value into a buffer of its size.
    std::string whole(length, '\0');
    // mysql_stmt_fetch_column reads from the row fetched last, starting at the given offset, here
    // 0. That is why a long value has to be completed before the next mysql_stmt_fetch.
    MYSQL_BIND bind{};
    bind.buffer_type = MYSQL_TYPE_BLOB;
    bind.buffer = whole.data();
    bind.buffer_length = length;
    unsigned long fetched = 0;
    bind.length = &fetched;
    if (mysql_stmt_fetch_column(stmt, &bind, static_cast<unsigned>(i), 0) != 0)
        return store_value(std::string_view(b.buffers[i].data(), b.buffers[i].size()), b.infos[i],
                           rows, row, i);
    store_value(std::string_view(whole.data(), length), b.infos[i], rows, row, i);
}

// Binds `params` to the prepared statement, which must take exactly that many.
std::expected<void, DbError> bind_checked(MYSQL_STMT* stmt, const std::vector<CellValue>& params,
                                          ParamBinds& binds) {
    // The count is compared before mysql_stmt_bind_param, because that call takes no array length
    // and reads as many binds as the statement has placeholders. One value for `VALUES (?, ?)`
    // ends here with "takes 2 parameters, 1 were given".
    bind_params(params, binds);
    if (mysql_stmt_param_count(stmt) != binds.binds.size())
        return std::unexpected(
            DbError::query(fmt::format("The statement takes {} parameters, {} were given",
                                       mysql_stmt_param_count(stmt), binds.binds.size())));
    if (!binds.binds.empty() && mysql_stmt_bind_param(stmt, binds.binds.data()) != 0)
        return std::unexpected(stmt_error(stmt));
    return {};
}

// The warning count of the end-of-rows packet just read for a prepared statement, which the
// client library reads but does not keep; none when the packet is not of that form.
std::optional<unsigned int> end_of_rows_warnings(MYSQL* handle) {
    // Depends on the packet still being the last one read, so it has to be called right after
    // MYSQL_NO_DATA, before anything else uses the connection.
    const unsigned char* packet = handle->net.read_pos;
    if (packet == nullptr || packet[0] != 0xFE) return std::nullopt;
    // The count is stored low byte first: after the 0xFE, the bytes 03 01 give 3 + 256 = 259.
    return static_cast<unsigned int>(packet[1] | (packet[2] << 8));
}

// `unprepared` (when given) is set where the statement was refused before anything ran: the
// server could not prepare it, or it takes parameters none were given for.
std::expected<RunEnd, DbError> run_prepared(Connection& connection, const RunRequest& request,
                                            ResultVisitor& visitor, bool* unprepared = nullptr) {
    static const std::vector<CellValue> kNoParams;
    std::unique_ptr<MYSQL_STMT, StmtCloser> stmt(mysql_stmt_init(connection.handle()));
    if (!stmt) return std::unexpected(error_of(connection.handle()));
    // Stays true through the prepare and the parameter check, so both refusals tell run_and_read
    // that the text may be sent again. `SELECT ?` without values prepares, then fails the check
    // with 1 against 0, and still counts as not run.
    if (unprepared) *unprepared = true;
    if (mysql_stmt_prepare(stmt.get(), request.sql.data(), request.sql.size()) != 0)
        return std::unexpected(stmt_error(stmt.get()));
    ParamBinds params;
    if (auto bound = bind_checked(stmt.get(), request.params ? *request.params : kNoParams, params);
        !bound)
        return std::unexpected(std::move(bound.error()));
    // From here on the statement may have had effects and the visitor may have received rows, so a
    // second attempt over the text protocol would repeat them.
    if (unprepared) *unprepared = false;
    if (mysql_stmt_execute(stmt.get()) != 0) return std::unexpected(stmt_error(stmt.get()));
    std::optional<unsigned int> warnings;
    for (;;) {
        // One statement can give several results, as a CALL does: its result sets, then a final
        // status without columns, which takes the other branch. The columns can differ between
        // them, so the binds are made anew for each result.
        if (mysql_stmt_field_count(stmt.get()) > 0) {
            MYSQL_RES* meta = mysql_stmt_result_metadata(stmt.get());
            if (meta == nullptr) return std::unexpected(stmt_error(stmt.get()));
            ResultBinds binds;
            bind_results(infos_of(meta), binds);
            auto origins = origins_of(meta);
            // Freed once the column infos and origins have been copied; the fetches below work
            // from the statement and `binds` alone.
            mysql_free_result(meta);
            visitor.begin_rows(result_columns(binds.infos), std::move(origins));
            if (!binds.binds.empty() && mysql_stmt_bind_result(stmt.get(), binds.binds.data()) != 0)
                return std::unexpected(stmt_error(stmt.get()));
            bool discarding = false;
            for (;;) {
                const int rc = mysql_stmt_fetch(stmt.get());
                if (rc == MYSQL_NO_DATA) {
                    warnings = end_of_rows_warnings(connection.handle());
                    break;
                }
                // 1 is a failure. MYSQL_DATA_TRUNCATED also gets past this point on purpose: it
                // reports a value longer than its buffer, which store_typed fetches in full.
                if (rc == 1) return std::unexpected(stmt_error(stmt.get()));
                if (discarding) continue;
                if (!visitor.accept_row()) {
                    discarding = true;
                    continue;
                }
                driver::ResultSet& rows = visitor.rows_to_fill();
                const std::size_t at = rows.append_empty_rows(1);
                for (std::size_t i = 0; i < binds.infos.size() && i < rows.column_count(); ++i)
                    store_typed(stmt.get(), binds, i, rows, at);
                if (!visitor.row_filled()) {
                    // Returning closes the statement, with its rows still unread, so on_stop has
                    // to come first.
                    if (request.on_stop) request.on_stop();
                    return RunEnd::Stopped;
                }
            }
            visitor.end_rows();
        } else {
            warnings = static_cast<unsigned int>(mysql_stmt_warning_count(stmt.get()));
            const my_ulonglong rows = mysql_stmt_affected_rows(stmt.get());
            visitor.affected(rows == static_cast<my_ulonglong>(-1) ? 0 : rows);
        }
        if (request.after_each) request.after_each();
        const int next = mysql_stmt_next_result(stmt.get());
        if (next < 0) {
            // `warnings` is overwritten by each result, so the last one's count is what remains.
            // On an error or a stop the caller's variable is left untouched.
            if (request.warnings) *request.warnings = warnings;
            return RunEnd::Completed;
        }
        if (next > 0) return std::unexpected(stmt_error(stmt.get()));
    }
}

// Queries that give rows from tables. The text protocol writes FLOAT with six digits, which is
// not the value: these go over the prepared protocol, which carries the value itself.
bool reads_rows(std::string_view sql) {
    // The keyword is a hint, not a proof: `WITH ... DELETE` passes too. That does no harm, since
    // run_prepared reports a statement without columns through affected.
    const std::string keyword = statement_keyword(sql);
    return keyword == "(" || keyword == "select" || keyword == "with" || keyword == "values" ||
           keyword == "table";
}

}  // namespace

std::string statement_keyword(std::string_view sql) {
    std::string_view rest = sql;
    for (;;) {
        std::size_t skip = 0;
        while (std::size_t n = sql_split::white_space_length_at(rest, skip)) skip += n;
        rest.remove_prefix(skip);
        if (rest.starts_with("--") || rest.starts_with("#")) {
            // A line comment without a line break, like a block comment without its end below,
            // takes up the rest of the text; the keyword is then empty.
            const auto end = rest.find('\n');
            rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        } else if (rest.starts_with("/*")) {
            const auto end = rest.find("*/", 2);
            rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 2);
        } else {
            break;
        }
    }
    if (rest.starts_with('(')) return "(";
    std::string keyword;
    for (const char c : rest) {
        // Stops at the first character that is not an ASCII letter: `SELECT*` gives "select", and
        // a text starting with a digit gives an empty keyword.
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) break;
        keyword += lib::ascii_lower(c);
    }
    return keyword;
}

std::expected<RunEnd, DbError> run_and_read(Connection& connection, const RunRequest& request,
                                            ResultVisitor& visitor) {
    // A list of values, even an empty one, has no second way: if the prepare fails, that error is
    // the result.
    if (request.params) return run_prepared(connection, request, visitor);
    if (reads_rows(request.sql)) {
        // What the server cannot prepare (several statements, a placeholder in the text) has not
        // run: the text protocol takes it as it is.
        bool unprepared = false;
        auto run = run_prepared(connection, request, visitor, &unprepared);
        // Falls through only for a statement that was refused before running. The visitor has not
        // been called by then, so run_text can start with it afresh.
        if (run || !unprepared) return run;
    }
    return run_text(connection, request, visitor);
}

void CollectingVisitor::begin_rows(std::vector<ResultColumn> columns,
                                   std::vector<std::optional<driver::ColumnOrigin>> origins) {
    current_.emplace(std::move(columns));
    current_->origins = std::move(origins);
}

// The reader calls accept_row, rows_to_fill and end_rows only between begin_rows and end_rows.
bool CollectingVisitor::accept_row() {
    // NOLINTNEXTLINE(bugprone-unchecked-optional-access): inside a result's rows
    if (current_->row_count() >= max_rows_) {
        // NOLINTNEXTLINE(bugprone-unchecked-optional-access): inside a result's rows
        current_->truncated = true;
        // With max_rows 2, the third row finds two rows kept, marks the set and is refused. A
        // result of exactly two rows never gets here and stays unmarked; with max_rows 0 the first
        // row already marks it.
        return false;
    }
    return true;
}

driver::ResultSet& CollectingVisitor::rows_to_fill() {
    return *current_;  // NOLINT(bugprone-unchecked-optional-access): inside a result's rows
}

void CollectingVisitor::end_rows() {
    // A set joins the results only when its rows ended normally, so one cut off by an error stays
    // in current_ and is not handed out.
    results_.emplace_back(std::move(*current_));  // NOLINT(bugprone-unchecked-optional-access)
    current_.reset();
}

void CollectingVisitor::affected(std::uint64_t rows) {
    results_.emplace_back(driver::AffectedRows{rows});
}

driver::QueryResult choose_results(std::vector<driver::StatementResult> results) {
    driver::QueryResult out;
    const bool any_rows = std::any_of(results.begin(), results.end(), [](const auto& r) {
        return std::holds_alternative<driver::ResultSet>(r);
    });
    for (auto& result : results) {
        // Counts followed by a SELECT, say 3 affected rows, a result set and 1 affected row, come
        // out as the result set alone. The check needs the whole list first, since the rows may
        // come last.
        if (any_rows && !std::holds_alternative<driver::ResultSet>(result)) continue;
        out.statements.push_back(std::move(result));
    }
    // Guarantees callers at least one entry in `statements`.
    if (out.statements.empty()) out.statements.emplace_back(driver::AffectedRows{0});
    return out;
}

std::expected<driver::QueryResult, DbError> collect_results(
    Connection& connection, std::string_view sql, const std::vector<CellValue>* params,
    std::uint64_t max_rows, std::optional<unsigned int>* warnings,
    const std::function<void()>& after_each) {
    CollectingVisitor collector(max_rows);
    auto run =
        run_and_read(connection, RunRequest{sql, params, {}, warnings, after_each}, collector);
    // Results collected before the error are dropped with the collector, although their statements
    // have run.
    if (!run) return std::unexpected(std::move(run.error()));
    return choose_results(collector.take());
}

std::expected<driver::QueryResult, DbError> collect_text_results(Connection& connection,
                                                                 std::string_view sql) {
    // The largest limit, so in practice no set is marked truncated. Calling run_text directly goes
    // around the choice run_and_read would make for a SELECT.
    CollectingVisitor collector(std::numeric_limits<std::uint64_t>::max());
    auto run = run_text(connection, RunRequest{sql, nullptr, {}, nullptr, {}}, collector);
    if (!run) return std::unexpected(std::move(run.error()));
    return choose_results(collector.take());
}

std::expected<driver::QueryResult, DbError> collect_with_warnings(
    Connection& connection, std::string_view sql, const std::vector<CellValue>* params,
    std::uint64_t max_rows, const std::function<bool()>& statement_ended,
    const std::function<void()>& after_each) {
    std::optional<unsigned int> warnings;
    // The statement alone: the warnings read below are not part of its time.
    auto result = driver::timed_run(
        [&] { return collect_results(connection, sql, params, max_rows, &warnings, after_each); });
    // Called for a failed statement as well as a successful one, and outside the timed part.
    if (statement_ended && !statement_ended()) return result;
    // Without a count the list would be a guess: SHOW WARNINGS still lists an earlier
    // statement's warnings after one that used no table.
    if (result && warnings.value_or(0) > 0) {
        if (auto listed = read_warnings(connection)) result->messages = std::move(*listed);
    }
    return result;
}

// `binds` lives beside the statement so that the next run reuses its vectors; their pointers are
// set again on every run.
struct ReusedStatements::Prepared {
    std::string sql;
    std::unique_ptr<MYSQL_STMT, StmtCloser> stmt;
    ParamBinds binds;
};

ReusedStatements::ReusedStatements(Connection& connection) : connection_(connection) {}

// Defined here and not in the header because destroying the unique_ptrs needs the complete type
// Prepared.
ReusedStatements::~ReusedStatements() = default;

std::expected<void, DbError> ReusedStatements::run(const std::string& sql,
                                                   const std::vector<CellValue>& params) {
    Prepared* prepared = nullptr;
    for (const auto& kept : prepared_)
        if (kept->sql == sql) prepared = kept.get();
    if (!prepared) {
        auto made = std::make_unique<Prepared>();
        made->stmt.reset(mysql_stmt_init(connection_.handle()));
        if (!made->stmt) return std::unexpected(error_of(connection_.handle()));
        if (mysql_stmt_prepare(made->stmt.get(), sql.data(), sql.size()) != 0)
            return std::unexpected(stmt_error(made->stmt.get()));
        made->sql = sql;
        // Drops the statement prepared first, whichever ran last: with A and B kept, a new text C
        // leaves B and C. This happens after C was prepared, so a failed prepare leaves the kept
        // ones alone.
        if (prepared_.size() >= 2) prepared_.erase(prepared_.begin());
        prepared_.push_back(std::move(made));
        prepared = prepared_.back().get();
    }
    MYSQL_STMT* stmt = prepared->stmt.get();
    // Values are bound again even for a kept statement, since the old binds point into the
    // previous call's `params`.
    if (auto bound = bind_checked(stmt, params, prepared->binds); !bound) return bound;
    if (mysql_stmt_execute(stmt) != 0) return std::unexpected(stmt_error(stmt));
    // A statement that gave rows after all leaves none waiting on the connection.
    if (mysql_stmt_field_count(stmt) > 0) mysql_stmt_free_result(stmt);
    return {};
}

}  // namespace velmo::db::mysql
