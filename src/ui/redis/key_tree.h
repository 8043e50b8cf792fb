#pragma once

// The key browser's rows without any widget: the tree of a key set split on ":", the flat list,
// row ids, the MATCH pattern of a prefix or of a search text, and the short TTL text. Key names
// are bytes throughout.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::ui::redis::key_browser {

// Bytewise ascending, the shorter name first on a common beginning (std::string compares its
// chars as unsigned).
using KeySet = std::set<std::string>;

struct KeyTreeEntry {
    enum class Kind : std::uint8_t { Key, Prefix };
    Kind kind = Kind::Key;
    std::string key;     // a key row's full name
    std::string prefix;  // a prefix row's segments, each followed by ":"
    // The segment (empty for an empty one), or a whole name in display form.
    std::string label;
    std::vector<KeyTreeEntry> children;
    std::uint64_t count = 0;  // keys anywhere below a prefix row
};

// Tree mode: segments split on ":" (empty ones kept), children by segment bytewise, a key before
// the prefix of the same segment; names that are not UTF-8 are never split and come last.
std::vector<KeyTreeEntry> build_tree_entries(const KeySet& keys);
// Flat mode: one key row per name, labelled with its display form.
std::vector<KeyTreeEntry> flat_entries(const KeySet& keys);

// "k:" and the name's bytes in lower-case hex.
std::string key_item_id(std::string_view key);
// "f:" and the prefix.
std::string prefix_item_id(std::string_view prefix);

// The MATCH pattern of every key under a prefix: its glob characters and backslashes escaped,
// then "*".
std::string prefix_pattern(std::string_view prefix);

// The search box's text as a MATCH pattern: trimmed; none when empty; kept when it holds "*",
// "?" or "["; otherwise wrapped in stars (a substring match).
std::optional<std::string> match_pattern_from_text(std::string_view text);

// A remaining TTL in short form: "59s", "1m", "23h", "1d" (integer division; negatives are 0).
std::string ttl_text(std::int64_t milliseconds);

}  // namespace velmo::ui::redis::key_browser
