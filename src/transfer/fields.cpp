#include "transfer/fields.h"

#include <bson/bson.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "db/driver/sql_dialect.h"
#include "db/mongo/shell/text_writer.h"
#include "db/mongo/shell/value_reader.h"
#include "db/sql/sql_literal.h"
#include "db/sql/sqlite_affinity.h"
#include "db/sql/sqlserver_text.h"
#include "lib/ascii_case.h"
#include "lib/i18n.h"
#include "lib/json_string.h"
#include "lib/utf8.h"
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
            if (c == '\\' && i + 1 < json.size())
                out += json[++i];
            else if (c == '"')
                in_string = false;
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
    const auto json = appended ? db::mongo::shell::to_exported_json(
                                     wrapper, db::mongo::shell::ExtendedJson::Relaxed)
                               : std::nullopt;
    bson_destroy(&wrapper);
    if (!json) return false;
    std::string compact;
    append_compact(*json, compact);
    constexpr std::string_view kOpen = "{\"\":";
    if (!compact.starts_with(kOpen) || !compact.ends_with('}')) return false;
    out.append(compact, kOpen.size(), compact.size() - kOpen.size() - 1);
    return true;
}

}  // namespace

TextCursor::TextCursor(std::string& out) : out_(out) {
    open(out.size());
}

void TextCursor::open(std::size_t used) {
    // The spare capacity becomes room; its bytes are written before they are ever read.
    out_.resize_and_overwrite(std::max(out_.capacity(), used),
                              [](char*, std::size_t n) { return n; });
    at_ = out_.data() + used;
    end_ = out_.data() + out_.size();
}

void TextCursor::grow(std::size_t bytes) {
    const std::size_t kept = used();
    out_.resize(kept);
    out_.reserve(std::max({out_.capacity() * 2, kept + bytes, std::size_t{256}}));
    open(kept);
}

namespace {

bool needs_quote(unsigned char c, char separator) {
    // Most bytes are above '"' and not the separator: one comparison each.
    if (c > '"' && c != static_cast<unsigned char>(separator)) return false;
    return c == static_cast<unsigned char>(separator) || c == '"' || c == '\n' || c == '\r';
}

// The text in double quotes, each quote doubled, from `from` on (what comes before has none).
void put_quoted(std::string_view text, std::size_t from, TextCursor& out) {
    std::size_t quotes = 0;
    for (std::size_t i = from; i < text.size(); ++i) quotes += text[i] == '"' ? 1 : 0;
    char* at = out.room(text.size() + quotes + 2);
    *at++ = '"';
    std::memcpy(at, text.data(), from);
    at += from;
    for (std::size_t i = from; i < text.size(); ++i) {
        if (text[i] == '"') *at++ = '"';
        *at++ = text[i];
    }
    *at++ = '"';
    out.advance_to(at);
}

template <typename Number>
void put_integer(Number value, TextCursor& out) {
    char* at = out.room(24);
    out.advance_to(std::to_chars(at, at + 24, value).ptr);
}

// A payload of `kind` (neither a number nor null) as a field of a copy that refuses nothing.
void put_plain_payload(CellKind kind, std::string_view payload, char separator,
                       std::string_view null_text, TextCursor& out) {
    if (kind == CellKind::Bytes) {
        out.advance_to(display::put_hex_text(payload, out.room(2 + 2 * payload.size())));
        return;
    }
    // An empty MongoDB value is a field the document lacks: no value, as a null.
    if (kind == CellKind::Bson && payload.empty()) {
        out.put(null_text);
        return;
    }
    // The word NULL in quotes, so that an import that reads NULL as no value keeps it.
    if (payload == "NULL") {
        out.put("\"NULL\"");
        return;
    }
    put_delimited_text(payload, separator, true, out);
}

void put_plain_field(const CellValue& cell, char separator, std::string_view null_text,
                     TextCursor& out) {
    switch (cell.kind()) {
        case CellKind::Int:
            put_integer(cell.as_int(), out);
            return;
        case CellKind::UInt:
            put_integer(cell.as_uint(), out);
            return;
        case CellKind::Float:
            out.advance_to(
                display::put_float_text(cell.as_float(), out.room(display::kFloatTextRoom)));
            return;
        default:
            put_plain_payload(cell.kind(), cell.payload(), separator, null_text, out);
    }
}

}  // namespace

