#include "transfer/end_mark.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <random>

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

std::optional<std::string> file_tail(int fd) {
    constexpr off_t kTail = off_t{64} * 1024;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    const off_t start = info.st_size > kTail ? info.st_size - kTail : 0;
    std::string tail(static_cast<std::size_t>(info.st_size - start), '\0');
    std::size_t got = 0;
    while (got < tail.size()) {
        const ssize_t n =
            ::pread(fd, tail.data() + got, tail.size() - got, start + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        got += static_cast<std::size_t>(n);
    }
    return tail;
}

}  // namespace velmo::transfer
