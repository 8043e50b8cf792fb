/*
 * Runs one grid through EditorDocumentHost, so that edits made in the tree and JSON models land in
 * a real GridEditor. The grid gets its rows and the editor its target before the host is asked
 * whether editing is allowed. Both models then work on the same grid state, which is why the JSON
 * edit starts from the value the tree has just staged.
 */
#include "ui/content/grid/documents/editor_host.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "document_fixture.h"
#include "ui/content/grid/documents/json_model.h"
#include "ui/content/grid/documents/tree_model.h"

namespace velmo::ui::content::grid::documents {
namespace {

using testing::B;
using testing::documents;
using testing::I;
using testing::T;

TEST(EditorDocumentHost, EditsGoThroughTheGridEditor) {
    DataGrid grid;
    grid.set_result(documents({"_id", "name", "doc"}, {{I(1), T("ann"), B("{ a: 1 }")}}));
    editing::GridEditor editor(&grid, "test");
    editing::EditTarget target;
    target.table = "people";
    target.key_columns = {"_id"};
    target.read_only_columns = {"_id"};
    editor.set_target(target);
    QSignalSpy changes(&editor, &editing::GridEditor::changes_changed);
    EditorDocumentHost host(grid, editor);
    std::vector<std::string> notices;
    host.notice = [&](kit::ToastKind, const std::string& text) { notices.push_back(text); };
    ASSERT_TRUE(host.may_edit(false));

    TreeModel tree(host);
    // A reference reads path, row, column; the empty path names the top-level cell, here doc in
    // row 0.
    tree.toggle_node({{}, 0, 2});
    tree.begin_value_edit(*tree.find_node({{PathKey{"a"}}, 0, 2}));
    ASSERT_TRUE(tree.commit_value_edit("2"));
    EXPECT_EQ(effective_cell(grid.state(), 0, 2).payload(), "{ a: 2 }");
    EXPECT_FALSE(changes.isEmpty()) << "the editor counts the change";
    EXPECT_TRUE(editor.has_staged());
    // A field no column holds: a new column the editor writes.
    JsonModel json(host);
    std::string text;
    json.on_begin_editor = [&](const std::string& t) { text = t; };
    json.open_row(0, true);
    // doc repeats the staged { a: 2 }, so extra is the one difference, and it lands in a fourth
    // column at index 3.
    ASSERT_EQ(json.apply_document_edit("{ _id: 1, name: 'ann', doc: { a: 2 }, extra: true }"),
              DocumentApply::Applied);
    ASSERT_EQ(grid.state().column_count(), 4u);
    EXPECT_EQ(effective_cell(grid.state(), 0, 3).payload(), "true");
    // The _id column is never written, whatever asks.
    host.stage_cell(0, 0, I(9));
    EXPECT_EQ(effective_cell(grid.state(), 0, 0).as_int(), 1);

    // A line drawn while editing was allowed: the guard, asked again, says why not now.
    const TreeNode name = *tree.find_node({{}, 0, 1});
    // Asked with explain false, the guard answers silently; with true it also notifies. The
    // editable check must use the silent form, since exactly one notice is expected after both
    // calls below.
    host.guard = [&](bool explain) {
        if (explain) host.notify(kit::ToastKind::Warning, "read-only");
        return false;
    };
    EXPECT_FALSE(tree.find_node({{}, 0, 1})->editable);
    tree.begin_value_edit(name);
    EXPECT_FALSE(tree.value_edit());
    EXPECT_EQ(notices, std::vector<std::string>{"read-only"});
}

}  // namespace
}  // namespace velmo::ui::content::grid::documents
