#pragma once

// The cancel rule shared by every engine session. A cancel is the only call made from another
// thread while a statement runs, so the session registers each statement with its gate under a
// new generation number together with the engine's way to stop it. A cancel reaches only the
// statement running at that moment: one arriving after it ended finds no running generation and
// does nothing, and a statement cannot end (nor the next begin) while a cancel request for it is
// still being sent, so a late request never stops the next statement. Cancel handles refer to
// the gate weakly, so a handle that outlives its session is harmless.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "db/driver/query_session.h"

namespace velmo::db::driver {

class StatementGate : public std::enable_shared_from_this<StatementGate> {
  public:
    // Asks the engine to stop the running statement (PQcancel, KILL QUERY, an interrupt flag).
    // It runs under the gate's lock, so it must not call back into the gate.
    using CancelAction = std::function<void()>;

    class Running;

    static std::shared_ptr<StatementGate> create();

    // Marks a statement as running until the returned object is dropped.
    Running begin(CancelAction action);

    // Stops the statement running now, if any.
    void cancel();

    // A handle for other threads; it keeps no reference that holds the session alive.
    std::shared_ptr<CancelHandle> handle();

    // The generation of the running (or last) statement; 0 before the first.
    std::uint64_t generation() const;

    StatementGate(const StatementGate&) = delete;
    StatementGate& operator=(const StatementGate&) = delete;

  private:
    StatementGate() = default;
    void finish(std::uint64_t generation);

    mutable std::mutex mutex_;
    std::uint64_t generation_ = 0;
    bool running_ = false;
    CancelAction action_;
    std::atomic<std::uint64_t> cancelled_generation_{0};
};

class StatementGate::Running {
  public:
    Running(Running&& other) noexcept;
    Running& operator=(Running&&) = delete;
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
    ~Running();

    std::uint64_t generation() const { return generation_; }
    // True once a cancel reached this statement: the engine turns its failure into Cancelled,
    // and checks it before it blocks so a cancel that came before the engine's own start counts.
    bool cancel_requested() const;

  private:
    friend class StatementGate;
    Running(std::shared_ptr<StatementGate> gate, std::uint64_t generation)
        : gate_(std::move(gate)), generation_(generation) {}

    std::shared_ptr<StatementGate> gate_;
    std::uint64_t generation_ = 0;
};

}  // namespace velmo::db::driver