void put_delimited_text(std::string_view text, char separator, bool empty_as_quotes,
                        TextCursor& out) {
    if (text.empty()) {
        if (empty_as_quotes) out.put("\"\"");
        return;
    }
    // Eight bytes at a time, each word copied as it passes, up to the word holding the first byte
    // that needs quotes, if any. The room is a word longer than the text: the last word may
    // overhang its end. A text shorter than a word is padded with zero bytes, which need none.
    constexpr std::uint64_t kOnes = 0x0101010101010101, kHighs = 0x8080808080808080;
    const auto sep = static_cast<unsigned char>(separator);
    const auto special = [sep](std::uint64_t word) {
        const auto holds = [word](unsigned char byte) {
            const std::uint64_t x = word ^ (kOnes * byte);
            return (x - kOnes) & ~x & kHighs;
        };
        return (holds(sep) | holds('"') | holds('\n') | holds('\r')) != 0;
    };
    const std::size_t size = text.size();
    char* at = out.room(size + 8);
    std::uint64_t word = 0;
    std::size_t i = 0;
    if (size < 8) {
        for (std::size_t k = 0; k < size; ++k)
            word |= std::uint64_t{static_cast<unsigned char>(text[k])} << (8 * k);
        if (!special(word)) {
            std::memcpy(at, &word, sizeof word);
            out.advance_to(at + size);
            return;
        }
    } else {
        for (; i + 8 <= size; i += 8) {
            std::memcpy(&word, text.data() + i, sizeof word);
            if (special(word)) break;
            std::memcpy(at + i, &word, sizeof word);
        }
        if (i + 8 > size) {
            // The last word ends at the text's end and overlaps bytes already passed.
            std::memcpy(&word, text.data() + size - 8, sizeof word);
            if (!special(word)) {
                std::memcpy(at + size - 8, &word, sizeof word);
                out.advance_to(at + size);
                return;
            }
            i = size - 8;
        }
    }
    for (; i < text.size(); ++i)
        if (needs_quote(static_cast<unsigned char>(text[i]), separator))
            return put_quoted(text, i, out);
    out.put(text);
}

void quote_delimited(std::string_view text, char separator, bool empty_as_quotes,
                     std::string& out) {
    TextCursor cursor(out);
    put_delimited_text(text, separator, empty_as_quotes, cursor);
}

void delimited_field(const CellValue* cell, char separator, std::string_view null_text,
                     std::string& out) {
    TextCursor cursor(out);
    delimited_field(cell, separator, null_text, cursor);
}

void delimited_field(const CellValue* cell, char separator, std::string_view null_text,
                     TextCursor& out) {
    if (!cell || cell->is_null())
        out.put(null_text);
    else
        put_plain_field(*cell, separator, null_text, out);
}

void delimited_field(const db::driver::TypedColumn& column, std::size_t row, char separator,
                     std::string_view null_text, TextCursor& out) {
    using Layout = db::driver::TypedColumn::Layout;
    if (column.is_null(row)) {
        out.put(null_text);
        return;
    }
    switch (column.layout) {
        case Layout::Int8:
            return put_integer(column.value<std::int8_t>(row), out);
        case Layout::Int16:
            return put_integer(column.value<std::int16_t>(row), out);
        case Layout::Int32:
            return put_integer(column.value<std::int32_t>(row), out);
        case Layout::Int64:
            return put_integer(column.value<std::int64_t>(row), out);
        case Layout::UInt8:
            return put_integer(column.value<std::uint8_t>(row), out);
        case Layout::UInt16:
            return put_integer(column.value<std::uint16_t>(row), out);
        case Layout::UInt32:
            return put_integer(column.value<std::uint32_t>(row), out);
        case Layout::UInt64:
            return put_integer(column.value<std::uint64_t>(row), out);
        case Layout::Double:
            out.advance_to(display::put_float_text(column.value<double>(row),
                                                   out.room(display::kFloatTextRoom)));
            return;
        case Layout::StringView:
            return put_plain_payload(column.kind, column.text(row), separator, null_text, out);
        case Layout::Written: {
            std::array<char, db::driver::TypedColumn::kWrittenRoom> written{};
            const std::size_t size = column.write(column, row, written.data());
            return put_plain_payload(column.kind, std::string_view(written.data(), size), separator,
                                     null_text, out);
        }
    }
}

namespace {

std::string_view trimmed_type(std::string_view type) {
    while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) type.remove_prefix(1);
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
    return type;
}

