#pragma once

// The JSON form of the session records: the exact key order and omissions other versions of the
// program write, and a reader that refuses the whole file on any fault.

#include <expected>
#include <string>
#include <string_view>

#include "session_state/session_records.h"
#include "storage/json_text.h"

namespace velmo::session_state {

// The serialiser the atomic writer calls.
void to_json(storage::Json& out, const SessionState& session);
storage::Json serialize_session(const SessionState& session);

// Parses a whole "session.json" text; only JSON white space may follow the value. The error is the
// reader's description of the fault.
std::expected<SessionState, std::string> parse_session(std::string_view text);

}  // namespace velmo::session_state
