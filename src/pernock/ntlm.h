#pragma once
// Windows sign-in with a given user and password: the NTLMv2 exchange computed in-process
// (NEGOTIATE, the server's CHALLENGE, AUTHENTICATE).

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pernock/error.h"

namespace velmo::pernock::ntlm {

struct Credentials {
    std::string domain;  // empty when the user text names none
    std::string user;
    std::string password;
    std::string workstation;
    std::string target;  // the service principal name signed in to; empty names none
    ~Credentials();
};

// "CORP\alice" signs in as alice of CORP; a name without a backslash names no domain. The
// workstation is COMPUTERNAME, else a fixed name.
Credentials credentials(std::string_view user_text, std::string_view password,
                        std::string_view target = {});
inline constexpr std::string_view default_workstation = "VELMO-WORKSTATION";

std::vector<std::uint8_t> negotiate_message();

// The AUTHENTICATE message answering `challenge`; the client challenge and the time (100 ns since
// 1601) are given so that the result can be checked; the server's own time is used when it sent
// one.
Result<std::vector<std::uint8_t>> authenticate_message(
    const Credentials& who, std::span<const std::uint8_t> challenge,
    const std::array<std::uint8_t, 8>& client_challenge, std::uint64_t now);
// The same with a random client challenge and the current time.
Result<std::vector<std::uint8_t>> authenticate_message(const Credentials& who,
                                                       std::span<const std::uint8_t> challenge);

// The MD4 digest the NT password hash is made of, or why OpenSSL cannot give it.
Result<std::array<std::uint8_t, 16>> md4(std::span<const std::uint8_t> data);

}  // namespace velmo::pernock::ntlm
