/*
 * Implements the connection store's sign-in interface by forwarding to the token requests and the
 * browser sign-in. The object holds only the endpoints and the browser opener, both fixed at
 * construction, and passes them along with each call.
 */
#include "entra/sign_in_service.h"

namespace velmo::entra {

EntraService::EntraService(EntraEndpoints endpoints, OpenBrowser open_browser)
    : endpoints_(std::move(endpoints)), open_browser_(std::move(open_browser)) {}

EntraService::Result EntraService::password_grant(const EntraApp& app, std::string_view user,
                                                  std::string_view password) {
    // The entra:: prefix is needed: inside the class the bare name finds this method and hides the
    // free function.
    return entra::password_grant(endpoints_, app, user, password);
}

EntraService::Result EntraService::client_credentials_grant(const EntraApp& app,
                                                            std::string_view client_secret) {
    return entra::client_credentials_grant(endpoints_, app, client_secret);
}

EntraService::Result EntraService::refresh_token_grant(const EntraApp& app,
                                                       std::string_view refresh_token) {
    return entra::refresh_token_grant(endpoints_, app, refresh_token);
}

EntraService::Result EntraService::interactive_sign_in(const EntraApp& app,
                                                       const std::optional<std::string>& login_hint,
                                                       const storage::CancelFlag& cancel) {
    // An absent cancel flag is replaced by an event that is not requested anywhere here, since
    // sign_in_interactive takes a reference and cannot be given null.
    static const lib::CancelEvent never;
    return sign_in_interactive(endpoints_, app, login_hint, cancel ? *cancel : never,
                               open_browser_);
}

}  // namespace velmo::entra
