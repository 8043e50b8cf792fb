/*
 * Decides what the tag menu offers and which write protection follows from a choice, as plain
 * functions without widgets or stored state. The caller passes in everything and applies the
 * result itself.
 */
#include "ui/connection_modal/tag_menu.h"

#include <algorithm>

#include "ui/connection_modal/build_connection.h"

namespace velmo::ui::connection_modal {

std::vector<std::vector<TagMenuEntry>> tag_menu_entries(
    const std::optional<std::string>& current, const std::vector<std::string>& known_tags) {
    std::vector<std::vector<TagMenuEntry>> groups;
    // A missing tag and an empty one both mark this entry as current.
    groups.push_back({TagMenuEntry{std::nullopt, !current || current->empty()}});
    std::vector<TagMenuEntry> fixed;
    for (const char* tag : {"local", "dev", "test", "staging", "prod"})
        fixed.push_back({std::string(tag), current == tag});
    groups.push_back(std::move(fixed));
    std::vector<std::string> custom;
    for (const auto& tag : known_tags)
        if (is_custom_tag(tag)) custom.push_back(tag);
    // std::unique drops only neighbouring duplicates, so the sort must come first.
    std::sort(custom.begin(), custom.end());
    custom.erase(std::unique(custom.begin(), custom.end()), custom.end());
    if (!custom.empty()) {
        std::vector<TagMenuEntry> group;
        for (auto& tag : custom) group.push_back({tag, current == tag});
        groups.push_back(std::move(group));
    }
    return groups;
}

storage::WriteProtection protection_for_tag(const std::optional<std::string>& tag,
                                            storage::WriteProtection current, bool editing,
                                            bool manual) {
    using storage::WriteProtection;
    if (manual) return current;
    std::optional<WriteProtection> proposed;
    if (tag == "staging")
        proposed = WriteProtection::Dangerous;
    else if (tag == "prod")
        proposed = WriteProtection::Confirm;
    // A new connection switched from "prod" to "dev" falls back to Off; an edited one keeps its
    // level.
    if (!proposed) return editing ? current : WriteProtection::Off;
    if (!editing) return *proposed;
    // Compares enumerator values, so WriteProtection must be declared from lax to strict.
    return std::max(current, *proposed);
}

}  // namespace velmo::ui::connection_modal
