/*
 * Checks what the object tree hands to the view for each row: icon, label, suffix, fonts and
 * colour. The rows come from a real SidebarModel, which is taken through its load steps and then
 * flattened by build_tree_items. ObjectTreeModel receives that list through set_rows, and rows are
 * found by an id built from their kind and names. Colours and font sizes are compared with the
 * theme in use and not with fixed values.
 */
#include "ui/sidebar/object_tree_model.h"

#include <gtest/gtest.h>

#include <QBrush>
#include <QFont>

#include "support/icons_exist.h"
#include "support/qt_application.h"
#include "ui/kit/sizes.h"
#include "ui/kit/theme.h"
#include "ui/sidebar/sidebar_model.h"

namespace velmo::ui::sidebar {
namespace {

// Each kind of row draws its own icon, label font and colour, and the muted text after the label:
// a folder's count, a column's type in the monospace font, an overload's arguments, an object's
// detail. Folders, columns and status rows carry no icon.
TEST(ObjectTreeModel, RowsShowTheirIconsFontsAndSuffixes) {
    kit::init_icons();
    SidebarModel model("c1");
    FullLoad load;
    load.record.id = "c1";
    load.record.kind = storage::DbKind::Postgres;
    load.schemas.emplace_back().name = "public";
    // begin_full_load returns the value that apply_full_load takes first, which ties the result to
    // the request it answers. The schema must be loaded before it can be selected on the next
    // line.
    model.apply_full_load(model.begin_full_load(), std::move(load));
    ASSERT_TRUE(model.select_schema("public"));
    model.begin_objects_load("public", false);
    SchemaObjects objects;
    objects.tables = {"orders"};
    objects.views = {"recent"};
    // Two functions share the name f, so only their arguments tell them apart. With g they make
    // the 3 expected in the functions folder; the procedure p is not counted there.
    objects.routines = {{"f", "x integer", RoutineKind::Function},
                        {"f", "x text", RoutineKind::Function},
                        {"g", std::nullopt, RoutineKind::Function},
                        {"p", std::nullopt, RoutineKind::Procedure}};
    objects.objects = {{"counter", std::nullopt, SchemaObjectKind::Sequence},
                       {"mood", "enum", SchemaObjectKind::Type},
                       {"pgcrypto", "1.3", SchemaObjectKind::Extension},
                       {"nightly", std::nullopt, SchemaObjectKind::Event},
                       {"names", std::nullopt, SchemaObjectKind::Dictionary}};
    // The current load generation and the schema name go along with the objects, and the assertion
    // makes sure that they were taken. If they were turned down, the lookups below would fail for
    // a less obvious reason.
    ASSERT_TRUE(model.apply_objects(model.load_generation, "public", objects));
    // The table is opened before its columns are delivered, so that the tree built below contains
    // the row for "total".
    ASSERT_TRUE(model.toggle_table("orders"));
    model.apply_columns(model.load_generation, {"public", "orders"},
                        std::make_pair(std::vector<Column>{{"total", "numeric(10,2)"}},
                                       std::vector<std::string>{}));

    ObjectTreeModel tree;
    // build_tree_items is called after the last load step, because the tree shows the list it is
    // given and the column row has to be in it.
    tree.set_rows(model.build_tree_items());
    const auto& theme = kit::Theme::global();
    const QColor muted = theme.color("muted.foreground");
    struct Case {
        std::string id;
        const char* icon;
        const char* suffix;
        bool muted_label;
    };
    // The ids follow the row kind: an object is keyed by schema, a short kind such as "seq" or
    // "ext", and name. A routine adds its arguments, and a routine without arguments has an empty
    // last part, as g and p show.
    const Case cases[] = {
        {tree_row_id("folder", {"tables"}), "", "1", true},
        {tree_row_id("folder", {"functions"}), "", "3", true},
        {tree_row_id("tbl", {"public", "orders"}), "icons/table.svg", "", false},
        {tree_row_id("col", {"public", "orders", "total"}), "", "numeric(10,2)", false},
        {tree_row_id("view", {"public", "recent"}), "icons/eye.svg", "", false},
        {tree_row_id("routine", {"public", "FUNCTION", "f", "x integer"}),
         "icons/square-function.svg", "(x integer)", false},
        {tree_row_id("routine", {"public", "FUNCTION", "g", ""}), "icons/square-function.svg", "",
         false},
        {tree_row_id("routine", {"public", "PROCEDURE", "p", ""}), "icons/square-code.svg", "",
         false},
        {tree_row_id("object", {"public", "seq", "counter"}), "icons/list-ordered.svg", "", false},
        {tree_row_id("object", {"public", "type", "mood"}), "icons/shapes.svg", "enum", false},
        {tree_row_id("object", {"public", "ext", "pgcrypto"}), "icons/puzzle.svg", "1.3", false},
        {tree_row_id("object", {"public", "event", "nightly"}), "icons/calendar-clock.svg", "",
         false},
        {tree_row_id("object", {"public", "dict", "names"}), "icons/book-open.svg", "", false},
    };
    for (const auto& c : cases) {
        const auto index = tree.index_of(c.id);
        // Data read through an invalid index would be empty and could pass for a row without icon
        // or suffix, so the lookup is asserted first.
        ASSERT_TRUE(index.isValid()) << c.id;
        EXPECT_EQ(index.data(ObjectTreeModel::kIconRole).toString().toStdString(), c.icon) << c.id;
        EXPECT_EQ(index.data(ObjectTreeModel::kSuffixRole).toString().toStdString(), c.suffix)
            << c.id;
        // The decoration has to be null exactly when the icon path is empty. This catches both a
        // missing picture and one drawn on a row that should have none.
        EXPECT_EQ(index.data(Qt::DecorationRole).isNull(), std::string_view(c.icon).empty())
            << c.id;
        const auto foreground = index.data(Qt::ForegroundRole);
        // A row may leave its foreground unset, so validity is tested before the brush is read.
        // Rows that are not muted pass with no colour of their own or with a different one.
        EXPECT_EQ(foreground.isValid() && foreground.value<QBrush>().color() == muted,
                  c.muted_label)
            << c.id;
        if (*c.icon) test::expect_icons_exist({c.icon});
    }
    // The label alone, without the suffix the whole text holds.
    const auto f = tree.index_of(tree_row_id("routine", {"public", "FUNCTION", "f", "x text"}));
    // Both overloads of f carry the same label, so the suffix is what tells them apart on screen.
    // The display role joins the two, which keeps the full text for users of the standard role.
    EXPECT_EQ(f.data(ObjectTreeModel::kLabelRole).toString(), "f");
    EXPECT_EQ(f.data(Qt::DisplayRole).toString(), "f (x text)");

    // A folder's name is a small semibold heading; its count is in normal weight.
    const auto folder = tree.index_of(tree_row_id("folder", {"tables"}));
    const auto heading = folder.data(Qt::FontRole).value<QFont>();
    EXPECT_EQ(heading.weight(), QFont::DemiBold);
    EXPECT_EQ(heading.pixelSize(), kit::rem_px(0.75));
    // The suffix has a font role of its own; if it shared the label's font, the count would come
    // out semibold too.
    EXPECT_EQ(folder.data(ObjectTreeModel::kSuffixFontRole).value<QFont>().weight(), QFont::Normal);
    // Other rows' text is 0.875 rem; a column's type is in the theme's monospace family.
    const auto table = tree.index_of(tree_row_id("tbl", {"public", "orders"}));
    EXPECT_EQ(table.data(Qt::FontRole).value<QFont>().pixelSize(), kit::rem_px(0.875));
    const auto column = tree.index_of(tree_row_id("col", {"public", "orders", "total"}));
    // The column in this test has the type numeric(10,2), and only the suffix font is compared
    // with the monospace family.
    EXPECT_EQ(column.data(ObjectTreeModel::kSuffixFontRole).value<QFont>().family(),
              theme.mono_font_family());
}

// A retry row draws its icon and label in the alert colour; loading and message rows are muted
// and carry no icon.
TEST(ObjectTreeModel, StatusRowsAreAlertOrMuted) {
    kit::init_icons();
    const QColor alert = kit::Theme::global().color("danger.background");
    const QColor muted = kit::Theme::global().color("muted.foreground");
    SidebarModel model("c1");
    // The load is finished with an error in place of data, which makes the model produce the
    // "failed" status row. Its id does not contain the error text "refused".
    model.apply_full_load(model.begin_full_load(), std::unexpected(std::string("refused")));
    ObjectTreeModel tree;
    tree.set_rows(model.build_tree_items());
    const auto failed = tree.index_of(tree_row_id("status", {"failed"}));
    ASSERT_TRUE(failed.isValid());
    EXPECT_EQ(failed.data(ObjectTreeModel::kIconRole).toString(), "icons/triangle-alert.svg");
    EXPECT_EQ(failed.data(Qt::ForegroundRole).value<QBrush>().color(), alert);

    // A model on which no load was started already yields one status row, "connecting", so the
    // tree has something to show from the beginning.
    SidebarModel connecting("c2");
    // The same tree is filled again with the rows of another model. The index taken from the
    // earlier rows is not used after this call; the new row is looked up afresh.
    tree.set_rows(connecting.build_tree_items());
    const auto loading = tree.index_of(tree_row_id("status", {"connecting"}));
    ASSERT_TRUE(loading.isValid());
    EXPECT_TRUE(loading.data(ObjectTreeModel::kIconRole).toString().isEmpty());
    EXPECT_EQ(loading.data(Qt::ForegroundRole).value<QBrush>().color(), muted);
}

}  // namespace
}  // namespace velmo::ui::sidebar
