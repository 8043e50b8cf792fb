/*
 * Registers a factory that builds the MongoDB pane on demand and hands it to the transfer window.
 * The factory reaches its host through the parent widget and takes the connection manager from the
 * global application state, so with either absent it returns null.
 */
#include "ui/content/mongo_transfer_dialog/transfer_pane.h"

#include "storage/driver_opening.h"
#include "ui/app_state/app_state.h"
#include "ui/content/mongo_transfer_dialog/mongo_transfer_dialog.h"
#include "ui/welcome/transfer_picker/transfer_window.h"

namespace velmo::ui::content::mongo_transfer_dialog {

void register_transfer_pane() {
    using namespace welcome::transfer_picker;
    TransferHost::set_pane_factory(
        PaneKind::MongoTransfer,
        [](PaneKind, const storage::StoredConnectionConfig& record, const std::string& database,
           QWidget* parent) -> QWidget* {
            auto* host = qobject_cast<TransferHost*>(parent);
            auto* state = app_state::AppState::global();
            if (!host || !state) return nullptr;
            MongoTransferTarget target{
                database, record.name, std::nullopt,
                storage::make_mongo_driver_opener(state->connection_manager(), record)};
            // Restore or backup is read from the picker once, here, and fixes the mode the pane is
            // built in.
            auto* pane = make_hosted(std::move(target),
                                     host->source()->mode() == TransferMode::Restore, parent);
            host->follow_running(pane, &MongoTransferDialog::running_changed);
            return pane;
        });
}

}  // namespace velmo::ui::content::mongo_transfer_dialog
