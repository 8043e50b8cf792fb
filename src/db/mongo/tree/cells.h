#pragma once

// MongoDB values as grid cells and back: how each BSON kind shows in a cell, how an edited or
// imported cell becomes a BSON value, and how typed text keeps the type a field already has.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "db/driver/cell_value.h"
#include "db/mongo/bson_document.h"

namespace velmo::db::mongo::tree {

// Scalars as plain cells (booleans and other shell-only kinds as Bson text), documents and arrays
// as their compact shell text.
driver::CellValue bson_to_cell(const bson_value_t& value);

// An Int32, Int64 or Double as a cell that states no width, so that it takes its field's type;
// none for any other kind.
std::optional<driver::CellValue> number_cell(const bson_value_t& value);

// A cell as the value it stands for; a message for a cell that stands for none.
std::expected<Value, std::string> cell_to_bson(const driver::CellValue& cell);

// The cell converted toward the kind of `current` where the typed text fits it; the cell's own
// conversion otherwise. Fails where cell_to_bson does, and for typed number text no number of
// the field's kind holds as typed (1e400 in a double, an integer beyond the Int64 range that a
// double would round).
std::expected<Value, std::string> coerce_to_type(const driver::CellValue& cell,
                                                 const std::optional<Value>& current);

// As coerce_to_type, but typed text that fits neither the current kind nor a string field must be
// shell syntax, or the edit is refused.
std::expected<Value, std::string> cell_to_bson_strict(const driver::CellValue& cell,
                                                      const Value& current);

// The cell a value staged over `original` reads back as once written: typed text as the number
// or value the commit stores. The staged cell itself where that is not known here (a field the
// document lacks) or the write would be refused.
driver::CellValue stored_cell(const driver::CellValue& original, const driver::CellValue& staged);

// The zero value of a sampled type name ("int", "objectId", ...); none for names without one.
std::optional<Value> default_value(std::string_view type_name);

struct PathKey {
    std::string name;
};
struct PathIndex {
    std::uint64_t index = 0;
};
using PathSegment = std::variant<PathKey, PathIndex>;

// The cell's value with the field or element at the path removed; an empty path removes the
// value itself (the missing-field cell).
std::expected<driver::CellValue, std::string> remove_at_path(const driver::CellValue& cell,
                                                             const std::vector<PathSegment>& path);

}  // namespace velmo::db::mongo::tree
