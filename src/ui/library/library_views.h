#pragma once

// Plugs the query library's views into every new workspace (the Favorites and History panels and
// the global search) and lets the query tabs open the favourite form.

namespace velmo::ui::library_panel {

void install_library_views();

}  // namespace velmo::ui::library_panel
