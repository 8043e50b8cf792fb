#pragma once
// The LOGIN7 message that signs a connection in.

#include <cstdint>
#include <string>
#include <vector>

namespace velmo::pernock {

struct LoginMessage {
    std::uint32_t tds_version = 0x74000004;  // TDS 7.4
    std::uint32_t packet_size = 4096;
    std::uint32_t client_pid = 0;
    std::string host_name;
    std::string user;
    std::string password;
    std::string app_name;
    std::string server_name;
    std::string library_name = "pernock";
    std::string database;
    bool read_only_intent = false;
    // With a token, the sign-in is federated (FEDAUTH, security-token library) instead of by
    // user and password.
    std::string access_token;
    bool fed_auth_echo = false;  // the server's FEDAUTHREQUIRED answer, echoed back
    // A Windows sign-in's first NTLM message: the login then carries no user and password.
    std::vector<std::uint8_t> sspi;
};

// The password is scrambled as the protocol requires; the returned buffer holds it, so the caller
// wipes it after sending.
std::vector<std::uint8_t> encode_login7(const LoginMessage& m);

}  // namespace velmo::pernock
