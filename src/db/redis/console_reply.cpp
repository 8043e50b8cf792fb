/*
 * Holds the console rules that need no connection: which commands are refused by name, how a long
 * reply is shortened, and what a command tells about its flags and the selected database.
 * console_command_name produces the upper-case form that refused_console_command and
 * database_after compare with, so lower-case names would slip past both. limit_reply alters the
 * reply in place; the others build new values.
 */
#include "db/redis/console_reply.h"

#include <array>
#include <limits>
#include <utility>

#include "db/redis/keyspace.h"
#include "lib/ascii_case.h"

namespace velmo::db::redis {
namespace {

std::vector<std::string> texts_of(const RedisReply& element) {
    const std::vector<RedisReply>* items = nullptr;
    if (const auto* array = std::get_if<RedisReply::Array>(&element.value)) items = &array->items;
    if (const auto* set = std::get_if<RedisReply::Set>(&element.value)) items = &set->items;
    std::vector<std::string> texts;
    if (!items) return texts;
    for (const auto& item : *items) {
        // Bulk and status items both count as text; items of other kinds are dropped without an
        // error.
        if (const auto* bulk = std::get_if<RedisReply::Bulk>(&item.value))
            texts.push_back(bulk->bytes);
        if (const auto* status = std::get_if<RedisReply::Status>(&item.value))
            texts.push_back(status->text);
    }
    return texts;
}

}  // namespace

std::optional<std::string> refused_console_command(std::string_view upper_name) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kRefused{{
        {"SUBSCRIBE", "SUBSCRIBE: use Pub/Sub panel to subscribe to channels"},
        {"PSUBSCRIBE", "PSUBSCRIBE: use Pub/Sub panel to subscribe to channels"},
        {"SSUBSCRIBE", "SSUBSCRIBE: use Pub/Sub panel to subscribe to channels"},
        {"MONITOR", "MONITOR is not supported in console"},
        {"SYNC", "replication commands are not supported in console"},
        {"HELLO", "switching protocol versions is not supported in console"},
    }};
    for (const auto& [name, message] : kRefused)
        if (name == upper_name) return std::string(message);
    return std::nullopt;
}

std::string console_command_name(const CommandWords& words) {
    if (words.empty()) return {};
    return lib::ascii_upper(words.front());
}

// The outermost reply is not charged, but each element below it costs one unit, nested ones
// included. With a budget of 3, [a, [b, c], d] becomes [a, [b]]: a, the inner list and b use it
// up, then c and d are cut. The budget keeps what is left for the caller.
bool limit_reply(ConsoleReply& reply, std::size_t& budget) {
    bool truncated = false;
    auto cut_list = [&](std::vector<RedisReply>& items) {
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (budget == 0) {
                items.resize(i);
                truncated = true;
                return;
            }
            --budget;
            truncated |= limit_reply(items[i], budget);
        }
    };
    if (auto* array = std::get_if<RedisReply::Array>(&reply.value)) cut_list(array->items);
    if (auto* set = std::get_if<RedisReply::Set>(&reply.value)) cut_list(set->items);
    if (auto* map = std::get_if<RedisReply::Map>(&reply.value)) {
        for (std::size_t i = 0; i < map->entries.size(); ++i) {
            if (budget == 0) {
                map->entries.resize(i);
                truncated = true;
                break;
            }
            // A map entry costs one unit for key and value together, and only the value is walked
            // further.
            --budget;
            truncated |= limit_reply(map->entries[i].second, budget);
        }
    }
    return truncated;
}

std::optional<CommandInfo> parse_command_info_entry(const RedisReply& entry) {
    const auto* array = std::get_if<RedisReply::Array>(&entry.value);
    if (!array) return std::nullopt;
    CommandInfo info;
    // Flags sit at index 2 and ACL categories at index 6. A shorter entry leaves the list empty
    // instead of failing.
    if (array->items.size() > 2) info.flags = texts_of(array->items[2]);
    if (array->items.size() > 6) info.acl_categories = texts_of(array->items[6]);
    return info;
}

std::optional<std::uint32_t> database_after(const CommandWords& words,
                                            std::string_view upper_name) {
    if (upper_name == "RESET") return 0;
    if (upper_name != "SELECT" || words.size() < 2) return std::nullopt;
    // The 32-bit maximum is passed as the limit because the result is narrowed to 32 bits below.
    const auto number = read_unsigned(words[1], std::numeric_limits<std::uint32_t>::max());
    if (!number) return std::nullopt;
    return static_cast<std::uint32_t>(*number);
}

}  // namespace velmo::db::redis
