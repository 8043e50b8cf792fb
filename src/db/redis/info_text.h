#pragma once

// Fields of a server's INFO text, and the version label made of them.

#include <optional>
#include <string>
#include <string_view>

#include "db/redis/kv_driver.h"

namespace velmo::db::redis {

// The value of the first "name:value" line, white space trimmed; none when no line has it.
std::optional<std::string> info_field(std::string_view info, std::string_view name);
// The bare "redis_version" (Valkey reports one too).
KvResult<std::string> redis_version_of(std::string_view info);
// "Valkey <valkey_version>" for a server named "valkey", else "Redis <redis_version>".
KvResult<std::string> server_label_of(std::string_view info);

}  // namespace velmo::db::redis
