#include "ui/content/query_tab_kind.h"

#include "ui/content/query_split.h"

namespace velmo::ui::content {

namespace {

namespace tab = session_state::tab;

TabKind make_kind() {
    TabKind kind;
    kind.kind = ContentTabKind::Query;
    kind.icon = "icons/square-terminal.svg";
    kind.workspace_kind = workspace::TabKind::Query;
    kind.holds_work = true;
    kind.saves = saved_as<tab::Query>;
    // Every pane comes back on the driver restored for its database; one saved before any
    // database was chosen comes back without one rather than in the workspace's.
    kind.restore = [](TabHost& host, const session_state::TabSession& record,
                      const RestoredDrivers& drivers) -> TabView* {
        const auto& saved = std::get<tab::Query>(record);
        auto* split = static_cast<QuerySplit*>(
            host.open_query(QString::fromStdString(saved.title), saved.database.value_or(""),
                            QString::fromStdString(saved.sql), drivers));
        for (const auto& pane : saved.panes) {
            const std::string db = pane.database.value_or("");
            split->add_pane(host.connection_id(), host.driver_for(db, drivers), db,
                            QString::fromStdString(pane.sql));
        }
        return split;
    };
    return kind;
}

}  // namespace

const TabKind& query_tab_kind() {
    static const TabKind kind = make_kind();
    return kind;
}

}  // namespace velmo::ui::content
