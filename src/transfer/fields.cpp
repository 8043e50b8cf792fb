#include "transfer/fields.h"

#include <cmath>
#include <bson/bson.h>

#include "db/mongo/shell/value_reader.h"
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
    out += '"';
    for (const char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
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
