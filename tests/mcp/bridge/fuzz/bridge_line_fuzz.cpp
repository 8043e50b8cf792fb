// The lines an AI client writes to the `--mcp` bridge, through a pipe as the client writes them:
// the bridge's reader gives back every line byte for byte, whatever its length (up to several
// hundred KiB) and wherever the writes cut it, one trailing carriage return dropped, and stops
// at the first line that is not UTF-8. Input: per line a length code, its ending and, for a short
// line, its bytes; the write sizes are taken from the same input.

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "lib/utf8.h"
#include "mcp/bridge/line_kind.h"
#include "mcp/bridge/pipe_connection.h"
#include "support/fuzz_check.h"

namespace {

using namespace velmo;

// A long line of a pattern that shows any byte moved, lost or doubled.
std::string long_line(std::size_t length, std::uint8_t seed) {
    std::string line(length, ' ');
    for (std::size_t i = 0; i < length; ++i)
        line[i] = static_cast<char>('!' + (i * 7 + seed + i / 251) % 90);
    return line;
}

}  // namespace

// The bridge runs with SIGPIPE ignored too: a closed pipe fails the write.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::signal(SIGPIPE, SIG_IGN);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Front input(data, size);
    std::vector<std::size_t> writes = input.piece_sizes(3);
    for (auto& w : writes) w *= 97;  // up to about 25 KiB a write
    std::vector<std::string> lines;
    std::string stream;
    while (!input.rest().empty() && lines.size() < 16) {
        const std::uint8_t code = input.byte();
        const bool crlf = (code & 0x40) != 0;
        std::string line;
        if (code & 0x80) {
            // 0 to 504 KiB in steps of 8 KiB, give or take a few bytes.
            const std::size_t length = static_cast<std::size_t>(code & 0x3F) * 8192 + input.byte();
            line = long_line(length, code);
        } else {
            const std::size_t length = code & 0x3F;
            const std::string_view rest = input.rest();
            line.assign(rest.substr(0, std::min(length, rest.size())));
            for (std::size_t i = 0; i < line.size(); ++i) (void)input.byte();
            std::erase(line, '\n');
        }
        stream += line;
        stream += crlf ? "\r\n" : "\n";
        if (!line.empty() && line.back() == '\r' && !crlf) line.pop_back();
        lines.push_back(std::move(line));
    }

    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return 0;
    std::thread writer([&] {
        fuzz::Pieces pieces(stream, writes);
        while (!pieces.done()) {
            const std::string_view piece = pieces.next(SIZE_MAX);
            if (!mcp::endpoint::write_all(ends[1], piece)) break;
        }
        ::close(ends[1]);
    });
    mcp::endpoint::LineReader reader(ends[0], mcp::endpoint::kMessageLineBytes);
    std::size_t index = 0;
    for (; index < lines.size(); ++index) {
        if (!lib::is_valid_utf8(lines[index])) break;
        auto line = mcp::bridge::read_line(reader);
        VELMO_FUZZ_CHECK(line.has_value());
        VELMO_FUZZ_CHECK(line->size() == lines[index].size());
        VELMO_FUZZ_CHECK(*line == lines[index]);
        (void)mcp::bridge::classify_line(*line);
    }
    if (index == lines.size()) VELMO_FUZZ_CHECK(!mcp::bridge::read_line(reader).has_value());
    ::close(ends[0]);  // a writer still writing a line the reader refused stops on the closed pipe
    writer.join();
    return 0;
}
