#pragma once

// One staged change of a key, as the key editor, the key browser's actions and the new-key
// dialog hand them to the driver; each becomes exactly one command.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace velmo::db::redis {

using CommandWords = std::vector<std::string>;

namespace edit {
struct Delete {
    std::string key;
};
struct Rename {
    std::string key;
    std::string target;
    bool overwrite = false;  // RENAME; else RENAMENX
};
struct Expire {
    std::string key;
    std::optional<std::int64_t> ttl_ms;  // none: PERSIST
};
struct SetString {
    std::string key;
    std::string value;
};
struct HashSet {
    std::string key;
    std::string field;
    std::string value;
};
struct HashDelete {
    std::string key;
    std::string field;
};
struct ListSet {
    std::string key;
    std::int64_t index = 0;
    std::string value;
};
struct ListPush {
    std::string key;
    std::string value;
    bool head = false;  // LPUSH; else RPUSH
};
struct ListRemove {
    std::string key;
    std::int64_t count = 0;
    std::string value;
};
struct SetAdd {
    std::string key;
    std::string member;
};
struct SetRemove {
    std::string key;
    std::string member;
};
struct ZSetAdd {
    std::string key;
    std::string member;
    double score = 0;
};
struct ZSetRemove {
    std::string key;
    std::string member;
};
struct StreamAdd {
    std::string key;
    std::string id;  // "*" lets the server choose
    std::vector<std::pair<std::string, std::string>> fields;
};
struct StreamDelete {
    std::string key;
    std::string id;
};
// A new string key, its expiry in the same command: SET key value NX [PX ms]. A key that
// exists already is left as it is (the server answers nil).
struct CreateString {
    std::string key;
    std::string value;
    std::optional<std::int64_t> ttl_ms;
};
}  // namespace edit

using KeyEdit =
    std::variant<edit::Delete, edit::Rename, edit::Expire, edit::SetString, edit::HashSet,
                 edit::HashDelete, edit::ListSet, edit::ListPush, edit::ListRemove, edit::SetAdd,
                 edit::SetRemove, edit::ZSetAdd, edit::ZSetRemove, edit::StreamAdd,
                 edit::StreamDelete, edit::CreateString>;

CommandWords build_edit_commands(const KeyEdit& edit);
// A sorted-set score as ZADD reads it: "+inf", "-inf", else the shortest plain decimal text that
// reads back as the same double (no exponent; negative zero as "-0").
std::string format_score(double score);
// The command as a line people read: every argument by `quote_arg`, joined by one blank.
std::string command_text(const CommandWords& words);
// The key the edit changes (the source key of a rename).
const std::string& edit_key(const KeyEdit& edit);

}  // namespace velmo::db::redis
