#pragma once

// Token requests to the Microsoft identity platform's OAuth 2.0 token endpoint: the password,
// client-credentials, refresh-token and authorization-code grants, one HTTPS request each, and
// how the answer becomes a token or an error. Tokens are secrets: nothing here logs them.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/percent_encoding.h"
#include "storage/entra_tokens.h"

namespace velmo::entra {

using storage::EntraApp;
using storage::EntraToken;
using EntraError = storage::EntraSignInError;
using TokenResult = std::expected<EntraToken, EntraError>;

// Where the identity platform is and what is asked of it: settings, with the public platform and
// Azure SQL Database by default. `ca_file` trusts that file's roots instead of the system's, for a
// private endpoint.
struct EntraEndpoints {
    std::string authority_host = "login.microsoftonline.com";
    std::string resource = "https://database.windows.net";
    std::optional<std::string> ca_file;
};

using FormFields = std::vector<std::pair<std::string, std::string>>;

using lib::percent_encode;
// application/x-www-form-urlencoded: as above, but also "!()*" stay and a space is "+".
std::string form_encode(std::string_view text);
// "code" or "code: first line of the description", the trace lines dropped.
std::string endpoint_error_message(std::string_view code,
                                   const std::optional<std::string>& description);

std::string full_scope(const EntraEndpoints& endpoints);
std::string short_scope(const EntraEndpoints& endpoints);

// The answer body of the token endpoint read into a token, its lifetime starting at `start`.
TokenResult read_token_answer(std::string_view body, std::chrono::steady_clock::time_point start);

TokenResult request_token(const EntraEndpoints& endpoints, const EntraApp& app,
                          const FormFields& fields);

TokenResult password_grant(const EntraEndpoints& endpoints, const EntraApp& app,
                           std::string_view user, std::string_view password);
TokenResult client_credentials_grant(const EntraEndpoints& endpoints, const EntraApp& app,
                                     std::string_view client_secret);
// A refused refresh token ("invalid_grant") is Expired; any other failure comes back unchanged.
TokenResult refresh_token_grant(const EntraEndpoints& endpoints, const EntraApp& app,
                                std::string_view refresh_token);
TokenResult authorization_code_grant(const EntraEndpoints& endpoints, const EntraApp& app,
                                     std::string_view code, std::string_view redirect_uri,
                                     std::string_view verifier);

}  // namespace velmo::entra
