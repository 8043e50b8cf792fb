/*
 * Connects to a Redis server in the background and then shows the transfer dialog inside a pane of
 * the welcome window. The pane starts with a status label; a worker obtains the driver and the
 * server version, and its result either puts an error into the label or hides it and adds the
 * embedded dialog. The dialog's running state is passed on through the pane's own signal, and its
 * close request closes the surrounding window. A factory registered with the transfer host builds
 * these panes.
 */
#include "ui/redis/transfer/transfer_pane.h"

#include <QLabel>
#include <QVBoxLayout>

#include "storage/connection_manager.h"
#include "ui/app_state/app_state.h"
#include "ui/kit/background_task.h"
#include "ui/kit/text.h"
#include "ui/redis/transfer/transfer_dialog.h"
#include "ui/welcome/transfer_picker/transfer_window.h"

namespace velmo::ui::redis::transfer_dialog {

namespace {

// Reads a database number made of decimal digits only: "3" gives 3, while "db3", an empty text and
// "4294967296" all give 0. The range is checked after each digit, so the 64-bit value cannot
// overflow however long the text is.
std::uint32_t database_number(const std::string& text) {
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return 0;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > 0xFFFFFFFFull) return 0;
    }
    return static_cast<std::uint32_t>(value);
}

// What the worker hands back to the pane; it exists only when both the driver and the version were
// obtained.
struct Connected {
    std::shared_ptr<db::redis::KvDriver> driver;
    std::string version;
};

}  // namespace

TransferPane::TransferPane(const std::shared_ptr<storage::ConnectionManager>& manager,
                           const storage::StoredConnectionConfig& record,
                           const std::string& database, bool restore, QWidget* parent)
    : QWidget(parent) {
    setObjectName("redis-transfer-pane");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    status_ = new QLabel(kit::tr("redis.key_browser.connecting"), this);
    status_->setObjectName("redis-transfer-pane-status");
    status_->setWordWrap(true);
    column->addWidget(status_);
    RedisTransferTarget target;
    target.connection_name = record.name;
    target.db = database_number(database);
    target.cluster = record.redis.mode == storage::RedisMode::Cluster;
    // The pane may be closed while the connection is still being made. This pointer then turns
    // null, and the result is dropped instead of touching a deleted widget.
    QPointer<TransferPane> self(this);
    // The worker gets its own clone of the record and its own share of the manager, because the
    // constructor's references may be gone by the time it runs.
    kit::run_in_background(
        this,
        [manager, record = record.clone()]() -> std::expected<Connected, std::string> {
            auto driver = manager->get_kv_driver(record);
            if (!driver) return std::unexpected(driver.error().display());
            // The version is asked for on the worker too, so a server that gives a driver but no
            // version is shown as a failed connection.
            auto version = (*driver)->redis_version();
            if (!version) return std::unexpected(version.error().display());
            return Connected{*driver, std::move(*version)};
        },
        [self, target, restore](std::expected<Connected, std::string> connected) mutable {
            if (!self) return;
            if (!connected) {
                self->status_->setText(kit::tr("connection.transfer_picker.open_failed",
                                               {{"err", connected.error()}}));
                return;
            }
            self->status_->hide();
            target.driver = std::move(connected->driver);
            target.server_version = std::move(connected->version);
            TransferMode mode =
                restore ? TransferMode{mode::Restore{}} : TransferMode{mode::Backup{}};
            // The pane serves as both the dialog's window and its parent, so the dialog is deleted
            // together with the pane.
            auto* dialog =
                new TransferDialog(std::move(target), std::move(mode), self.data(), self.data());
            dialog->set_embedded(true);
            self->layout()->addWidget(dialog);
            self->dialog_ = dialog;
            // Signal is chained to signal, so the host can connect to the pane right away, before
            // the dialog exists.
            connect(dialog, &TransferDialog::running_changed, self.data(),
                    &TransferPane::running_changed);
            // Closes the top-level window that holds the pane, not just the pane.
            connect(dialog, &TransferDialog::close_requested, self.data(), [self] {
                if (self && self->window()) self->window()->close();
            });
        });
}

void register_transfer_pane() {
    using welcome::transfer_picker::PaneKind;
    using welcome::transfer_picker::TransferHost;
    TransferHost::set_pane_factory(
        PaneKind::RedisTransfer,
        [](PaneKind, const storage::StoredConnectionConfig& record, const std::string& database,
           QWidget* parent) -> QWidget* {
            auto* state = app_state::AppState::global();
            if (!state) return nullptr;
            auto* host = qobject_cast<TransferHost*>(parent);
            // The mode is read once, while the pane is being built. A parent that is not a
            // TransferHost gives a Backup pane.
            const bool restore =
                host && host->source()->mode() == welcome::transfer_picker::TransferMode::Restore;
            auto* pane =
                new TransferPane(state->connection_manager(), record, database, restore, parent);
            if (host) host->follow_running(pane, &TransferPane::running_changed);
            return pane;
        });
}

}  // namespace velmo::ui::redis::transfer_dialog