// A ClickHouse type with its Nullable and LowCardinality wrappers taken off.
std::string_view clickhouse_value_type(std::string_view type) {
    type = trimmed_type(type);
    const auto unwrap = [&type](std::string_view wrapper) {
        if (type.size() > wrapper.size() + 1 &&
            lib::ascii_iequal(type.substr(0, wrapper.size()), wrapper) &&
            type[wrapper.size()] == '(' && type.back() == ')')
            type = trimmed_type(type.substr(wrapper.size() + 1, type.size() - wrapper.size() - 2));
    };
    unwrap("Nullable");
    unwrap("LowCardinality");
    unwrap("Nullable");
    return type;
}

std::int32_t spatial_default_srid(CsvForm form) {
    return db::sql::tsql_default_srid(form == CsvForm::GeometryText ? "geometry" : "geography")
        .value_or(0);
}

// Whether a file's text of the value reads back as it: none of a DuckDB UNION (it does not name
// the member); a ClickHouse String's bytes only where they are UTF-8 text (as hex they would read
// back as that text; as raw bytes, not through ours); a spatial value only under its type's
// default SRID; in a SQLite column the import reads as bytes only bytes, in one of a declared
// type that it reads as text or number no bytes (they would read as the text of their 0x literal).
bool text_reads_back(const CellValue& cell, CsvForm form) {
    switch (form) {
        case CsvForm::NoField:
            return false;
        case CsvForm::Utf8Text:
        case CsvForm::SqliteTyped:
            return cell.kind() != CellKind::Bytes;
        case CsvForm::SqliteBinary:
            return cell.kind() == CellKind::Bytes;
        case CsvForm::GeometryText:
        case CsvForm::GeographyText: {
            const auto srid = cell.srid();
            return !srid || *srid == spatial_default_srid(form);
        }
        default:
            return true;
    }
}

// A text the engine handed over with bytes that are not UTF-8 (a SQLite TEXT holds any): the
// import stops at its first invalid sequence, or reads it in another encoding as another text.
// A column written as bytes writes them in hex.
bool text_is_utf8(const CellValue& cell, CsvForm form) {
    const CellKind kind = cell.kind();
    return form == CsvForm::Bytes || (kind != CellKind::Text && kind != CellKind::DateTime) ||
           lib::is_valid_utf8(cell.payload());
}

std::string spatial_refusal(const char* key, CsvForm form, std::string_view column,
                            std::string_view type) {
    return lib::i18n::t(
        key,
        {{"column", column}, {"type", type}, {"srid", std::to_string(spatial_default_srid(form))}});
}

}  // namespace

bool is_binary_type(std::string_view type) {
    const std::string base = lib::ascii_lower(trimmed_type(type.substr(0, type.find('('))));
    static constexpr std::array<std::string_view, 8> kBinary = {
        "blob", "tinyblob", "mediumblob", "longblob", "bytea", "binary", "varbinary", "image"};
    return std::ranges::find(kBinary, base) != kBinary.end();
}

bool sqlite_reads_bytes(std::string_view type) {
    return db::sql::sqlite_affinity(type) == db::sql::SqliteAffinity::Blob || is_binary_type(type);
}

bool sqlite_keeps_each_class(std::string_view type) {
    type = trimmed_type(type);
    return type.empty() || lib::ascii_iequal(type, "any");
}

bool holds_bytes(std::uint8_t dialect, std::string_view type) {
    type = trimmed_type(type);
    switch (dialect) {
        case db::driver::kDialectMySql:
            return lib::ascii_iequal(trimmed_type(type.substr(0, type.find('('))), "bit");
        case db::driver::kDialectClickHouse:
            type = clickhouse_value_type(type);
            return lib::ascii_iequal(trimmed_type(type.substr(0, type.find('('))), "FixedString");
        default:
            return false;
    }
}

