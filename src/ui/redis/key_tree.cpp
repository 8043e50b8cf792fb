/*
 * Arranges Redis keys into the rows of a key browser, as a tree split at colons or as a flat list,
 * and makes the item ids, match patterns and expiry texts that go with them. The tree is built in
 * two passes: build_tree_entries first files the keys into nested maps by segment, then flatten
 * turns the maps into entries, with counts and full prefixes worked out on the way.
 */
#include "ui/redis/key_tree.h"

#include <map>

#include "db/redis/display_key.h"
#include "lib/utf8.h"
#include "lib/white_space.h"

namespace velmo::ui::redis::key_browser {

namespace {

// full_key points into the caller's key set and is null for a segment that is only a prefix, so
// nodes must not outlive that set. The map keeps siblings in byte order.
struct Node {
    const std::string* full_key = nullptr;
    std::map<std::string, Node> children;
};

// Counts the keys below the node, not the node's own key.
std::uint64_t count_keys(const Node& node) {
    std::uint64_t count = 0;
    for (const auto& [segment, child] : node.children) {
        count += (child.full_key ? 1 : 0) + count_keys(child);
    }
    return count;
}

// A segment can be a key and a prefix at once and then gives two rows: with "a" and "a:b", the key
// row "a" comes first, followed by the prefix row "a:" with count 1.
void flatten(const Node& node, const std::string& prefix, std::vector<KeyTreeEntry>& out) {
    for (const auto& [segment, child] : node.children) {
        if (child.full_key) {
            KeyTreeEntry entry;
            entry.key = *child.full_key;
            entry.label = db::redis::display_key(segment);
            out.push_back(std::move(entry));
        }
        if (!child.children.empty()) {
            KeyTreeEntry entry;
            entry.kind = KeyTreeEntry::Kind::Prefix;
            entry.prefix = prefix + segment + ":";
            entry.label = db::redis::display_key(segment);
            entry.count = count_keys(child);
            // The children are filled in before the entry is moved into out, since the recursion
            // reads entry.prefix and writes entry.children.
            flatten(child, entry.prefix, entry.children);
            out.push_back(std::move(entry));
        }
    }
}

}  // namespace

std::vector<KeyTreeEntry> build_tree_entries(const KeySet& keys) {
    Node root;
    std::vector<KeyTreeEntry> not_text;
    for (const auto& key : keys) {
        // Keys that are not valid UTF-8 are not split; they follow the whole tree as plain rows.
        if (!lib::is_valid_utf8(key)) {
            KeyTreeEntry entry;
            entry.key = key;
            entry.label = db::redis::display_key(key);
            not_text.push_back(std::move(entry));
            continue;
        }
        Node* node = &root;
        std::size_t start = 0;
        // Empty segments are kept, so "a::b" files under "a", "" and "b", and "a:" differs from
        // "a". The last segment has no colon after it and ends the loop.
        while (true) {
            const auto colon = key.find(':', start);
            const auto end = colon == std::string::npos ? key.size() : colon;
            node = &node->children[key.substr(start, end - start)];
            if (colon == std::string::npos) break;
            start = colon + 1;
        }
        node->full_key = &key;
    }
    std::vector<KeyTreeEntry> rows;
    flatten(root, {}, rows);
    for (auto& entry : not_text) rows.push_back(std::move(entry));
    return rows;
}

std::vector<KeyTreeEntry> flat_entries(const KeySet& keys) {
    std::vector<KeyTreeEntry> rows;
    rows.reserve(keys.size());
    for (const auto& key : keys) {
        KeyTreeEntry entry;
        entry.key = key;
        entry.label = db::redis::display_key(key);
        rows.push_back(std::move(entry));
    }
    return rows;
}

// Hex makes a plain ASCII id out of any key bytes, with distinct ids for distinct keys: "ab"
// becomes "k:6162". The "k:" and "f:" marks keep a key and a prefix with the same text apart.
std::string key_item_id(std::string_view key) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string id = "k:";
    id.reserve(2 + key.size() * 2);
    for (const unsigned char c : key) {
        id.push_back(kDigits[c >> 4]);
        id.push_back(kDigits[c & 0xf]);
    }
    return id;
}

std::string prefix_item_id(std::string_view prefix) {
    return "f:" + std::string(prefix);
}

std::string prefix_pattern(std::string_view prefix) {
    std::string pattern;
    pattern.reserve(prefix.size() + 2);
    for (const char c : prefix) {
        // Characters special in a Redis glob are escaped so that they match themselves: "a*b:"
        // becomes "a\*b:*", where only the last star is a wildcard.
        if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') pattern.push_back('\\');
        pattern.push_back(c);
    }
    pattern.push_back('*');
    return pattern;
}

// Blank input means no pattern. Text with a wildcard is used as typed, so "user:?" stays anchored
// at both ends, while "user" becomes "*user*" and matches anywhere.
std::optional<std::string> match_pattern_from_text(std::string_view text) {
    const auto trimmed = lib::trim_white_space(text);
    if (trimmed.empty()) return std::nullopt;
    if (trimmed.find_first_of("*?[") != std::string_view::npos) return std::string(trimmed);
    return "*" + std::string(trimmed) + "*";
}

// Shows one unit, rounded down: 59,999 ms is "59s", 90,000 is "1m" and 5,400,000 is "1h". Negative
// times count as 0. Days are tested before the final return, which leaves hours for what remains.
std::string ttl_text(std::int64_t milliseconds) {
    const auto t = milliseconds < 0 ? std::int64_t{0} : milliseconds;
    if (t < 60'000) return std::to_string(t / 1'000) + "s";
    if (t < 3'600'000) return std::to_string(t / 60'000) + "m";
    if (t >= 86'400'000) return std::to_string(t / 86'400'000) + "d";
    return std::to_string(t / 3'600'000) + "h";
}

}  // namespace velmo::ui::redis::key_browser
