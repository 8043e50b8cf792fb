#pragma once

// A file read through an 8,192-byte buffer, line by line or whole, adding every block it reads
// to a byte counter the dialog shows; a UTF-8 byte-order mark at its start is skipped. Blocks on
// the file system: for background jobs.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace velmo::transfer::mongo {

class FileReader {
  public:
    static constexpr std::size_t kBufferBytes = 8192;

    // A regular file only: a folder or FIFO picked by mistake is refused, never read for ever.
    // The error is the system's text.
    static std::expected<FileReader, std::string> open(
        const std::filesystem::path& path, std::atomic<std::uint64_t>* bytes_read = nullptr);
    FileReader(FileReader&& other) noexcept;
    FileReader& operator=(FileReader&&) = delete;
    ~FileReader();

    // The file's size from its metadata.
    std::uint64_t size() const { return size_; }
    // A read of the file failed: nothing more can be read from it.
    bool failed() const { return failed_; }

    enum class Step { Line, End, Failed };
    // The next line without its line feed (a carriage return before it dropped). A line that is
    // not valid UTF-8 fails with its own text; reading goes on after it.
    Step read_line(std::string& line, std::string& error);
    // Skips ASCII white space and answers the next byte, left unread; none at the end.
    std::expected<std::optional<char>, std::string> peek_non_space();
    // Everything not read yet.
    std::expected<std::string, std::string> read_rest();

  private:
    FileReader(int fd, std::uint64_t size, std::atomic<std::uint64_t>* bytes_read);
    // Refills an empty buffer; false at the end, the error text in `error`.
    bool fill(std::string& error);

    int fd_ = -1;
    std::uint64_t size_ = 0;
    std::atomic<std::uint64_t>* bytes_read_ = nullptr;
    std::string buffer_;
    std::size_t position_ = 0;
    bool started_ = false;
    bool failed_ = false;
};

}  // namespace velmo::transfer::mongo
