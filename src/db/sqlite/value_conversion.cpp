/*
 * Moves values between SQLite statements and the driver's cells in both directions. Reading goes
 * by the storage class of each single value, since SQLite lets one column hold several; the
 * declared type only decides whether a text counts as date-time. For a whole result, the shape is
 * worked out once per statement and its temporal flags are then passed to the reading of each row.
 * One shared reader serves both single cells and rows and leaves it to two callbacks where a value
 * ends up. Binding covers the opposite way, including unsigned numbers that SQLite's signed
 * integers cannot hold.
 */
#include "db/sqlite/value_conversion.h"

#include <sqlite3.h>

#include <cstdint>
#include <limits>

#include "lib/ascii_case.h"

namespace velmo::db::sqlite {

using driver::CellKind;
using driver::CellValue;

bool is_temporal_type(std::optional<std::string_view> declared_type) {
    // Expressions and columns declared without a type have nothing to go by and count as not
    // temporal.
    if (!declared_type) return false;
    const std::string upper = lib::ascii_upper(*declared_type);
    return upper.find("DATE") != std::string::npos || upper.find("TIME") != std::string::npos;
}

namespace {

// Reads one column of the current row into `put_cell` (numbers and nulls) or `put_payload`
// (texts and bytes, as SQLite holds them: no copy of our own in between).
template <typename PutCell, typename PutPayload>
void read_value(sqlite3_stmt* stmt, int column, bool temporal, PutCell&& put_cell,
                PutPayload&& put_payload) {
    // The type is asked for before any value is fetched, because SQLite leaves it undefined after
    // a conversion. The temporal flag touches only the text case: an integer in a DATE column
    // stays an integer.
    switch (sqlite3_column_type(stmt, column)) {
        case SQLITE_INTEGER:
            return put_cell(CellValue::from_int(sqlite3_column_int64(stmt, column)));
        case SQLITE_FLOAT:
            return put_cell(CellValue::from_float(sqlite3_column_double(stmt, column)));
        case SQLITE_TEXT: {
            // The text is fetched before its byte count, so the count belongs to the UTF-8 form.
            // The pointer holds only until the statement moves on, so the callback must take its
            // copy at once.
            const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
            const std::string_view text(
                data != nullptr ? data : "",
                static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)));
            // A text that is not valid UTF-8 stays a text of those bytes: as bytes it would be
            // written back as a BLOB, which no longer equals the original.
            return put_payload(temporal ? CellKind::DateTime : CellKind::Text, text);
        }
        case SQLITE_BLOB: {
            // SQLite gives a null pointer for an empty blob; it becomes an empty view and so stays
            // bytes, not NULL.
            const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt, column));
            const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt, column));
            return put_payload(CellKind::Bytes,
                               std::string_view(data != nullptr ? data : "", size));
        }
        // SQLITE_NULL ends up here.
        default:
            return put_cell(CellValue::null());
    }
}

}  // namespace

CellValue cell_from_value(sqlite3_stmt* stmt, int column, bool temporal) {
    CellValue cell;
    // Numbers and nulls arrive as finished cells; texts and bytes arrive as a view with its kind,
    // which picks the matching factory.
    read_value(
        stmt, column, temporal, [&](CellValue&& value) { cell = std::move(value); },
        [&](CellKind kind, std::string_view bytes) {
            cell = kind == CellKind::Bytes      ? CellValue::from_bytes(bytes)
                   : kind == CellKind::DateTime ? CellValue::from_date_time(bytes)
                                                : CellValue::from_text(bytes);
        });
    return cell;
}

ResultShape result_columns(sqlite3_stmt* stmt) {
    ResultShape shape;
    const int count = sqlite3_column_count(stmt);
    shape.columns.reserve(static_cast<std::size_t>(count));
    shape.temporal.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const char* name = sqlite3_column_name(stmt, i);
        const char* declared = sqlite3_column_decltype(stmt, i);
        std::optional<std::string> type;
        if (declared != nullptr) type = declared;
        // The flag is computed before the next statement moves the type away. Both lists get one
        // entry per column, so an index means the same column in each.
        shape.temporal.push_back(
            is_temporal_type(type ? std::optional<std::string_view>(*type) : std::nullopt));
        shape.columns.push_back(driver::ResultColumn{name != nullptr ? name : "", std::move(type)});
    }
    return shape;
}

