#pragma once

// The tag menu's entries and what a chosen tag does to the write protection.

#include <optional>
#include <string>
#include <vector>

#include "storage/connection_enums.h"

namespace velmo::ui::connection_modal {

struct TagMenuEntry {
    std::optional<std::string> tag;  // none: "No tag"
    bool current = false;
    bool operator==(const TagMenuEntry&) const = default;
};

// "No tag"; the well-known tags; the custom tags of stored connections (sorted, once each).
std::vector<std::vector<TagMenuEntry>> tag_menu_entries(const std::optional<std::string>& current,
                                                        const std::vector<std::string>& known_tags);

// The write protection after a tag was chosen from the menu: "staging" proposes dangerous and
// "prod" confirm; a level picked by hand in this dialog is never changed, and an edited
// connection is never made less strict.
storage::WriteProtection protection_for_tag(const std::optional<std::string>& tag,
                                            storage::WriteProtection current, bool editing,
                                            bool manual);

}  // namespace velmo::ui::connection_modal
