/*
 * Saves both records, then calls stop only when both callbacks are set and the service reports
 * running.
 */
#include "ui/app_state/quit_path.h"

namespace velmo::ui::app_state {

void on_app_quit(RecordSaving& saving, const McpServiceControl& mcp) {
    saving.save_session_now();
    saving.save_preferences_now();
    if (mcp.is_running && mcp.is_running() && mcp.stop) mcp.stop();
}

}  // namespace velmo::ui::app_state
