#pragma once

// The MongoDB pane of the welcome window's backup and restore window.

namespace velmo::ui::content::mongo_transfer_dialog {

// Registers the pane with the transfer window: the dialog in its hosted form, backing up or
// restoring the database chosen in the picker.
void register_transfer_pane();

}  // namespace velmo::ui::content::mongo_transfer_dialog
