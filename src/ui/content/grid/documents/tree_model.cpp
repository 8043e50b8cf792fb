/*
 * Turns the host's grid rows into tree lines and the user's commands into staged cells. Lines are
 * rebuilt from the grid on request; the model itself keeps just the expanded containers, the
 * selection and at most one open edit, either of a value or of a new child. A commit reads the
 * cell again, builds a changed copy of it, closes the edit and stages the whole cell; on failure
 * the edit stays open with its error. Changes are announced through callbacks, after which the
 * owner asks for the lines again.
 */
#include "ui/content/grid/documents/tree_model.h"

#include <algorithm>

#include "db/mongo/tree/cells.h"
#include "lib/i18n.h"
#include "lib/white_space.h"

namespace velmo::ui::content::grid::documents {

using lib::i18n::t;

TreeModel::TreeModel(DocumentHost& host, DocumentSource source) : host_(host), source_(source) {}

// The counterpart of `stage`: cells are converted by `source_` on the way in and converted back on
// the way out. Other methods work on the converted form, so they must go through this pair and not
// read or stage grid cells directly.
CellValue TreeModel::cell_at(std::size_t row, std::size_t column) const {
    return document_cell(host_.grid(), row, column, source_);
}

void TreeModel::stage(std::size_t row, std::size_t column, const CellValue& cell) {
    host_.stage_cell(row, column, grid_cell(cell, source_));
}

std::optional<std::size_t> TreeModel::id_column() const {
    const auto& columns = host_.grid().columns();
    const auto found = std::find(columns.begin(), columns.end(), "_id");
    if (found == columns.end()) return std::nullopt;
    return static_cast<std::size_t>(found - columns.begin());
}

bool TreeModel::row_editable(std::size_t row) const {
    const GridState& grid = host_.grid();
    // The bounds check comes first, before the row is looked up. The guard is asked silently
    // because this runs whenever a row's lines are built.
    return row < grid.row_count() && !grid.is_deleted_row(row) && host_.may_edit(false);
}

std::vector<TreeNode> TreeModel::document_nodes(std::size_t row) const {
    const GridState& grid = host_.grid();
    if (row >= grid.row_count()) return {};
    TreeContext context;
    context.id_column = id_column();
    context.expanded = expanded_;
    context.row = row;
    // Points into `new_child_`, so the context must not outlive a change to it; here it ends with
    // the call.
    context.new_child = new_child_ ? &*new_child_ : nullptr;
    context.editable = row_editable(row);
    std::vector<CellValue> cells;
    cells.reserve(grid.column_count());
    for (std::size_t c = 0; c < grid.column_count(); ++c) cells.push_back(cell_at(row, c));
    return row_nodes(cells, grid.columns(), context);
}

// Builds the lines of every document, so the cost grows with the whole grid. Callers that need one
// document use `document_nodes`.
std::vector<TreeNode> TreeModel::visible_nodes() const {
    std::vector<TreeNode> all;
    for (std::size_t row = 0; row < document_count(); ++row) {
        auto nodes = document_nodes(row);
        std::move(nodes.begin(), nodes.end(), std::back_inserter(all));
    }
    return all;
}

std::optional<TreeNode> TreeModel::find_node(const NodeRef& ref) const {
    // Only value lines are matched; a line of another kind is never returned, even for the same
    // row.
    for (auto& node : document_nodes(ref.row))
        if (node.kind == NodeKind::Value && node.ref() == ref) return std::move(node);
    return std::nullopt;
}

bool TreeModel::is_expanded(const NodeRef& ref) const {
    return std::find(expanded_.begin(), expanded_.end(), ref) != expanded_.end();
}

void TreeModel::changed() const {
    if (on_changed) on_changed();
}

void TreeModel::reset() {
    expanded_.clear();
    selected_.reset();
    value_edit_.reset();
    new_child_.reset();
    changed();
}

// `moved` maps an old row to its new one, or to nothing when the row is gone. If row 2 is removed,
// a reference to row 3 becomes row 2, and references to the old row 2 are forgotten.
void TreeModel::remap_rows(const std::function<std::optional<std::size_t>(std::size_t)>& moved) {
    std::vector<NodeRef> kept;
    for (auto& ref : expanded_) {
        if (const auto row = moved(ref.row)) {
            ref.row = *row;
            kept.push_back(std::move(ref));
        }
    }
    expanded_ = std::move(kept);
    if (selected_) {
        if (const auto row = moved(selected_->row)) {
            selected_->row = *row;
        } else {
            selected_.reset();
        }
    }
    changed();
}

void TreeModel::toggle_node(const NodeRef& ref) {
    const auto found = std::find(expanded_.begin(), expanded_.end(), ref);
    if (found != expanded_.end()) {
        expanded_.erase(found);
    } else {
        expanded_.push_back(ref);
    }
    changed();
}

void TreeModel::select_node(const TreeNode& node, bool start_edit) {
    // The selection is set and announced before an edit may start. With `start_edit` on a
    // container, `begin_value_edit` toggles it instead of opening an input.
    selected_ = node.ref();
    host_.select_row(node.row);
    selection_changed();
    if (start_edit) begin_value_edit(node);
}

void TreeModel::selection_changed() const {
    if (on_selection_changed) {
        // A separate listener lets the owner handle a mere selection change more cheaply; without
        // one it counts as a full change.
        on_selection_changed();
    } else {
        changed();
    }
}

void TreeModel::selected_moved() {
    if (!selected_) {
        selection_changed();
        return;
    }
    host_.select_row(selected_->row);
    selection_changed();
    if (on_reveal_row) on_reveal_row(selected_->row);
}

std::optional<NodeRef> TreeModel::step_selection(int step) const {
    const std::size_t count = document_count();
    // The selected document's lines are enough unless the step leaves it.
    if (selected_ && selected_->row < count) {
        const auto nodes = document_nodes(selected_->row);
        const bool shown = std::any_of(nodes.begin(), nodes.end(), [&](const TreeNode& n) {
            return n.kind == NodeKind::Value && n.ref() == *selected_;
        });
        if (shown) {
            auto next = move_selection(nodes, selected_, step);
            // No result, or the same line again, means the step ran off this document, so the
            // neighbouring ones are tried.
            if (next && !(*next == *selected_)) return next;
            // Signed on purpose: stepping up from row 0 gives -1 and ends the loop, where an
            // unsigned row would wrap around.
            for (auto row = static_cast<std::ptrdiff_t>(selected_->row) + step;
                 row >= 0 && row < static_cast<std::ptrdiff_t>(count); row += step) {
                if (auto edge = move_selection(document_nodes(static_cast<std::size_t>(row)),
                                               std::nullopt, step))
                    return edge;
            }
            // Nothing further that way: the selection stays where it is.
            return selected_;
        }
    }
    // No selection, or one no longer shown: the first line of all, or the last.
    for (std::size_t i = 0; i < count; ++i) {
        // With 3 documents, stepping up tries rows 2, 1, 0 and stepping down 0, 1, 2, passing over
        // documents without a selectable line.
        const std::size_t row = step < 1 ? count - 1 - i : i;
        if (auto edge = move_selection(document_nodes(row), std::nullopt, step)) return edge;
    }
    return std::nullopt;
}

// The result tells whether the key was used, so that the caller can handle it otherwise when it
// was not.
bool TreeModel::handle_key(TreeKey key) {
    if (key == TreeKey::Escape) return cancel_edits();
    // While an edit is open the keys belong to its input.
    if (editing()) return false;
    // Handled before any lines are fetched, as `step_selection` builds what it needs. These keys
    // count as used even when nothing moves.
    if (key == TreeKey::Up || key == TreeKey::Down) {
        selected_ = step_selection(key == TreeKey::Up ? -1 : 1);
        selected_moved();
        return true;
    }
    // `current` stays empty when the selected line is no longer shown, for instance inside a
    // collapsed container; Left, Right and Enter then do nothing.
    const auto nodes = selected_ ? document_nodes(selected_->row) : std::vector<TreeNode>{};
    std::optional<TreeNode> current;
    if (selected_) {
        for (const auto& node : nodes) {
            if (node.kind == NodeKind::Value && node.ref() == *selected_) {
                current = node;
                break;
            }
        }
    }
    switch (key) {
        // Up, Down and Escape have returned above; their cases only complete the switch.
        case TreeKey::Up:
        case TreeKey::Down:
            break;
        case TreeKey::Left: {
            if (!current) return false;
            if (current->is_container && current->expanded) {
                toggle_node(current->ref());
                return true;
            }
            // An empty path is a top-level field, which has no parent line to go to.
            if (current->path.empty()) return false;
            // Dropping the last step gives the parent: from element 0 of an array field the path
            // goes from one step to none, which is the field's own line.
            selected_->path.pop_back();
            selected_moved();
            return true;
        }
        case TreeKey::Right: {
            if (!current || !current->is_container) return false;
            if (!current->expanded) {
                toggle_node(current->ref());
                return true;
            }
            const auto at = std::find_if(nodes.begin(), nodes.end(), [&](const TreeNode& n) {
                return n.kind == NodeKind::Value && n.ref() == *selected_;
            });
            // `at` is valid because `current` was found in these same lines, so `at + 1` is at
            // most the end.
            const auto next = at + 1;
            // Only a deeper line is a child. After an empty container comes a sibling or the end,
            // and a line that holds no value cannot be selected.
            if (next == nodes.end() || next->depth <= current->depth ||
                next->kind != NodeKind::Value)
                return false;
            selected_ = next->ref();
            selected_moved();
            return true;
        }
        case TreeKey::Enter:
            if (!current) return false;
            begin_value_edit(*current);
            return true;
        case TreeKey::Escape:
            break;
    }
    return false;
}

std::vector<NodeMenuEntry> TreeModel::node_menu(const TreeNode& node) const {
    std::vector<NodeMenuEntry> entries;
    if (!node.is_container) entries.push_back({t("table.tree.copy_value"), NodeCommand::CopyValue});
    entries.push_back({t("table.tree.copy_path"), NodeCommand::CopyPath});
    if (node.editable) {
        // An entry without label or command sets the copying entries apart from those that change
        // the document.
        entries.push_back({"", std::nullopt});
        // A node without a container would add a field to the document itself, which
        // `begin_new_child` refuses for JSON columns, so the entry is left out there.
        if (node.container || source_ == DocumentSource::Collection)
            entries.push_back({node.add_label, NodeCommand::Add});
        // The empty check must come first: a top-level field has no last step to look at.
        const bool element =
            !node.path.empty() && std::holds_alternative<PathIndex>(node.path.back());
        entries.push_back({t(element ? "table.tree.delete_element" : "table.tree.delete_field"),
                           NodeCommand::Delete});
    }
    return entries;
}

void TreeModel::node_action(NodeCommand command, const TreeNode& node) {
    switch (command) {
        case NodeCommand::Delete: {
            // The menu may have been open for a while, so the guard is asked again, this time with
            // an explanation.
            if (!host_.may_edit(true)) return;
            const CellValue cell = cell_at(node.row, node.column);
            // A nested value is removed by rebuilding its whole cell, read afresh, and staging the
            // result.
            auto removed = db::mongo::tree::remove_at_path(cell, node.path);
            if (!removed) {
                host_.notify(kit::ToastKind::Warning, removed.error());
                return;
            }
            stage(node.row, node.column, *removed);
            changed();
            return;
        }
        case NodeCommand::Add:
            begin_new_child(node.row, node.container, node.child_needs_name);
            return;
        case NodeCommand::CopyValue:
            if (on_copy) on_copy(node.value_text, t("table.tree.value_noun"));
            return;
        case NodeCommand::CopyPath: {
            const auto& columns = host_.grid().columns();
            const std::string column =
                node.column < columns.size() ? columns[node.column] : std::string();
            if (on_copy) on_copy(path_text(column, node.path), t("table.tree.path_noun"));
            return;
        }
    }
}

void TreeModel::begin_value_edit(const TreeNode& node) {
    if (node.is_container) {
        toggle_node(node.ref());
        return;
    }
    if (!node.editable) return;
    if (!host_.may_edit(true)) return;
    // Opening one edit closes the other, so `value_edit_` and `new_child_` are never both set.
    new_child_.reset();
    // The edit is recorded before `on_begin_input` runs, so a listener that asks the model finds
    // it open. The type is kept to check the new value against on commit.
    value_edit_ = ValueEdit{node.ref(), std::nullopt, std::string(node.type_name)};
    if (on_begin_input) on_begin_input({node.value_text, false});
    changed();
}

bool TreeModel::commit_value_edit(std::string_view text) {
    if (!value_edit_) return false;
    const NodeRef node = value_edit_->node;
    const CellValue cell = cell_at(node.row, node.column);
    auto updated = db::mongo::tree::set_value_at(cell, node.path, text);
    if (!updated) {
        value_edit_->error = updated.error();
        changed();
        return false;
    }
    // A value keeps its type: text that parses as another type is refused and the edit stays open
    // with the error. A null has no type worth keeping and may become anything.
    if (value_edit_->type_name != "null") {
        const auto type = db::mongo::tree::type_at_path(*updated, node.path);
        if (!type || *type != value_edit_->type_name) {
            value_edit_->error =
                t("table.tree.parse_failed", {{"type_name", value_edit_->type_name}});
            changed();
            return false;
        }
    }
    value_edit_.reset();
    // Committing the same value closes the edit without staging, so the cell is not marked as
    // modified.
    if (*updated != cell) stage(node.row, node.column, *updated);
    changed();
    return true;
}

void TreeModel::commit_or_cancel_value_edit(std::string_view text) {
    // A failed commit leaves the edit open with its error; here both are dropped and the old value
    // stays.
    if (!value_edit_ || commit_value_edit(text)) return;
    value_edit_.reset();
    changed();
}

void TreeModel::begin_new_child(std::size_t row, const std::optional<NodeRef>& container,
                                bool named) {
    // A table's columns are its own: JSON columns take new values only inside their documents.
    if (!container && source_ == DocumentSource::JsonColumns) return;
    if (!host_.may_edit(true)) return;
    value_edit_.reset();
    // The new child's line belongs inside its container, which therefore has to be open. The check
    // avoids a duplicate entry: `toggle_node` erases one match, so a second would keep the
    // container expanded.
    if (container && !is_expanded(*container)) expanded_.push_back(*container);
    new_child_ = NewChildEdit{container, row, named, std::nullopt};
    if (on_begin_input) on_begin_input({"", named});
    changed();
}

void TreeModel::commit_edit(std::string_view value_text, std::string_view name_text) {
    // The result is not needed: a failed commit leaves its error in the open edit.
    if (value_edit_) {
        commit_value_edit(value_text);
        return;
    }
    if (new_child_) commit_new_child(value_text, name_text);
}

bool TreeModel::commit_new_child(std::string_view value_text, std::string_view name_text) {
    if (!new_child_) return false;
    // A reference into `new_child_`: it dangles after the reset, so the row and container are
    // copied out first.
    NewChildEdit& edit = *new_child_;
    const std::string name(lib::trim_white_space(name_text));
    const GridState& grid = host_.grid();
    if (!edit.container) {
        if (name.empty()) {
            edit.error = t("table.tree.need_field_name");
            changed();
            return false;
        }
        // Parsed before a column is added, so that a bad value leaves no empty column behind.
        auto value = db::mongo::tree::text_to_cell(value_text);
        if (!value) {
            edit.error = value.error();
            changed();
            return false;
        }
        const auto& columns = grid.columns();
        const auto found = std::find(columns.begin(), columns.end(), name);
        std::size_t column = 0;
        if (found != columns.end()) {
            column = static_cast<std::size_t>(found - columns.begin());
            // A column exists as soon as some document has the field. If row 0 has "age" and row 1
            // does not, adding "age" to row 1 reuses the column; only a value already present in
            // this row is a conflict.
            if (!is_absent(cell_at(edit.row, column))) {
                edit.error = t("table.tree.field_exists", {{"name", name}});
                changed();
                return false;
            }
        } else {
            column = host_.add_column(name);
        }
        const std::size_t row = edit.row;
        new_child_.reset();
        stage(row, column, *value);
        changed();
        return true;
    }
    // A copy, as the edit is reset before the container's row and column are used for staging.
    const NodeRef container = *edit.container;
    const CellValue cell = cell_at(container.row, container.column);
    // Array elements are inserted without a name, so whatever the name input holds is ignored for
    // them.
    auto updated = db::mongo::tree::insert_at(
        cell, container.path, edit.named ? std::optional<std::string_view>(name) : std::nullopt,
        value_text);
    if (!updated) {
        edit.error = updated.error();
        changed();
        return false;
    }
    new_child_.reset();
    stage(container.row, container.column, *updated);
    changed();
    return true;
}

bool TreeModel::cancel_edits() {
    // With nothing open, Escape is reported as unused.
    if (!editing()) return false;
    value_edit_.reset();
    new_child_.reset();
    changed();
    return true;
}

}  // namespace velmo::ui::content::grid::documents
