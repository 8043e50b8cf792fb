/*
 * Reads a regular file in blocks and hands it out as lines, as a single byte of look-ahead, or as
 * the remaining text. The three readers share one buffer and position and get more data through
 * fill, so they can be mixed: a peek can be followed by read_line or read_rest without losing a
 * byte. A failed read is remembered in failed_ and ends reading for good, which callers can tell
 * from a single bad line through failed().
 */
#include "transfer/mongo/file_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "lib/file_io.h"
#include "lib/utf8.h"

namespace velmo::transfer::mongo {

std::expected<FileReader, std::string> FileReader::open(const std::filesystem::path& path,
                                                        std::atomic<std::uint64_t>* bytes_read) {
    const auto opened = lib::open_regular_file(path);
    if (!opened) {
        const auto& error = opened.error();
        return std::unexpected(error.code ? error.code.message()
                                          : std::string("not a regular file"));
    }
    struct stat info {};
    if (::fstat(*opened, &info) != 0) {
        // Saved before close, which may change errno.
        const int error = errno;
        ::close(*opened);
        return std::unexpected(std::string(std::strerror(error)));
    }
    // From here the reader owns the descriptor. The counter is only pointed to and must outlive
    // the reader.
    return FileReader(*opened, static_cast<std::uint64_t>(info.st_size), bytes_read);
}

FileReader::FileReader(int fd, std::uint64_t size, std::atomic<std::uint64_t>* bytes_read)
    : fd_(fd), size_(size), bytes_read_(bytes_read) {}

// Takes over buffered bytes and position too, so a reader moved after a peek goes on at the same
// byte. The source gets -1, otherwise both destructors would close the same descriptor.
FileReader::FileReader(FileReader&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      size_(other.size_),
      bytes_read_(other.bytes_read_),
      buffer_(std::move(other.buffer_)),
      position_(other.position_),
      started_(other.started_),
      failed_(other.failed_) {}

FileReader::~FileReader() {
    if (fd_ >= 0) ::close(fd_);
}

// Returns true when at least one unread byte is in the buffer. False means end or failure, and
// failed_ tells which; the error text is set only by the call whose read failed.
bool FileReader::fill(std::string& error) {
    if (position_ < buffer_.size()) return true;
    if (failed_ || fd_ < 0) return false;
    buffer_.resize(kBufferBytes);
    position_ = 0;
    for (;;) {
        const ssize_t got = ::read(fd_, buffer_.data(), kBufferBytes);
        // A read interrupted by a signal has not failed and is tried again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = std::strerror(errno);
            failed_ = true;
            buffer_.clear();
            return false;
        }
        // Cut to what was read, because the callers take buffer_.size() as the end of the data.
        buffer_.resize(static_cast<std::size_t>(got));
        if (bytes_read_) bytes_read_->fetch_add(static_cast<std::uint64_t>(got));
        if (got == 0) return false;
        // Editors that save with a byte-order mark put it before the first document.
        if (!std::exchange(started_, true) && buffer_.starts_with("\xEF\xBB\xBF")) position_ = 3;
        // A file holding nothing but the mark has position 3 and size 3 here, so the next block is
        // read, which reports the end.
        return position_ < buffer_.size() || fill(error);
    }
}

// Joins pieces from several blocks until a line feed. "a\r\nb" gives "a", then "b", then End: a
// last line without a line feed still counts, and a line feed at the very end adds no empty line.
FileReader::Step FileReader::read_line(std::string& line, std::string& error) {
    line.clear();
    bool any = false;
    for (;;) {
        if (!fill(error)) {
            // The part of a line collected before a failed read is not reported as a line.
            if (failed_) return Step::Failed;
            if (!any) return Step::End;
            break;
        }
        any = true;
        const auto start = buffer_.begin() + static_cast<std::ptrdiff_t>(position_);
        const auto end = std::find(start, buffer_.end(), '\n');
        line.append(start, end);
        position_ = static_cast<std::size_t>(end - buffer_.begin());
        if (end != buffer_.end()) {
            // Steps over the line feed so the next call starts behind it.
            ++position_;
            break;
        }
    }
    // Done on the joined line, since the carriage return and its line feed may lie in different
    // blocks.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Checked on the whole line because a multi-byte character can be split between two blocks.
    // failed_ stays false and the position is already past the line.
    if (!lib::is_valid_utf8(line)) {
        error = "stream did not contain valid UTF-8";
        return Step::Failed;
    }
    return Step::Line;
}

std::expected<std::optional<char>, std::string> FileReader::peek_non_space() {
    std::string error;
    for (;;) {
        if (!fill(error)) {
            if (failed_) return std::unexpected(error);
            return std::optional<char>{};
        }
        while (position_ < buffer_.size()) {
            const char c = buffer_[position_];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\f' && c != '\r')
                return std::optional<char>(c);
            ++position_;
        }
    }
}

// Begins with the bytes still in the buffer, including one that peek_non_space stopped at. Unlike
// read_line it does not check for UTF-8.
std::expected<std::string, std::string> FileReader::read_rest() {
    std::string out;
    std::string error;
    while (fill(error)) {
        out.append(buffer_, position_, std::string::npos);
        position_ = buffer_.size();
    }
    if (failed_) return std::unexpected(error);
    return out;
}

}  // namespace velmo::transfer::mongo
