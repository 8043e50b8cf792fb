#pragma once

// "sidebar_state.json" beside the connection file: which groups of the connection list are
// collapsed, and a number per connection recorded when it was last opened.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "storage/json_text.h"
#include "storage/storage_error.h"

namespace velmo::storage {

struct SidebarState {
    std::vector<std::string> collapsed_groups;
    std::map<std::string, std::int64_t> last_opened;  // connection id -> seconds since 1970

    bool operator==(const SidebarState&) const = default;
};

// Both keys always, "collapsed_groups" first.
void to_json(Json& out, const SidebarState& state);
// Object or array form; a key given twice refuses it when `value` kept duplicates.
std::expected<SidebarState, std::string> read_sidebar_state_json(const Json& value);

std::filesystem::path sidebar_state_path(const std::filesystem::path& connection_file);

// Never fails: a missing, unreadable or malformed file gives the empty state.
SidebarState read_sidebar_state(const std::filesystem::path& connection_file);
std::expected<void, StorageError> write_sidebar_state(const std::filesystem::path& connection_file,
                                                      const SidebarState& state);

// The opening time to record now: whole seconds since 1970, 0 while the clock reads earlier.
std::int64_t opened_at_now();

}  // namespace velmo::storage