// Entries stay aligned with the result columns: a skipped column keeps its empty slot instead of
// shortening the list. An alias does not matter, as SQLite reports the underlying column's name.
std::vector<std::optional<driver::ColumnOrigin>> result_origins(sqlite3_stmt* stmt,
                                                                const TableNames& uncertain) {
    const int count = sqlite3_column_count(stmt);
    std::vector<std::optional<driver::ColumnOrigin>> origins(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const char* database = sqlite3_column_database_name(stmt, i);
        const char* table = sqlite3_column_table_name(stmt, i);
        const char* column = sqlite3_column_origin_name(stmt, i);
        if (database == nullptr || table == nullptr || column == nullptr) continue;
        if (uncertain.contains({database, table})) continue;
        origins[static_cast<std::size_t>(i)] = driver::ColumnOrigin{database, table, column, {}};
    }
    return origins;
}

// Appends the row first and then fills it in place. The cell count comes from the result set, so
// the statement and the temporal list must have at least that many columns.
void read_row(sqlite3_stmt* stmt, const std::vector<bool>& temporal, driver::ResultSet& rows) {
    const std::size_t row = rows.append_empty_rows(1);
    std::span<CellValue> cells = rows.row(row);
    for (std::size_t i = 0; i < cells.size(); ++i)
        read_value(
            stmt, static_cast<int>(i), temporal[i],
            [&](CellValue&& value) { cells[i] = std::move(value); },
            [&](CellKind kind, std::string_view bytes) { rows.set_payload(row, i, kind, bytes); });
}

int bind_value(sqlite3_stmt* stmt, int position, const CellValue& value, bool copy) {
    const sqlite3_destructor_type lifetime = copy ? SQLITE_TRANSIENT : SQLITE_STATIC;
    switch (value.kind()) {
        case CellKind::Null:
            return sqlite3_bind_null(stmt, position);
        case CellKind::Int:
            return sqlite3_bind_int64(stmt, position, value.as_int());
        case CellKind::UInt: {
            const std::uint64_t u = value.as_uint();
            // 9223372036854775807 still fits and binds as an integer. 9223372036854775808 would
            // turn negative in the cast, so it is bound as its decimal digits.
            if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return sqlite3_bind_int64(stmt, position, static_cast<sqlite3_int64>(u));
            const std::string digits = std::to_string(u);
            // Copied whatever the caller asked for, since the digits vanish when this block ends.
            return sqlite3_bind_text64(stmt, position, digits.data(), digits.size(),
                                       SQLITE_TRANSIENT, SQLITE_UTF8);
        }
        case CellKind::Float:
            return sqlite3_bind_double(stmt, position, value.as_float());
        case CellKind::Bytes: {
            const std::string_view bytes = value.payload();
            // A null data pointer would bind NULL, so empty bytes go in as a blob of length zero.
            return bytes.empty()
                       ? sqlite3_bind_zeroblob(stmt, position, 0)
                       : sqlite3_bind_blob64(stmt, position, bytes.data(), bytes.size(), lifetime);
        }
        default: {
            const std::string_view text = value.payload();
            // A non-null pointer keeps an empty text from binding as NULL.
            return sqlite3_bind_text64(stmt, position, text.empty() ? "" : text.data(), text.size(),
                                       lifetime, SQLITE_UTF8);
        }
    }
}

// Copies are bound so that the values may be gone before the statement runs. Positions count from
// 1, as SQLite does; an empty list binds nothing and succeeds.
DbResult<void> bind_params(sqlite3* db, sqlite3_stmt* stmt, const std::vector<CellValue>& values) {
    int position = 1;
    for (const CellValue& value : values) {
        if (bind_value(stmt, position, value, true) != SQLITE_OK)
            return std::unexpected(sqlite_error(db));
        ++position;
    }
    return {};
}

}  // namespace velmo::db::sqlite
