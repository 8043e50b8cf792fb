#pragma once
// The LOGIN7 message that signs a connection in.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmo::pernock {

struct LoginMessage {
    std::string host_name;
    std::string user;
    std::string password;  // wiped by whoever filled it, once the message is encoded
    std::string app_name = "pernock";
    std::string server_name;
    std::string database;
    // A Windows sign-in's first NTLM message; the integrated-security flag follows it.
    std::vector<std::uint8_t> sspi;
    // With a token, the sign-in is federated (FEDAUTH, security-token library) instead of by
    // user and password; wiped like the password.
    std::string access_token;
    std::optional<std::array<std::uint8_t, 32>> nonce;
    bool fed_auth_echo = false;              // the server's FEDAUTHREQUIRED answer, echoed back
    std::uint32_t tds_version = 0x74000004;  // TDS 7.4
    std::uint32_t packet_size = 4096;
    std::uint32_t client_prog_ver = 0;
    std::uint32_t client_pid = 0;
    std::uint32_t connection_id = 0;
    std::int32_t client_timezone = 0;
    std::uint32_t client_lcid = 0;
    std::uint8_t option_flags_1 = 0x60;  // fUseDB, fDatabase
    std::uint8_t option_flags_2 = 0x03;  // fLanguage, fODBC
    std::uint8_t type_flags = 0x00;
    std::uint8_t option_flags_3 = 0x08;  // fUnknownCollationHandling

    // fReadOnlyIntent on, or off with only the other defined bits kept.
    void set_readonly(bool on) {
        type_flags = on ? static_cast<std::uint8_t>((type_flags & 0x31) | 0x20)
                        : static_cast<std::uint8_t>(type_flags & 0x11);
    }
};

// Written into a buffer of exactly its size, so that no copy of the scrambled password or of the
// token is left behind by a reallocation; the temporary UTF-16 forms of both are wiped. The
// returned buffer holds them too: the caller wipes it after sending.
std::vector<std::uint8_t> encode_login7(const LoginMessage& m);

}  // namespace velmo::pernock
