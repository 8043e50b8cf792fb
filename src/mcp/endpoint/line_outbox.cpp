#include "mcp/endpoint/line_outbox.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "mcp/endpoint/line_io.h"

namespace velmo::mcp::endpoint {
namespace {

bool is_socket(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && S_ISSOCK(info.st_mode);
}

// A description of its own for the pipe or terminal `fd` writes to, which does not block: the
// flag on the shared one would reach every other process that holds it.
int own_nonblocking_pipe(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !(S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode))) return -1;
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    const int own = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (own < 0) return -1;
    // Only the very pipe: a name that now leads elsewhere is not written to.
    struct stat same {};
    if (::fstat(own, &same) != 0 || same.st_dev != info.st_dev || same.st_ino != info.st_ino ||
        same.st_rdev != info.st_rdev) {
        ::close(own);
        return -1;
    }
    return own;
}

}  // namespace

LineOutbox::LineOutbox(int fd, Progress progress)
    : fd_(fd),
      socket_(is_socket(fd)),
      pipe_now_(socket_ ? -1 : own_nonblocking_pipe(fd)),
      failed_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      abandon_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      spill_wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      progress_(std::move(progress)),
      thread_([this] { run(); }) {}

LineOutbox::~LineOutbox() {
    finish();
    if (pipe_now_ >= 0) ::close(pipe_now_);
    if (failed_fd_ >= 0) ::close(failed_fd_);
    if (abandon_fd_ >= 0) ::close(abandon_fd_);
    if (spill_wake_fd_ >= 0) ::close(spill_wake_fd_);
}

void LineOutbox::spill_to(int socket, std::size_t after) {
    std::lock_guard lock(mutex_);
    spill_socket_ = socket;
    spill_after_ = after;
}

std::size_t LineOutbox::write_frame(std::string_view frame, bool* gone) const {
    std::size_t done = 0;
    while (done < frame.size()) {
        const auto sent = ::send(spill_socket_, frame.data() + done, frame.size() - done,
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            done += static_cast<std::size_t>(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR) continue;
        if (sent == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            *gone = true;
            return done;
        }
        pollfd ready[2] = {{spill_socket_, POLLOUT, 0}, {abandon_fd_, POLLIN, 0}};
        if (::poll(ready, 2, -1) < 0 && errno != EINTR) {
            *gone = true;
            return done;
        }
        if (ready[1].revents != 0) return done;
    }
    return done;
}

bool LineOutbox::failed() {
    std::lock_guard lock(mutex_);
    return failed_;
}

bool LineOutbox::idle() {
    std::lock_guard lock(mutex_);
    return queued_.empty() && !writing_;
}

long LineOutbox::write_now(std::string_view bytes, PipeSignalHeld* held) const {
    const int pipe = pipe_now_ >= 0 ? pipe_now_ : fd_;
    for (;;) {
        // A peer that has gone fails the write instead of raising SIGPIPE.
        const auto written =
            socket_ ? ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT)
            : held  ? held->write(pipe, bytes)
                    : write_without_sigpipe(pipe, bytes);
        if (written >= 0) return static_cast<long>(written);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        return -1;
    }
}

long LineOutbox::write_line_now(std::string_view bytes, bool started, std::uint64_t tag,
                                PipeSignalHeld* held) const {
    if (progress_.ending && bytes.size() <= kEndBytes) {
        // So few bytes go whole or not at all: a death meanwhile leaves a line that lacks at most
        // them.
        progress_.ending(tag, bytes);
        return write_now(bytes, held);
    }
    // The rest of the line but its end can only leave it cut, never a whole text without its
    // "\n", which ending it would make a second answer.
    if (progress_.ending) bytes.remove_suffix(kEndBytes);
    if (started || !progress_.starting) return write_now(bytes, held);
    // Only the write itself may leave the line cut: not the wait for the peer to take it.
    progress_.starting(true, tag);
    const long written = write_now(bytes, held);
    if (written <= 0) progress_.starting(false, tag);
    return written;
}

std::size_t LineOutbox::write_waiting(std::string_view bytes, bool started, std::uint64_t tag,
                                      bool* gone) const {
    const bool waits_in_poll = socket_ || pipe_now_ >= 0;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const auto rest = bytes.substr(done);
        // A write that blocks ends its line the same way, its end alone.
        const long written = write_line_now(rest, started || done > 0, tag);
        if (written < 0 || (written == 0 && !waits_in_poll)) {
            *gone = true;
            return done;
        }
        done += static_cast<std::size_t>(written);
        if (written > 0 || !waits_in_poll) continue;
        // Asleep until the peer takes more, the outbox is abandoned or its lines spill.
        pollfd ready[3] = {{socket_ ? fd_ : pipe_now_, POLLOUT, 0},
                           {abandon_fd_, POLLIN, 0},
                           {spill_wake_fd_, POLLIN, 0}};
        if (::poll(ready, 3, -1) < 0 && errno != EINTR) {
            *gone = true;
            return done;
        }
        if (ready[1].revents != 0 || ready[2].revents != 0) return done;
    }
    return done;
}

