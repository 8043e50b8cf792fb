#include "db/redis/info_text.h"

#include "lib/white_space.h"

namespace velmo::db::redis {

std::optional<std::string> info_field(std::string_view info, std::string_view name) {
    std::size_t pos = 0;
    while (pos < info.size()) {
        auto end = info.find('\n', pos);
        if (end == std::string_view::npos) end = info.size();
        auto line = info.substr(pos, end - pos);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.size() > name.size() && line.starts_with(name) && line[name.size()] == ':') {
            return std::string(lib::trim_white_space(line.substr(name.size() + 1)));
        }
        pos = end + 1;
    }
    return std::nullopt;
}

KvResult<std::string> redis_version_of(std::string_view info) {
    if (auto version = info_field(info, "redis_version")) return std::move(*version);
    return std::unexpected(db::driver::DbError::invalid_data("redis_version not found in INFO"));
}

KvResult<std::string> server_label_of(std::string_view info) {
    if (info_field(info, "server_name") == "valkey") {
        if (auto version = info_field(info, "valkey_version")) return "Valkey " + *version;
    }
    auto version = redis_version_of(info);
    if (!version) return std::unexpected(std::move(version.error()));
    return "Redis " + *version;
}

}  // namespace velmo::db::redis
