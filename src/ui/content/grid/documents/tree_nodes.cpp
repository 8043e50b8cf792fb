/*
 * Turns grid cells into the flat list of lines the document tree shows, and changed document
 * values back into cells the grid can stage. For display, effective_cell and document_cell give
 * the value to read, and row_nodes parses each cell and has build_nodes flatten it depth first;
 * grid_cell is the way back after an edit. No state is kept here: open containers and the pending
 * child arrive in the TreeContext, and a node is found again by comparing row, column and path.
 */
#include "ui/content/grid/documents/tree_nodes.h"

#include <algorithm>

#include "db/mongo/shell/text_writer.h"
#include "db/mongo/shell/value_reader.h"
#include "db/mongo/tree/cells.h"
#include "db/mongo/tree/document_edit.h"
#include "lib/i18n.h"
#include "transfer/display.h"

namespace velmo::ui::content::grid::documents {

using db::driver::CellKind;
using db::mongo::tree::DocumentEntry;

CellValue absent_cell() {
    return CellValue::from_bson("");
}

bool is_absent(const CellValue& cell) {
    return cell.kind() == CellKind::Bson && cell.payload().empty();
}

// A null pointer from the grid becomes the absent marker here, so the callers below test with
// is_absent and never handle a pointer.
CellValue effective_cell(const GridState& grid, std::size_t row, std::size_t column) {
    const CellValue* shown = grid.shown_value(row, column);
    return shown ? *shown : absent_cell();
}

// Absent cells keep their place, so an index into the result is also the column index;
// row_document_text relies on this when it passes the cells beside the column list.
std::vector<CellValue> row_cells(const GridState& grid, std::size_t row) {
    std::vector<CellValue> cells;
    cells.reserve(grid.column_count());
    for (std::size_t c = 0; c < grid.column_count(); ++c)
        cells.push_back(effective_cell(grid, row, c));
    return cells;
}

std::string row_document_text(const GridState& grid, std::size_t row) {
    auto text = db::mongo::tree::row_to_text(grid.columns(), row_cells(grid, row));
    return text ? std::move(*text) : "// " + text.error();
}

bool is_json_column(const GridState& grid, std::size_t column) {
    return transfer::display::column_type_kind(grid.column_type(column)) ==
           transfer::display::TypeKind::Json;
}

CellValue document_cell(const GridState& grid, std::size_t row, std::size_t column,
                        DocumentSource source) {
    CellValue cell = effective_cell(grid, row, column);
    if (source == DocumentSource::Collection) return cell;
    if (!is_json_column(grid, column) || is_absent(cell)) return absent_cell();
    // An SQL NULL stays a null value and is thus kept apart from the absent marker, which stands
    // for columns and texts the tree cannot read.
    if (cell.is_null()) return cell;
    if (!cell.holds_text()) return absent_cell();
    auto value = db::mongo::shell::parse_value(cell.payload());
    if (!value) return absent_cell();
    return db::mongo::tree::bson_to_cell(value->raw());
}

CellValue grid_cell(const CellValue& document, DocumentSource source) {
    if (source == DocumentSource::Collection) return document;
    // A table row cannot lack a column the way a document lacks a field, so a removed value is
    // staged as NULL.
    if (is_absent(document)) return CellValue::null();
    auto value = db::mongo::tree::cell_to_bson(document);
    if (!value) return document;
    // One field around the value, then cut away: libbson writes JSON of whole documents only.
    bson_t wrapper = BSON_INITIALIZER;
    bson_append_value(&wrapper, "v", 1, &value->raw());
    auto written =
        db::mongo::shell::to_extended_json(wrapper, db::mongo::shell::ExtendedJson::Relaxed);
    // Freed before the result is checked, so that both returns below leave nothing allocated.
    bson_destroy(&wrapper);
    if (!written) return document;
    std::string_view text = *written;
    // The spacing must match libbson's output exactly: the number 5 is written as { "v" : 5 } and
    // leaves 5 after the cut.
    constexpr std::string_view kOpen = "{ \"v\" : ";
    constexpr std::string_view kClose = " }";
    if (text.starts_with(kOpen) && text.ends_with(kClose))
        text = text.substr(kOpen.size(), text.size() - kOpen.size() - kClose.size());
    return CellValue::from_text(text);
}

std::string add_label(std::string_view container_type) {
    return lib::i18n::t(container_type == "array" ? "table.tree.add_element"
                                                  : "table.tree.add_field");
}

// For example, column "address" with the name "lines" and the index 0 gives "address.lines.0"; an
// empty path gives the column name alone.
std::string path_text(std::string_view column_name, std::span<const PathSegment> path) {
    std::string text(column_name);
    for (const auto& segment : path) {
        text += '.';
        if (const auto* key = std::get_if<PathKey>(&segment)) {
            text += key->name;
        } else {
            text += std::to_string(std::get<PathIndex>(segment).index);
        }
    }
    return text;
}

namespace {

bool is_container_type(std::string_view type) {
    return type == "object" || type == "array";
}

// The line carries its container's path and column, so its ref() equals the container's; only the
// kind tells them apart. Without a container the path stays empty and the column 0, which then
// names no real cell.
TreeNode new_child_line(const NewChildEdit& edit, const std::optional<NodeRef>& container,
                        std::size_t row, unsigned depth) {
    TreeNode line;
    if (container) {
        line.path = container->path;
        line.column = container->column;
    }
    line.row = row;
    line.depth = depth;
    line.kind = NodeKind::NewChild;
    line.named = edit.named;
    line.editable = true;
    return line;
}

// What a plain value needs from the object or array around it: where a sibling would go, and
// whether that sibling takes a name.
struct Parent {
    NodeRef ref;
    std::string_view type;
};

// Appends the entry's own line first and then, if it is open, its children, so the order of the
// list is the order on screen.
void build_nodes(const DocumentEntry& entry, unsigned depth, const std::optional<Parent>& parent,
                 const TreeContext& context, std::vector<TreeNode>& out) {
    TreeNode node;
    node.path = entry.path;
    node.row = context.row;
    node.column = entry.column;
    node.key_label = entry.key;
    node.value_text = entry.text;
    node.type_name = entry.type_name;
    node.depth = depth;
    node.kind = NodeKind::Value;
    node.is_container = is_container_type(entry.type_name);
    // The id test compares columns and not paths, so values nested inside the id are locked as
    // well.
    node.editable = context.editable && (!context.id_column || *context.id_column != entry.column);
    if (node.is_container) {
        node.container = node.ref();
        node.add_label = add_label(entry.type_name);
        node.child_needs_name = entry.type_name == "object";
        // The row is part of the comparison: opening a path in one document leaves the same path
        // closed in the others.
        node.expanded = std::find(context.expanded.begin(), context.expanded.end(), node.ref()) !=
                        context.expanded.end();
    } else if (parent) {
        node.container = parent->ref;
        node.add_label = add_label(parent->type);
        node.child_needs_name = parent->type == "object";
    } else {
        // The container stays empty here, which means the document's top level, where each child
        // is a named field.
        node.add_label = add_label("object");
        node.child_needs_name = true;
    }
    // Both values are taken before the move below, which leaves the node's path and strings
    // unspecified.
    const NodeRef self = node.ref();
    const bool open = node.is_container && node.expanded;
    out.push_back(std::move(node));
    // A closed container also hides the line of a child pending in it, so it has to be expanded
    // for that line to appear.
    if (!open) return;
    const Parent me{self, entry.type_name};
    for (const auto& child : entry.children) build_nodes(child, depth + 1, me, context, out);
    if (context.new_child && context.new_child->row == context.row &&
        context.new_child->container && *context.new_child->container == self)
        out.push_back(new_child_line(*context.new_child, self, context.row, depth + 1));
}

}  // namespace

std::vector<TreeNode> row_nodes(std::span<const CellValue> cells,
                                std::span<const std::string> columns, const TreeContext& context) {
    std::vector<TreeNode> nodes;
    const std::size_t n = std::min(cells.size(), columns.size());
    for (std::size_t c = 0; c < n; ++c) {
        // A cell that yields no entry adds no line, but the later cells keep their column numbers
        // because the index is passed along.
        auto entry = db::mongo::tree::cell_entries(columns[c], cells[c], c);
        if (entry) build_nodes(*entry, 0, std::nullopt, context, nodes);
    }
    if (context.new_child && context.new_child->row == context.row && !context.new_child->container)
        nodes.push_back(new_child_line(*context.new_child, std::nullopt, context.row, 0));
    return nodes;
}

std::optional<NodeRef> move_selection(std::span<const TreeNode> nodes,
                                      const std::optional<NodeRef>& current, int step) {
    std::vector<std::size_t> values;
    for (std::size_t i = 0; i < nodes.size(); ++i)
        if (nodes[i].kind == NodeKind::Value) values.push_back(i);
    if (values.empty()) return std::nullopt;
    std::optional<std::size_t> at;
    if (current) {
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (nodes[values[i]].ref() == *current) {
                at = i;
                break;
            }
        }
    }
    // Also reached when the current node is no longer listed, for instance after a container above
    // it was closed.
    if (!at) return nodes[step < 1 ? values.back() : values.front()].ref();
    // Signed arithmetic is needed: a step of -1 from position 0 must give -1 for the clamp, where
    // an unsigned value would wrap around. The list is not empty here, so the upper bound is at
    // least 0.
    const auto last = static_cast<std::ptrdiff_t>(values.size()) - 1;
    const auto next = std::clamp(static_cast<std::ptrdiff_t>(*at) + step, std::ptrdiff_t{0}, last);
    return nodes[values[static_cast<std::size_t>(next)]].ref();
}

}  // namespace velmo::ui::content::grid::documents
