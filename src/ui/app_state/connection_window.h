#pragma once

// What the connection window (creating a connection or editing one stored connection) hands back
// to the application state, and the dialog frame it shows until the connection dialog exists: the
// title, Save and Cancel. A saved record goes into the shared connection list, the window closes
// and, when asked, the connection opens in the host window the user came from.

#include <QWidget>
#include <optional>

#include "storage/connection_record.h"

class QPushButton;

namespace velmo::ui::app_state {

// The dialog's saved event in `connection_window`.
void on_connection_saved(QWidget* connection_window, const storage::StoredConnectionConfig& saved,
                         bool connect_now);

// The connection window's title: Edit and the record's name, "New <kind> Connection" once a kind
// is chosen, else "New Connection".
QString connection_window_title(const storage::StoredConnectionConfig* record,
                                std::optional<storage::DbKind> kind = std::nullopt);

class ConnectionDialogFrame : public QWidget {
    Q_OBJECT

  public:
    explicit ConnectionDialogFrame(std::optional<storage::StoredConnectionConfig> record,
                                   QWidget* parent = nullptr);

    const std::optional<storage::StoredConnectionConfig>& record() const { return record_; }
    QPushButton* save_button() const { return save_; }
    QPushButton* cancel_button() const { return cancel_; }

  private:
    std::optional<storage::StoredConnectionConfig> record_;
    QPushButton* save_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

}  // namespace velmo::ui::app_state
