#pragma once
// The PRELOGIN exchange: versions, the encryption level each side asks for, and MARS.

#include <cstdint>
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

struct PreloginMessage {
    std::uint32_t version = 0;  // the client's or server's version, major first
    std::uint16_t sub_build = 0;
    EncryptionLevel encryption = EncryptionLevel::NotSupported;
    std::uint32_t thread_id = 0;
    bool mars = false;
    bool fed_auth_required = false;
    // The named instance the client expects; in the answer, a non-empty text refuses it.
    std::string instance_name;
};

std::vector<std::uint8_t> encode_prelogin(const PreloginMessage& m);
Result<PreloginMessage> decode_prelogin(std::span<const std::uint8_t> payload);

}  // namespace velmo::pernock
