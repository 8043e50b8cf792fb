#pragma once

// The process's Entra sign-in: the connection store's interface over the token requests and the
// browser sign-in of this folder, aimed at the configured identity platform.

#include "entra/interactive.h"
#include "entra/token_request.h"
#include "storage/entra_tokens.h"

namespace velmo::entra {

class EntraService final : public storage::EntraSignIn {
  public:
    explicit EntraService(EntraEndpoints endpoints = {},
                          OpenBrowser open_browser = system_browser());

    Result password_grant(const EntraApp& app, std::string_view user,
                          std::string_view password) override;
    Result client_credentials_grant(const EntraApp& app, std::string_view client_secret) override;
    Result refresh_token_grant(const EntraApp& app, std::string_view refresh_token) override;
    Result interactive_sign_in(const EntraApp& app, const std::optional<std::string>& login_hint,
                               const storage::CancelFlag& cancel) override;

  private:
    EntraEndpoints endpoints_;
    OpenBrowser open_browser_;
};

}  // namespace velmo::entra
