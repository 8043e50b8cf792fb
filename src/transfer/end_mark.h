#pragma once

// The promise of a backup file's last line. A file cut at a line end reads as a whole one with
// less in it, so a backup names, in its first line, a token drawn for it, and its last line
// repeats the token: no value read before the token was drawn holds it. A Redis backup names it
// as the header's member "end_mark" and repeats it as the last line's last member, "end", both
// after the members the format lists, in their order; readers that know neither pass over
// members they do not use. A MongoDB dump promises the bytes of its document lines and takes none.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace velmo::transfer {

inline constexpr std::string_view kEndMarkMember = "end_mark";
inline constexpr std::string_view kEndMember = "end";

// 32 hexadecimal digits from the system's random source.
std::string make_end_token();

// Lines of compact JSON objects, each written without its closing brace and line feed until the
// next comes, so the last can take the end member.
class EndMarkedLines {
  public:
    explicit EndMarkedLines(std::string token) : token_(std::move(token)) {}

    const std::string& token() const { return token_; }
    // The closing of the line before, then `line` (an object and its line feed) without its own.
    void add(std::string_view line, std::string& out);
    // The same in two steps around a line appended to `out` in place: the closing of the line
    // before, then the new line's own closing taken back.
    void begin_line(std::string& out) const;
    void end_line(std::string& out);
    // The end member and the closing of the last line.
    std::string finish() const;

  private:
    std::string token_;
    bool open_ = false;
};

// Whether the file's last bytes, before any trailing white space, end the last line with the end
// member holding `token`.
bool tail_holds_end(std::string_view tail, std::string_view token);

// The first bytes (at most 64 KiB) of the regular file open at `fd`, and its last bytes (at most
// 64 KiB) before any trailing blanks and line ends, read where they lie without moving its offset,
// so the file checked is the file then read from `fd`; none for another kind of file or when they
// cannot be read.
struct FileEnds {
    std::string head;
    std::string tail;
    std::uint64_t size = 0;  // the file's size when they were read
};
std::optional<FileEnds> file_ends(int fd);

}  // namespace velmo::transfer
