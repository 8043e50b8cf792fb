#include "mcp/endpoint/line_outbox.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace velmo::mcp::endpoint {
namespace {

bool is_socket(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && S_ISSOCK(info.st_mode);
}

// A description of its own for the pipe `fd` writes to, which does not block: the flag on the
// shared one would reach every other process that holds it.
int own_nonblocking_pipe(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISFIFO(info.st_mode)) return -1;
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    const int own = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (own < 0) return -1;
    // Only the very pipe: a name that now leads elsewhere is not written to.
    struct stat same {};
    if (::fstat(own, &same) != 0 || same.st_dev != info.st_dev || same.st_ino != info.st_ino) {
        ::close(own);
        return -1;
    }
    return own;
}

}  // namespace

LineOutbox::LineOutbox(int fd)
    : fd_(fd),
      socket_(is_socket(fd)),
      pipe_now_(socket_ ? -1 : own_nonblocking_pipe(fd)),
      failed_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      thread_([this] { run(); }) {}

LineOutbox::~LineOutbox() {
    finish();
    if (pipe_now_ >= 0) ::close(pipe_now_);
    if (failed_fd_ >= 0) ::close(failed_fd_);
}

bool LineOutbox::failed() {
    std::lock_guard lock(mutex_);
    return failed_;
}

bool LineOutbox::idle() {
    std::lock_guard lock(mutex_);
    return queued_.empty() && !writing_;
}

long LineOutbox::write_now(std::string_view bytes) const {
    for (;;) {
        // A peer that has gone fails the write instead of raising SIGPIPE.
        const auto written =
            socket_ ? ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT)
                    : ::write(pipe_now_, bytes.data(), bytes.size());
        if (written >= 0) return static_cast<long>(written);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        return -1;
    }
}

bool LineOutbox::write_waiting(std::string_view bytes) const {
    while (!bytes.empty()) {
        const auto written = socket_ ? ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL)
                                     : ::write(fd_, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

void LineOutbox::fail() {
    failed_ = true;
    queued_.clear();
    const std::uint64_t one = 1;
    if (failed_fd_ >= 0) (void)::write(failed_fd_, &one, sizeof one);
}

namespace {

// `bytes`, the end of `owned` when that is given, as a string of its own.
std::string kept(std::string_view bytes, std::string* owned) {
    if (owned == nullptr) return std::string(bytes);
    owned->erase(0, owned->size() - bytes.size());
    return std::move(*owned);
}

}  // namespace

void LineOutbox::send(std::string line) {
    send_line(line, &line);
}

void LineOutbox::send_view(std::string_view line) {
    send_line(line, nullptr);
}

void LineOutbox::send_line(std::string_view line, std::string* owned) {
    std::unique_lock lock(mutex_);
    if (failed_ || finishing_) return;
    if (!queued_.empty() || writing_ || (!socket_ && pipe_now_ < 0)) {
        queued_.push_back(kept(line, owned));
        lock.unlock();
        wake_.notify_one();
        return;
    }
    // Nothing goes before this line: it is written here, with no hand-off, as far as the peer
    // takes it now. Lines sent meanwhile queue behind it.
    writing_ = true;
    lock.unlock();
    const long written = write_now(line);
    lock.lock();
    writing_ = false;
    if (written < 0) {
        fail();
        return;
    }
    if (static_cast<std::size_t>(written) < line.size())
        queued_.push_front(kept(line.substr(static_cast<std::size_t>(written)), owned));
    // The thread is woken only when it has something to do: lines behind this one, or its end.
    const bool wake = !queued_.empty() || finishing_;
    lock.unlock();
    if (wake) wake_.notify_one();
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
        // A line written by its sender ends before what queued behind it starts.
        wake_.wait(lock, [this] { return !writing_ && (!queued_.empty() || finishing_); });
        if (queued_.empty()) return;
        std::deque<std::string> batch;
        batch.swap(queued_);
        writing_ = true;
        lock.unlock();
        bool written = true;
        for (const auto& line : batch) {
            written = write_waiting(line);
            if (!written) break;
        }
        lock.lock();
        writing_ = false;
        if (!written) fail();
    }
}

}  // namespace velmo::mcp::endpoint
