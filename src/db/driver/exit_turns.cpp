#include "db/driver/exit_turns.h"

#include <sys/socket.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace velmo::db::driver {
namespace {

struct Turns {
    std::mutex mutex;
    std::condition_variable ended;
    int count = 0;
    int before_wakes = 0;  // of count
    bool exiting = false;
    bool woken = false;
    std::vector<const std::function<void()>*> wakes;
};

Turns& turns() {
    static auto* state = new Turns;  // never destroyed: exit handlers and holders still use it
    return *state;
}

void wait_for_turns() {
    auto& state = turns();
    std::unique_lock lock(state.mutex);
    state.exiting = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    state.ended.wait_until(lock, deadline, [&] { return state.before_wakes == 0; });
    state.woken = true;
    for (const auto* wake : state.wakes) (*wake)();
    state.ended.wait_until(lock, deadline, [&] { return state.count == 0; });
}

}  // namespace

ExitTurn::~ExitTurn() {
    if (!held_) return;
    auto& state = turns();
    {
        std::lock_guard lock(state.mutex);
        --state.count;
        if (before_wakes_) --state.before_wakes;
    }
    state.ended.notify_all();
}

std::optional<ExitTurn> take_exit_turn(bool before_wakes) {
    auto& state = turns();
    std::lock_guard lock(state.mutex);
    if (state.exiting) return std::nullopt;
    ++state.count;
    if (before_wakes) ++state.before_wakes;
    return ExitTurn(true, before_wakes);
}

namespace {

bool run_detached(std::function<void()> work, bool before_wakes) {
    auto turn = take_exit_turn(before_wakes);
    if (!turn) return false;
    std::thread([work = std::move(work), turn = std::move(*turn)]() mutable {
        work();
        work = nullptr;  // what it holds ends inside the turn too
    }).detach();
    return true;
}

}  // namespace

bool run_detached_in_turn(std::function<void()> work) {
    return run_detached(std::move(work), false);
}

bool run_detached_before_wakes(std::function<void()> work) {
    return run_detached(std::move(work), true);
}

int exit_turns_held() {
    auto& state = turns();
    std::lock_guard lock(state.mutex);
    return state.count;
}

ExitWake::ExitWake(std::function<void()> wake) : wake_(std::move(wake)) {
    auto& state = turns();
    std::lock_guard lock(state.mutex);
    if (state.woken) {
        wake_();
        return;
    }
    state.wakes.push_back(&wake_);
}

ExitWake::~ExitWake() {
    auto& state = turns();
    std::lock_guard lock(state.mutex);
    std::erase(state.wakes, &wake_);
}

namespace {

// What a socket's number names: another socket may get the number once a client library has
// closed the socket on its own.
struct SocketIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool known = false;
};

SocketIdentity identity_of(int socket) {
    struct stat status {};
    if (socket < 0 || ::fstat(socket, &status) != 0 || !S_ISSOCK(status.st_mode)) return {};
    return {status.st_dev, status.st_ino, true};
}

}  // namespace

std::function<void()> reading_shut(int socket) {
    return [socket, identity = identity_of(socket)] {
        const SocketIdentity now = identity_of(socket);
        if (!identity.known || !now.known || now.device != identity.device ||
            now.inode != identity.inode)
            return;
        // Reading ends with the end of the stream; writing stays open for a clean closing.
        ::shutdown(socket, SHUT_RD);
    };
}

// Runs under the turns' lock.
SocketExitWake::SocketExitWake(int socket) : wake_(reading_shut(socket)) {}

std::unique_ptr<SocketExitWake> SocketExitWake::unless_exiting(int socket) {
    auto wake = std::make_unique<SocketExitWake>(socket);
    if (exit_has_begun()) return nullptr;
    return wake;
}

bool exit_has_begun() {
    auto& state = turns();
    std::lock_guard lock(state.mutex);
    return state.woken;
}

namespace {

struct ConnectWatch {
    std::mutex mutex;
    std::function<void()> seen;
};

ConnectWatch& connect_watch() {
    static auto* watch = new ConnectWatch;  // never destroyed, as the turns
    return *watch;
}

}  // namespace

void connect_under_way(int socket) {
    std::function<void()> seen;
    {
        auto& watch = connect_watch();
        std::lock_guard lock(watch.mutex);
        seen = watch.seen;
    }
    if (seen) seen();
    auto& state = turns();
    std::lock_guard lock(state.mutex);
    if (state.woken) ::shutdown(socket, SHUT_RD);
}

void watch_connects_under_way(std::function<void()> seen) {
    auto& watch = connect_watch();
    std::lock_guard lock(watch.mutex);
    watch.seen = std::move(seen);
}

void wait_for_turns_at_exit() {
    static const bool waits = std::atexit(wait_for_turns) == 0;
    (void)waits;
}

}  // namespace velmo::db::driver
