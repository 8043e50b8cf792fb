#pragma once

// Editing of a query result: on every installed result it decides, from the result's column
// origins and the statement, which table the rows come from, reads that table's columns and key
// in the background, and then hands the grid's editor its target, or leaves the result read-only
// with the reason.
//
//   auto* editing = new editing::ResultEditing(grid);
//   editing->on_result(driver, statement_text, result_set.origins);  // after installing the rows

#include <QObject>
#include <memory>
#include <optional>
#include <string>

#include "db/driver/driver.h"
#include "ui/content/editing/grid_editor.h"
#include "ui/content/editing/result_edit.h"
#include "ui/content/schema_cache/schema_cache.h"
#include "ui/kit/background_task.h"

namespace velmo::ui::content::editing {

class ResultEditing : public QObject {
    Q_OBJECT

  public:
    explicit ResultEditing(grid::DataGrid* grid);

    GridEditor* editor() const { return editor_; }
    // A new result is shown; false (nothing changed) while a commit of the old one runs. On a
    // read-only connection the result is refused before any rule is asked. With a store, a table
    // structure it holds is used at once and one read is kept there.
    bool on_result(const std::shared_ptr<const db::driver::Driver>& driver,
                   const std::string& statement, const result_edit::Origins& origins,
                   bool read_only_connection = false, const StructureStore& store = {});
    // Why the shown result is read-only, in the active language; empty while it is editable or
    // being checked.
    std::string read_only_reason() const { return reason_ ? reason_->text() : std::string(); }

  signals:
    void editability_changed(bool editable, const QString& reason);

  private:
    void refuse(result_edit::Refusal reason);
    void set_target(std::optional<EditTarget> target);
    void apply_structure(const std::shared_ptr<const db::driver::Driver>& driver,
                         const result_edit::Origins& origins, bool mongo,
                         const result_edit::ResultTarget& target,
                         const db::driver::TableDescription& described);

    grid::DataGrid* grid_;
    GridEditor* editor_;
    kit::TaskSlot shape_task_;
    std::optional<result_edit::Refusal> reason_;
    grid::IdentityCopy identity_;                       // of the table the shown result edits
    std::shared_ptr<const db::driver::Driver> driver_;  // the shown result's
};

}  // namespace velmo::ui::content::editing
