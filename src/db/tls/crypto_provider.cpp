#include "db/tls/crypto_provider.h"

#include <openssl/provider.h>
#include <openssl/ssl.h>

#include <mutex>

#include "db/driver/exit_turns.h"
#include "tunnel/forwarder.h"

namespace velmo::db::tls {

void ensure_crypto_provider() {
    static std::once_flag once;
    std::call_once(once, [] {
        OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
        // Kept for the life of the process and given back at its end, after everything made
        // here (OpenSSL's own clean-up, registered by the init above, runs later still). A
        // failure leaves whatever provider is active.
        struct Loaded {
            OSSL_PROVIDER* provider = nullptr;
            ~Loaded() {
                if (provider != nullptr) OSSL_PROVIDER_unload(provider);
            }
        };
        static Loaded loaded;
        loaded.provider = OSSL_PROVIDER_try_load(nullptr, "default", 1);
        // Registered after both, so the exit waits for TLS work before either clean-up runs. The
        // tunnels' end comes before the wait in the list, so it runs after it: that work may
        // still be going through a tunnel.
        tunnel::end_tunnels_at_exit();
        driver::wait_for_turns_at_exit();
    });
}

}  // namespace velmo::db::tls
