#include "db/sql_split/statement_reader.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <utility>

#include "db/driver/sql_dialect.h"
#include "db/sql_split/lexer.h"
#include "db/sql_split/splitter.h"
#include "lib/ascii_case.h"
#include "lib/utf8.h"

namespace velmo::db::sql_split {

namespace {

constexpr std::size_t kReadSize = 1048576;

// A source over a descriptor: one it owns, read at its own offset, or one it does not own, read
// from the file's start by position so that the descriptor's offset stays where it was.
class DescriptorByteSource final : public ByteSource {
  public:
    DescriptorByteSource(int fd, bool owned) : fd_(fd), owned_(owned) {}
    ~DescriptorByteSource() override {
        if (owned_) ::close(fd_);
    }
    DescriptorByteSource(const DescriptorByteSource&) = delete;
    DescriptorByteSource& operator=(const DescriptorByteSource&) = delete;

    std::expected<std::size_t, std::string> read(char* buffer, std::size_t capacity) override {
        const auto got =
            lib::read_some(fd_, buffer, capacity, owned_ ? std::nullopt : std::optional(offset_));
        if (!got) return std::unexpected(got.error().message());
        offset_ += *got;
        return *got;
    }

  private:
    int fd_;
    bool owned_;
    std::uint64_t offset_ = 0;
};

// Whether `text`, read by the dialect on its own, ends a statement: for SQL Server, a line of it
// starts with GO; when `last`, it holds anything but blanks and comments.
bool ends_statement(std::uint8_t dialect, std::string_view text, bool last,
                    driver::QuoteReading quotes) {
    if (dialect == driver::kDialectSqlServer) {
        for (std::size_t start = 0; start <= text.size();) {
            std::size_t end = text.find('\r', start);
            if (end == std::string_view::npos) end = text.size();
            std::string_view line = text.substr(start, end - start);
            while (!line.empty() && is_ascii_blank(line.front())) line.remove_prefix(1);
            if (line.size() >= 2 && lib::ascii_iequal(line.substr(0, 2), "GO") &&
                (line.size() == 2 || !std::isalnum(static_cast<unsigned char>(line[2]))))
                return true;
            start = end + 1;
        }
    }
    if (!last) return false;
    for (std::size_t pos = 0; pos < text.size();) {
        const Token token = next_token(dialect, text, pos, pos, quotes);
        if (token.kind == TokenKind::Quoted) return true;
        if (token.kind != TokenKind::Other) {
            pos = token.end;
            continue;
        }
        if (!is_ascii_blank(text[pos])) return true;
        ++pos;
    }
    return false;
}

}  // namespace

std::optional<std::size_t> StatementReader::return_hiding_an_end(std::string_view text) const {
    // The PostgreSQL family and DuckDB end a line comment at a carriage return themselves.
    if (dialect_ == driver::kDialectPostgres || dialect_ == driver::kDialectDuckDb)
        return std::nullopt;
    // Nothing to find without a return; most scripts hold none, and this spares a second pass.
    if (text.find('\r') == std::string_view::npos) return std::nullopt;
    for (std::size_t pos = 0; pos < text.size();) {
        const Token token = next_token(dialect_, text, pos, pos, quotes_);
        if (token.kind == TokenKind::Other) {
            ++pos;
            continue;
        }
        const bool line_comment = token.kind == TokenKind::Comment && text.substr(pos, 2) != "/*";
        // The first return alone: an editor shows what follows it as lines of their own.
        std::size_t cr = line_comment ? text.find('\r', pos) : std::string_view::npos;
        while (cr != std::string_view::npos && cr + 1 < token.end && text[cr + 1] == '\n')
            cr = text.find('\r', cr + 1);
        if (cr != std::string_view::npos && cr + 1 < token.end && hides_an_end(text, cr, token.end))
            return cr;
        pos = token.end;
    }
    return std::nullopt;
}

bool StatementReader::hides_an_end(std::string_view text, std::size_t cr,
                                   std::size_t comment_end) const {
    const std::string_view after = text.substr(cr + 1, comment_end - cr - 1);
    // A SQL Server batch goes whole to the server, which may end the comment at the return
    // itself: only a GO line is wrong under either reading; its last text is left to the server.
    if (dialect_ == driver::kDialectSqlServer)
        return ends_statement(dialect_, after, false, quotes_);
    // The input's last text, where nothing but blanks and comments follows the comment.
    const bool last =
        end_of_input_ && !ends_statement(dialect_, text.substr(comment_end), true, quotes_);
    // Read with the return as a line end, the split's own state says whether a statement would
    // end there: never inside a trigger's BEGIN ... END nor before a DELIMITER block's end.
    std::string as_line_end(text.substr(0, comment_end));
    as_line_end[cr] = '\n';
    const std::size_t rest =
        split_statements(dialect_, as_line_end, delimiter_, false, pending_at_line_start_, quotes_)
            .rest_start;
    if (rest <= cr && !(last && ends_statement(dialect_, after, true, quotes_))) return false;
    // The server reads the comment on to the line feed, as the split does, so the statement sent
    // is the one it would run. The return was meant as a line end only in a file whose lines end
    // in returns alone: as the statement before this one ended, or with no line feed to come.
    if (last && comment_end == text.size()) return true;
    const std::size_t statement = split_statements(dialect_, text.substr(0, cr), delimiter_, false,
                                                   pending_at_line_start_, quotes_)
                                      .rest_start;
    const std::size_t line_end = text.find_first_of("\r\n", statement);
    return line_end == cr || (text[line_end] == '\r' && text[line_end + 1] != '\n');
}

std::expected<std::unique_ptr<ByteSource>, lib::FileReadError> open_script_file(
    const std::filesystem::path& path) {
    auto opened = lib::open_regular_file(path);
    if (!opened) return std::unexpected(opened.error());
    return descriptor_source(*opened);
}

std::unique_ptr<ByteSource> descriptor_source(int fd) {
    return std::make_unique<DescriptorByteSource>(fd, true);
}

std::unique_ptr<ByteSource> positioned_source(int fd) {
    return std::make_unique<DescriptorByteSource>(fd, false);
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
        // The statements read before a failure come before it, which comes once.
        if (auto failure = std::exchange(failure_, std::nullopt)) {
            failed_ = true;
            return std::unexpected(std::move(*failure));
        }
        if (failed_) return std::nullopt;
        if (!split_all_) {
            split_pending();
        } else if (read_failure_) {
            failure_ = std::exchange(read_failure_, std::nullopt);
        } else if (end_of_input_) {
            return std::nullopt;
        } else {
            fill();
        }
    }
}

