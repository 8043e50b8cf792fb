#pragma once
// The tokens that tell the client about its session: ENVCHANGE, SESSIONSTATE and FEATUREEXTACK.
// Each decoder starts after the token byte.

#include <cstdint>
#include <string>
#include <string_view>

#include "pernock/message_reader.h"
#include "pernock/tokens.h"

namespace velmo::pernock {

// The body whole, then parsed; a packet-size change carries both sizes as numbers.
Result<TokenEnvChange> decode_env_change(MessageReader& reader);
// The client keeps no session state: the body is checked and its entries counted.
Result<TokenSessionState> decode_session_state(MessageReader& reader);
Result<TokenFeatureExtAck> decode_feature_ext_ack(MessageReader& reader);

// A byte in lower-case hexadecimal, without prefix or leading zero: how type bytes are named.
std::string lower_hex(std::uint8_t b);

// An unsigned 32-bit decimal number: an optional "+", then digits only.
Result<std::uint32_t> parse_u32(std::string_view text);

}  // namespace velmo::pernock
