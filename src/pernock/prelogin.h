#pragma once
// The PRELOGIN exchange: versions, the encryption level each side asks for, and MARS.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pernock/error.h"

namespace velmo::pernock {

// Strict is TDS 8.0: TLS before any TDS byte; it goes on the wire as Required.
enum class EncryptionLevel : std::uint8_t {
    Off = 0,
    On = 1,
    NotSupported = 2,
    Required = 3,
    Strict = 4
};

// The client's own version, 0.13.0: major | minor << 8 | patch << 16.
inline constexpr std::uint32_t client_version = 0x00000D00;

struct ActivityId {
    std::array<std::uint8_t, 16> guid{};  // in the order its text form reads
    std::uint32_t sequence = 0;
};

// The defaults are the client's own message; a decoded answer keeps them for what it leaves out.
struct PreloginMessage {
    std::uint32_t version = client_version;
    std::uint16_t sub_build = 0;
    EncryptionLevel encryption = EncryptionLevel::NotSupported;
    std::uint32_t thread_id = 0;
    bool mars = false;
    bool fed_auth_required = false;
    // The named instance the client expects; in the answer, a non-empty text refuses it.
    std::string instance_name;
    std::optional<ActivityId> activity_id;
    std::optional<std::array<std::uint8_t, 32>> nonce;  // only ever read from the server
};

std::vector<std::uint8_t> encode_prelogin(const PreloginMessage& m);
Result<PreloginMessage> decode_prelogin(std::span<const std::uint8_t> payload);

}  // namespace velmo::pernock
