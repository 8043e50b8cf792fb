#include "ui/import_dialog/import_dialog.h"

#include "ui/ui_helpers/not_yet_available.h"

namespace velmo::ui::import_dialog {

// The dialog itself is not part of the program yet.
void open_for_table(CsvImportTarget /*target*/, const std::string& /*path*/, CsvImportDone /*done*/,
                    QWidget* window) {
    notify_not_yet_available(window, "shell.table_ops.import_dialog_name");
}

}  // namespace velmo::ui::import_dialog
