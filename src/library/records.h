#pragma once

// The two lists of the query library: saved queries ("favorites") and the history of executed
// statements, with their JSON forms in "favorites.json" and "history.json". Times are whole
// seconds since 1970 (UTC); texts are UTF-8.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "storage/json_text.h"

namespace velmo::library {

struct SavedQuery {
    std::string id;  // "q" and the microseconds since 1970 at creation; never changes
    std::string name;
    std::string sql;
    std::optional<std::string> connection_id;  // none: the favourite serves every connection
    std::uint64_t created_at = 0;
    std::uint64_t updated_at = 0;
    std::optional<std::string> keyword;  // lower case
    std::optional<std::string> folder;

    bool operator==(const SavedQuery&) const = default;
};

// "approved": the user approved the change before it ran; "auto": it ran without asking.
enum class ChangeApproval : std::uint8_t { Approved = 0, Auto = 1 };

struct UserOrigin {
    bool operator==(const UserOrigin&) const = default;
};

struct AiOrigin {
    std::string client;  // the name the AI tool gave, or "AI"
    std::optional<ChangeApproval> change;
    bool operator==(const AiOrigin&) const = default;
};

using QueryOrigin = std::variant<UserOrigin, AiOrigin>;

struct HistoryEntry {
    std::string connection_id;
    std::string database;  // empty when none was named
    std::string sql;
    std::uint64_t executed_at = 0;
    std::uint64_t elapsed_ms = 0;
    bool ok = true;
    QueryOrigin origin = UserOrigin{};

    bool operator==(const HistoryEntry&) const = default;
};

// Statements longer than this never enter the history.
inline constexpr std::size_t kMaxHistorySqlBytes = 262144;

storage::Json favorite_to_json(const SavedQuery& favorite);
storage::Json history_entry_to_json(const HistoryEntry& entry);

// One record from a value parsed with storage::parse_json_keeping_duplicates; the error names
// the first thing wrong (a key given twice included).
std::expected<SavedQuery, std::string> favorite_from_json(const storage::Json& value);
std::expected<HistoryEntry, std::string> history_entry_from_json(const storage::Json& value);

// Seconds and microseconds since 1970 from the system clock; 0 before 1970.
std::uint64_t now_seconds();
std::uint64_t now_microseconds();

}  // namespace velmo::library