void LineOutbox::fail() {
    failed_ = true;
    queued_.clear();
    waiting_bytes_ = 0;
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

void LineOutbox::send(std::string line, std::uint64_t tag) {
    send_line(line, &line, tag);
}

void LineOutbox::send_view(std::string_view line) {
    send_line(line, nullptr, 0);
}

void LineOutbox::send_line(std::string_view line, std::string* owned, std::uint64_t tag) {
    std::unique_lock lock(mutex_);
    if (failed_ || finishing_) return;
    if (!queued_.empty() || writing_ || spilling_ || (!socket_ && pipe_now_ < 0)) {
        queued_.push_back({kept(line, owned), tag, false});
        note_waiting(queued_.back().bytes.size());
        lock.unlock();
        wake_.notify_one();
        return;
    }
    // Nothing goes before this line: it is written here, with no hand-off, as far as the peer
    // takes it now. Lines sent meanwhile queue behind it.
    writing_ = true;
    lock.unlock();
    long written = 0;
    {
        // The line and its end are written under one hold of SIGPIPE, not one each.
        std::optional<PipeSignalHeld> held;
        if (!socket_) held.emplace();
        PipeSignalHeld* const holding = held ? &*held : nullptr;
        written = write_line_now(line, false, tag, holding);
        // A line written in two goes when its end is written alone.
        if (written > 0 && progress_.ending && line.size() > kEndBytes &&
            static_cast<std::size_t>(written) == line.size() - kEndBytes) {
            const long end =
                write_line_now(line.substr(line.size() - kEndBytes), true, tag, holding);
            written = end < 0 ? end : written + end;
        }
    }
    const bool whole = written == static_cast<long>(line.size());
    if (whole && progress_.written) progress_.written(tag);
    lock.lock();
    writing_ = false;
    if (written < 0) {
        fail();
        return;
    }
    if (!whole) {
        queued_.push_front(
            {kept(line.substr(static_cast<std::size_t>(written)), owned), tag, written > 0});
        note_waiting(queued_.front().bytes.size());
    }
    // The thread is woken only when it has something to do: lines behind this one, or its end.
    const bool wake = !queued_.empty() || finishing_;
    lock.unlock();
    if (wake) wake_.notify_one();
}

void LineOutbox::note_waiting(std::size_t bytes) {
    waiting_bytes_ += bytes;
    if (waiting_bytes_ > spill_after_) start_spilling();
}

void LineOutbox::spill_now() {
    std::lock_guard lock(mutex_);
    start_spilling();
}

void LineOutbox::start_spilling() {
    if (spill_socket_ < 0 || spilling_) return;
    spilling_ = true;
    const std::uint64_t one = 1;
    if (spill_wake_fd_ >= 0) (void)::write(spill_wake_fd_, &one, sizeof one);
}

void LineOutbox::finish() {
    {
        std::lock_guard lock(mutex_);
        finishing_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
}

LineOutbox::Unwritten LineOutbox::take_unwritten() {
    {
        std::lock_guard lock(mutex_);
        abandoned_ = true;
        finishing_ = true;
    }
    const std::uint64_t one = 1;
    if (abandon_fd_ >= 0) (void)::write(abandon_fd_, &one, sizeof one);
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
    // The tool's output is let go here, not when the outbox goes.
    if (pipe_now_ >= 0) ::close(pipe_now_);
    pipe_now_ = -1;
    std::lock_guard lock(mutex_);
    Unwritten out;
    out.frame = std::move(frame_tail_);
    out.tags = std::move(frame_tags_);
    for (auto& line : queued_) {
        out.bytes += line.bytes;
        out.tags.push_back(line.tag);
    }
    queued_.clear();
    return out;
}

void LineOutbox::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        // A line written by its sender ends before what queued behind it starts.
        wake_.wait(lock, [this] { return !writing_ && (!queued_.empty() || finishing_); });
        if (queued_.empty() || abandoned_) return;
        std::deque<Line> batch;
        batch.swap(queued_);
        writing_ = true;
        lock.unlock();
        bool gone = false;
        while (!batch.empty() && !gone) {
            auto& line = batch.front();
            if (spilling_) {
                // The line's tag goes with it: the bridge knows which call the frame answered
                // though its id may come again.
                const std::string frame = "{\"out\":" + std::to_string(line.bytes.size()) +
                                          ",\"call\":" + std::to_string(line.tag) + "}\n" +
                                          line.bytes;
                const std::size_t done = write_frame(frame, &gone);
                if (done < frame.size()) {
                    // Abandoned mid-frame: the rest goes first when the pipes are given back.
                    if (!gone) {
                        frame_tail_ = frame.substr(done);
                        frame_tags_.push_back(line.tag);
                        waiting_bytes_ -= line.bytes.size();
                        batch.pop_front();
                    }
                    break;
                }
            } else {
                const std::size_t done = write_waiting(line.bytes, line.started, line.tag, &gone);
                if (done < line.bytes.size()) {
                    line.bytes.erase(0, done);
                    line.started = line.started || done > 0;
                    waiting_bytes_ -= done;
                    // The rest of a line cut by the spill goes on as a frame of its own.
                    if (!gone && spilling_ && !abandoned()) continue;
                    // Abandoned, or the peer has gone: what is left is kept for take_unwritten.
                    break;
                }
            }
            waiting_bytes_ -= line.bytes.size();
            if (progress_.written) progress_.written(line.tag);
            batch.pop_front();
        }
        lock.lock();
        writing_ = false;
        if (gone) {
            fail();
        } else if (!batch.empty()) {
            // Abandoned: the rest goes before anything queued meanwhile.
            for (auto it = batch.rbegin(); it != batch.rend(); ++it)
                queued_.push_front(std::move(*it));
            return;
        }
    }
}

}  // namespace velmo::mcp::endpoint
