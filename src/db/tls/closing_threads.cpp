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
    bool exiting = false;
};

Closing& closing() {
    static auto* state = new Closing;  // never destroyed: exit handlers and closers still use it
    return *state;
}

void wait_for_closing() {
    auto& state = closing();
    std::unique_lock lock(state.mutex);
    state.exiting = true;
    state.ended.wait_for(lock, std::chrono::seconds(3), [&] { return state.count == 0; });
}

void wait_at_exit() {
    // Registered once the crypto library has started (and registered its own clean-up), so this
    // exit handler runs before that clean-up.
    static const bool waits = [] {
        ensure_crypto_provider();
        return std::atexit(wait_for_closing) == 0;
    }();
    (void)waits;
}

}  // namespace

ClosingTurn::~ClosingTurn() {
    if (!held_) return;
    auto& state = closing();
    {
        std::lock_guard lock(state.mutex);
        --state.count;
    }
    state.ended.notify_all();
}

std::optional<ClosingTurn> take_closing_turn() {
    wait_at_exit();
    auto& state = closing();
    std::lock_guard lock(state.mutex);
    if (state.exiting) return std::nullopt;
    ++state.count;
    return ClosingTurn(true);
}

int closings_under_way() {
    auto& state = closing();
    std::lock_guard lock(state.mutex);
    return state.count;
}

void close_in_background(std::function<void()> close) {
    wait_at_exit();
    try {
        std::thread([close = std::move(close)]() mutable { close(); }).detach();
    } catch (const std::system_error&) {
        return;  // what `close` holds closes here, unrun
    }
}

}  // namespace velmo::db::tls
