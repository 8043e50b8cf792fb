#include "db/tls/closing_threads.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

#include "db/tls/crypto_provider.h"

namespace velmo::db::tls {
namespace {

struct Closing {
    std::mutex mutex;
    std::condition_variable ended;
    int count = 0;
};

Closing& closing() {
    static auto* state = new Closing;  // never destroyed: exit handlers and closers still use it
    return *state;
}

void finished() {
    auto& state = closing();
    {
        std::lock_guard lock(state.mutex);
        --state.count;
    }
    state.ended.notify_all();
}

void wait_for_closing() {
    auto& state = closing();
    std::unique_lock lock(state.mutex);
    state.ended.wait_for(lock, std::chrono::seconds(3), [&] { return state.count == 0; });
}

}  // namespace

void close_in_background(std::function<void()> close) {
    // Registered once the crypto library has started (and registered its own clean-up), so this
    // exit handler runs before that clean-up.
    static const bool waits_at_exit = [] {
        ensure_crypto_provider();
        return std::atexit(wait_for_closing) == 0;
    }();
    (void)waits_at_exit;
    {
        std::lock_guard lock(closing().mutex);
        ++closing().count;
    }
    try {
        std::thread([close = std::move(close)]() mutable {
            close();
            close = nullptr;  // what it held closes before the exit may go on
            finished();
        }).detach();
    } catch (const std::system_error&) {
        finished();
    }
}

}  // namespace velmo::db::tls
