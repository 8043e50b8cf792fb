#pragma once

// The Redis and Valkey pane of the welcome window's backup and restore window: the transfer
// dialog embedded in Backup or Restore mode, once the connection has answered.

#include <QPointer>
#include <QWidget>
#include <memory>
#include <string>

#include "storage/connection_record.h"
#include "ui/redis/transfer/transfer_dialog.h"

class QLabel;

namespace velmo::storage {
class ConnectionManager;
}

namespace velmo::ui::redis::transfer_dialog {

class TransferPane : public QWidget {
    Q_OBJECT

  public:
    TransferPane(const std::shared_ptr<storage::ConnectionManager>& manager,
                 const storage::StoredConnectionConfig& record, const std::string& database,
                 bool restore, QWidget* parent = nullptr);

    // The dialog once connected; null before and after a failed connect.
    TransferDialog* dialog() const { return dialog_; }
    QLabel* status_label() const { return status_; }

  signals:
    void running_changed(bool running);

  private:
    QLabel* status_ = nullptr;
    QPointer<TransferDialog> dialog_;
};

// Registers the pane with the welcome window's transfer host (called once at start-up).
void register_transfer_pane();

}  // namespace velmo::ui::redis::transfer_dialog
