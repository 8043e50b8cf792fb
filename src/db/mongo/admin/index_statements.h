#pragma once

// The shell statements of the indexes page: what the confirmation shows is what runs.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmo::db::mongo::admin {

using KeyPairs = std::vector<std::pair<std::string, std::string>>;

// A checked index definition (the new-index form's input, trimmed).
struct IndexSpec {
    KeyPairs fields;  // field, type text ("1", "-1", "text", ...)
    std::optional<std::string> name;
    std::optional<std::int64_t> expire_after_seconds;
    std::optional<std::string> partial_filter;
    bool unique = false;
    bool sparse = false;
    bool hidden = false;
};

std::string drop_index_statement(const std::string& collection, const std::string& index);
// hideIndex when `hide`, else unhideIndex.
std::string hide_index_statement(const std::string& collection, const std::string& index,
                                 bool hide);
// "email: 1, createdAt: -1" for an index row.
std::string key_pattern_text(const KeyPairs& keys);
// One "key: value" text per field for a createIndex statement: bare keys where the shell reads
// them so, 1 and -1 bare, every other type quoted.
std::vector<std::string> index_key_entries(const KeyPairs& keys);
// "a_1_b_-1" from the fields and types, as the server names an unnamed index.
std::string default_index_name(const KeyPairs& keys);
std::string create_index_statement(const std::string& collection, const IndexSpec& spec);

}  // namespace velmo::db::mongo::admin
