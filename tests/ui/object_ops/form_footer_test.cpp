// The footer buttons of the table forms and task dialogs: Cancel and Stop outlined, the action
// primary.

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "ui/kit/button.h"
#include "ui/object_ops/create_table_form.h"
#include "ui/object_ops/menu_entries.h"
#include "ui/object_ops/skip_index_form.h"
#include "ui/object_ops/table_name_form.h"
#include "ui/object_ops/table_options_form.h"
#include "ui/task_dialog/task_dialog.h"

namespace velmo::ui::object_ops {
namespace {

// Each case builds one widget and lists the object names of its buttons with the style each must
// have. The names are the link to the forms, so renaming a button there fails here at the lookup
// and not at the style check.
TEST(FormFooterButtons, CancelAndStopAreOutlinedAndTheActionIsPrimary) {
    using kit::ButtonStyle;
    struct Case {
        const char* name;
        std::function<QWidget*()> make;
        std::vector<std::pair<const char*, ButtonStyle>> buttons;
    };
    const Case cases[] = {
        {"create table",
         [] { return new CreateTableForm("shop", 1, db::driver::kDefaultCapabilities, {}, {}); },
         {{"create-table-cancel", ButtonStyle::Outline},
          {"create-table-submit", ButtonStyle::Primary}}},
        {"table options",
         [] { return new TableOptionsForm("db.t", "MergeTree", "", "", "", {}, {}); },
         {{"form-cancel", ButtonStyle::Outline}, {"form-ok", ButtonStyle::Primary}}},
        {"skip index",
         [] { return new SkipIndexForm("db", "t", {}); },
         {{"form-cancel", ButtonStyle::Outline}, {"form-ok", ButtonStyle::Primary}}},
        {"rename table",
         [] { return new TableNameForm(kRenameTable, "s", 1, "t", {}, {}); },
         {{"form-cancel", ButtonStyle::Outline}, {"form-ok", ButtonStyle::Primary}}},
        {"task footer, idle",
         [] {
             // The first argument gives the object names for stop, cancel and the action in that
             // order, and the lookup below finds the buttons by those names.
             return task_dialog::task_footer({"stop", "cancel", "go"}, nullptr, false, "Go", false,
                                             {}, {});
         },
         {{"cancel", ButtonStyle::Outline}, {"go", ButtonStyle::Primary}}},
        {"task footer, running",
         [] {
             // The true in the third place selects the running footer, and of its buttons only
             // Stop is looked at.
             return task_dialog::task_footer({"stop", "cancel", "go"}, nullptr, true, "Go", false,
                                             {}, {});
         },
         {{"stop", ButtonStyle::Outline}}},
    };
    for (const auto& c : cases) {
        // Three forms share the names form-cancel and form-ok, so an id alone would not say which
        // form failed.
        SCOPED_TRACE(c.name);
        // The widgets are built without a parent, so the unique_ptr has to delete each one.
        std::unique_ptr<QWidget> form(c.make());
        for (const auto& [id, style] : c.buttons) {
            const auto* button = form->findChild<kit::Button*>(id);
            // A missing button ends the whole test here, before the null pointer is read on the
            // next line; later cases are then not run.
            ASSERT_NE(button, nullptr) << id;
            EXPECT_EQ(button->button_style(), style) << id;
        }
    }
}

}  // namespace
}  // namespace velmo::ui::object_ops
