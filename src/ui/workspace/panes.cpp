#include "ui/workspace/panes.h"

#include "ui/kit/placeholder_width.h"
#include "ui/kit/text.h"
#include "ui/shortcuts/keymap/keystroke.h"

namespace velmo::ui::workspace {

ChildViews& child_views() {
    static ChildViews views = standin_views();
    return views;
}

std::function<void()> keep_filter_placeholder_whole(QLineEdit* filter) {
    return kit::keep_placeholder_whole(
        filter,
        [] {
            return kit::tr("shell.sidebar.filter_objects_placeholder",
                           {{"key", shortcuts::keymap::display_keystroke("secondary-shift-f")}});
        },
        [] { return kit::tr("shell.sidebar.filter_objects_placeholder_short"); });
}

}  // namespace velmo::ui::workspace
