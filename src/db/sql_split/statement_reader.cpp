#include "db/sql_split/statement_reader.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "db/sql_split/splitter.h"
#include "lib/utf8.h"

namespace velmo::db::sql_split {

namespace {

constexpr std::size_t kReadSize = 1048576;

}  // namespace

std::expected<std::size_t, std::string> FileByteSource::read(char* buffer, std::size_t capacity) {
    for (;;) {
        const std::size_t got = std::fread(buffer, 1, capacity, file_);
        if (got > 0 || !std::ferror(file_)) return got;
        if (errno == EINTR) {
            std::clearerr(file_);
            continue;
        }
        return std::unexpected(std::string(std::strerror(errno)));
    }
}

StatementReader::StatementReader(std::unique_ptr<ByteSource> source, std::uint8_t dialect,
                                 std::string delimiter, std::size_t limit)
    : source_(std::move(source)),
      dialect_(dialect),
      delimiter_(std::move(delimiter)),
      limit_(limit) {}

std::expected<std::optional<std::string>, std::string> StatementReader::next() {
    for (;;) {
        if (!ready_.empty()) {
            std::string statement = std::move(ready_.front());
            ready_.pop_front();
            return statement;
        }
        // The statements a read completed come before its failure, which comes once.
        if (failure_) {
            failed_ = true;
            return std::unexpected(*std::exchange(failure_, std::nullopt));
        }
        if (end_of_input_ || failed_) return std::nullopt;
        failure_ = fill();
    }
}

// One read, split and queue; returns a failure message.
std::optional<std::string> StatementReader::fill() {
    read_buffer_.resize(leftover_.size() + kReadSize);
    std::memcpy(read_buffer_.data(), leftover_.data(), leftover_.size());
    const auto result = source_->read(read_buffer_.data() + leftover_.size(), kReadSize);
    if (!result) return "Failed to read file: " + result.error();
    const std::size_t got = *result;
    if (got == 0) {
        end_of_input_ = true;
        if (!leftover_.empty())
            return std::string("File does not end with a complete UTF-8 character");
    } else {
        const std::string_view bytes(read_buffer_.data(), leftover_.size() + got);
        const lib::Utf8Prefix prefix = lib::valid_utf8_prefix(bytes);
        if (prefix.invalid) {
            return std::string("File is not valid UTF-8 text (only UTF-8 encoding is supported)");
        }
        pending_.append(bytes.substr(0, prefix.valid));
        leftover_.assign(bytes.substr(prefix.valid));
        bytes_read_ += got;
    }
    if (!bom_handled_ && !pending_.empty()) {
        bom_handled_ = true;
        if (pending_.starts_with("\xEF\xBB\xBF")) pending_.erase(0, 3);
    }
    const SplitResult split =
        split_statements(dialect_, pending_, delimiter_, end_of_input_, pending_at_line_start_);
    for (const ByteRange& range : split.statements) {
        ready_.emplace_back(pending_, range.start, range.end - range.start);
    }
    delimiter_ = split.delimiter;
    if (end_of_input_) {
        pending_.clear();
    } else {
        pending_.erase(0, split.rest_start);
        pending_at_line_start_ = split.rest_at_line_start;
    }
    if (pending_.size() > limit_) {
        return fmt::format(
            "Single statement exceeds {} MB without ending (the file may be corrupted "
            "or missing a delimiter)",
            limit_ / 1048576);
    }
    return std::nullopt;
}

}  // namespace velmo::db::sql_split
