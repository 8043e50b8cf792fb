#pragma once

// A quit while a call that holds an exit turn waits on a server, run in a death test's process of
// its own: the process ends with code 3 when the exit's wait ended with no turn held and every
// such call ended as it should (failed or cancelled, never a success), and with 1 otherwise.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "db/driver/exit_turns.h"
#include "db/driver/query_session.h"
#include "db/tls/crypto_provider.h"
#include "support/muting_relay.h"

namespace velmo::test {

struct QuitWhileHeld {
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0;
    std::atomic<int> ended_as_it_should = 0;
};

inline QuitWhileHeld& quit_while_held_state() {
    static auto* state = new QuitWhileHeld;  // the exit handlers and the calls use it to the end
    return *state;
}

// First in the death test's body, before anything starts TLS: the check is registered before the
// exit's wait, so it runs after it, and the crypto library starts here as the first TLS use
// starts it, so its clean-up runs after the wait.
inline void check_the_quit() {
    std::atexit([] {
        auto& state = quit_while_held_state();
        const bool all_right = state.ended_as_it_should == state.started;
        std::_Exit(db::driver::exit_turns_held() == 0 && all_right ? 3 : 1);
    });
    db::tls::ensure_crypto_provider();
}

inline bool a_turn_is_held() {
    return db::driver::exit_turns_held() > 0;
}

// Runs `call` (true when it ended as it should) on a thread that holds a turn, as the AI service's
// workers do (or one taken before the wakes, as an approved change's run), and returns once the
// thread holds it.
inline void hold_a_turn_for(std::function<bool()> call, bool before_wakes = false) {
    auto& state = quit_while_held_state();
    int before = 0;
    {
        std::lock_guard lock(state.mutex);
        before = state.started;
    }
    std::thread([call = std::move(call), &state, before_wakes] {
        const auto turn = db::driver::take_exit_turn(before_wakes);
        if (!turn) return;
        {
            std::lock_guard lock(state.mutex);
            ++state.started;
        }
        state.changed.notify_all();
        if (call()) ++state.ended_as_it_should;
    }).detach();
    std::unique_lock lock(state.mutex);
    state.changed.wait(lock, [&] { return state.started > before; });
}

// As hold_a_turn_for for a call that connects to an address that never answers: with
// `under_way`, returns only once the call's connect has begun and waits for its answer, so
// the quit meets the connect in flight; without, the quit may come before the socket opens.
inline void hold_a_turn_for_connect(std::function<bool()> call, bool under_way) {
    struct Seen {
        std::mutex mutex;
        std::condition_variable changed;
        bool seen = false;
    };
    auto* seen = new Seen;  // the connect may still call it at the exit
    if (under_way)
        db::driver::watch_connects_under_way([seen] {
            {
                std::lock_guard lock(seen->mutex);
                seen->seen = true;
            }
            seen->changed.notify_all();
        });
    hold_a_turn_for(std::move(call));
    if (!under_way) return;
    std::unique_lock lock(seen->mutex);
    // A safety net only: a connect that never gets under way is no case this tests.
    if (!seen->changed.wait_for(lock, std::chrono::seconds(60), [&] { return seen->seen; }))
        std::_Exit(2);
}

// A death test's body: the quit while the call that `open_call` returns, once it has connected on
// the port given (a relay to `server_port`), runs on a thread that holds a turn and its request
// has reached the server.
inline void quit_while_calling(int server_port,
                               const std::function<std::function<bool()>(int port)>& open_call) {
    check_the_quit();
    auto* relay = new MutingRelay(static_cast<std::uint16_t>(server_port));  // alive to the end
    auto call = open_call(relay->port());
    relay->watch_sent();
    hold_a_turn_for(std::move(call));
    if (!relay->wait_sent()) std::_Exit(2);
    std::exit(0);
}

// A session's statement as a call for quit_while_calling: it should fail.
inline std::function<bool()> statement_call(db::driver::QuerySession& session, std::string sql) {
    return [&session, sql = std::move(sql)] { return !session.execute(sql, {}).has_value(); };
}

// A death test's body: the quit while a keep-alive ping of the session `open_pinged` opens (on the
// port and with the interval given) waits for its answer behind a relay to `server_port` that has
// gone silent.
inline void quit_while_pinging(
    int server_port, const std::function<void(int port, std::chrono::milliseconds)>& open_pinged) {
    check_the_quit();
    auto* relay = new MutingRelay(static_cast<std::uint16_t>(server_port));  // alive to the end
    open_pinged(relay->port(), std::chrono::milliseconds(100));
    relay->mute();
    if (!relay->wait_dropped(a_turn_is_held)) std::_Exit(2);
    std::exit(0);
}

// The death test's output of a quit that woke a ping: the ping the quit ended is no lost
// connection, so the log does not warn of one.
inline ::testing::Matcher<const std::string&> no_keep_alive_warning() {
    return ::testing::Not(::testing::HasSubstr("Session keep-alive failed"));
}

// First in a death test's body, as check_the_quit: the process ends with code 3 when the exit shut
// none of the sockets open_later_sockets made, and with 1 when it shut one for reading.
inline std::vector<int>& later_sockets() {
    static auto* sockets = new std::vector<int>;  // the exit handler reads it to the end
    return *sockets;
}

inline void check_later_sockets_at_quit() {
    std::atexit([] {
        for (const int socket : later_sockets()) {
            char byte = 0;
            if (::recv(socket, &byte, 1, MSG_DONTWAIT) == 0) std::_Exit(1);  // shut for reading
        }
        std::_Exit(3);
    });
    db::tls::ensure_crypto_provider();
}

// Sockets some other part of the program opens: they take the lowest free numbers, so one that a
// client library has just closed on its own.
inline void open_later_sockets() {
    for (int i = 0; i < 4; ++i) {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) std::_Exit(2);
        later_sockets().push_back(pair[0]);
        later_sockets().push_back(pair[1]);
    }
}

// Kept alive into the exit, as the AI service's drivers and sessions may be.
template <typename T>
T& kept(T value) {
    return *new T(std::move(value));
}

}  // namespace velmo::test
