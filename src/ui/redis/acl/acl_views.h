#pragma once

// What the ACL tab's parts are drawn from, with no widget in it: one row per listed user, and the
// editor's view of the chosen user.

#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "db/redis/acl_rules.h"
#include "db/redis/kv_driver.h"

namespace velmo::ui::redis::acl {

struct UserRow {
    std::string name;
    bool on = false;       // its rules start with "on"
    bool current = false;  // the signed-in user
    bool selected = false;
};
std::vector<UserRow> user_rows(const std::vector<db::redis::AclUserLine>& users,
                               const std::optional<std::string>& current,
                               const std::optional<std::string>& selected);

struct EditorView {
    const std::optional<std::string>* selected = nullptr;
    const std::optional<db::redis::AclUser>* loaded = nullptr;
    const std::optional<QString>* message = nullptr;
    bool read_only = false;
    bool saving = false;
    bool enabled = true;
    db::redis::acl_rules::PassMode password_mode = db::redis::acl_rules::PassMode::Keep;
};

}  // namespace velmo::ui::redis::acl
