#pragma once

// Connections closed on threads of their own, so their owner (often the UI thread) never waits on
// the network, and waited for when the process ends: a TLS connection's closing calls the crypto
// library, whose clean-up at exit frees the locks that closing takes.

#include <functional>

namespace velmo::db::tls {

// Runs `close` on a thread of its own; the process's exit waits up to three seconds for it. With
// no thread to be had, `close` is dropped unrun here, so what it holds closes on this thread.
void close_in_background(std::function<void()> close);

}  // namespace velmo::db::tls
