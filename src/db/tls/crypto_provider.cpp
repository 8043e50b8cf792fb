#include "db/tls/crypto_provider.h"

#include <openssl/provider.h>
#include <openssl/ssl.h>

#include <mutex>

namespace velmo::db::tls {

void ensure_crypto_provider() {
    static std::once_flag once;
    std::call_once(once, [] {
        OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
        // Kept for the life of the process; a failure leaves whatever provider is active.
        (void)OSSL_PROVIDER_try_load(nullptr, "default", 1);
    });
}

}  // namespace velmo::db::tls
