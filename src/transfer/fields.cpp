#include "transfer/fields.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "lib/json_string.h"
#include "transfer/display.h"

namespace velmo::transfer {

using db::driver::CellKind;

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
    if (!cell || cell->is_null()) {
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
            // A document value that reads as JSON goes in as JSON, not as a string of it.
            const auto parsed = nlohmann::json::parse(cell->payload(), nullptr, false);
            if (!parsed.is_discarded()) {
                out += parsed.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
                return;
            }
            json_string(cell->payload(), out);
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
