#pragma once

// Keeps an idle query session's connection open: a thread of its own pings it at an interval
// and never waits for the session's lock, so a running statement is never delayed and a long one
// simply skips pings. After a failed ping it logs one warning and stops; the session's next
// statement then reports the lost connection. Each ping holds an exit turn (exit_turns.h), and
// none starts once the process's exit has begun.

#include <chrono>
#include <condition_variable>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace velmo::db::driver {

enum class PingOutcome {
    Pinged,        // the connection answered
    Busy,          // a statement holds the session: skip this ping
    NoConnection,  // closed or already lost: skip this ping
    Broken,        // an earlier holder failed while holding the lock: end the task
    Failed,        // the ping failed: log and end the task
};

struct PingResult {
    PingOutcome outcome = PingOutcome::Pinged;
    std::string error_text;  // for Failed: the client's or the DbError's text
};

namespace keepalive {
// The one warning of a failed ping, written by the target while it still holds the session's
// lock: the next statement, which reports the connection as lost, is never logged before it.
void log_failure(const std::string& error_text);
}  // namespace keepalive

// What the task pings: the session's connection holder.
class KeepAliveTarget {
  public:
    virtual ~KeepAliveTarget() = default;
    // Tries the session's lock without waiting and pings while holding it; a failed ping is
    // logged (keepalive::log_failure) before the lock is let go.
    virtual PingResult try_ping() = 0;
};

// A session's connection behind its mutex, pingable by the keep-alive task.
template <typename Connection>
class GuardedConnection final : public KeepAliveTarget {
  public:
    // Returns the failure text, or nothing on success.
    using Ping = std::function<std::expected<void, std::string>(Connection&)>;
    // Called with the lock held after a failed ping (Redis drops its connection there).
    using OnPingFailed = std::function<void(std::unique_ptr<Connection>&)>;

    explicit GuardedConnection(Ping ping, OnPingFailed on_failed = {})
        : ping_(std::move(ping)), on_failed_(std::move(on_failed)) {}

    std::mutex mutex;                        // held by the session for every statement
    std::unique_ptr<Connection> connection;  // null when closed or lost
    bool broken = false;                     // set by a holder that failed while holding it

    PingResult try_ping() override {
        std::unique_lock lock(mutex, std::try_to_lock);
        if (!lock.owns_lock()) return {PingOutcome::Busy, {}};
        if (broken) return {PingOutcome::Broken, {}};
        if (!connection) return {PingOutcome::NoConnection, {}};
        auto pinged = ping_(*connection);
        if (pinged) return {PingOutcome::Pinged, {}};
        if (on_failed_) on_failed_(connection);
        keepalive::log_failure(pinged.error());
        return {PingOutcome::Failed, std::move(pinged.error())};
    }

  private:
    Ping ping_;
    OnPingFailed on_failed_;
};

// The stop signal shared by the session and its task.
class KeepAliveSignal {
  public:
    void stop();
    bool stopped() const;
    // Waits up to `interval`; true when the stop flag is set.
    bool wait_for_stop(std::chrono::milliseconds interval);

    // Set by the task as it ends (for the session's tests and diagnostics).
    void mark_ended();
    bool wait_ended(std::chrono::milliseconds timeout);

  private:
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopped_ = false;
    bool ended_ = false;
};

// Owned by the session: dropping it stops the task at once.
class KeepAliveTask {
  public:
    KeepAliveTask() = default;
    explicit KeepAliveTask(std::shared_ptr<KeepAliveSignal> signal) : signal_(std::move(signal)) {}
    KeepAliveTask(KeepAliveTask&&) noexcept = default;
    KeepAliveTask& operator=(KeepAliveTask&& other) noexcept;
    KeepAliveTask(const KeepAliveTask&) = delete;
    KeepAliveTask& operator=(const KeepAliveTask&) = delete;
    ~KeepAliveTask() { stop(); }

    void stop();
    bool running() const { return signal_ != nullptr; }
    const std::shared_ptr<KeepAliveSignal>& signal() const { return signal_; }

  private:
    std::shared_ptr<KeepAliveSignal> signal_;
};

namespace keepalive {

inline constexpr std::chrono::seconds kDefaultInterval{30};

// Starts the task on a detached thread of its own. A thread that cannot be started is logged and
// gives no task: the session works without keep-alive.
KeepAliveTask start(std::weak_ptr<KeepAliveTarget> target, std::chrono::milliseconds interval);

// The session's task as its options ask: none without an interval (the preference is off, or a
// restore or approved-change run opened the session).
KeepAliveTask start_if_asked(std::weak_ptr<KeepAliveTarget> target,
                             std::optional<std::chrono::milliseconds> interval);

// Told, on the task's thread, of each task that a failed ping ended, with the failure's text,
// once its warning is logged and it pings no more: tests of a session wait on it instead of on
// time. Empty for none.
void set_failure_observer_for_tests(std::function<void(const std::string&)> observer);

}  // namespace keepalive

}  // namespace velmo::db::driver
