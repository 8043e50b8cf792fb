#include "ui/restore_dialog/transfer_panes.h"

#include "storage/driver_opening.h"
#include "ui/app_state/app_state.h"
#include "ui/backup_dialog/backup_view.h"
#include "ui/restore_dialog/restore_view.h"
#include "ui/welcome/transfer_picker/transfer_window.h"

namespace velmo::ui::restore_dialog {

namespace {

using welcome::transfer_picker::PaneKind;
using welcome::transfer_picker::TransferHost;

// The picked database's own driver: on the PostgreSQL family and SQL Server a database other than
// the connection's default needs a connection of its own.
SqlDatabaseTarget target_of(const storage::StoredConnectionConfig& record,
                            const std::string& database) {
    auto* state = app_state::AppState::global();
    storage::DriverOpener opener = storage::make_driver_opener_for_database(
        state ? state->connection_manager() : nullptr, record.clone(), database);
    return {record.name, database, std::string(), std::move(opener), record.kind};
}

// Cancel and Done of a pane close the transfer window.
template <typename View>
void close_window_on_request(View* view, void (View::*signal)()) {
    QObject::connect(view, signal, view, [view] {
        if (QWidget* window = view->window(); window && window != view) window->close();
    });
}

}  // namespace

void register_transfer_panes() {
    TransferHost::set_pane_factory(
        PaneKind::SqlBackup,
        [](PaneKind, const storage::StoredConnectionConfig& record, const std::string& database,
           QWidget* parent) -> QWidget* {
            auto* view = new backup_dialog::BackupView(target_of(record, database), parent);
            close_window_on_request(view, &backup_dialog::BackupView::close_requested);
            return view;
        });
    TransferHost::set_pane_factory(PaneKind::SqlRestore,
                                   [](PaneKind, const storage::StoredConnectionConfig& record,
                                      const std::string& database, QWidget* parent) -> QWidget* {
                                       auto* view = new RestoreView(target_of(record, database), {},
                                                                    true, parent);
                                       close_window_on_request(view, &RestoreView::close_requested);
                                       return view;
                                   });
}

}  // namespace velmo::ui::restore_dialog
