#pragma once

// The SETTINGS field of the table options form without a window: the clause text split into
// name and value rows (commas inside quotes stay in the value), the text rebuilt from the rows,
// and the checks before the rows are staged.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmo::ui::object_ops::table_forms {

struct SettingRow {
    std::string name;
    std::string value;
    bool existing = false;  // read from the table: its name is locked and it cannot be removed
};

std::vector<std::pair<std::string, std::string>> parse_settings_text(std::string_view text);
// "name = value" for every row with a name, joined by ", ".
std::string settings_text(const std::vector<SettingRow>& rows);
// The first failing row's message, none when every row passes.
std::optional<std::string> validate_setting_rows(const std::vector<SettingRow>& rows);

// The form's three values, trimmed (settings rebuilt), and how many differ from the first ones.
struct OptionValues {
    std::string comment;
    std::string ttl;
    std::string settings;

    friend bool operator==(const OptionValues&, const OptionValues&) = default;
};
std::size_t change_count(const OptionValues& initial, const OptionValues& current);

}  // namespace velmo::ui::object_ops::table_forms
