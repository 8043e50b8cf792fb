#pragma once

// One open tab of the content view: its id, kind, title and view. Tab kinds whose views come with
// later work open as placeholders that keep their session record, so nothing is lost.

#include <QString>
#include <cstdint>
#include <optional>

#include "ui/content/tab_kind/tab_view.h"

namespace velmo::ui::content {

// The strip icon of a kind.
QString tab_icon(ContentTabKind kind, bool mongo);
// The title of a kind whose tabs all share one, in the active language; none for the others.
std::optional<QString> fixed_tab_title(ContentTabKind kind);

struct ContentTab {
    std::uint64_t tab_id = 0;
    ContentTabKind kind = ContentTabKind::Query;
    QString title;
    TabView* view = nullptr;
    bool pinned = true;
};

}  // namespace velmo::ui::content
