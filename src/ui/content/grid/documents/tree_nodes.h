#pragma once

// The lines of the document tree: how a node addresses a value (a grid cell and a path into it),
// the cell a row holds now with its staged changes, the node list of one document with the line
// of a pending new child, the dotted path text, and the selection step over the lines.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/driver/cell_value.h"
#include "db/mongo/tree/document_edit.h"
#include "ui/content/grid/grid_state.h"

namespace velmo::ui::content::grid::documents {

using db::mongo::tree::Path;
using db::mongo::tree::PathIndex;
using db::mongo::tree::PathKey;
using db::mongo::tree::PathSegment;

// A place inside a document: the grid cell (row, column) and the path below its value.
struct NodeRef {
    Path path;
    std::size_t row = 0;
    std::size_t column = 0;

    friend bool operator==(const NodeRef& a, const NodeRef& b) {
        return a.row == b.row && a.column == b.column && db::mongo::tree::same_path(a.path, b.path);
    }
};

enum class NodeKind : std::uint8_t { NewChild = 1, Value = 2 };

// One line of the tree.
struct TreeNode {
    Path path;
    std::size_t row = 0;
    std::size_t column = 0;
    std::string key_label;
    std::string value_text;
    // Where a new child made from this line goes: the node itself for objects and arrays, its
    // parent for other values; none for a top-level scalar (the document's top level).
    std::optional<NodeRef> container;
    std::string add_label;       // "Add Field" or "Add Element"
    std::string_view type_name;  // "string", "int", "object", ...; empty on the new-child line
    unsigned depth = 0;
    NodeKind kind = NodeKind::Value;
    bool named = false;  // new-child line only: the new child needs a field name
    bool is_container = false;
    bool expanded = false;
    bool editable = false;
    bool child_needs_name = false;  // the container is an object or the top level

    NodeRef ref() const { return {path, row, column}; }
};

// A pending new child: the container (none: the document's top level), the row, whether it needs
// a name, and the last error.
struct NewChildEdit {
    std::optional<NodeRef> container;
    std::size_t row = 0;
    bool named = true;
    std::optional<std::string> error;
};

struct TreeContext {
    std::optional<std::size_t> id_column;  // the column named "_id", when there is one
    std::span<const NodeRef> expanded;
    std::size_t row = 0;
    const NewChildEdit* new_child = nullptr;
    bool editable = false;  // the row's nodes may be edited
};

// Where the documents come from: a collection's rows (top-level fields as columns, values as the
// MongoDB driver gives them), or the JSON columns of an SQL table or result, whose text is read as
// a document value and written back as JSON text.
enum class DocumentSource : std::uint8_t { Collection, JsonColumns };

// The absent marker: a Bson cell with empty text, a field the document lacks.
CellValue absent_cell();
bool is_absent(const CellValue& cell);

// The cell as it is now: a staged value, an inserted row's cell, else the loaded one; the absent
// marker for a cell the row lacks or an inserted cell never set.
CellValue effective_cell(const GridState& grid, std::size_t row, std::size_t column);
// The row's effective cells in column order.
std::vector<CellValue> row_cells(const GridState& grid, std::size_t row);
// The row's document as indented shell text with its staged values; "// " and the reason for a
// row that makes no document.
std::string row_document_text(const GridState& grid, std::size_t row);

// The effective cell as the tree reads it. From JSON columns: the JSON text's value (the absent
// marker for other columns and for text that is no JSON), an SQL NULL as null.
CellValue document_cell(const GridState& grid, std::size_t row, std::size_t column,
                        DocumentSource source);
// A changed document cell as the grid stages it: JSON text for JSON columns (NULL for a removed
// value), the cell itself for a collection.
CellValue grid_cell(const CellValue& document_cell, DocumentSource source);
bool is_json_column(const GridState& grid, std::size_t column);

// "Add Element" for "array", else "Add Field".
std::string add_label(std::string_view container_type);
// The column name, then "." and each segment (a name as is, an index in decimal).
std::string path_text(std::string_view column_name, std::span<const PathSegment> path);

// The lines of one document: value lines depth first (children only below expanded containers),
// a pending new child's line after its container's children, the top-level one last.
std::vector<TreeNode> row_nodes(std::span<const CellValue> cells,
                                std::span<const std::string> columns, const TreeContext& context);

// The next selection among the value lines: the first (step +1) or last (step -1) without a
// current one in the list, else one step on, kept between the first and the last.
std::optional<NodeRef> move_selection(std::span<const TreeNode> nodes,
                                      const std::optional<NodeRef>& current, int step);

}  // namespace velmo::ui::content::grid::documents
