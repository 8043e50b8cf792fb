#include "db/sql_split/statement_reader.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "db/driver/sql_dialect.h"
#include "db/sql_split/lexer.h"
#include "db/sql_split/splitter.h"
#include "lib/utf8.h"

namespace velmo::db::sql_split {

namespace {

constexpr std::size_t kReadSize = 1048576;

// A source over a descriptor it owns.
class DescriptorByteSource final : public ByteSource {
  public:
    explicit DescriptorByteSource(int fd) : fd_(fd) {}
    ~DescriptorByteSource() override { ::close(fd_); }
    DescriptorByteSource(const DescriptorByteSource&) = delete;
    DescriptorByteSource& operator=(const DescriptorByteSource&) = delete;

    std::expected<std::size_t, std::string> read(char* buffer, std::size_t capacity) override {
        for (;;) {
            const ssize_t got = ::read(fd_, buffer, capacity);
            if (got >= 0) return static_cast<std::size_t>(got);
            if (errno == EINTR) continue;
            return std::unexpected(std::string(std::strerror(errno)));
        }
    }

  private:
    int fd_;
};

// Where, before `stop`, a line comment goes on past a carriage return alone to more than another
// comment: the server reads on to the line feed, where an editor shows the text after the return
// as a line of its own, perhaps a statement. The PostgreSQL family and DuckDB end the comment
// there themselves.
std::size_t comment_past_bare_return(std::uint8_t dialect, std::string_view text,
                                     std::size_t stop) {
    if (dialect == driver::kDialectPostgres || dialect == driver::kDialectDuckDb)
        return std::string_view::npos;
    for (std::size_t pos = 0; pos < stop;) {
        const Token token = next_token(dialect, text, pos, pos);
        if (token.kind == TokenKind::Other) {
            ++pos;
            continue;
        }
        const bool line_comment = token.kind == TokenKind::Comment && text.substr(pos, 2) != "/*";
        for (std::size_t cr = pos; line_comment && cr + 1 < token.end; ++cr) {
            cr = text.find('\r', cr);
            if (cr == std::string_view::npos || cr + 1 >= token.end) break;
            std::string_view after = text.substr(cr + 1, token.end - cr - 1);
            after.remove_prefix(std::min(after.find_first_not_of(" \t\r"), after.size()));
            if (!after.empty() && !after.starts_with("--") &&
                !(dialect == driver::kDialectMySql && after.starts_with('#')))
                return cr;
        }
        pos = token.end;
    }
    return std::string_view::npos;
}

}  // namespace

std::expected<std::unique_ptr<ByteSource>, lib::FileReadError> open_script_file(
    const std::filesystem::path& path) {
    auto opened = lib::open_regular_file(path);
    if (!opened) return std::unexpected(opened.error());
    return descriptor_source(*opened);
}

std::unique_ptr<ByteSource> descriptor_source(int fd) {
    return std::make_unique<DescriptorByteSource>(fd);
}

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
        if (auto failure = std::exchange(failure_, std::nullopt)) {
            failed_ = true;
            return std::unexpected(std::move(*failure));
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
    const std::size_t nul = pending_.find('\0');
    const std::size_t bare_return = comment_past_bare_return(
        dialect_, pending_, std::min(end_of_input_ ? pending_.size() : split.rest_start, nul));
    const std::size_t stop = std::min(nul, bare_return);
    for (const ByteRange& range : split.statements) {
        if (range.end > stop) break;
        ready_.emplace_back(pending_, range.start, range.end - range.start);
    }
    if (stop != std::string::npos) {
        const auto line = lines_before_pending_ + 1 +
                          static_cast<std::uint64_t>(std::count(
                              pending_.begin(), pending_.begin() + static_cast<long>(stop), '\n'));
        end_of_input_ = true;
        pending_.clear();
        if (stop == bare_return)
            return fmt::format(
                "Line {}: a line comment goes on past a carriage return alone, and this "
                "database reads the text after it as comment too; nothing from there on was run",
                line);
        return fmt::format(
            "Line {}: the statement holds a NUL byte, which would cut it short; nothing from "
            "there on was run",
            line);
    }
    delimiter_ = split.delimiter;
    if (end_of_input_) {
        pending_.clear();
    } else {
        lines_before_pending_ += static_cast<std::uint64_t>(std::count(
            pending_.begin(), pending_.begin() + static_cast<long>(split.rest_start), '\n'));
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
