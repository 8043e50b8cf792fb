#pragma once

// Plain views the registry uses where no other area has filled a slot: a host that shows one
// workspace at a time, a workspace that names its connection, and the connections window's list
// of stored connections with a Connect button each.

#include <QPointer>
#include <QWidget>
#include <vector>

#include "ui/app_state/app_state.h"
#include "ui/app_state/hosted_views.h"

class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace velmo::ui::app_state {

class PlainHost : public QWidget, public HostView {
    Q_OBJECT

  public:
    explicit PlainHost(QWidget* parent = nullptr);

    std::vector<Hosted> hosted() const override;
    std::optional<std::size_t> active_index() const override;
    void add_workspace(Hosted workspace, std::size_t position) override;
    bool select_connection(const std::string& connection_id) override;
    void remove_connection(const std::string& connection_id) override;

  private:
    void show_active();

    QStackedWidget* stack_ = nullptr;
    std::vector<Hosted> hosted_;
    std::size_t active_ = 0;
};

class PlainWorkspace : public QWidget, public WorkspaceView {
    Q_OBJECT

  public:
    PlainWorkspace(const WorkspaceRequest& request, QWidget* parent);

    std::optional<session_state::WorkspaceSession> session_record() const override;
    void apply_restored_state(const session_state::WorkspaceSession& record) override;
    void record_saved(const storage::StoredConnectionConfig& record) override;

  private:
    std::string connection_id_;
    std::optional<session_state::WorkspaceSession> restored_;
    QLabel* label_ = nullptr;
};

// The connections window's view until the welcome window exists: the stored connections, each
// with its target line and a Connect button (Cancel while it is being opened).
class ConnectionsView : public QWidget {
    Q_OBJECT

  public:
    explicit ConnectionsView(QWidget* parent = nullptr);

    // Redraws from the connection list and the connecting set.
    void refresh();

  private:
    QVBoxLayout* rows_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* notice_ = nullptr;
};

}  // namespace velmo::ui::app_state
