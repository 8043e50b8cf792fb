#pragma once
// The small tokens of a login answer and of the end of every answer: LOGINACK, ERROR and INFO,
// DONE and its two siblings, TABNAME and FEDAUTHINFO. Each decoder starts after the token byte.

#include <fmt/format.h>

#include <cstdint>
#include <string>

#include "pernock/message_reader.h"
#include "pernock/tokens.h"

namespace velmo::pernock {

// TDS 7.2 and later: DONE row counts of 8 bytes, ERROR and INFO line numbers of 4.
inline constexpr std::uint32_t tds_72_or_later_above = 0x72090001;
// Every DONE status bit with a meaning; the others are dropped.
inline constexpr std::uint16_t done_status_mask = 0x01B7;

Result<TokenLoginAck> decode_login_ack(MessageReader& reader);
// An ERROR or INFO body; the line number's width follows the connection's TDS version.
Result<TokenError> decode_server_message(MessageReader& reader, std::uint32_t tds_version);
Result<TokenDone> decode_done(MessageReader& reader, TokenDone::Kind kind,
                              std::uint32_t tds_version);
Result<TokenTabName> decode_tab_name(MessageReader& reader);
// "Done with status DoneStatus(0b10001, More | Count) (3 rows left)": how a DONE is logged.
std::string done_text(const TokenDone& done);
Result<TokenFedAuthInfo> decode_fed_auth_info(MessageReader& reader);

}  // namespace velmo::pernock

template <>
struct fmt::formatter<velmo::pernock::TokenDone> : fmt::formatter<std::string> {
    auto format(const velmo::pernock::TokenDone& done, fmt::format_context& context) const {
        return fmt::formatter<std::string>::format(velmo::pernock::done_text(done), context);
    }
};
