#pragma once

// Reads statements from a byte stream of any size (a restore file) without holding more than the
// unfinished remainder plus one read.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <expected>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "db/driver/sql_dialect.h"
#include "lib/file_io.h"

namespace velmo::db::sql_split {

// Where the reader takes its bytes from. `read` fills at most `capacity` bytes and returns how many
// it wrote (0 at the end of input) or the error text.
class ByteSource {
  public:
    virtual ~ByteSource() = default;
    virtual std::expected<std::size_t, std::string> read(char* buffer, std::size_t capacity) = 0;
};

// A source over an open C stream; the caller keeps the stream open and closes it.
class FileByteSource final : public ByteSource {
  public:
    explicit FileByteSource(std::FILE* file) : file_(file) {}
    std::expected<std::size_t, std::string> read(char* buffer, std::size_t capacity) override;

  private:
    std::FILE* file_;
};

// The script file at `path`, opened as every reader of the program opens files: a folder, FIFO,
// socket or device is refused at once, never waited on.
std::expected<std::unique_ptr<ByteSource>, lib::FileReadError> open_script_file(
    const std::filesystem::path& path);
// A source reading from `fd` at its offset, closing it when the source goes.
std::unique_ptr<ByteSource> descriptor_source(int fd);
// A source reading the file open at `fd` from its start without moving the descriptor's offset;
// the caller keeps it open.
std::unique_ptr<ByteSource> positioned_source(int fd);

class StatementReader {
  public:
    // `limit`: the largest unfinished remainder in bytes before the input counts as corrupt.
    StatementReader(std::unique_ptr<ByteSource> source, std::uint8_t dialect, std::string delimiter,
                    std::size_t limit);

    // The next statement; nothing at the end of input; a failure message once, then the end. A NUL
    // byte is such a failure, naming its line, after the statements before it: a server that
    // takes the text as a C string would run only the part of its statement before the NUL. So
    // is a carriage return alone that hides a statement end (return_hid_end).
    std::expected<std::optional<std::string>, std::string> next();

    std::uint64_t bytes_read() const { return bytes_read_; }
    // Whether the failure handed out was a carriage return alone inside a line comment hiding a
    // statement end: the server reads on to the line feed, where an editor shows the text after
    // the return as lines of their own.
    bool return_hid_end() const { return return_hid_end_; }
    std::uint8_t dialect() const { return dialect_; }

    // Reads one statement at a time, so that each is read under the quote reading its session is
    // in when the statement before it has run (follow_quotes).
    void read_one_at_a_time() { most_ = 1; }
    // How the statements from the next one on are read (a MySQL-family session's sql_mode).
    void follow_quotes(driver::QuoteReading quotes) { quotes_ = quotes; }

  private:
    // Reads more input into `pending_`; the failure, if any, is handed out after the statements
    // already read.
    void fill();
    // Queues what the text after `consumed_` completes, or the failure that stops the reading.
    void split_pending();
    // Where, in `text` (the unread text up to where the split stopped), such a return lies.
    std::optional<std::size_t> return_hiding_an_end(std::string_view text) const;
    // Whether the return at `cr`, inside a line comment ending at `comment_end`, hides one.
    bool hides_an_end(std::string_view text, std::size_t cr, std::size_t comment_end) const;

    std::unique_ptr<ByteSource> source_;
    std::uint8_t dialect_;
    std::string delimiter_;
    std::size_t limit_;
    std::string pending_;
    std::size_t consumed_ = 0;             // bytes of `pending_` already split
    std::size_t nul_ = std::string::npos;  // the first NUL byte of `pending_`
    std::size_t most_ = std::numeric_limits<std::size_t>::max();  // statements per split
    driver::QuoteReading quotes_;
    bool split_all_ = false;  // nothing complete is left after `consumed_` until more is read
    std::optional<std::string> read_failure_;
    std::string leftover_;
    std::deque<std::string> ready_;
    std::string read_buffer_;
    std::uint64_t bytes_read_ = 0;
    std::uint64_t lines_before_pending_ = 0;  // line feeds of the text before `pending_`
    bool end_of_input_ = false;
    std::optional<std::string> failure_;  // met by a read, handed out after its statements
    bool failed_ = false;
    bool bom_handled_ = false;
    bool pending_at_line_start_ = true;
    bool return_hid_end_ = false;
};

}  // namespace velmo::db::sql_split
