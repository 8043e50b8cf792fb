/*
 * Builds the table kind's descriptor, a set of flags and callbacks through which a tab record is
 * named, pinned, placed in a database and turned into a view. The build callback unpacks the
 * record and hands it to the view factory, which wires the new tab's signals back to the host. A
 * foreign-key jump runs that same factory again, so a table opened by a jump can be jumped from in
 * turn.
 */
#include "ui/content/table_tab/table_tab_kind.h"

#include "ui/content/table_tab/table_view.h"

namespace velmo::ui::content {

namespace {

namespace tab = session_state::tab;

TabView* table_view(TabHost& host, const storage::DriverHandle& driver, const tab::Table& record,
                    const ObjectName& object) {
    auto* view = new TableView(driver, record, object, host.tab_parent(), host.schema_cache());
    // As the context object of the connections below, the tab parent ends them when it is
    // destroyed, even if the view still exists.
    QObject* context = host.tab_parent();
    // A foreign-key jump opens the referenced table filtered to the rows the cell points at.
    QObject::connect(
        view->table_tab(), &table_tab::TableTab::open_referenced, context,
        [&host, driver, database = record.database](const table_tab::ReferencedRows& rows) {
            // Always a tab of its own, beside the tab the jump came from.
            tab::Table target;
            target.database = database;
            target.table = rows.table;
            target.pinned = false;
            // An empty schema name leaves the optional unset, because own_database tests only
            // whether a schema is present, not whether it has text.
            if (!rows.schema.empty()) target.schema = rows.schema;
            // The downcast holds because table_view returns a TableView on its only path.
            auto* opened = static_cast<TableView*>(
                table_view(host, driver, target,
                           ObjectName{host.connection_id(), database, rows.schema, rows.table}));
            host.add_tab(ContentTabKind::Table, QString::fromStdString(rows.table), opened, false);
            opened->table_tab()->open_filtered(table_tab::referenced_filter(rows));
        });
    QObject::connect(view->table_tab(), &table_tab::TableTab::structure_applied, context,
                     [&host, tab = view->table_tab()] {
                         // The address is read when the signal arrives, so the host hears the
                         // names the model holds at that moment.
                         const auto& address = tab->model().address();
                         host.structure_changed(QString::fromStdString(address.schema),
                                                QString::fromStdString(address.table));
                     });
    QObject::connect(
        view->table_tab(), &table_tab::TableTab::open_query, context,
        [&host, database = record.database](const QString& title, const QString& text) {
            host.open_query(title, database, text);
        });
    // The tab keeps the source and asks it again at each edit check and commit, so a changed
    // protection level applies to a tab already open.
    view->table_tab()->set_write_protection_source(host.write_protection_source());
    return view;
}

TabKind make_kind() {
    TabKind kind;
    kind.kind = ContentTabKind::Table;
    kind.icon = "icons/table.svg";
    kind.documents_icon = "icons/file-braces.svg";
    kind.workspace_kind = workspace::TabKind::Table;
    kind.previews = true;
    kind.builds_when_shown = true;
    kind.holds_work = true;
    kind.saves = saved_as<tab::Table>;
    kind.database_of = record_database<tab::Table>;
    // A table in a schema of another database reads through that database's own driver.
    kind.own_database = [](const session_state::TabSession& record,
                           const std::string& session_database) -> std::optional<std::string> {
        const auto* table = std::get_if<tab::Table>(&record);
        // With a session on "app", a record for database "crm" with schema "sales" gives "crm";
        // without a schema, or with the session already on "crm", it gives nothing.
        if (!table || !table->schema || table->database.empty() ||
            table->database == session_database)
            return std::nullopt;
        return table->database;
    };
    kind.object_of = [](const std::string& connection_id,
                        const session_state::TabSession& record) -> std::optional<ObjectName> {
        // std::get throws on a record of another kind, so callers must pass a table record here
        // and to pinned_of; pin_record and title tolerate others.
        const auto& table = std::get<tab::Table>(record);
        return ObjectName{connection_id, table.database, table.schema.value_or(""), table.table};
    };
    kind.pinned_of = [](const session_state::TabSession& record) {
        return std::get<tab::Table>(record).pinned;
    };
    kind.pin_record = [](session_state::TabSession& record, bool pinned) {
        if (auto* table = std::get_if<tab::Table>(&record)) table->pinned = pinned;
    };
    kind.title = [](const db::driver::Driver*, const std::string&,
                    const std::optional<session_state::TabSession>& record) {
        const auto* table = record ? std::get_if<tab::Table>(&*record) : nullptr;
        return table ? QString::fromStdString(table->table) : QString();
    };
    kind.build = [](TabHost& host, const TabRequest& request) -> TabView* {
        const auto* table = request.record ? std::get_if<tab::Table>(&*request.record) : nullptr;
        // Without a table record or an object name there is no view, and the caller gets null.
        if (!table || !request.object) return nullptr;
        return table_view(host, request.driver, *table, *request.object);
    };
    return kind;
}

}  // namespace

const TabKind& table_tab_kind() {
    static const TabKind kind = make_kind();
    return kind;
}

}  // namespace velmo::ui::content
