#include "transfer/fields.h"

#include <bson/bson.h>
#include <fmt/format.h>

#include <cmath>

#include "db/driver/sql_dialect.h"
#include "db/mongo/shell/value_reader.h"
#include "db/sql/sql_literal.h"
#include "lib/json_string.h"
#include "transfer/display.h"

namespace velmo::transfer {

using db::driver::CellKind;

namespace {

// Compact: the white space libbson puts between tokens dropped, strings kept as they are.
void append_compact(std::string_view json, std::string& out) {
    bool in_string = false;
    for (std::size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (in_string) {
            out += c;
            if (c == '\\' && i + 1 < json.size()) out += json[++i];
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
            out += c;
        } else if (c != ' ' && c != '\n' && c != '\t' && c != '\r') {
            out += c;
        }
    }
}

// The text in double quotes, each quote doubled.
void quoted_field(std::string_view text, std::string& out) {
    out += '"';
    for (const char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

bool append_relaxed_json(const bson_value_t& value, std::string& out) {
    bson_t wrapper;
    bson_init(&wrapper);
    const bool appended = bson_append_value(&wrapper, "", 0, &value);
    std::size_t length = 0;
    char* json = appended ? bson_as_relaxed_extended_json(&wrapper, &length) : nullptr;
    bson_destroy(&wrapper);
    if (!json) return false;
    std::string compact;
    append_compact(std::string_view(json, length), compact);
    bson_free(json);
    constexpr std::string_view kOpen = "{\"\":";
    if (!compact.starts_with(kOpen) || !compact.ends_with('}')) return false;
    out.append(compact, kOpen.size(), compact.size() - kOpen.size() - 1);
    return true;
}

}  // namespace

void quote_delimited(std::string_view text, char separator, bool empty_as_quotes,
                     std::string& out) {
    if (text.empty()) {
        if (empty_as_quotes) out += "\"\"";
        return;
    }
    bool needs_quotes = false;
    for (const char c : text) {
        if (c == separator || c == '"' || c == '\n' || c == '\r') {
            needs_quotes = true;
            break;
        }
    }
    if (!needs_quotes) {
        out += text;
        return;
    }
    quoted_field(text, out);
}

void delimited_field(const CellValue* cell, char separator, std::string_view null_text,
                     std::string& out) {
    // An empty MongoDB value is a field the document lacks: no value, as a null.
    if (!cell || cell->is_null() || (cell->kind() == CellKind::Bson && cell->payload().empty())) {
        out += null_text;
        return;
    }
    switch (cell->kind()) {
        case CellKind::Int:
        case CellKind::UInt:
        case CellKind::Float:
            display::append_value_text(*cell, out);
            return;
        case CellKind::Bytes:
            out += display::hex_text(cell->payload());
            return;
        default:
            // The word NULL in quotes, so that an import that reads NULL as no value keeps it.
            if (cell->payload() == "NULL") {
                out += "\"NULL\"";
                return;
            }
            quote_delimited(cell->payload(), separator, true, out);
    }
}

namespace {

bool same_letters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

std::string_view trimmed_type(std::string_view type) {
    while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) type.remove_prefix(1);
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
    return type;
}

}  // namespace

bool export_field(const CellValue* cell, std::uint8_t dialect, std::string_view type,
                  char separator, std::string_view null_text, std::string& out) {
    if (!cell || cell->is_null()) {
        delimited_field(cell, separator, null_text, out);
        return true;
    }
    type = trimmed_type(type);
    if (dialect == db::driver::kDialectDuckDb && type.size() > 6 &&
        same_letters(type.substr(0, 6), "UNION("))
        return false;
    const bool number = cell->kind() == CellKind::Int || cell->kind() == CellKind::UInt;
    if (dialect == db::driver::kDialectMySql && number && same_letters(type, "year")) {
        // "0" is read as the year 2000; "0000" as the zero year it is.
        if (cell->kind() == CellKind::Int)
            fmt::format_to(std::back_inserter(out), "{:04}", cell->as_int());
        else
            fmt::format_to(std::back_inserter(out), "{:04}", cell->as_uint());
        return true;
    }
    if (dialect == db::driver::kDialectSqlite && cell->kind() == CellKind::Float) {
        const double value = cell->as_float();
        // SQLite reads "inf" as a text, and this number as the infinity it overflows to.
        if (std::isinf(value))
            out += value < 0 ? "-9e999" : "9e999";
        else if (type.empty())
            db::sql::append_sql_float(value, out);
        else
            display::append_value_text(*cell, out);
        return true;
    }
    if (dialect == db::driver::kDialectSqlite && type.empty() && cell->holds_text()) {
        // Without a declared type a column keeps what each value is: a quoted field is a text.
        quoted_field(cell->payload(), out);
        return true;
    }
    delimited_field(cell, separator, null_text, out);
    return true;
}

std::string export_field_refusal(std::string_view column, std::string_view type) {
    return fmt::format(
        "The value of column {} ({}) cannot be written to a CSV file: no field says which member "
        "of the union it is",
        column, type);
}

void json_string(std::string_view text, std::string& out) {
    lib::append_json_string_lossy(out, text);
}

void json_value(const CellValue* cell, std::string& out) {
    if (!cell) {
        out += "null";
        return;
    }
    switch (cell->kind()) {
        case CellKind::Null:
            out += "null";
            return;
        case CellKind::Int:
        case CellKind::UInt:
            display::append_value_text(*cell, out);
            return;
        case CellKind::Float: {
            const double v = cell->as_float();
            if (std::isnan(v)) {
                out += "\"NaN\"";
            } else if (std::isinf(v)) {
                out += v < 0 ? "\"-Infinity\"" : "\"Infinity\"";
            } else {
                const std::string digits = display::float_text(v);
                out += digits;
                if (digits.find_first_of(".eE") == std::string::npos) out += ".0";
            }
            return;
        }
        case CellKind::Bytes:
            json_string(display::hex_text(cell->payload()), out);
            return;
        case CellKind::Bson: {
            if (cell->payload().empty()) {
                out += "null";
                return;
            }
            // A value in the shell's syntax goes in as relaxed Extended JSON, so plain JSON stays
            // JSON and ObjectId('…') becomes {"$oid":"…"}; text that is no value stays a string.
            const auto parsed = db::mongo::shell::parse_value(cell->payload());
            if (!parsed || !append_relaxed_json(parsed->raw(), out)) json_string(cell->payload(), out);
            return;
        }
        default:
            json_string(cell->payload(), out);
    }
}

std::string json_field_line(std::string_view name, const CellValue* cell) {
    std::string out = "  ";
    json_string(name, out);
    out += ": ";
    json_value(cell, out);
    return out;
}

}  // namespace velmo::transfer
