#pragma once

// The SQL backup and restore panes of the welcome window's transfer window.

namespace velmo::ui::restore_dialog {

// Registers both panes with the transfer window; their drivers come from the application's
// connection manager.
void register_transfer_panes();

}  // namespace velmo::ui::restore_dialog
