/*
 * Lets a reader tell a whole backup from one cut at a line end. make_end_token draws a token,
 * EndMarkedLines holds each JSON line open until the next one comes, and finish closes the last
 * line with the token as an extra member. On the reading side file_ends fetches the head and the
 * tail of an open file, and tail_holds_end looks for the token in that tail. Every add or
 * begin_line/end_line pair must come before finish, which leaves open_ as it is.
 */
#include "transfer/end_mark.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <random>

#include "lib/file_io.h"

namespace velmo::transfer {

std::string make_end_token() {
    std::random_device random;
    std::string token;
    for (int i = 0; i < 4; ++i)
        token += fmt::format("{:08x}", static_cast<std::uint32_t>(random()));
    return token;
}

void EndMarkedLines::add(std::string_view line, std::string& out) {
    begin_line(out);
    out += line;
    end_line(out);
}

void EndMarkedLines::begin_line(std::string& out) const {
    // The first line has nothing before it to close, so open_ is still false then.
    if (open_) out += "}\n";
}

void EndMarkedLines::end_line(std::string& out) {
    if (out.ends_with('\n')) out.pop_back();
    if (out.ends_with('}')) out.pop_back();
    open_ = true;
}

std::string EndMarkedLines::finish() const {
    return fmt::format(",\"{}\":\"{}\"}}\n", kEndMember, token_);
}

bool tail_holds_end(std::string_view tail, std::string_view token) {
    const std::size_t last = tail.find_last_not_of(" \t\r\n\f\v");
    tail = tail.substr(0, last == std::string_view::npos ? 0 : last + 1);
    // The spelling finish writes is matched as plain text first, which spares parsing the line.
    if (tail.ends_with(fmt::format(",\"{}\":\"{}\"}}", kEndMember, token))) return true;
    // Spelt otherwise (members in another order, blanks): the last line read as JSON, which a
    // line longer than the tail never is.
    const std::size_t start = tail.rfind('\n');
    const auto line = nlohmann::json::parse(
        start == std::string_view::npos ? tail : tail.substr(start + 1), nullptr, false);
    if (!line.is_object()) return false;
    const auto end = line.find(kEndMember);
    return end != line.end() && end->is_string() && end->get_ref<const std::string&>() == token;
}

namespace {

// `size` bytes from `offset`; false when fewer could be read.
bool read_at(int fd, off_t offset, std::string& out, std::size_t size) {
    out.resize(size);
    std::size_t got = 0;
    while (got < size) {
        const auto n = lib::read_some(fd, out.data() + got, size - got,
                                      static_cast<std::uint64_t>(offset) + got);
        // Reading zero bytes means the file ended early, for example because it shrank after
        // fstat, and counts as failure.
        if (!n || *n == 0) return false;
        got += *n;
    }
    return true;
}

}  // namespace

std::optional<FileEnds> file_ends(int fd) {
    constexpr off_t kPiece = off_t{64} * 1024;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    FileEnds ends;
    ends.size = static_cast<std::uint64_t>(info.st_size);
    if (!read_at(fd, 0, ends.head, static_cast<std::size_t>(std::min(info.st_size, kPiece))))
        return std::nullopt;
    // Back over trailing white space a piece at a time, then the piece that ends at the last
    // byte before it.
    off_t end = info.st_size;
    while (end > 0) {
        const off_t start = end > kPiece ? end - kPiece : 0;
        if (!read_at(fd, start, ends.tail, static_cast<std::size_t>(end - start)))
            return std::nullopt;
        const std::size_t last = ends.tail.find_last_not_of(" \t\r\n");
        if (last == std::string::npos) {
            end = start;
            ends.tail.clear();
            continue;
        }
        // Blanks inside the piece would shorten the tail, so it is read again to end at the last
        // byte that counts. With 100 KiB of which the last 10 are blank, the first read covers 36
        // to 100, end becomes 90, and the second read covers 26 to 90.
        if (start == 0 || last + 1 == ends.tail.size()) {
            ends.tail.resize(last + 1);
            break;
        }
        end = start + static_cast<off_t>(last) + 1;
    }
    return ends;
}

}  // namespace velmo::transfer
