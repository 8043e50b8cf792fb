#include "db/driver/exit_turns.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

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

// A test's look at a step, set and run from any thread.
class StepWatch {
  public:
    void set(std::function<void()> look) {
        std::lock_guard lock(mutex_);
        look_ = std::move(look);
    }
    void run() {
        std::function<void()> look;
        {
            std::lock_guard lock(mutex_);
            look = look_;
        }
        if (look) look();
    }

  private:
    std::mutex mutex_;
    std::function<void()> look_;
};

// Never destroyed, as the turns.
StepWatch& shut_watch() {
    static auto* watch = new StepWatch;
    return *watch;
}

StepWatch& connect_watch() {
    static auto* watch = new StepWatch;
    return *watch;
}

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
        if (!identity.known) return;
        // The socket the number names now is held while it is checked and shut: the library
        // closing the number meanwhile, and another connection taking it, changes neither.
        const int held = ::fcntl(socket, F_DUPFD_CLOEXEC, 0);
        if (held < 0) return;
        const SocketIdentity now = identity_of(held);
        if (now.known && now.device == identity.device && now.inode == identity.inode) {
            shut_watch().run();
            // Reading ends with the end of the stream; writing stays open for a clean closing.
            ::shutdown(held, SHUT_RD);
        }
        ::close(held);
    };
}

void watch_reading_shuts(std::function<void()> found) {
    shut_watch().set(std::move(found));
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

void connect_under_way(int socket) {
    connect_watch().run();
    auto& state = turns();
    std::lock_guard lock(state.mutex);
    if (state.woken) ::shutdown(socket, SHUT_RD);
}

void watch_connects_under_way(std::function<void()> seen) {
    connect_watch().set(std::move(seen));
}

void wait_for_turns_at_exit() {
    static const bool waits = std::atexit(wait_for_turns) == 0;
    (void)waits;
}

}  // namespace velmo::db::driver
