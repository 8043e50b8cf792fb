#pragma once

// What a session that must stay read-only refuses before the text reaches the server: statements
// that end or change the driver's read-only transaction, lift the session's read-only mode, or
// write files on the server (which a read-only transaction does not stop).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmo::db::sql_split {

// The reason for refusing `text` (any statement of it), or none when it may run.
std::optional<std::string> read_only_session_refusal(std::uint8_t dialect, std::string_view text);

}  // namespace velmo::db::sql_split
