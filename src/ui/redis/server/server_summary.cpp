/*
 * Turns a server's parsed INFO sections into short display texts, with no request of its own and
 * no state kept between calls. redis_server_summary fills its result field by field through small
 * lookups by name. A field the server left out usually becomes the dash, but a missing memory
 * limit reads as no limit and a missing key count as 0.
 */
#include "ui/redis/server/server_summary.h"

#include <fmt/format.h>

#include "lib/i18n.h"
#include "lib/white_space.h"
#include "ui/kit/duration_text.h"

namespace velmo::ui::redis::server {

namespace {

namespace i18n = lib::i18n;
using db::redis::info_number;
using db::redis::info_value;

std::string value_or_dash(const std::vector<InfoSection>& sections, std::string_view name) {
    const auto* value = info_value(sections, name);
    return value ? *value : std::string(kDash);
}

std::string version_text(const std::vector<InfoSection>& sections) {
    const auto* product = info_value(sections, "server_name");
    const auto* own = info_value(sections, "valkey_version");
    // Both fields must be present: without "valkey_version" the text falls back to
    // "redis_version", and to the dash if that is missing too.
    if (product && own && lib::trim_white_space(*product) == "valkey")
        return "Valkey " + std::string(lib::trim_white_space(*own));
    return value_or_dash(sections, "redis_version");
}

std::string role_text(const std::vector<InfoSection>& sections) {
    const auto* role = info_value(sections, "role");
    if (!role) return kDash;
    if (*role == "master") return i18n::t("redis.topology.role_primary");
    // Both spellings of the role give the same label; a role not known here is shown untranslated,
    // as reported.
    if (*role == "slave" || *role == "replica") return i18n::t("redis.topology.role_replica");
    return *role;
}

}  // namespace

std::string mode_text(const std::vector<InfoSection>& sections) {
    const auto* mode = info_value(sections, "redis_mode");
    if (!mode) mode = info_value(sections, "server_mode");
    if (!mode) return kDash;
    if (*mode == "standalone") return i18n::t("connection.connection_modal.redis_mode_standalone");
    if (*mode == "sentinel") return i18n::t("connection.connection_modal.redis_mode_sentinel");
    if (*mode == "cluster") return i18n::t("connection.connection_modal.redis_mode_cluster");
    return *mode;
}

ServerSummary redis_server_summary(const std::vector<InfoSection>& sections) {
    ServerSummary s;
    s.version = version_text(sections);
    s.mode = mode_text(sections) + " \u00b7 " + role_text(sections);
    const auto uptime = info_number(sections, "uptime_in_seconds");
    s.uptime = uptime ? kit::format_duration_short(*uptime) : kDash;
    s.clients = value_or_dash(sections, "connected_clients");
    s.memory_used = value_or_dash(sections, "used_memory_human");
    const auto limit = info_number(sections, "maxmemory");
    // Redis reports 0 in "maxmemory" when no limit is set, so 0 and a missing number share the "no
    // limit" text.
    s.memory_limit = limit && *limit > 0
                         ? i18n::t("redis.server_tab.memory_limit_detail",
                                   {{"limit", value_or_dash(sections, "maxmemory_human")}})
                         : i18n::t("redis.server_tab.memory_no_limit");
    s.ops_per_sec = value_or_dash(sections, "instantaneous_ops_per_sec");
    const auto hits = info_number(sections, "keyspace_hits");
    const auto misses = info_number(sections, "keyspace_misses");
    // The sum is checked before it divides: a server with no lookups yet shows the dash. With 3
    // hits and 1 miss the rate is 300 / 4, shown as "75.0%".
    if (hits && misses && *hits + *misses != 0) {
        const double rate =
            static_cast<double>(*hits) * 100.0 / static_cast<double>(*hits + *misses);
        s.hit_rate = fmt::format("{:.1f}%", rate);
    } else {
        s.hit_rate = kDash;
    }
    std::uint64_t keys = 0;
    for (const auto& section : sections) {
        if (section.name != "Keyspace") continue;
        // Each entry's text is handed over with the running total, and the answer becomes the new
        // total. Without a Keyspace section it stays 0.
        for (const auto& entry : section.entries)
            keys = db::redis::keyspace_key_count(keys, entry.second);
    }
    s.keys = std::to_string(keys);
    return s;
}

}  // namespace velmo::ui::redis::server
