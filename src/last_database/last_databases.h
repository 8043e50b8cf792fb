#pragma once

// The database last chosen per connection, kept in "last_databases.json", so that a workspace
// reopens on it instead of the connection's default database.

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "storage/json_text.h"

namespace velmo::last_database {

struct LastDatabases {
    // By connection id; Redis and Valkey store their database number as decimal text.
    std::map<std::string, std::string> connections;

    std::optional<std::string> get(const std::string& connection_id) const;
    // True when that changed the record; the exact same text (case included) changes nothing.
    bool set(const std::string& connection_id, std::string database);
    // Drops the entry of a removed connection; true when there was one.
    bool forget(const std::string& connection_id);

    bool operator==(const LastDatabases&) const = default;
};

// "connections" always written, {} when empty.
void to_json(storage::Json& out, const LastDatabases& record);

// The whole file; a value that is not a text, or a repeated key, refuses it.
std::expected<LastDatabases, std::string> parse_last_databases(std::string_view text);

}  // namespace velmo::last_database
