/*
 * Describes the processes tab to the content view as one shared TabKind: fixed values plus
 * callbacks. The build callback turns a saved Processes record into a ProcessView and routes the
 * SQL that view wants opened back to the host. The record's database goes to both the view and the
 * query tabs opened from it.
 */
#include "ui/content/processes_tab/processes_tab_kind.h"

#include "ui/content/processes_tab/process_view.h"

namespace velmo::ui::content {

namespace {

namespace tab = session_state::tab;

TabKind make_kind() {
    TabKind kind;
    kind.kind = ContentTabKind::Processes;
    kind.icon = "icons/cpu.svg";
    kind.fixed_title = "table.tab.processes";
    kind.single = true;
    // SQLite and DuckDB have no sessions to list.
    kind.offered = [](const db::driver::Driver& driver) {
        const auto dialect = driver.dialect();
        return dialect != db::driver::kDialectSqlite && dialect != db::driver::kDialectDuckDb;
    };
    kind.saves = saved_as<tab::Processes>;
    kind.database_of = record_database<tab::Processes>;
    kind.build = [](TabHost& host, const TabRequest& request) -> TabView* {
        const auto* saved =
            request.record ? std::get_if<tab::Processes>(&*request.record) : nullptr;
        // A request with no record, or with another kind's record, yields no view.
        if (!saved) return nullptr;
        auto* view = new ProcessView({host.connection_id(), saved->database, request.driver,
                                      host.write_protection_source(), host.mongo_source()},
                                     host.tab_parent());
        // The slot keeps a reference to host, so host must outlive this connection, which ends
        // with the tab or host.tab_parent().
        QObject::connect(view->process_tab(), &process_tab::ProcessTab::open_in_query_tab,
                         host.tab_parent(),
                         [&host, database = saved->database](const QString& sql) {
                             host.open_query({}, database, sql);
                         });
        return view;
    };
    return kind;
}

}  // namespace

const TabKind& processes_tab_kind() {
    static const TabKind kind = make_kind();
    return kind;
}

}  // namespace velmo::ui::content
