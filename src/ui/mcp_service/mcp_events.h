#pragma once

// The user-interface end of the MCP service: its events are applied on the UI thread (clients,
// busy connections, the approval window, the outcome toasts), and the user's decisions on
// proposals go back to the proposal store.

#include <QObject>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "mcp/proposals/change_run.h"
#include "mcp/proposals/proposal_store.h"
#include "mcp/server/events.h"
#include "ui/mcp_service/mcp_status.h"

class QWidget;

namespace velmo::ui::mcp_service {

// Tells views that show the service's state to draw again.
class McpUiNotifier : public QObject {
    Q_OBJECT
  public:
    static McpUiNotifier& global();
  signals:
    void status_changed();
};

// The process's one proposal store.
std::shared_ptr<mcp::proposals::ProposalStore> proposal_store();
const McpStatusModel& status_model();

// A new event channel for a service that starts now; events of earlier channels are dropped.
mcp::McpEventSender make_ui_event_sender();
// The service stopped: its clients and busy marks are forgotten.
void service_stopped();
// Statements AI tools ran or tried go to the query history on the UI thread.
mcp::proposals::HistorySink ui_history_sink();

void handle_event(const mcp::McpEvent& event);

// The user's decision on the proposal of that id; an approval starts the run in the background.
void decide_proposal(std::uint64_t id, bool approve, std::optional<std::string> note);

// The window to show something about a connection in: its workspace, else the active window,
// else the first window.
QWidget* target_window(const std::string& connection_id);

// Opens (or brings up to date) the approval window for what is pending.
void open_approval_window(QWidget* window);

}  // namespace velmo::ui::mcp_service
