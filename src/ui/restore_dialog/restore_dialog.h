#pragma once

// The restore dialog's entry.

#include <functional>
#include <string>

#include "ui/backup_dialog/sql_database_target.h"

class QWidget;

namespace velmo::ui::kit {
class Dialog;
}

namespace velmo::ui::restore_dialog {

using backup_dialog::SqlDatabaseTarget;

// Called when a restore has finished.
using RestoreDone = std::function<void()>;

// Opens the restore dialog of the backup at `path` into the target's database over `window`.
void open_for_database(SqlDatabaseTarget target, const std::string& path, RestoreDone done,
                       QWidget* window);
// The same, handing back the dialog (tests).
kit::Dialog* open_restore_dialog(SqlDatabaseTarget target, const std::string& path,
                                 RestoreDone done, QWidget* window);

}  // namespace velmo::ui::restore_dialog
