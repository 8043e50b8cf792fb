#include "ui/workspace/workspace_layout.h"

#include <cmath>

#include "storage/kind_dialect.h"

namespace velmo::ui::workspace {

namespace {

constexpr float kSearchThreshold = 600;
constexpr float kNavigationThreshold = 536;
constexpr float kBadgeThreshold = 486;
constexpr float kAllowanceWithMenu = 126 + 36;
constexpr float kAllowanceWithoutMenu = 24;

std::string rounded(float value) {
    return std::to_string(static_cast<long long>(std::round(value)));
}

}  // namespace

TitleFlags title_flags(float viewport_width, float host_inset, bool has_menu_bar,
                       float menus_need) {
    const float available = viewport_width - host_inset;
    const float allowance = has_menu_bar ? kAllowanceWithMenu : kAllowanceWithoutMenu;
    return TitleFlags{
        .menu_collapsed = has_menu_bar && available < menus_need,
        .search_narrow = available < kSearchThreshold + allowance,
        .hide_navigation = available < kNavigationThreshold + allowance,
        .compact_badge = available < kBadgeThreshold + allowance,
    };
}

std::string split_id(bool sidebar_visible, bool details_drawn, float sidebar_width,
                     float details_width) {
    return "workspace-split-" + std::string(sidebar_visible ? "true" : "false") + "-" +
           std::string(details_drawn ? "true" : "false") + "-" + rounded(sidebar_width) + "-" +
           rounded(details_width);
}

// Redis and Valkey have transfers of their own; a DuckDB file is backed up as a folder from the
// backup and restore window, not from its workspace.
bool kind_allows_backup(storage::DbKind kind) {
    switch (kind) {
        case storage::DbKind::Redis:
        case storage::DbKind::Valkey:
        case storage::DbKind::DuckDb:
            return false;
        default:
            return true;
    }
}

MoreMenuState more_menu_state(const AvailabilityInputs& in) {
    MoreMenuState state;
    state.mongo = in.mongo;
    state.split_enabled = in.active_is_query && in.query_panes < 3;
    if (in.mongo) {
        state.er_enabled = false;
        state.process_list_enabled = true;
        state.users_enabled = true;
    } else {
        // Sessions and accounts are server-wide: before a database is chosen their tabs open the
        // connection themselves, so the record's engine decides. A diagram needs the session.
        std::optional<db::driver::SqlDialect> dialect = in.session_dialect;
        if (!dialect && in.record_kind) dialect = storage::dialect_of_kind(*in.record_kind);
        const bool diagram = in.session_dialect.has_value();
        switch (dialect.value_or(db::driver::kDialectNone)) {
            case db::driver::kDialectMySql:
                // With no database chosen there is nothing to draw: the command asks for one.
                state.er_enabled = diagram || (in.connected && !in.database_entered);
                state.process_list_enabled = state.users_enabled = true;
                break;
            case db::driver::kDialectPostgres:
            case db::driver::kDialectSqlServer:
                state.er_enabled = diagram;
                state.process_list_enabled = state.users_enabled = true;
                break;
            case db::driver::kDialectSqlite:
            case db::driver::kDialectDuckDb:
                state.er_enabled = diagram;
                break;
            case db::driver::kDialectClickHouse:
                state.process_list_enabled = state.users_enabled = true;
                break;
            default:
                break;
        }
    }
    state.backup_enabled = in.connected && in.database_entered &&
                           (!in.record_kind || kind_allows_backup(*in.record_kind));
    state.restore_enabled = state.backup_enabled && !(in.record_kind && in.read_only);
    return state;
}

}  // namespace velmo::ui::workspace
