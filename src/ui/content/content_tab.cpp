#include "ui/content/content_tab.h"

#include "ui/kit/text.h"

namespace velmo::ui::content {

std::optional<QString> fixed_tab_title(ContentTabKind kind) {
    switch (kind) {
        case ContentTabKind::Processes:
            return kit::tr("table.tab.processes");
        case ContentTabKind::MongoServer:
            return kit::tr("table.tab.server_status");
        case ContentTabKind::MongoUsers:
            return kit::tr("table.tab.users");
        default:
            return std::nullopt;
    }
}

QString tab_icon(ContentTabKind kind, bool mongo) {
    switch (kind) {
        case ContentTabKind::Table:
            return mongo ? "icons/file-braces.svg" : "icons/table.svg";
        case ContentTabKind::Query:
            return "icons/square-terminal.svg";
        case ContentTabKind::Processes:
            return "icons/cpu.svg";
        case ContentTabKind::Users:
        case ContentTabKind::MongoUsers:
            return "icons/user-cog.svg";
        case ContentTabKind::ErDiagram:
            return "icons/network.svg";
        case ContentTabKind::MongoServer:
            return "icons/activity.svg";
    }
    return {};
}

}  // namespace velmo::ui::content
