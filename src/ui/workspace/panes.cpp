#include "ui/workspace/panes.h"

namespace velmo::ui::workspace {

ChildViews& child_views() {
    static ChildViews views = standin_views();
    return views;
}

}  // namespace velmo::ui::workspace
