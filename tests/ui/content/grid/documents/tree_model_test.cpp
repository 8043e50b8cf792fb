/*
 * Drives TreeModel with no window, on a host that records stagings, notices and the selected row.
 * The model turns each document into a flat list of lines, with further lines below the containers
 * that are open, and addresses a line by path, row and column. An edit is begun, then committed or
 * cancelled; one made inside a container stages the new value of the whole top-level cell. Reading
 * the tree again shows the staged cells, so later steps of a test build on earlier ones.
 */
#include "ui/content/grid/documents/tree_model.h"

#include <gtest/gtest.h>

#include "document_fixture.h"
#include "support/qt_application.h"

VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::content::grid::documents {
namespace {

using testing::absent;
using testing::B;
using testing::documents;
using testing::GridHost;
using testing::I;
using testing::T;

// Short form for paths: text becomes a key and a number an index, so P({"tags", 0}) is the key
// tags followed by index 0. The number is cast to an unsigned type, so it must not be negative.
Path P(std::initializer_list<std::variant<const char*, int>> steps) {
    Path p;
    for (const auto& s : steps) {
        if (const auto* name = std::get_if<const char*>(&s)) {
            p.emplace_back(PathKey{*name});
        } else {
            p.emplace_back(PathIndex{static_cast<std::uint64_t>(std::get<int>(s))});
        }
    }
    return p;
}

// Turns lines into text that shows the nesting, with two spaces for each level: city inside
// address reads "  city". The line for a new child is <new> at whatever depth it sits.
std::vector<std::string> labels(const std::vector<TreeNode>& nodes) {
    std::vector<std::string> out;
    for (const auto& node : nodes)
        out.push_back(node.kind == NodeKind::NewChild
                          ? std::string("<new>")
                          : std::string(node.depth * 2, ' ') + node.key_label);
    return out;
}

class TreeModelTest : public ::testing::Test {
  protected:
    // Columns 0 to 3 are _id, name, address and tags. Row 1 covers the edge cases: name and tags
    // are absent, and address is an object that exists but has no children.
    void SetUp() override {
        host_.data_grid.set_result(
            documents({"_id", "name", "address", "tags"},
                      {{I(1), T("ann"), B("{ city: 'Oslo', zip: 1 }"), B("[ 'a', 'b' ]")},
                       {I(2), absent(), B("{}"), absent()}}));
    }
    // EXPECT and an empty node on a miss, since an ASSERT cannot be used in a function that
    // returns a value.
    TreeNode node(const NodeRef& ref) {
        auto found = model_.find_node(ref);
        EXPECT_TRUE(found) << ref.row << "/" << ref.column;
        return found ? *found : TreeNode{};
    }
    // Declared before model_, which is constructed from it.
    GridHost host_;
    TreeModel model_{host_};
};

TEST_F(TreeModelTest, DocumentsShowTheirFieldsAndOpenContainers) {
    EXPECT_EQ(labels(model_.document_nodes(0)),
              (std::vector<std::string>{"_id", "name", "address", "tags"}));
    // A field the document lacks has no line.
    EXPECT_EQ(labels(model_.document_nodes(1)), (std::vector<std::string>{"_id", "address"}));
    model_.toggle_node({{}, 0, 2});
    model_.toggle_node({{}, 0, 3});
    EXPECT_EQ(labels(model_.document_nodes(0)),
              (std::vector<std::string>{"_id", "name", "address", "  city", "  zip", "tags", "  0",
                                        "  1"}));
    // The same container of another row stays closed.
    model_.toggle_node({{}, 1, 2});
    // address of row 1 has been toggled too, but {} has no children, so the list does not grow.
    EXPECT_EQ(labels(model_.document_nodes(1)), (std::vector<std::string>{"_id", "address"}));

    // zip is a scalar, so its container is the object around it, and Add Field on zip makes a
    // sibling of zip.
    const auto zip = node({P({"zip"}), 0, 2});
    EXPECT_EQ(zip.type_name, "int");
    EXPECT_EQ(zip.value_text, "1");
    ASSERT_TRUE(zip.container);
    EXPECT_EQ(*zip.container, (NodeRef{{}, 0, 2}));
    EXPECT_EQ(zip.add_label, "Add Field");
    const auto element = node({P({0}), 0, 3});
    EXPECT_EQ(element.add_label, "Add Element");
    EXPECT_FALSE(element.child_needs_name);
    const auto name = node({{}, 0, 1});
    EXPECT_FALSE(name.container) << "a top-level scalar adds at the top level";
    EXPECT_TRUE(name.child_needs_name);
    // Nothing in the _id column may change; a row marked for deletion is read-only.
    EXPECT_FALSE(node({{}, 0, 0}).editable);
    EXPECT_TRUE(name.editable);
    // The mark goes straight into the pending edits, and the next lookup of the same line must
    // already reflect it.
    host_.data_grid.state().pending.deleted.insert(0);
    EXPECT_FALSE(node({{}, 0, 1}).editable);
}

TEST_F(TreeModelTest, StagedAndInsertedCellsShowAtOnce) {
    // Pending updates are keyed by row and column, here name of row 0.
    host_.data_grid.state().pending.updates[{0, 1}] = T("bob");
    EXPECT_EQ(node({{}, 0, 1}).value_text, "bob");
    // An inserted row reads its own cells; a cell never set is the absent marker.
    host_.data_grid.state().pending.inserted.push_back(
        {I(9), std::nullopt, std::nullopt, std::nullopt});
    // Inserted rows follow the loaded ones, so the new one is document 2. It has a value for _id
    // alone and shows a single line.
    EXPECT_EQ(model_.document_count(), 3u);
    EXPECT_EQ(labels(model_.document_nodes(2)), (std::vector<std::string>{"_id"}));
    EXPECT_TRUE(is_absent(effective_cell(host_.grid(), 2, 1)));
    // Row 7 does not exist; effective_cell answers with the absent marker here too.
    EXPECT_TRUE(is_absent(effective_cell(host_.grid(), 7, 1)));
}

TEST_F(TreeModelTest, KeysMoveTheSelection) {
    struct Case {
        std::optional<NodeRef> from;
        TreeKey key;
        std::optional<NodeRef> to;
    };
    model_.toggle_node({{}, 0, 2});
    model_.toggle_node({{}, 1, 2});  // an empty object, open
    // With both address cells open the lines run _id, name, address, city, zip, tags for row 0 and
    // _id, address for row 1. Up without a selection therefore starts at address of row 1, the
    // very last line.
    const Case cases[] = {
        {std::nullopt, TreeKey::Down, NodeRef{{}, 0, 0}},
        {std::nullopt, TreeKey::Up, NodeRef{{}, 1, 2}},
        {NodeRef{{}, 0, 0}, TreeKey::Up, NodeRef{{}, 0, 0}},
        {NodeRef{{}, 0, 3}, TreeKey::Down, NodeRef{{}, 1, 0}},  // on into the next document
        {NodeRef{{}, 1, 2}, TreeKey::Down, NodeRef{{}, 1, 2}},  // the last line stays
        {NodeRef{{}, 0, 1}, TreeKey::Left, NodeRef{{}, 0, 1}},  // a top-level scalar has no parent
        {NodeRef{P({"zip"}), 0, 2}, TreeKey::Left, NodeRef{{}, 0, 2}},
        {NodeRef{{}, 0, 2}, TreeKey::Right, NodeRef{P({"city"}), 0, 2}},
        {NodeRef{{}, 1, 2}, TreeKey::Right, NodeRef{{}, 1, 2}},  // open but empty
    };
    for (const auto& c : cases) {
        // toggle_node flips the state, so without the reset the second round would close what the
        // first had opened.
        model_.reset();
        model_.toggle_node({{}, 0, 2});
        model_.toggle_node({{}, 1, 2});
        if (c.from) model_.select_node(node(*c.from), false);
        model_.handle_key(c.key);
        EXPECT_EQ(model_.selected(), c.to) << (c.from ? c.from->row : 99) << " key " << int(c.key);
    }
    // Left closes an open container, Right opens a closed one.
    model_.select_node(node({{}, 0, 2}), false);
    model_.handle_key(TreeKey::Left);
    EXPECT_FALSE(model_.is_expanded({{}, 0, 2}));
    model_.handle_key(TreeKey::Right);
    EXPECT_TRUE(model_.is_expanded({{}, 0, 2}));
    // Selecting a line also selects its row in the host.
    EXPECT_EQ(host_.selected_row, 0u);
    // While an input is open the arrows are its own.
    model_.select_node(node({{}, 0, 1}), true);
    ASSERT_TRUE(model_.value_edit());
    EXPECT_FALSE(model_.handle_key(TreeKey::Down));
    EXPECT_EQ(model_.selected(), (NodeRef{{}, 0, 1}));
    // The first Escape closes the input and counts as handled. The second finds nothing to close
    // and is left to others.
    EXPECT_TRUE(model_.handle_key(TreeKey::Escape));
    EXPECT_FALSE(model_.value_edit());
    EXPECT_FALSE(model_.handle_key(TreeKey::Escape));
}

TEST_F(TreeModelTest, ValueEditsStageTheWholeTopLevelValue) {
    model_.toggle_node({{}, 0, 2});
    struct Case {
        NodeRef at;
        const char* text;
        bool closes;
        const char* error;   // part of the error, when it stays open
        const char* staged;  // the staged cell's text, or null for nothing staged
    };
    // The old type decides how text is read. zip is an int, so 7 fits, while seven and the quoted
    // '7' are refused. city is a string, so a bare 12 becomes '12'. In the staged text the sibling
    // field appears as well, because the whole address is replaced.
    const Case cases[] = {
        {{P({"zip"}), 0, 2}, "7", true, nullptr, "{ city: 'Oslo', zip: 7 }"},
        {{P({"zip"}), 0, 2}, "1", true, nullptr, nullptr},  // the same value again
        {{P({"zip"}), 0, 2}, "seven", false, "is not a valid int", nullptr},
        {{P({"zip"}), 0, 2}, "'7'", false, "Can't parse as int", nullptr},
        {{P({"city"}), 0, 2}, "12", true, nullptr, "{ city: '12', zip: 1 }"},
        {{{}, 0, 1}, "bob", true, nullptr, "bob"},
    };
    for (const auto& c : cases) {
        // Each case starts from the loaded row; otherwise a 7 staged by the first case would make
        // the 1 of the second a real change.
        host_.data_grid.state().pending = {};
        model_.begin_value_edit(node(c.at));
        ASSERT_TRUE(model_.value_edit()) << c.text;
        EXPECT_EQ(model_.commit_value_edit(c.text), c.closes) << c.text;
        EXPECT_EQ(model_.value_edit().has_value(), !c.closes) << c.text;
        if (c.error) {
            ASSERT_TRUE(model_.value_edit()->error) << c.text;
            EXPECT_NE(model_.value_edit()->error->find(c.error), std::string::npos)
                << *model_.value_edit()->error;
        }
        const auto& updates = host_.data_grid.state().pending.updates;
        // Committing the value already there closes the input but stages nothing, so the cell is
        // not marked as changed.
        if (!c.staged) {
            EXPECT_TRUE(updates.empty()) << c.text;
        } else {
            ASSERT_EQ(updates.size(), 1u) << c.text;
            EXPECT_EQ(updates.begin()->second.payload(), c.staged);
        }
        // Cases with an error leave their input open, and it must be gone before the next case
        // begins.
        model_.cancel_edits();
    }
    // Leaving the input with text that does not apply drops the edit, nothing staged.
    host_.data_grid.state().pending = {};
    model_.begin_value_edit(node({P({"zip"}), 0, 2}));
    // Unlike commit_value_edit, which keeps the input open with its error, this gives the edit up
    // when the text does not apply.
    model_.commit_or_cancel_value_edit("seven");
    EXPECT_FALSE(model_.value_edit());
    EXPECT_TRUE(host_.data_grid.state().pending.updates.empty());
}

TEST_F(TreeModelTest, ANullValueTakesAnyTextAndTheEditGuardIsAsked) {
    host_.data_grid.set_result(documents({"_id", "note"}, {{I(1), CellValue::null()}}));
    model_.begin_value_edit(node({{}, 0, 1}));
    // A null has no type to hold the text to, so hello is taken as a string.
    EXPECT_TRUE(model_.commit_value_edit("hello"));
    EXPECT_EQ(effective_cell(host_.grid(), 0, 1).payload(), "hello");
    // The _id column and containers open no edit; a refusing guard shows its reason.
    model_.begin_value_edit(node({{}, 0, 0}));
    EXPECT_FALSE(model_.value_edit());
    // The same line was editable a moment ago, so the refusal comes from the guard.
    host_.editable = false;
    model_.begin_value_edit(node({{}, 0, 1}));
    EXPECT_FALSE(model_.value_edit());
    EXPECT_EQ(model_.node_menu(node({{}, 0, 1})).size(), 2u) << "copy entries only";
}

TEST_F(TreeModelTest, NewFieldsAndElements) {
    struct Case {
        std::optional<NodeRef> container;
        std::size_t row;
        bool named;
        const char* name;
        const char* value;
        const char* error;
    };
    // A field another document has reuses its column; the document's own field is refused.
    model_.begin_new_child(1, std::nullopt, true);
    ASSERT_TRUE(model_.new_child());
    EXPECT_EQ(labels(model_.document_nodes(1)).back(), "<new>");
    // The value comes first and the name second: zed is written to the field called name. Row 1
    // lacked that field, so it fills the existing column and the count stays at 4.
    model_.commit_edit("zed", "name");
    EXPECT_FALSE(model_.new_child());
    EXPECT_EQ(effective_cell(host_.grid(), 1, 1).payload(), "zed");
    EXPECT_EQ(host_.grid().column_count(), 4u);

    // A name of blanks counts as no name. Duplicates are looked for where the field would go: at
    // the top level of the document in the first case, inside address in the last.
    const Case failures[] = {
        {std::nullopt, 0, true, "name", "x", "Field name already exists"},
        {std::nullopt, 0, true, "  ", "x", "A field name is required"},
        {NodeRef{{}, 0, 2}, 0, true, "city", "x", "Field 'city' already exists"},
    };
    for (const auto& c : failures) {
        model_.begin_new_child(c.row, c.container, c.named);
        model_.commit_edit(c.value, c.name);
        ASSERT_TRUE(model_.new_child()) << c.name;
        ASSERT_TRUE(model_.new_child()->error);
        EXPECT_EQ(*model_.new_child()->error, c.error);
        // A refused commit leaves the new line open with its error, so it has to be cancelled
        // before the next one.
        model_.cancel_edits();
    }

    // A field no document has: a new last column, absent in every other row.
    model_.begin_new_child(0, std::nullopt, true);
    // The blanks around score are trimmed before the name becomes a column, and the unquoted 42 is
    // read as an int.
    model_.commit_edit("42", " score ");
    ASSERT_EQ(host_.grid().column_count(), 5u);
    EXPECT_EQ(host_.grid().columns().back(), "score");
    EXPECT_EQ(effective_cell(host_.grid(), 0, 4).kind(), db::driver::CellKind::Int);
    EXPECT_TRUE(is_absent(effective_cell(host_.grid(), 1, 4)));

    // Inside an object: the object opens and the new line sits after its children.
    model_.begin_new_child(0, NodeRef{{}, 0, 2}, true);
    EXPECT_TRUE(model_.is_expanded({{}, 0, 2}));
    EXPECT_EQ(labels(model_.document_nodes(0)),
              (std::vector<std::string>{"_id", "name", "address", "  city", "  zip", "<new>",
                                        "tags", "score"}));
    model_.commit_edit("NO", "country");
    EXPECT_EQ(effective_cell(host_.grid(), 0, 2).payload(),
              "{ city: 'Oslo', zip: 1, country: 'NO' }");
    // An element goes to the array's end.
    model_.toggle_node({{}, 0, 3});
    // Add is called on element 0, yet the new value goes after 'b', because the element merely
    // tells which array is meant.
    model_.node_action(NodeCommand::Add, node({P({0}), 0, 3}));
    ASSERT_TRUE(model_.new_child());
    EXPECT_FALSE(model_.new_child()->named);
    model_.commit_edit("true", "");
    EXPECT_EQ(effective_cell(host_.grid(), 0, 3).payload(), "[ 'a', 'b', true ]");
}

TEST_F(TreeModelTest, DeletingAndCopying) {
    std::vector<std::pair<std::string, std::string>> copies;
    model_.on_copy = [&](const std::string& text, const std::string& noun) {
        copies.emplace_back(text, noun);
    };
    model_.toggle_node({{}, 0, 3});
    const auto element = node({P({1}), 0, 3});
    const auto menu = model_.node_menu(element);
    // Two copy entries, a separator without a command, then Add and Delete, whose wording follows
    // the container: Element in an array, Field elsewhere.
    ASSERT_EQ(menu.size(), 5u);
    EXPECT_EQ(menu[0].label, "Copy Value");
    EXPECT_EQ(menu[1].label, "Copy Path");
    EXPECT_FALSE(menu[2].command);
    EXPECT_EQ(menu[3].label, "Add Element");
    EXPECT_EQ(menu[4].label, "Delete Element");
    EXPECT_EQ(model_.node_menu(node({{}, 0, 1})).back().label, "Delete Field");
    EXPECT_EQ(model_.node_menu(node({{}, 0, 2})).front().label, "Copy Path")
        << "no value copy of an object";

    model_.node_action(NodeCommand::CopyPath, element);
    model_.node_action(NodeCommand::CopyValue, element);
    model_.node_action(NodeCommand::CopyPath, node({{}, 0, 1}));
    ASSERT_EQ(copies.size(), 3u);
    // A path starts with the column name and counts elements from 0, so the second tag is tags.1.
    EXPECT_EQ(copies[0], (std::pair<std::string, std::string>{"tags.1", "path"}));
    EXPECT_EQ(copies[1], (std::pair<std::string, std::string>{"b", "value"}));
    EXPECT_EQ(copies[2].first, "name");

    model_.node_action(NodeCommand::Delete, element);
    // Only index 1 goes; the shortened array is staged as the new value of the tags cell.
    EXPECT_EQ(effective_cell(host_.grid(), 0, 3).payload(), "[ 'a' ]");
    // A top-level field leaves the absent marker; its column stays.
    model_.node_action(NodeCommand::Delete, node({{}, 0, 1}));
    EXPECT_TRUE(is_absent(effective_cell(host_.grid(), 0, 1)));
    EXPECT_EQ(host_.grid().column_count(), 4u);
    EXPECT_EQ(labels(model_.document_nodes(0)),
              (std::vector<std::string>{"_id", "address", "tags", "  0"}));
    // Deleting what is gone is a warning, nothing staged.
    const int before = host_.stagings;
    // A node is a snapshot and can outlive what it names. Index 5 does not exist in tags, so the
    // delete must find nothing to remove.
    TreeNode stale = element;
    stale.path = P({5});
    model_.node_action(NodeCommand::Delete, stale);
    EXPECT_EQ(host_.stagings, before);
    ASSERT_FALSE(host_.notices.empty());
    EXPECT_EQ(host_.notices.back().first, kit::ToastKind::Warning);
}

TEST_F(TreeModelTest, RowsFollowANewOrder) {
    model_.toggle_node({{}, 0, 2});
    model_.toggle_node({{}, 1, 2});
    model_.select_node(node({{}, 1, 2}), false);
    // The callback gets an old row and returns its new one, or nothing when the row is gone. Here
    // row 1 moves to 0 and row 0 disappears.
    model_.remap_rows([](std::size_t row) -> std::optional<std::size_t> {
        if (row == 1) return 0;
        return std::nullopt;
    });
    // The entry moved from row 1 looks just like the old one of row 0, so the size is what shows
    // that one of the two was dropped.
    ASSERT_EQ(model_.expanded().size(), 1u);
    EXPECT_EQ(model_.expanded()[0], (NodeRef{{}, 0, 2}));
    EXPECT_EQ(model_.selected(), (NodeRef{{}, 0, 2}));
}

TEST(TreePaths, DottedText) {
    // Keys and indexes are joined to the column name by dots, without brackets for an index. An
    // empty path leaves the column name alone.
    EXPECT_EQ(path_text("doc", P({"tags", 0})), "doc.tags.0");
    EXPECT_EQ(path_text("name", {}), "name");
    EXPECT_EQ(path_text("data", P({"items", 2, "name"})), "data.items.2.name");
}

}  // namespace
}  // namespace velmo::ui::content::grid::documents
