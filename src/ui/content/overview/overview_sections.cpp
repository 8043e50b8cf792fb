/*
 * Turns query history, the dialect, a relation listing and the driver's session state into plain
 * values for the overview page, building no widgets. The functions share no state and answer from
 * their arguments alone. One order matters to the caller: whether the relationship card shows must
 * be settled before `shows_er_button` is asked, since the button stands in for that card.
 */
#include "ui/content/overview/overview_sections.h"

#include <QStringList>
#include <algorithm>
#include <set>

namespace velmo::ui::content::overview {

// Lines are trimmed before they are judged, which also removes a trailing "\r". "-- a", a blank
// line and "  SELECT 1" give "SELECT 1", while "-- a" and "-- b" alone give "-- a".
QString summary_line(const QString& sql) {
    std::optional<QString> first_comment;
    for (const QString& piece : sql.split(QLatin1Char('\n'))) {
        const QString line = piece.trimmed();
        if (line.isEmpty()) continue;
        if (!line.startsWith(QStringLiteral("--"))) return line;
        if (!first_comment) first_comment = line;
    }
    return first_comment.value_or(QString());
}

namespace {

// Counts Unicode code points instead of QString's 16-bit units, so the cut never splits a
// surrogate pair.
QString first_chars(const QString& text, std::size_t count) {
    const QList<uint> scalars = text.toUcs4();
    if (static_cast<std::size_t>(scalars.size()) <= count) return text;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(scalars.constData()),
                             static_cast<qsizetype>(count));
}

}  // namespace

std::vector<RecentQuery> recent_queries(const std::vector<library::HistoryEntry>& history,
                                        std::string_view connection_id) {
    std::vector<RecentQuery> out;
    std::set<QString> taken;
    for (const auto& entry : history) {
        // The history is walked in the order given, so the result is newest first only if the
        // history is. The walk ends once five distinct statements are found.
        if (out.size() >= kRecentShown) break;
        if (entry.connection_id != connection_id) continue;
        const QString sql = QString::fromStdString(entry.sql);
        // The trimmed text serves only as the key for duplicates; `query.sql` keeps the text as it
        // was run. The first of several equal entries wins, and with it its `executed_at`.
        if (!taken.insert(sql.trimmed()).second) continue;
        RecentQuery query;
        query.summary = summary_line(sql);
        query.title = first_chars(query.summary, kRecentTitleChars);
        query.sql = entry.sql;
        query.executed_at = entry.executed_at;
        out.push_back(std::move(query));
    }
    return out;
}

bool tour_shown(bool dismissed, db::driver::SqlDialect dialect, std::string_view connection_id) {
    return !dismissed && dialect != db::driver::kDialectNone && connection_id == "velmo-sample";
}

// Rows come out in display order. A writable MongoDB connection gets seven, a writable SQL one
// four, a read-only SQL one three and DuckDB two.
std::vector<ActionRow> action_rows(db::driver::SqlDialect dialect, bool read_only) {
    const bool mongo = dialect == db::driver::kDialectNone;
    std::vector<ActionRow> rows;
    rows.push_back({"overview-action-new-query", "icons/square-code.svg", "shell.sidebar.new_query",
                    "secondary-t", ""});
    rows.push_back({"overview-action-open-table", "icons/table.svg",
                    mongo ? "table.overview.open_collection" : "table.overview.open_table_or_view",
                    "secondary-p", "quick_open::QuickOpenTable"});
    if (mongo) {
        rows.push_back({"overview-action-server-status", "icons/info.svg",
                        "shell.workspace.workspace_server_status", "",
                        "content_tabs::ShowServerStatus"});
        rows.push_back({"overview-action-process-list", "icons/activity.svg",
                        "shell.workspace.workspace_process_list", "",
                        "content_tabs::ShowProcessList"});
        rows.push_back({"overview-action-users", "icons/users.svg",
                        "shell.workspace.workspace_users_privileges", "",
                        "content_tabs::ShowUsers"});
    }
    // A DuckDB file is backed up as a folder from the backup and restore window.
    if (dialect == db::driver::kDialectDuckDb) return rows;
    rows.push_back({"overview-action-backup", "icons/download.svg",
                    "shell.global_search.cmd_backup", "", "workspace::BackupDatabase"});
    // A restore writes to the database, so a read-only connection gets the backup row without it.
    if (!read_only)
        rows.push_back({"overview-action-restore", "icons/upload.svg",
                        "shell.global_search.cmd_restore", "", "workspace::RestoreDatabase"});
    return rows;
}

bool shows_er_button(db::driver::SqlDialect dialect, bool relationship_card_shown) {
    return dialect != db::driver::kDialectNone && dialect != db::driver::kDialectClickHouse &&
           !relationship_card_shown;
}

std::optional<RelationshipSummary> relationship_summary(
    const db::driver::DbResult<db::driver::RelationList>& relations, const std::string& schema) {
    // A failed listing gives no map, the same result as a database that does not qualify for one.
    if (!relations) return std::nullopt;
    const auto tables = static_cast<std::size_t>(std::ranges::count_if(
        relations->relations, [](const auto& relation) { return !relation.is_view; }));
    // Both bounds are inclusive: 2 and 200 tables still get a map. Because views are left out of
    // the count, one table and five views get none.
    if (tables < 2 || tables > 200 || relations->foreign_keys.empty()) return std::nullopt;
    er::diagram::ModelOptions options;
    options.columns_mode = er::diagram::ColumnsMode::NamesOnly;
    // The model is built from the whole listing, while the table figure beside it leaves out
    // views.
    return RelationshipSummary{er::diagram::build_model(*relations, schema, options), tables,
                               relations->foreign_keys.size()};
}

std::optional<connection_status::ConnectionSecurity> session_security(
    const db::driver::Driver& driver) {
    // The file engines are answered before the driver is asked about TLS, as they have no network
    // session to report on.
    const auto dialect = driver.dialect();
    if (dialect == db::driver::kDialectSqlite || dialect == db::driver::kDialectDuckDb)
        return connection_status::LocalFile{};
    auto tls = driver.session_tls();
    if (!tls) return std::nullopt;
    return connection_status::reported_security(*tls);
}

}  // namespace velmo::ui::content::overview
