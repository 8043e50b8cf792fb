#pragma once

// Connections closed on threads of their own, so their owner (often the UI thread) never waits on
// the network, and waited for when the process ends (a turn of `driver::take_exit_turn`): a TLS
// connection's closing calls the crypto library, whose clean-up at exit frees the locks that
// closing takes.

#include <functional>
#include <utility>

#include "db/driver/exit_turns.h"

namespace velmo::db::tls {

// Runs `close` on a thread of its own. With no thread to be had, `close` is dropped unrun here, so
// what it holds closes on this thread.
void close_in_background(std::function<void()> close);

// Closes what `held` owns with an exit turn taken, once nothing holds the closing up but the
// network (the session's lock is its own): a close stuck behind a keep-alive check never delays
// the exit. Once the exit has begun it is left unclosed instead, so no TLS closing starts beside
// the crypto library's clean-up.
template <typename Owner>
void close_counted(Owner& held) {
    if (const auto turn = driver::take_exit_turn()) {
        held = nullptr;
        return;
    }
    (void)new Owner(std::move(held));
}

}  // namespace velmo::db::tls
