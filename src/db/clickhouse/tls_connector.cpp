#include "db/clickhouse/tls_connector.h"

namespace velmo::db::clickhouse {

void TlsConnector::attach(CURL* easy) const {
    // The configuration's verifier decides on the certificate and its name, so libcurl's own
    // checks, which only know files and on/off, stay out of the way.
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &TlsConnector::set_up_context);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, const_cast<TlsConnector*>(this));
}

CURLcode TlsConnector::set_up_context(CURL*, void* context, void* connector) {
    const auto& self = *static_cast<const TlsConnector*>(connector);
    auto* ssl_context = static_cast<SSL_CTX*>(context);
    if (!self.config_->apply_to(ssl_context)) return CURLE_SSL_CERTPROBLEM;
    if (!tls::expect_server_name(SSL_CTX_get0_param(ssl_context), self.host_))
        return CURLE_SSL_CONNECT_ERROR;
    return CURLE_OK;
}

}  // namespace velmo::db::clickhouse
