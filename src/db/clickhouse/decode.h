#pragma once

// How a ClickHouse answer's type texts and TabSeparated fields become cells: a column's type is
// read once into a small record, and every field of that column is decoded by its category.
// Numbers wider than 64 bits and decimals stay exact as text; dates keep the server's text, since
// the server has already applied the column's time zone.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/driver/cell_value.h"

namespace velmo::db::clickhouse {

enum class TypeCategory : std::uint8_t {
    SignedInt,
    UnsignedInt,
    Bool,
    Float,
    WideNumber,
    Text,
    DateTime,
    Structured,
    AggregateState,
    Other,
};

struct ClickHouseColumnType {
    std::string text;  // as received, wrappers kept
    bool nullable = false;
    TypeCategory category = TypeCategory::Other;

    friend bool operator==(const ClickHouseColumnType&, const ClickHouseColumnType&) = default;
};

namespace decode {

// Never fails: an unknown or empty type is Other.
ClickHouseColumnType parse_column_type(std::string_view text);

// Whether the text is a type as the server writes one: a known type name, with its arguments in
// balanced brackets (the types inside Nullable, LowCardinality and Array checked too).
bool is_type_text(std::string_view text);

// Appends the field with its TabSeparated escapes undone; a trailing lone backslash stays.
void unescape_tsv_field_into(std::string_view field, std::string& out);
std::string unescape_tsv_field(std::string_view field);

// A Text cell of the bytes, each invalid UTF-8 sequence replaced by U+FFFD.
driver::CellValue lossy_text_cell(std::string_view bytes);

// One decoded field: a finished cell (null or a number), or a payload of some kind that the
// caller stores where it likes (a result block's arena, a fresh cell).
struct Field {
    driver::CellValue cell;
    bool has_payload = false;
    driver::CellKind payload_kind = driver::CellKind::Text;
    std::string_view payload;
};

// Buffers for an unescaped or repaired payload, reused from field to field.
struct FieldScratch {
    std::string unescaped;
    std::string repaired;
};

// Decodes the raw field (still escaped, "\N" for NULL). The payload may point into the raw field
// or into `scratch`, so it lives until the next call with the same scratch.
Field decode_field(const ClickHouseColumnType& type, std::string_view raw, FieldScratch& scratch);

// The field as a cell of its own (a payload copied into it).
driver::CellValue field_cell(const Field& field);

}  // namespace decode

// The cell of one unescaped field (Structured fields as received), or Null when `field` is absent.
driver::CellValue decode_value(const ClickHouseColumnType& type,
                               std::optional<std::string_view> field);

}  // namespace velmo::db::clickhouse
