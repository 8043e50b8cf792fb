#include "mcp/endpoint/bridge.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "mcp/endpoint/line_io.h"
#include "platform/local_endpoint.h"

namespace velmo::mcp::endpoint {

int run_bridge(int input, int output, const std::filesystem::path& endpoint) {
    auto fd = platform::connect_endpoint(endpoint);
    if (!fd) {
        std::fprintf(stderr, "velmo --mcp: Velmo is not serving AI tools (%s)\n",
                     fd.error().c_str());
        return 1;
    }
    if (auto shook = client_handshake(*fd); !shook) {
        std::fprintf(stderr, "velmo --mcp: handshake failed: %s\n", shook.error().c_str());
        ::close(*fd);
        return 1;
    }
    // Program to tool: whole lines, so a message is never cut in the middle.
    static std::atomic<bool> input_done{false};
    std::thread from_program([socket = *fd, output] {
        LineReader reader(socket, kMessageLineBytes);
        std::string line;
        while (reader.next(&line) == LineReader::Status::Line)
            if (!write_all(output, line + "\n")) break;
        // The program went away while the tool still talks: nothing is left to relay to.
        if (!input_done.load()) {
            std::fputs("velmo --mcp: Velmo closed the connection\n", stderr);
            ::_exit(1);
        }
    });
    LineReader reader(input, kMessageLineBytes);
    std::string line;
    int code = 0;
    for (;;) {
        const auto status = reader.next(&line);
        if (status == LineReader::Status::TooLong) {
            std::fputs("velmo --mcp: a message line is over the limit\n", stderr);
            code = 1;
            break;
        }
        if (status != LineReader::Status::Line) break;
        if (line.empty() || line == "\r") continue;
        if (!write_all(*fd, line + "\n")) break;
    }
    input_done.store(true);
    // The program answers what is in flight, then closes its side.
    ::shutdown(*fd, SHUT_WR);
    from_program.join();
    ::close(*fd);
    return code;
}

}  // namespace velmo::mcp::endpoint
