#pragma once

// Threads that may be inside TLS code (a closing, a keep-alive ping, the Sentinel watcher, an AI
// statement) hold a turn while they are, and the process's exit waits for the turns held, up to
// three seconds: the crypto library's clean-up at exit frees the locks that code takes. Once the
// exit has begun no turn is given, so no such work starts beside that clean-up.

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace velmo::db::driver {

// TLS work that the process's exit waits for while it is held.
class ExitTurn {
  public:
    ExitTurn(ExitTurn&& other) noexcept
        : held_(std::exchange(other.held_, false)), before_wakes_(other.before_wakes_) {}
    ExitTurn& operator=(ExitTurn&&) = delete;
    ~ExitTurn();

  private:
    friend std::optional<ExitTurn> take_exit_turn(bool before_wakes);
    ExitTurn(bool held, bool before_wakes) : held_(held), before_wakes_(before_wakes) {}
    bool held_ = false;
    bool before_wakes_ = false;
};

// None once the exit has begun. The exit waits for a turn taken `before_wakes` before it runs any
// wake (within the same three seconds), so that work is never cut off by one.
std::optional<ExitTurn> take_exit_turn(bool before_wakes = false);

// Runs `work` on a thread of its own that holds a turn until `work` has ended; once the exit has
// begun nothing runs and this is false.
bool run_detached_in_turn(std::function<void()> work);

// As run_detached_in_turn, for work that must not be cut off partway (an approved change inside
// its transaction): its turn is taken before the wakes.
bool run_detached_before_wakes(std::function<void()> work);

// Turns held now.
int exit_turns_held();

// While alive, the exit runs `wake` once the turns taken before the wakes have ended (at once when
// it has already run the wakes), so a holder
// blocked on a quiet network lets its turn go instead of holding up the exit. `wake` must not
// block; once this is destroyed it no longer runs.
class ExitWake {
  public:
    explicit ExitWake(std::function<void()> wake);
    ~ExitWake();
    ExitWake(const ExitWake&) = delete;
    ExitWake& operator=(const ExitWake&) = delete;

  private:
    std::function<void()> wake_;
};

// While alive, the exit's wakes shut `socket` for reading, so a call blocked on it (a
// statement, a ping, a handshake on a quiet network) ends at once instead of holding its turn.
// A connection holds one from its connecting until just before it closes the socket. A client
// library may close the socket on its own (a lost connection) while this lives, so the wake shuts
// the number only while it still names the socket it was given (the same device and inode).
class SocketExitWake {
  public:
    explicit SocketExitWake(int socket);
    // The wake for a socket about to connect, or none once the exit has begun: a wake that ran
    // before the connect began found nothing to shut, so no connect is made then.
    static std::unique_ptr<SocketExitWake> unless_exiting(int socket);

  private:
    ExitWake wake_;
};

// Shuts `socket` for reading, as the exit's wake does, only while its number still names the
// socket it named here: a call blocked on it ends with the end of the stream.
std::function<void()> reading_shut(int socket);
// For tests: `found` runs in each shut once it has found its socket, just before the shut; none
// runs nothing.
void watch_reading_shuts(std::function<void()> found);

// Called once a non-blocking connect on `socket` is under way, before its wait: a wake that ran
// before the connect began found nothing to shut, so the socket is shut here when the exit has
// begun and the wait ends at once.
void connect_under_way(int socket);

// For tests: `seen` runs at each connect_under_way, before its check; none runs nothing.
void watch_connects_under_way(std::function<void()> seen);

// True once the exit has run its wakes: a call that then fails was woken by it, and answers as
// cancelled.
bool exit_has_begun();

// Registers the exit's wait, once. Called by the TLS layer right after the crypto library has
// started (and registered its own clean-up), so the wait runs before that clean-up.
void wait_for_turns_at_exit();

}  // namespace velmo::db::driver
