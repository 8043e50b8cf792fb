#include "db/sql/sql_literal.h"

#include <fmt/format.h>

#include <cmath>

namespace velmo::db::sql {

namespace {

using driver::CellKind;

void append_quoted(driver::SqlDialect dialect, std::string_view text, std::string& out) {
    // MySQL and ClickHouse read a backslash in a string as an escape.
    const bool backslash =
        dialect == driver::kDialectMySql || dialect == driver::kDialectClickHouse;
    if (dialect == driver::kDialectSqlServer) out += 'N';
    out += '\'';
    for (char c : text) {
        if (c == '\'') out += '\'';
        if (backslash && c == '\\') out += '\\';
        out += c;
    }
    out += '\'';
}

void append_hex(std::string_view bytes, std::string& out) {
    for (char c : bytes) out += fmt::format("{:02x}", static_cast<unsigned char>(c));
}

void append_bytes(driver::SqlDialect dialect, std::string_view bytes, std::string& out) {
    switch (dialect) {
        case driver::kDialectPostgres:
            out += "'\\x";
            append_hex(bytes, out);
            out += "'::bytea";
            return;
        case driver::kDialectDuckDb:
            out += "unhex('";
            append_hex(bytes, out);
            out += "')";
            return;
        case driver::kDialectClickHouse:
            out += "unhex('";
            append_hex(bytes, out);
            out += "')";
            return;
        case driver::kDialectSqlServer:
            out += "0x";
            append_hex(bytes, out);
            return;
        default:
            out += "X'";
            append_hex(bytes, out);
            out += "'";
    }
}

void append_non_finite(driver::SqlDialect dialect, double value, std::string& out) {
    const bool nan = std::isnan(value);
    const bool negative = value < 0;
    switch (dialect) {
        case driver::kDialectPostgres:
        case driver::kDialectDuckDb:
            out += nan ? "'NaN'" : (negative ? "'-Infinity'" : "'Infinity'");
            out += "::float8";
            return;
        case driver::kDialectClickHouse:
            out += nan ? "nan" : (negative ? "-inf" : "inf");
            return;
        case driver::kDialectSqlite:
            out += nan ? "NULL" : (negative ? "-9e999" : "9e999");
            return;
        default:
            out += "NULL";  // no notation for these values
    }
}

}  // namespace

void sql_literal(driver::SqlDialect dialect, const driver::CellValue& value, std::string& out) {
    switch (value.kind()) {
        case CellKind::Null:
            out += "NULL";
            return;
        case CellKind::Int:
            out += std::to_string(value.as_int());
            return;
        case CellKind::UInt:
            out += std::to_string(value.as_uint());
            return;
        case CellKind::Float:
            if (std::isfinite(value.as_float())) {
                out += fmt::format("{}", value.as_float());
            } else {
                append_non_finite(dialect, value.as_float(), out);
            }
            return;
        case CellKind::Bytes:
            append_bytes(dialect, value.payload(), out);
            return;
        case CellKind::Text:
        case CellKind::DateTime:
        case CellKind::Bson:
            append_quoted(dialect, value.payload(), out);
            return;
    }
}

}  // namespace velmo::db::sql
