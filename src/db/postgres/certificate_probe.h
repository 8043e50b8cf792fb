#pragma once

// libpq reports every failed certificate check as "certificate verify failed", whether the
// certificate expired, names another host or comes from an unknown authority. To tell the user
// which, a handshake of our own asks the server for its certificate and checks it the same way;
// it ends after the handshake, so no login is ever sent.

#include <optional>
#include <string>

#include "db/postgres/connection.h"

namespace velmo::db::postgres {

// OpenSSL's text for why the server's certificate fails the checks of `settings.tls.mode`
// ("certificate has expired", "unable to get local issuer certificate", …); none when it passes
// or the probe could not finish.
std::optional<std::string> certificate_failure_reason(const ConnectSettings& settings);

}  // namespace velmo::db::postgres
