#pragma once

// The twelve database kinds of the kind picker in their four groups, with search aliases and the
// picker's footer hint (a port, or none for a local file).

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "storage/connection_enums.h"

namespace velmo::ui::connection_window {

struct KindEntry {
    storage::DbKind kind;
    std::string_view label;
    std::optional<std::uint16_t> port;  // none: a local database file
};

struct KindGroup {
    std::string_view title_key;
    std::span<const KindEntry> kinds;
};

struct KindAliases {
    storage::DbKind kind;
    std::span<const std::string_view> aliases;
};

extern const std::array<KindGroup, 4> KIND_GROUPS;
extern const std::array<KindAliases, 12> KIND_ALIASES;

const KindEntry& kind_entry(storage::DbKind kind);
std::span<const std::string_view> kind_aliases(storage::DbKind kind);

}  // namespace velmo::ui::connection_window
