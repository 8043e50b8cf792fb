/*
 * Supplies the transfer window with factories that build the backup and restore panes for a picked
 * connection and database. Each factory gets a driver opener through target_of, creates its view
 * under the given parent and passes it to hosted, which connects the view's signals to the window.
 * Registration only hands over the factories; a view is made when its factory is called.
 */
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

// The picked database's own driver, through the host's connections: on the PostgreSQL family and
// SQL Server a database other than the connection's default needs a connection of its own.
SqlDatabaseTarget target_of(const storage::StoredConnectionConfig& record,
                            const std::string& database, QWidget* parent) {
    // The host's manager comes first; the application's is used only when the parent is no
    // TransferHost or its manager is null.
    std::shared_ptr<storage::ConnectionManager> manager;
    if (auto* host = qobject_cast<TransferHost*>(parent)) manager = host->manager();
    if (auto* state = app_state::AppState::global(); !manager && state)
        manager = state->connection_manager();
    storage::DriverOpener opener =
        storage::make_driver_opener_for_database(std::move(manager), record.clone(), database);
    return {record.name,   database,
            std::string(), std::move(opener),
            record.kind,   record.write_protection == storage::WriteProtection::ReadOnly};
}

// Cancel and Done of a pane close the transfer window; while it runs the picker holds.
template <typename View>
View* hosted(View* view, QWidget* parent) {
    // A view without a parent is its own window(), and the second test keeps it from closing
    // itself. With the view as context, the connection ends when it is destroyed.
    QObject::connect(view, &View::close_requested, view, [view] {
        if (QWidget* window = view->window(); window && window != view) window->close();
    });
    // Under another kind of parent the running state is not followed, but the close connection
    // above still holds.
    if (auto* host = qobject_cast<TransferHost*>(parent))
        host->follow_running(view, &View::running_changed);
    return view;
}

}  // namespace

void register_transfer_panes() {
    TransferHost::set_pane_factory(PaneKind::SqlBackup,
                                   [](PaneKind, const storage::StoredConnectionConfig& record,
                                      const std::string& database, QWidget* parent) -> QWidget* {
                                       auto* view = new backup_dialog::BackupView(
                                           target_of(record, database, parent), parent);
                                       view->set_embedded(true);
                                       return hosted(view, parent);
                                   });
    TransferHost::set_pane_factory(
        PaneKind::SqlRestore,
        [](PaneKind, const storage::StoredConnectionConfig& record, const std::string& database,
           QWidget* parent) -> QWidget* {
            // The empty braces leave the restored callback unset, and true makes the view an
            // embedded one.
            return hosted(new RestoreView(target_of(record, database, parent), {}, true, parent),
                          parent);
        });
}

}  // namespace velmo::ui::restore_dialog
