#pragma once

// Connections closed on threads of their own, so their owner (often the UI thread) never waits on
// the network, and waited for when the process ends: a TLS connection's closing calls the crypto
// library, whose clean-up at exit frees the locks that closing takes.

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace velmo::db::tls {

// Runs `close` on a thread of its own. With no thread to be had, `close` is dropped unrun here, so
// what it holds closes on this thread.
void close_in_background(std::function<void()> close);

// A closing that the process's exit waits for, up to three seconds, while it is held.
class ClosingTurn {
  public:
    ClosingTurn(ClosingTurn&& other) noexcept : held_(std::exchange(other.held_, false)) {}
    ClosingTurn& operator=(ClosingTurn&&) = delete;
    ~ClosingTurn();

  private:
    friend std::optional<ClosingTurn> take_closing_turn();
    explicit ClosingTurn(bool held) : held_(held) {}
    bool held_ = false;
};

// Taken by a closing once nothing holds it up but the network (the session's lock is its own): a
// close stuck behind a keep-alive check never delays the exit. None once the exit has begun.
std::optional<ClosingTurn> take_closing_turn();

// Closes what `held` owns with a turn taken; once the exit has begun it is left unclosed instead,
// so no TLS closing starts beside the crypto library's clean-up.
template <typename Owner>
void close_counted(Owner& held) {
    if (const auto turn = take_closing_turn()) {
        held = nullptr;
        return;
    }
    (void)new Owner(std::move(held));
}

// Closings that hold a turn now.
int closings_under_way();

}  // namespace velmo::db::tls
