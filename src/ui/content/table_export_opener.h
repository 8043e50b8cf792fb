#pragma once

// Connects the table tab's Export… button to the export dialog, or for a MongoDB collection to
// the MongoDB transfer dialog.

namespace velmo::ui::content {

// The table tab's export opener: the tab's table, read through the driver the tab holds, with
// the tab's filter and sort as the dialog's "Current Filtered Results"; a collection's filter
// becomes the transfer dialog's filter text.
void install_table_export();

}  // namespace velmo::ui::content