void StatementReader::fill() {
    // What was split goes before more is read, once per read.
    lines_before_pending_ += static_cast<std::uint64_t>(
        std::count(pending_.begin(), pending_.begin() + static_cast<long>(consumed_), '\n'));
    pending_.erase(0, consumed_);
    if (nul_ != std::string::npos) nul_ -= consumed_;
    consumed_ = 0;
    split_all_ = false;
    read_buffer_.resize(leftover_.size() + kReadSize);
    std::memcpy(read_buffer_.data(), leftover_.data(), leftover_.size());
    const auto result = source_->read(read_buffer_.data() + leftover_.size(), kReadSize);
    if (!result) {
        read_failure_ = "Failed to read file: " + result.error();
        return;
    }
    const std::size_t got = *result;
    if (got == 0) {
        if (!leftover_.empty()) {
            read_failure_ = "File does not end with a complete UTF-8 character";
            return;
        }
        end_of_input_ = true;
    } else {
        const std::string_view bytes(read_buffer_.data(), leftover_.size() + got);
        const lib::Utf8Prefix prefix = lib::valid_utf8_prefix(bytes);
        if (prefix.invalid) {
            read_failure_ = "File is not valid UTF-8 text (only UTF-8 encoding is supported)";
            return;
        }
        const std::size_t before = pending_.size();
        pending_.append(bytes.substr(0, prefix.valid));
        leftover_.assign(bytes.substr(prefix.valid));
        bytes_read_ += got;
        if (nul_ == std::string::npos) nul_ = pending_.find('\0', before);
    }
    if (!bom_handled_ && !pending_.empty()) {
        bom_handled_ = true;
        if (pending_.starts_with("\xEF\xBB\xBF")) {
            pending_.erase(0, 3);
            if (nul_ != std::string::npos) nul_ -= 3;
        }
    }
}

void StatementReader::split_pending() {
    const std::string_view text = std::string_view(pending_).substr(consumed_);
    const SplitResult split = split_statements(dialect_, text, delimiter_, end_of_input_,
                                               pending_at_line_start_, quotes_, most_);
    // Cut short by `most`, the split stopped past its last statement's delimiter; at the end
    // of input it otherwise read the text to its end.
    const bool at_most = split.statements.size() >= most_ && !split.statements.empty() &&
                         split.rest_start >= split.statements.back().end;
    const bool to_end = end_of_input_ && !at_most;
    const std::size_t read_to = to_end ? text.size() : split.rest_start;
    const std::size_t nul = nul_ == std::string::npos ? std::string::npos : nul_ - consumed_;
    const std::size_t bare_return =
        return_hiding_an_end(text.substr(0, std::min(read_to, std::min(nul, text.size()))))
            .value_or(std::string::npos);
    const std::size_t stop = std::min(nul, bare_return);
    for (const ByteRange& range : split.statements) {
        if (range.end > stop) break;
        ready_.emplace_back(text.substr(range.start, range.end - range.start));
    }
    if (stop != std::string::npos && (!at_most || stop < read_to)) {
        const auto line =
            lines_before_pending_ + 1 +
            static_cast<std::uint64_t>(std::count(
                pending_.begin(), pending_.begin() + static_cast<long>(consumed_ + stop), '\n'));
        split_all_ = true;
        end_of_input_ = true;
        read_failure_.reset();
        if (stop == bare_return) {
            return_hid_end_ = true;
            failure_ = fmt::format(
                "Line {}: a line comment goes on past a carriage return alone, and this "
                "database reads the statement end after it as comment too",
                line);
        } else {
            failure_ = fmt::format(
                "Line {}: the statement holds a NUL byte, which would cut it short; nothing "
                "from there on was run",
                line);
        }
        consumed_ = pending_.size();
        return;
    }
    delimiter_ = split.delimiter;
    pending_at_line_start_ = split.rest_at_line_start;
    if (to_end) {
        consumed_ = pending_.size();
        split_all_ = true;
        return;
    }
    consumed_ += split.rest_start;
    // Another statement may follow where the split stopped at its count.
    split_all_ = !at_most;
    if (split_all_ && pending_.size() - consumed_ > limit_)
        failure_ = fmt::format(
            "Single statement exceeds {} MB without ending (the file may be corrupted "
            "or missing a delimiter)",
            limit_ / 1048576);
}

}  // namespace velmo::db::sql_split
