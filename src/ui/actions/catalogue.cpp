/*
 * Expands the two action lists of the header into constant arrays of names and enters them into a
 * registry. Both arrays hold views of string literals in static storage, so the spans handed out
 * stay valid for the whole run. register_catalogue() joins the program's own names with the few
 * texts of the documentation table by comparing names; the kit names go in without a text.
 */
#include "ui/actions/catalogue.h"

#include <array>

#include "ui/actions/action.h"

namespace velmo::ui::actions {
namespace {

#define VELMO_OWN_NAME(ns, Name) ns::Name,
constexpr std::array kOwnNames = {VELMO_OWN_ACTIONS(VELMO_OWN_NAME)};
#undef VELMO_OWN_NAME
// Adding or removing a row of VELMO_OWN_ACTIONS stops the build here until the count is changed
// too.
static_assert(kOwnNames.size() == 103);

#define VELMO_KIT_NAME(alias, ns, Name) alias::Name,
constexpr std::array kKitNames = {VELMO_KIT_ACTIONS(VELMO_KIT_NAME)};
#undef VELMO_KIT_NAME

struct Documentation {
    std::string_view action;
    std::string_view text;
};

// Registry data only: nothing reads these back.
constexpr std::array kDocumentation = {
    Documentation{connection_host::AddConnection,
                  "打开连接管理窗口，从中打开的连接会加入当前窗口（快捷键 Ctrl+Shift+K，"
                  "或连接栏上的加号按钮）"},
    Documentation{workspace::FocusSidebarFilter, "让侧边栏的筛选框获得焦点（快捷键 Ctrl+Shift+F）"},
    Documentation{workspace::BackupDatabase,
                  "文件 → 备份数据库：备份整个当前数据库（Redis 为当前数据库）"},
    Documentation{workspace::RestoreDatabase,
                  "文件 → 恢复数据库：SQL 数据库从 SQL 文件恢复，MongoDB 和 Redis 从备份恢复"},
    Documentation{app::CloseConnection,
                  "文件 → 关闭连接：关闭当前窗口中的当前连接；窗口的最后一个连接关闭时，"
                  "窗口也随之关闭"},
};

}  // namespace

std::span<const std::string_view> own_action_names() {
    return kOwnNames;
}

std::span<const std::string_view> kit_action_names() {
    return kKitNames;
}

std::string_view activate_connection_action(int position) {
    static constexpr std::array<std::string_view, 9> rail = {
        connection_host::ActivateConnection1, connection_host::ActivateConnection2,
        connection_host::ActivateConnection3, connection_host::ActivateConnection4,
        connection_host::ActivateConnection5, connection_host::ActivateConnection6,
        connection_host::ActivateConnection7, connection_host::ActivateConnection8,
        connection_host::ActivateConnection9,
    };
    // Positions count from 1 and the array from 0: 1 gives rail[0], 9 gives rail[8], while 0 or 10
    // leaves with an empty view before any indexing.
    if (position < 1 || position > 9) return {};
    return rail[static_cast<std::size_t>(position - 1)];
}

void register_catalogue(ActionRegistry& registry) {
    for (const auto name : kOwnNames) {
        // Stays empty for a name the table does not list, such as app::Quit.
        std::string documentation;
        for (const auto& doc : kDocumentation)
            if (doc.action == name) documentation = std::string(doc.text);
        registry.register_type(std::string(name), std::move(documentation));
    }
    for (const auto name : kKitNames) registry.register_type(std::string(name));
}

}  // namespace velmo::ui::actions
