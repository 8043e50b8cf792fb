/*
 * Looks up a tab kind's entry for its shared title and its icon, preferring the documents icon for
 * MongoDB where the kind has one.
 */
#include "ui/content/content_tab.h"

#include "ui/content/tab_kinds.h"
#include "ui/kit/text.h"

namespace velmo::ui::content {

std::optional<QString> fixed_tab_title(ContentTabKind kind) {
    const auto* key = tab_kind(kind).fixed_title;
    if (!key) return std::nullopt;
    return kit::tr(key);
}

QString tab_icon(ContentTabKind kind, bool mongo) {
    const auto& entry = tab_kind(kind);
    return mongo && entry.documents_icon ? entry.documents_icon : entry.icon;
}

}  // namespace velmo::ui::content
