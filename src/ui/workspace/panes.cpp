#include "ui/workspace/panes.h"

#include <QLineEdit>

#include "ui/kit/placeholder_width.h"
#include "ui/kit/text.h"
#include "ui/shortcuts/shortcuts.h"

namespace velmo::ui::workspace {

ChildViews& child_views() {
    static ChildViews views = standin_views();
    return views;
}

std::function<void()> keep_filter_placeholder_whole(QLineEdit* filter) {
    auto refit = kit::keep_placeholder_whole(
        filter,
        [] {
            return kit::tr(
                "shell.sidebar.filter_objects_placeholder",
                {{"key", kit::to_utf8(shortcuts::shortcut_label("global.focus_sidebar_filter"))}});
        },
        [] { return kit::tr("shell.sidebar.filter_objects_placeholder_short"); });
    // A rebound shortcut changes the label's length, so the fit runs again.
    shortcuts::follow_keymap(filter, refit);
    return refit;
}

}  // namespace velmo::ui::workspace