CsvForm csv_form(std::uint8_t dialect, std::string_view type) {
    if (holds_bytes(dialect, type)) return CsvForm::Bytes;
    type = trimmed_type(type);
    switch (dialect) {
        case db::driver::kDialectDuckDb:
            // A UNION's text does not name its member.
            if (type.size() > 6 && lib::ascii_iequal(type.substr(0, 6), "UNION("))
                return CsvForm::NoField;
            return CsvForm::Plain;
        case db::driver::kDialectMySql:
            return lib::ascii_iequal(type, "year") ? CsvForm::FourDigitYear : CsvForm::Plain;
        case db::driver::kDialectSqlite:
            if (sqlite_keeps_each_class(type)) return CsvForm::SqliteUntyped;
            return sqlite_reads_bytes(type) ? CsvForm::SqliteBinary : CsvForm::SqliteTyped;
        case db::driver::kDialectClickHouse: {
            // A composite's text holds its Strings' bytes as they are.
            const std::string_view value = clickhouse_value_type(type);
            const std::string_view name = trimmed_type(value.substr(0, value.find('(')));
            for (const std::string_view text : {"String", "Array", "Map", "Tuple"})
                if (lib::ascii_iequal(name, text)) return CsvForm::Utf8Text;
            return CsvForm::Plain;
        }
        case db::driver::kDialectSqlServer:
            if (lib::ascii_iequal(type, "geometry")) return CsvForm::GeometryText;
            if (lib::ascii_iequal(type, "geography")) return CsvForm::GeographyText;
            return CsvForm::Plain;
        default:
            return CsvForm::Plain;
    }
}

bool put_csv_field(const CellValue* cell, CsvForm form, char separator, std::string_view null_text,
                   TextCursor& out) {
    if (!cell || cell->is_null()) {
        out.put(null_text);
        return true;
    }
    if (!text_reads_back(*cell, form) || !text_is_utf8(*cell, form)) return false;
    const CellKind kind = cell->kind();
    switch (form) {
        case CsvForm::Plain:
        case CsvForm::NoField:
        case CsvForm::Utf8Text:
        case CsvForm::GeometryText:
        case CsvForm::GeographyText:
        case CsvForm::SqliteBinary:
            break;
        case CsvForm::Bytes:
            if (cell->holds_text()) {
                const std::string_view bytes = cell->payload();
                out.advance_to(display::put_hex_text(bytes, out.room(2 + 2 * bytes.size())));
                return true;
            }
            break;
        case CsvForm::FourDigitYear:
            // "0" is read as the year 2000; "0000" as the zero year it is.
            if (kind == CellKind::Int) {
                out.advance_to(fmt::format_to(out.room(24), "{:04}", cell->as_int()));
                return true;
            }
            if (kind == CellKind::UInt) {
                out.advance_to(fmt::format_to(out.room(24), "{:04}", cell->as_uint()));
                return true;
            }
            break;
        case CsvForm::SqliteTyped:
        case CsvForm::SqliteUntyped:
            if (kind == CellKind::Float) {
                const double value = cell->as_float();
                // SQLite reads "inf" as a text, and this number as the infinity it overflows to.
                // SQLite keeps a REAL -2^63 a REAL in a column of any type, but reads its
                // digits alone as the integer.
                if (std::isinf(value))
                    out.put(value < 0 ? "-9e999" : "9e999");
                else if (form == CsvForm::SqliteUntyped || value == -0x1p63)
                    out.append_with(
                        [value](std::string& text) { db::sql::append_sql_float(value, text); });
                else
                    out.advance_to(
                        display::put_float_text(value, out.room(display::kFloatTextRoom)));
                return true;
            }
            if (form == CsvForm::SqliteUntyped && cell->holds_text()) {
                // Without a declared type a column keeps what each value is: a quoted field is a
                // text.
                put_quoted(cell->payload(), 0, out);
                return true;
            }
            break;
    }
    put_plain_field(*cell, separator, null_text, out);
    return true;
}

bool export_field(const CellValue* cell, std::uint8_t dialect, std::string_view type,
                  char separator, std::string_view null_text, std::string& out) {
    TextCursor cursor(out);
    return put_csv_field(cell, csv_form(dialect, type), separator, null_text, cursor);
}

std::string export_field_refusal(const CellValue* cell, CsvForm form, std::string_view column,
                                 std::string_view type) {
    if (cell && !cell->is_null() && !text_is_utf8(*cell, form))
        return lib::i18n::t("transfer.csv_export.not_utf8_text",
                            {{"column", column}, {"type", type}});
    return export_field_refusal(form, column, type);
}

