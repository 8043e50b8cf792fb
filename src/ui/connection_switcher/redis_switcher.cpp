/*
 * Turns a list of numbered databases into a switcher model and reads the chosen entry's text back
 * into a number, so the "db" prefix written for the entries must match the one the parser expects.
 */
#include "ui/connection_switcher/redis_switcher.h"

#include <charconv>
#include <string>
#include <utility>

#include "lib/i18n.h"

namespace velmo::ui::connection_switcher {

// `from_chars` takes no plus sign, so one is removed first: "db+3" gives 3, while "db", "db+" and
// "db-1" give nothing.
std::optional<std::uint32_t> parse_redis_database_value(std::string_view value) {
    if (!value.starts_with("db")) return std::nullopt;
    std::string_view digits = value.substr(2);
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    std::uint32_t number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // Stopping early or overflowing 32 bits rejects the whole value, as with "db3x" or
    // "db4294967296".
    if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    return number;
}

SwitcherModel redis_switcher_model(
    const std::vector<RedisDatabase>& databases, std::uint32_t current,
    std::function<void(std::uint32_t number, QWidget* window)> switch_database) {
    SwitchSection section;
    for (const auto& db : databases) {
        SwitchItem item("db" + std::to_string(db.number), db.number == current);
        if (db.keys > 0)
            item = std::move(item).with_detail(
                lib::i18n::translate("redis.workspace.total_keys_count", {{"p0", db.keys}}));
        section.items.push_back(std::move(item));
    }
    SwitcherModel model;
    model.sections.push_back(std::move(section));
    // The section index is ignored because the model has one section.
    model.on_select = [switch_database = std::move(switch_database)](
                          std::uint64_t, std::string value, QWidget* window) {
        if (const auto number = parse_redis_database_value(value); number && switch_database)
            switch_database(*number, window);
    };
    return model;
}

}  // namespace velmo::ui::connection_switcher
