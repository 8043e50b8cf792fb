#pragma once

// An unbounded multi-producer channel: sending never blocks and fails only once the receiving end
// is gone; the receiver tells a closed channel (every sender gone) from an empty one.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace velmo::lib {

namespace channel_detail {

template <typename T>
struct State {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T> items;
    std::size_t senders = 1;
    bool receiver_alive = true;
    // Called after every send and when the last sender goes, outside the lock; lets a UI thread
    // schedule its drain instead of blocking in `receive`.
    std::function<void()> wake;
};

}  // namespace channel_detail

template <typename T>
class Receiver;

template <typename T>
class Sender {
  public:
    Sender(const Sender& other) : state_(other.state_) {
        if (state_) {
            std::lock_guard lock(state_->mutex);
            ++state_->senders;
        }
    }
    Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
    Sender& operator=(Sender other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~Sender() { release(); }

    // False when the receiving end is gone; the value is dropped then.
    bool send(T value) const {
        if (!state_) return false;
        std::function<void()> wake;
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->receiver_alive) return false;
            state_->items.push_back(std::move(value));
            wake = state_->wake;
        }
        state_->ready.notify_one();
        if (wake) wake();
        return true;
    }

  private:
    template <typename U>
    friend std::pair<Sender<U>, Receiver<U>> make_channel();
    explicit Sender(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) {}

    void release() {
        if (!state_) return;
        std::function<void()> wake;
        {
            std::lock_guard lock(state_->mutex);
            if (--state_->senders == 0) wake = state_->wake;
        }
        state_->ready.notify_all();
        if (wake) wake();
        state_.reset();
    }

    std::shared_ptr<channel_detail::State<T>> state_;
};

template <typename T>
class Receiver {
  public:
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&&) noexcept = default;
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        state_->receiver_alive = false;
        state_->items.clear();
        state_->wake = nullptr;
    }

    // Waits for the next value; nothing once the channel is empty and every sender is gone.
    std::optional<T> receive() {
        std::unique_lock lock(state_->mutex);
        state_->ready.wait(lock, [&] { return !state_->items.empty() || state_->senders == 0; });
        return pop_locked();
    }

    // As receive, giving up after `timeout`.
    std::optional<T> receive_for(std::chrono::milliseconds timeout) {
        std::unique_lock lock(state_->mutex);
        state_->ready.wait_for(lock, timeout,
                               [&] { return !state_->items.empty() || state_->senders == 0; });
        return pop_locked();
    }

    // The next value if one is waiting.
    std::optional<T> try_receive() {
        std::lock_guard lock(state_->mutex);
        return pop_locked();
    }

    // Empty and without senders: nothing will ever arrive.
    bool closed() const {
        std::lock_guard lock(state_->mutex);
        return state_->items.empty() && state_->senders == 0;
    }

    void set_wake(std::function<void()> wake) {
        std::lock_guard lock(state_->mutex);
        state_->wake = std::move(wake);
    }

  private:
    template <typename U>
    friend std::pair<Sender<U>, Receiver<U>> make_channel();
    explicit Receiver(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) {}

    std::optional<T> pop_locked() {
        if (state_->items.empty()) return std::nullopt;
        T value = std::move(state_->items.front());
        state_->items.pop_front();
        return value;
    }

    std::shared_ptr<channel_detail::State<T>> state_;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
    auto state = std::make_shared<channel_detail::State<T>>();
    return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace velmo::lib
