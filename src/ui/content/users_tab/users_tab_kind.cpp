/*
 * Fills in one `TabKind` record with flags and callbacks that tell the content view when to offer
 * the accounts tab, how to title it and how to open it. The record is built once and shared by
 * reference, so the callbacks capture nothing and work only from their arguments.
 */
#include "ui/content/users_tab/users_tab_kind.h"

#include "ui/content/users_tab/users_view.h"
#include "ui/kit/text.h"

namespace velmo::ui::content {

namespace {

namespace tab = session_state::tab;

TabKind make_kind() {
    TabKind kind;
    kind.kind = ContentTabKind::Users;
    kind.icon = "icons/user-cog.svg";
    kind.single = true;
    kind.holds_work = true;
    // SQLite, DuckDB and MongoDB have no accounts for the users tab.
    kind.offered = [](const db::driver::Driver& driver) {
        // Excludes by name: a dialect not listed here gets the tab.
        const auto dialect = driver.dialect();
        return dialect != db::driver::kDialectSqlite && dialect != db::driver::kDialectDuckDb &&
               dialect != db::driver::kDialectNone;
    };
    kind.saves = saved_as<tab::Users>;
    kind.database_of = record_database<tab::Users>;
    // Titled Roles on the engines that have roles only.
    kind.title = [](const db::driver::Driver* driver, const std::string&,
                    const std::optional<session_state::TabSession>&) {
        // Without a driver the title falls back to the users one.
        return kit::tr(driver && driver->dialect() == db::driver::kDialectPostgres
                           ? "table.tab.roles"
                           : "table.tab.users");
    };
    kind.build = [](TabHost& host, const TabRequest& request) -> TabView* {
        // Null when the request has no record or one of another type; the database comes from that
        // record.
        const auto* saved = request.record ? std::get_if<tab::Users>(&*request.record) : nullptr;
        if (!saved) return nullptr;
        return new UsersView(
            {host.connection_id(), saved->database, request.driver, host.write_protection_source()},
            host.tab_parent());
    };
    return kind;
}

}  // namespace

const TabKind& users_tab_kind() {
    // Built on the first call; the reference stays valid until program exit.
    static const TabKind kind = make_kind();
    return kind;
}

}  // namespace velmo::ui::content
