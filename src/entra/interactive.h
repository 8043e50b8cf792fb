#pragma once

// The browser sign-in: the authorization-code flow with PKCE for a native application. A
// listener on 127.0.0.1 takes the browser's return with the code, which the code grant turns
// into tokens. The verifier leaves the process only in that grant.

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "entra/token_request.h"
#include "lib/cancel_event.h"

namespace velmo::entra {

// 32 random bytes, base64url without padding: 43 characters.
std::expected<std::string, EntraError> random_token();
std::string base64url_encode(std::string_view bytes);
std::string pkce_challenge(std::string_view verifier);

// The authorize page's address for one sign-in.
std::string authorize_url(const EntraEndpoints& endpoints, const EntraApp& app,
                          std::string_view redirect_uri, std::string_view state,
                          std::string_view challenge, const std::optional<std::string>& login_hint);

// Opens a web address in the user's browser; an error text when it could not.
using OpenBrowser = std::function<std::optional<std::string>(const std::string& url)>;
OpenBrowser system_browser();

// Waits on the listening socket for the browser's return and answers it with a short page: the
// code, or why there is none. The wait sleeps until a browser connects, the cancel is requested
// or the time limit passes.
std::expected<std::string, EntraError> serve_callback(
    int listener, std::string_view state, const lib::CancelEvent& cancel,
    std::chrono::milliseconds limit = std::chrono::minutes(5));

TokenResult sign_in_interactive(const EntraEndpoints& endpoints, const EntraApp& app,
                                const std::optional<std::string>& login_hint,
                                const lib::CancelEvent& cancel, const OpenBrowser& open_browser);

}  // namespace velmo::entra
