#pragma once

// A string setting read as GSettings reads it with its dconf store, from the files themselves:
// the dconf profile, the user's and the system's databases with their locks, and the compiled
// schemas' defaults. No GIO and no other process.

#include <optional>
#include <string>
#include <string_view>

#include "platform/gvdb.h"

namespace velmo::platform {

// The value GSettings gives for `key` of schema `schema_id`; nothing when that schema or key is not
// installed. Unsure wherever GSettings could answer otherwise than these files say: another
// settings store chosen, a profile or a file this reader does not understand, a schema feature
// it does not follow.
// `runtime_profiles` is the folder of the profiles a session's administrator sets per user id,
// which dconf takes before any other; tests name one of their own.
inline constexpr std::string_view kDconfRuntimeProfiles = "/run/dconf/user";
gvdb::Read<std::optional<std::string>> read_gsettings_string(
    std::string_view schema_id, std::string_view key,
    std::string_view runtime_profiles = kDconfRuntimeProfiles);

}  // namespace velmo::platform
