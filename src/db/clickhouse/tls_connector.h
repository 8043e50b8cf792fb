#pragma once

// HTTPS for the ClickHouse HTTP client: each connection libcurl opens is set up with the
// connection's TLS client configuration (its verifier, trust roots and client certificate), with
// the request's host as the name the server must carry.

#include <curl/curl.h>

#include <string>

#include "db/tls/client_config.h"

namespace velmo::db::clickhouse {

class TlsConnector {
  public:
    TlsConnector(tls::SharedClientConfig config, std::string host)
        : config_(std::move(config)), host_(std::move(host)) {}

    // For every new connection of `easy`; the connector must outlive the handle's transfers.
    void attach(CURL* easy) const;

  private:
    static CURLcode set_up_context(CURL* easy, void* context, void* connector);

    tls::SharedClientConfig config_;
    std::string host_;
};

}  // namespace velmo::db::clickhouse
