// The overview shown when no tab is active: built for the session's database and schema and built
// again when the connection, driver, database or schema changes.
#include <Qsci/qsciscintilla.h>

#include <QStackedWidget>

#include "db/driver/driver.h"
#include "storage/engine_options.h"
#include "ui/app_state/connection_list.h"
#include "ui/content/content_view.h"
#include "ui/content/overview/overview_page.h"
#include "ui/content/query_split.h"
#include "ui/content/query_tab/query_tab.h"
#include "ui/query_library/query_library.h"

namespace velmo::ui::content {

namespace {

// The fallback label when the connection has no record. A dialect without a case of its own is
// called MongoDB, so a new one needs its case here.
const char* engine_name(db::driver::SqlDialect dialect) {
    switch (dialect) {
        case db::driver::kDialectMySql:
            return "MySQL";
        case db::driver::kDialectPostgres:
            return "PostgreSQL";
        case db::driver::kDialectSqlite:
            return "SQLite";
        case db::driver::kDialectDuckDb:
            return "DuckDB";
        case db::driver::kDialectClickHouse:
            return "ClickHouse";
        case db::driver::kDialectSqlServer:
            return "SQL Server";
        default:
            return "MongoDB";
    }
}

}  // namespace

// Keeps one page and hands it out again while connection, driver, database and schema all match
// its source; a difference in one of them builds a new page. Without a driver the plain empty
// widget is shown.
QWidget* ContentView::overview_page() {
    if (!session_ || !session_->driver) return empty_;
    const std::string database = working_database();
    // Resolved before the comparison: the page stores the resolved name, so an empty session
    // schema would otherwise never match and the page would be rebuilt at each call.
    std::string schema = session_->schema.empty()
                             ? query_tab::default_schema(*session_->driver, database)
                             : session_->schema;
    if (overview_) {
        const auto& source = overview_->source();
        if (source.connection_id == connection_id_ && source.driver == session_->driver &&
            source.database == database && source.schema == schema)
            return overview_;
        // Deleting the page also takes it out of `pages_` and ends the connections made below.
        delete overview_;
        overview_ = nullptr;
    }
    overview::OverviewSource source;
    source.connection_id = connection_id_;
    source.driver = session_->driver;
    source.database = database;
    source.schema = std::move(schema);
    const auto profile = profile_of(connection_id_);
    // Either lookup may come back empty. Without a profile the label and the read-only mark keep
    // their defaults.
    const auto record = connection_list_ ? connection_list_->find(connection_id_) : std::nullopt;
    if (profile) {
        // The record names the engine: MariaDB and TiDB share MySQL's dialect, CockroachDB
        // PostgreSQL's.
        source.kind_label = record ? std::string(storage::engine_display_name(record->kind))
                                   : engine_name(session_->driver->dialect());
        source.read_only = profile->write_protection == storage::WriteProtection::ReadOnly;
    }
    if (record) source.via_ssh_tunnel = record->ssh.has_value();
    source.library = query_library::QueryLibrary::global();
    overview_ = new overview::OverviewPage(std::move(source), pages_);
    pages_->addWidget(overview_);
    connect(overview_, &overview::OverviewPage::new_query, this, [this] { new_query_tab(); });
    connect(overview_, &overview::OverviewPage::open_query, this,
            [this](const QString& title, const QString& sql) {
                add_query_tab(title, std::nullopt, sql, {});
            });
    connect(overview_, &overview::OverviewPage::run_query, this,
            [this](const QString& title, const QString& sql) {
                auto* split = add_query_tab(title, std::nullopt, sql, {});
                // With no split or no active pane the query is left unrun.
                if (auto* pane = split ? split->active_pane() : nullptr) {
                    pane->editor()->selectAll();
                    pane->execute(false);
                }
            });
    // The diagram of the database and schema the page shows, not of the last diagram opened.
    connect(overview_, &overview::OverviewPage::open_er_diagram, this, [this, page = overview_] {
        // The page itself is captured, not the member, which may point to a newer page later; the
        // connection ends with the page, so the pointer outlives no call.
        const auto& shown = page->source();
        open_er_diagram_tab(shown.driver, shown.database, shown.schema, std::nullopt);
    });
    connect(overview_, &overview::OverviewPage::open_table, this, [this](const QString& name) {
        // The session is looked up at the click, as it may have changed since the page was built.
        if (!session_) return;
        // A copy that can take the page's resolved schema; `open_table_with_session` then makes it
        // the current session, schema included.
        workspace::ContentSession session = *session_;
        if (session.schema.empty()) session.schema = overview_->source().schema;
        open_table_with_session(session, name.toStdString());
    });
    return overview_;
}

}  // namespace velmo::ui::content
