#pragma once

// The document arithmetic behind the JSON and tree views of a collection: a grid row as a document
// and as text, an edited document text compared with its row, typed value text as a cell, the
// entry tree of a cell's value, and values changed or added at a path inside a cell. Every
// operation returns new cells or an error text; nothing is staged here.
//
// The empty Bson cell stands for a field the document lacks: it is left out of documents, has no
// entries, and editing inside it fails with "Field does not exist".

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/driver/cell_value.h"
#include "db/mongo/bson_document.h"
#include "db/mongo/shell/value_reader.h"
#include "db/mongo/tree/cells.h"

namespace velmo::db::mongo::tree {

using Path = std::vector<PathSegment>;

bool same_segment(const PathSegment& a, const PathSegment& b);
bool same_path(std::span<const PathSegment> a, std::span<const PathSegment> b);

// One node of a value's entry tree.
struct DocumentEntry {
    std::string key;   // field name, element index, or the column name for the top entry
    Path path;         // from the cell's value to this value; empty for the top entry
    std::string text;  // "{ 3 }", "[ 2 ]", a string as is, any other value as shell text
    std::vector<DocumentEntry> children;
    std::string_view type_name;  // "string", "int", "object", ...
    std::size_t column = 0;
};

struct DocumentChanges {
    std::vector<std::pair<std::size_t, driver::CellValue>> columns;     // existing columns
    std::vector<std::pair<std::string, driver::CellValue>> new_fields;  // no column yet
    bool empty() const { return columns.empty() && new_fields.empty(); }
};

// The row as a document in column order; absent fields left out.
std::expected<Document, std::string> row_to_document(std::span<const std::string> columns,
                                                     std::span<const driver::CellValue> cells);
// The row's document as indented shell text.
std::expected<std::string, std::string> row_to_text(std::span<const std::string> columns,
                                                    std::span<const driver::CellValue> cells);
// What the edited text changes in the row: cells of existing columns (an empty Bson cell for a
// removed field) and fields no column holds yet, in the text's order.
std::expected<DocumentChanges, std::string> diff_document_text(
    std::span<const std::string> columns, std::span<const driver::CellValue> cells,
    std::string_view edited);

// A shell value when the text reads as one, else the whole text as a string; a decimal number
// no double holds is refused.
std::expected<driver::CellValue, std::string> text_to_cell(std::string_view text);

std::optional<DocumentEntry> cell_entries(std::string_view column_name,
                                          const driver::CellValue& cell, std::size_t column);
DocumentEntry value_node(std::string key, Path path, std::size_t column, const Value& value);

std::expected<Value, std::string> value_at(const Value& value, std::span<const PathSegment> path);

// `after`, typed over `before`, with each bare number noted under the keys `under` that stands
// where `before` holds a Decimal128 read as a grid edit over that Decimal128 reads it: every
// digit kept. Numbers whose place `before` lacks keep the meaning they were read with.
std::expected<Value, std::string> keep_decimals(const Value& before, Value after,
                                                std::span<const shell::NestedNumber> numbers,
                                                std::span<const std::string> under = {});
// The type alias of what the path reaches inside the cell's value; none when it reaches nothing.
std::optional<std::string_view> type_at_path(const driver::CellValue& cell,
                                             std::span<const PathSegment> path);

// The cell with the value at the path replaced by the text, read as the type of the value there.
std::expected<driver::CellValue, std::string> set_value_at(const driver::CellValue& cell,
                                                           std::span<const PathSegment> path,
                                                           std::string_view text);
// The cell with a child added to the container at the path: appended to an array, or under the
// trimmed name at the end of a document.
std::expected<driver::CellValue, std::string> insert_at(const driver::CellValue& cell,
                                                        std::span<const PathSegment> path,
                                                        std::optional<std::string_view> name,
                                                        std::string_view text);

// Same type and content; numbers by value (NaN equals nothing, -0.0 not 0.0), arrays element by
// element, documents field by field in any order.
bool values_equal(const bson_value_t& a, const bson_value_t& b);

}  // namespace velmo::db::mongo::tree
