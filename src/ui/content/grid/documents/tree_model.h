#pragma once

// The document tree's state and decisions, without a window: which containers are open, the
// selected node, the inline value edit and the pending new child; the keys, the node menu and its
// commands; and how each edit becomes a staged cell of the host's grid. The lines are rebuilt from
// the grid and its staged changes whenever they are asked for, so a staged edit, an inserted row
// or a new column shows as soon as the view redraws.
//
//   TreeModel model(host);
//   model.on_changed = [&] { view->update(); };
//   model.handle_key(TreeKey::Down);   // selects the first node of the first document

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/content/grid/documents/document_host.h"
#include "ui/content/grid/documents/tree_nodes.h"

namespace velmo::ui::content::grid::documents {

enum class TreeKey : std::uint8_t { Escape, Up, Down, Left, Right, Enter };

// The node menu's commands, in the codes the menu entries carry.
enum class NodeCommand : std::uint8_t { Delete = 0, Add = 1, CopyValue = 2, CopyPath = 3 };

struct NodeMenuEntry {
    std::string label;  // empty for a separator
    std::optional<NodeCommand> command;
};

struct ValueEdit {
    NodeRef node;
    std::optional<std::string> error;
    std::string type_name;  // the node's type when the edit began
};

// What the view puts into its inputs once the current event is over.
struct InputRequest {
    std::string value_text;
    bool focus_name = false;  // else the value input takes the focus
};

class TreeModel {
  public:
    explicit TreeModel(DocumentHost& host, DocumentSource source = DocumentSource::Collection);

    DocumentHost& host() const { return host_; }
    DocumentSource source() const { return source_; }

    // --- lines --------------------------------------------------------------------------------
    std::size_t document_count() const { return host_.grid().row_count(); }
    // One document's lines (loaded rows first, then inserted rows).
    std::vector<TreeNode> document_nodes(std::size_t row) const;
    // Every document's lines in row order.
    std::vector<TreeNode> visible_nodes() const;
    // The value line of a reference, when it is shown.
    std::optional<TreeNode> find_node(const NodeRef& ref) const;
    bool row_editable(std::size_t row) const;

    // --- state --------------------------------------------------------------------------------
    const std::vector<NodeRef>& expanded() const { return expanded_; }
    bool is_expanded(const NodeRef& ref) const;
    const std::optional<NodeRef>& selected() const { return selected_; }
    const std::optional<ValueEdit>& value_edit() const { return value_edit_; }
    const std::optional<NewChildEdit>& new_child() const { return new_child_; }
    bool editing() const { return value_edit_ || new_child_; }

    // A newly loaded structure: nothing open, nothing selected, no edit.
    void reset();
    // The grid put its rows in a new order: references follow their rows, those of vanished rows
    // are dropped (`moved` gives a row's new position, or none).
    void remap_rows(const std::function<std::optional<std::size_t>(std::size_t)>& moved);

    // --- operations ---------------------------------------------------------------------------
    void toggle_node(const NodeRef& ref);
    // A click on a line: selects it and its row; with `start_edit` (a double click) edits it.
    void select_node(const TreeNode& node, bool start_edit);
    // The keys of the tree; false when the key did nothing.
    bool handle_key(TreeKey key);

    std::vector<NodeMenuEntry> node_menu(const TreeNode& node) const;
    void node_action(NodeCommand command, const TreeNode& node);

    void begin_value_edit(const TreeNode& node);
    // True when the edit closed (applied or unchanged), false when it stays open with an error.
    bool commit_value_edit(std::string_view text);
    // An input lost the focus: a text that does not apply is dropped with its edit.
    void commit_or_cancel_value_edit(std::string_view text);
    void begin_new_child(std::size_t row, const std::optional<NodeRef>& container, bool named);
    // Enter in either input: commits the value edit, else the new child.
    void commit_edit(std::string_view value_text, std::string_view name_text);
    // Escape: closes both edits without applying them; false when none was open.
    bool cancel_edits();

    // --- what the view does for the model ----------------------------------------------------
    std::function<void()> on_changed;  // redraw
    // Only the selection moved (the lines are as they were); `on_changed` when not set.
    std::function<void()> on_selection_changed;
    std::function<void(std::size_t row)> on_reveal_row;       // bring a document into view
    std::function<void(const InputRequest&)> on_begin_input;  // fill and focus the inputs, deferred
    std::function<void(const std::string& text, const std::string& noun)> on_copy;

  private:
    bool commit_new_child(std::string_view value_text, std::string_view name_text);
    std::optional<NodeRef> step_selection(int step) const;
    void selected_moved();
    void selection_changed() const;
    void changed() const;
    std::optional<std::size_t> id_column() const;
    CellValue cell_at(std::size_t row, std::size_t column) const;
    void stage(std::size_t row, std::size_t column, const CellValue& cell);

    DocumentHost& host_;
    DocumentSource source_;
    std::vector<NodeRef> expanded_;
    std::optional<NodeRef> selected_;
    std::optional<ValueEdit> value_edit_;
    std::optional<NewChildEdit> new_child_;
};

}  // namespace velmo::ui::content::grid::documents
