#include "ui/er/tab/er_tab_kind.h"

#include "ui/er/tab/er_tab.h"
#include "ui/er/tab/er_tab_view.h"
#include "ui/kit/text.h"

namespace velmo::ui::er::tab {

namespace {

using content::TabHost;
using content::TabRequest;
using content::TabView;
namespace saved_tab = session_state::tab;

// The schema a request draws: the one its record names, else the session's for the database.
std::string schema_of(TabHost& host, const TabRequest& request) {
    const auto* saved = request.record ? std::get_if<saved_tab::Er>(&*request.record) : nullptr;
    if (saved && !saved->schema.empty()) return saved->schema;
    return host.working_schema(request.driver, request.database);
}

content::TabKind make_kind() {
    content::TabKind kind;
    kind.kind = content::ContentTabKind::ErDiagram;
    kind.icon = "icons/network.svg";
    kind.not_offered_reason = "content.placeholder.no_er_diagram";
    // MongoDB and ClickHouse have no ER tabs.
    kind.offered = [](const db::driver::Driver& driver) {
        return driver.dialect() != db::driver::kDialectNone &&
               driver.dialect() != db::driver::kDialectClickHouse;
    };
    kind.saves = content::saved_as<saved_tab::Er>;
    // Records of earlier versions name no database: the diagram is of the workspace's.
    kind.database_of = [](TabHost& host, const session_state::TabSession& record) {
        const auto& saved = std::get<saved_tab::Er>(record);
        return std::optional(saved.database.empty() ? host.working_database() : saved.database);
    };
    // A schema of another database is read through that database's own session; where the schema
    // is the database itself (MySQL) the workspace's session reads it.
    kind.own_database = [](const session_state::TabSession& record,
                           const std::string& session_database) -> std::optional<std::string> {
        const auto& saved = std::get<saved_tab::Er>(record);
        if (saved.database.empty() || saved.database == session_database ||
            saved.schema == saved.database)
            return std::nullopt;
        return saved.database;
    };
    // One diagram per database, named by it, whichever of its schemas it draws; a file database
    // has no name to add.
    kind.title = [](const db::driver::Driver*, const std::string& database,
                    const std::optional<session_state::TabSession>&) {
        if (database.empty()) return kit::tr("table.tab.er_diagram_unnamed");
        return kit::tr("table.tab.er_diagram", {{"database", database}});
    };
    kind.shows = [](TabHost&, const TabView& view, const TabRequest& request) {
        const auto* diagram = dynamic_cast<const ErTabView*>(&view);
        return diagram && diagram->er_tab()->database() == request.database;
    };
    kind.build = [](TabHost& host, const TabRequest& request) -> TabView* {
        const auto driver = request.driver;
        const auto database = request.database;
        const auto schema = schema_of(host, request);
        // A diagram of no database (MySQL with none chosen) is no place for the command to
        // come back to.
        if (!schema.empty())
            host.remember_context(content::ContentTabKind::ErDiagram, {driver, database, schema});
        auto* er = new ErTab(driver, database, schema, request.focus);
        auto* view = new ErTabView(er, host.tab_parent());
        QObject::connect(er, &ErTab::open_table, host.tab_parent(),
                         [&host, driver, database, schema](const QString& name, bool structure) {
                             host.open_table(driver, {workspace::ObjectRequestKind::OpenTableTab,
                                                      database, schema, name.toStdString()});
                             if (!structure) return;
                             // The table may still be on its way into the strip.
                             if (auto* opened = host.opened_view()) opened->show_structure();
                         });
        QObject::connect(er, &ErTab::open_query, host.tab_parent(),
                         [&host, database](const QString& query_title, const QString& sql) {
                             host.open_query(query_title, database, sql);
                         });
        return view;
    };
    return kind;
}

}  // namespace

const content::TabKind& er_tab_kind() {
    static const content::TabKind kind = make_kind();
    return kind;
}

}  // namespace velmo::ui::er::tab
