/*
 * Gathers the kinds' entries into one list, built on the first call, and finds an entry in it by
 * enum value or by saved record. Both lookups walk that list in order and hand out the entries
 * themselves, not copies.
 */
#include "ui/content/tab_kinds.h"

#include <algorithm>

#include "ui/content/mongo_admin/mongo_tab_kinds.h"
#include "ui/content/processes_tab/processes_tab_kind.h"
#include "ui/content/query_tab_kind.h"
#include "ui/content/table_tab/table_tab_kind.h"
#include "ui/content/users_tab/users_tab_kind.h"
#include "ui/er/tab/er_tab_kind.h"

namespace velmo::ui::content {

const std::vector<const TabKind*>& tab_kinds() {
    static const std::vector<const TabKind*> kinds{
        &table_tab_kind(),       &query_tab_kind(),       &processes_tab_kind(),
        &users_tab_kind(),       &er::tab::er_tab_kind(), &mongo_server_tab_kind(),
        &mongo_users_tab_kind(),
    };
    return kinds;
}

const TabKind& tab_kind(ContentTabKind kind) {
    const auto& kinds = tab_kinds();
    const auto found =
        std::ranges::find_if(kinds, [kind](const TabKind* entry) { return entry->kind == kind; });
    // Every kind has its entry, so this always finds one.
    return **found;
}

const TabKind* tab_kind_of(const session_state::TabSession& record) {
    for (const auto* kind : tab_kinds()) {
        // Calling an empty std::function throws, so a kind without `saves` is passed over first.
        // The first entry that claims the record wins.
        if (kind->saves && kind->saves(record)) return kind;
    }
    return nullptr;
}

}  // namespace velmo::ui::content