std::string export_field_refusal(CsvForm form, std::string_view column, std::string_view type) {
    if (form == CsvForm::GeometryText || form == CsvForm::GeographyText)
        return spatial_refusal("transfer.csv_export.spatial_srid", form, column, type);
    if (form == CsvForm::SqliteTyped || form == CsvForm::SqliteBinary)
        return lib::i18n::t(form == CsvForm::SqliteTyped ? "transfer.csv_export.sqlite_bytes"
                                                         : "transfer.csv_export.sqlite_not_bytes",
                            {{"column", column}, {"type", type}});
    return lib::i18n::t(form == CsvForm::Utf8Text ? "transfer.csv_export.not_utf8_text"
                                                  : "transfer.csv_export.union_member",
                        {{"column", column}, {"type", type}});
}

void json_string(std::string_view text, std::string& out) {
    lib::append_json_string_lossy(out, text);
}

namespace {

void json_bytes(std::string_view bytes, std::string& out) {
    // Hex digits need no escape.
    TextCursor cursor(out);
    char* at = cursor.room(4 + 2 * bytes.size());
    *at++ = '"';
    at = display::put_hex_text(bytes, at);
    *at++ = '"';
    cursor.advance_to(at);
}

}  // namespace

void json_bytes_value(const CellValue* cell, std::string& out) {
    if (cell && cell->holds_text()) return json_bytes(cell->payload(), out);
    json_value(cell, out);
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
                char buffer[display::kFloatTextRoom];
                const std::string_view digits(buffer, display::put_float_text(v, buffer));
                out += digits;
                if (digits.find_first_of(".eE") == std::string_view::npos) out += ".0";
            }
            return;
        }
        case CellKind::Bytes:
            return json_bytes(cell->payload(), out);
        case CellKind::Bson: {
            if (cell->payload().empty()) {
                out += "null";
                return;
            }
            // A value in the shell's syntax goes in as relaxed Extended JSON, so plain JSON stays
            // JSON and ObjectId('…') becomes {"$oid":"…"}; text that is no value stays a string.
            const auto parsed = db::mongo::shell::parse_value(cell->payload());
            if (!parsed || !append_relaxed_json(parsed->raw(), out))
                json_string(cell->payload(), out);
            return;
        }
        default:
            json_string(cell->payload(), out);
    }
}

bool put_json_value(const CellValue* cell, CsvForm form, std::string& out) {
    if (!cell || cell->is_null()) {
        out += "null";
        return true;
    }
    if (form == CsvForm::Bytes) {
        json_bytes_value(cell, out);
        return true;
    }
    const CellKind kind = cell->kind();
    const bool text = kind == CellKind::Text || kind == CellKind::DateTime;
    // A SQLite column may hold texts and bytes at once, and both are JSON strings: there a string
    // stands for bytes in a column of a binary type, for a text in any other. A number is a JSON
    // number in both.
    const bool refused = form == CsvForm::SqliteBinary    ? text
                         : form == CsvForm::SqliteUntyped ? kind == CellKind::Bytes
                                                          : !text_reads_back(*cell, form);
    if (refused) return false;
    if (text) return lib::append_json_string_if_valid(out, cell->payload());
    json_value(cell, out);
    return true;
}

std::string json_value_refusal(const CellValue& cell, CsvForm form, std::string_view column,
                               std::string_view type) {
    const char* key = "transfer.json_export.not_utf8_text";
    switch (form) {
        case CsvForm::GeometryText:
        case CsvForm::GeographyText:
            return spatial_refusal("transfer.json_export.spatial_srid", form, column, type);
        case CsvForm::NoField:
            key = "transfer.json_export.union_member";
            break;
        case CsvForm::SqliteTyped:
        case CsvForm::SqliteUntyped:
            if (cell.kind() == CellKind::Bytes) key = "transfer.json_export.sqlite_bytes";
            break;
        case CsvForm::SqliteBinary:
            key = "transfer.json_export.sqlite_not_bytes";
            break;
        default:
            break;
    }
    return lib::i18n::t(key, {{"column", column}, {"type", type}});
}

bool put_json_name(std::string_view name, std::string& out) {
    return lib::append_json_string_if_valid(out, name);
}

std::string csv_name_refusal(std::string_view column) {
    return lib::i18n::t("transfer.csv_export.name_not_utf8_text",
                        {{"column", lib::utf8_lossy(column)}});
}

std::string json_name_refusal(std::string_view column) {
    return lib::i18n::t("transfer.json_export.name_not_utf8_text",
                        {{"column", lib::utf8_lossy(column)}});
}

std::string json_field_line(std::string_view name, const CellValue* cell) {
    std::string out = "  ";
    json_string(name, out);
    out += ": ";
    json_value(cell, out);
    return out;
}

}  // namespace velmo::transfer
