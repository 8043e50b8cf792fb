/*
 * Ties each cancel to the statement running when it comes. begin() numbers the statement and
 * returns a Running, whose destructor marks it finished; cancel() records the current number,
 * which cancel_requested() compares with its own. That record is atomic, so a statement can check
 * it without taking the mutex.
 */
#include "db/driver/statement_gate.h"

namespace velmo::db::driver {

namespace {

class GateCancelHandle final : public CancelHandle {
  public:
    explicit GateCancelHandle(std::weak_ptr<StatementGate> gate) : gate_(std::move(gate)) {}

    std::expected<void, DbError> cancel() override {
        if (auto gate = gate_.lock()) gate->cancel();
        return {};
    }

  private:
    std::weak_ptr<StatementGate> gate_;
};

}  // namespace

std::shared_ptr<StatementGate> StatementGate::create() {
    // std::make_shared could not reach the private constructor.
    return std::shared_ptr<StatementGate>(new StatementGate());
}

StatementGate::Running StatementGate::begin(CancelAction action) {
    std::lock_guard lock(mutex_);
    ++generation_;
    running_ = true;
    action_ = std::move(action);
    return Running(shared_from_this(), generation_);
}

void StatementGate::cancel() {
    // The action runs under the lock: the statement cannot be marked finished, and no new one
    // can begin, until the engine's cancel request has gone out.
    std::lock_guard lock(mutex_);
    if (!running_) return;
    // Recorded before the action runs, so a statement the action stops already finds itself
    // cancelled.
    cancelled_generation_.store(generation_, std::memory_order_release);
    if (action_) action_();
}

std::shared_ptr<CancelHandle> StatementGate::handle() {
    return std::make_shared<GateCancelHandle>(weak_from_this());
}

std::uint64_t StatementGate::generation() const {
    std::lock_guard lock(mutex_);
    return generation_;
}

void StatementGate::finish(std::uint64_t generation) {
    std::lock_guard lock(mutex_);
    // A Running dropped after a later begin() must not clear the later statement's state.
    if (generation != generation_) return;
    running_ = false;
    action_ = nullptr;
}

// The moved-from object is left with a null gate, so its destructor finishes nothing.
StatementGate::Running::Running(Running&& other) noexcept
    : gate_(std::move(other.gate_)), generation_(other.generation_) {}

StatementGate::Running::~Running() {
    if (gate_) gate_->finish(generation_);
}

bool StatementGate::Running::cancel_requested() const {
    return gate_ && gate_->cancelled_generation_.load(std::memory_order_acquire) == generation_;
}

}  // namespace velmo::db::driver
