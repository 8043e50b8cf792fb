#include "mcp/endpoint/line_outbox.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include "mcp/endpoint/line_io.h"

namespace velmo::mcp::endpoint {

LineOutbox::LineOutbox(int fd)
    : fd_(fd), failed_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), thread_([this] { run(); }) {}

LineOutbox::~LineOutbox() {
    finish();
    if (failed_fd_ >= 0) ::close(failed_fd_);
}

bool LineOutbox::failed() {
    std::lock_guard lock(mutex_);
    return failed_;
}

void LineOutbox::send(std::string line) {
    {
        std::lock_guard lock(mutex_);
        if (failed_ || finishing_) return;
        queued_.push_back(std::move(line));
    }
    wake_.notify_one();
}

void LineOutbox::finish() {
    {
        std::lock_guard lock(mutex_);
        finishing_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
}

void LineOutbox::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return !queued_.empty() || finishing_; });
        if (queued_.empty()) return;
        std::deque<std::string> batch;
        batch.swap(queued_);
        lock.unlock();
        bool written = true;
        for (const auto& line : batch) {
            written = write_all(fd_, line);
            if (!written) break;
        }
        lock.lock();
        if (!written) {
            // The client has gone: nothing more reaches it.
            failed_ = true;
            queued_.clear();
            const std::uint64_t one = 1;
            if (failed_fd_ >= 0) (void)::write(failed_fd_, &one, sizeof one);
        }
    }
}

}  // namespace velmo::mcp::endpoint
