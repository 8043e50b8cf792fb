#pragma once

// The decisions of a workspace frame that need no window: the title width flags, the split's
// element id, and which commands of the More menu and which handlers are available.

#include <cstdint>
#include <optional>
#include <string>

#include "db/driver/sql_dialect.h"
#include "storage/connection_enums.h"

namespace velmo::ui::workspace {

inline constexpr float kTitleRowHeight = 52;
inline constexpr float kSidebarMin = 180;
inline constexpr float kSidebarMax = 400;
inline constexpr float kDetailsMin = 220;
inline constexpr float kDetailsMax = 480;
inline constexpr float kConsoleInitial = 180;
inline constexpr float kConsoleMin = 80;
inline constexpr float kConsoleMax = 480;

struct TitleFlags {
    bool menu_collapsed = false;  // the application menu slot is collapsed
    bool search_narrow = false;
    bool hide_navigation = false;  // back and forward are left out
    bool compact_badge = false;

    bool operator==(const TitleFlags&) const = default;
};

// From the window's viewport width, the host inset, whether a menu bar is shown and the width
// beside the inset the row needs to show the menus beside a whole search placeholder.
TitleFlags title_flags(float viewport_width, float host_inset, bool has_menu_bar, float menus_need);

// "workspace-split-" with the sidebar flag, the details flag and both widths rounded (halves away
// from zero), joined with "-".
std::string split_id(bool sidebar_visible, bool details_drawn, float sidebar_width,
                     float details_width);

// Engines whose databases can be backed up and restored.
bool kind_allows_backup(storage::DbKind kind);

// What the availability rules read.
struct AvailabilityInputs {
    bool mongo = false;                                     // the tree's record is a MongoDB one
    std::optional<db::driver::SqlDialect> session_dialect;  // none: the content view has no session
    bool active_is_query = false;
    std::size_t query_panes = 0;
    bool connected = false;
    bool database_entered = false;
    std::optional<storage::DbKind> record_kind;  // none when the tree has no record
    bool read_only = false;
};

struct MoreMenuState {
    bool split_enabled = false;
    bool mongo = false;
    bool er_enabled = false;
    bool process_list_enabled = false;
    bool users_enabled = false;
    bool backup_enabled = false;
    bool restore_enabled = false;
};

MoreMenuState more_menu_state(const AvailabilityInputs& inputs);

}  // namespace velmo::ui::workspace
