#pragma once

// The checks of the MongoDB user dialogs, in their fixed order, and the role-entry rules both role
// editors share: a typed "role@db" (or a bare role on the default database) becomes an entry, and
// an edited list never holds two equal entries. Messages are translated when checked.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/mongo/admin/users.h"

namespace velmo::ui::content::mongo_admin {

using db::mongo::admin::RoleEntry;

// Trimmed at both ends; split at the first "@" (the role is checked before the database), else
// the whole text on the trimmed default database.
std::expected<RoleEntry, std::string> parse_role_entry(std::string_view text,
                                                       std::string_view default_db);

// Parses and appends: a message goes to `error` (true); an entry already listed changes nothing
// (false); a new one is appended and clears `error` (true). True means: redraw.
bool add_role_entry(std::vector<RoleEntry>& roles, std::optional<std::string>& error,
                    std::string_view text, std::string_view default_db);

// Authentication database and user name trimmed, then the password's length (blanks pass).
std::optional<std::string> check_new_user(std::string_view auth_db, std::string_view user,
                                          bool has_password);
std::optional<std::string> check_new_password(std::string_view password);

// The first names of the quick-add row; the others are typed.
inline constexpr std::size_t kQuickAddShown = 12;

}  // namespace velmo::ui::content::mongo_admin
