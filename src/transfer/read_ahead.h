#pragma once

// Reads a transfer's next pieces on a thread of its own while the caller writes the one it has,
// so the server works on the next batch instead of waiting for the file. At most `depth` pieces
// wait read; the reading thread sleeps until there is room or it is told to stop.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace velmo::transfer {

template <class Piece>
class ReadAhead {
  public:
    // `next` reads the next piece, none at the end; it runs on the reading thread only. A piece
    // that says the read failed should be its last.
    using Next = std::function<std::optional<Piece>()>;

    ReadAhead(Next next, std::size_t depth)
        : next_(std::move(next)), depth_(depth == 0 ? 1 : depth), thread_([this] { run(); }) {}
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;
    // Waits for the piece being read, if any: nothing reads once the caller has left.
    ~ReadAhead() {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        room_.notify_one();
        if (thread_.joinable()) thread_.join();
    }

    // The next piece in order, waiting for it to be read; none at the end.
    std::optional<Piece> take() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !pieces_.empty() || ended_; });
        if (pieces_.empty()) return std::nullopt;
        Piece piece = std::move(pieces_.front());
        pieces_.pop_front();
        lock.unlock();
        room_.notify_one();
        return piece;
    }

  private:
    void run() {
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                room_.wait(lock, [&] { return pieces_.size() < depth_ || stopped_; });
                if (stopped_) break;
            }
            std::optional<Piece> piece = next_();
            std::lock_guard lock(mutex_);
            if (!piece) break;
            pieces_.push_back(std::move(*piece));
            ready_.notify_one();
        }
        {
            std::lock_guard lock(mutex_);
            ended_ = true;
        }
        ready_.notify_one();
    }

    Next next_;
    const std::size_t depth_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable room_;
    std::deque<Piece> pieces_;
    bool stopped_ = false;
    bool ended_ = false;
    std::thread thread_;  // last: starts once everything it uses is made
};

}  // namespace velmo::transfer
