#include "db/tls/closing_threads.h"

#include <system_error>
#include <thread>

#include "db/tls/crypto_provider.h"

namespace velmo::db::tls {

void close_in_background(std::function<void()> close) {
    // Starts the crypto library, and with it the exit's wait, before any closing can take a turn.
    ensure_crypto_provider();
    try {
        std::thread([close = std::move(close)]() mutable { close(); }).detach();
    } catch (const std::system_error&) {
        return;  // what `close` holds closes here, unrun
    }
}

}  // namespace velmo::db::tls
