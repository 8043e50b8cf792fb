#pragma once

// Connects the table tab's Export… button to the export dialog.

namespace velmo::ui::content {

// The table tab's export opener: the tab's table, read through the driver the tab holds, with
// the tab's filter and sort as the dialog's "Current Filtered Results".
void install_table_export();

}  // namespace velmo::ui::content
