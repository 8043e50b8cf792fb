// The handover of a tool's pipes over the local endpoint, and their giving back, over a socket
// pair: what was read and not handled reaches the other side byte for byte, and the bridge's
// replay before the handover is answered even when it comes in one read with it.

#include "mcp/endpoint/pipe_handover.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <string>
#include <vector>

#include "mcp/endpoint/line_io.h"

namespace velmo::mcp::endpoint {
namespace {

struct SocketPair {
    SocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0); }
    ~SocketPair() {
        for (int fd : fds)
            if (fd >= 0) ::close(fd);
    }
    int fds[2] = {-1, -1};
};

bool same_file(int a, int b) {
    struct stat x {};
    struct stat y {};
    return ::fstat(a, &x) == 0 && ::fstat(b, &y) == 0 && x.st_dev == y.st_dev &&
           x.st_ino == y.st_ino;
}

TEST(PipeHandover, WhatWasReadComesWithThePipesAfterTheReplayIsAnswered) {
    struct Case {
        const char* what;
        std::vector<std::string> replay;
        std::string unread;
    };
    const Case cases[] = {
        {"nothing read", {}, ""},
        {"a line and a line's start", {}, "{\"id\":1}\r\n{\"id\":2,\"x\":\"\xff\n{\"id"},
        {"replay before", {R"({"id":7,"method":"initialize"})", R"({"method":"n"})"}, "{}\n"},
        {"longer than one read", {}, std::string(300'000, 'a') + "\n"},
    };
    int tool[2];
    ASSERT_EQ(::pipe2(tool, O_CLOEXEC), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SocketPair pair;
        // The replay's lines and the handover are all written before the program reads.
        for (const auto& line : c.replay) ASSERT_TRUE(write_all(pair.fds[0], line + "\n"));
        auto sent = std::async(std::launch::async, [&] {
            return send_pipes(pair.fds[0], tool[0], tool[1], -1, c.unread);
        });
        std::vector<std::string> seen;
        auto pipes = receive_pipes(pair.fds[1], [&](std::string_view line) {
            seen.emplace_back(line);
            return std::optional<std::string>("answer " + std::string(line) + "\n");
        });
        ASSERT_TRUE(sent.get());
        ASSERT_TRUE(pipes);
        EXPECT_EQ(seen, c.replay);
        EXPECT_EQ(pipes->unread, c.unread);
        EXPECT_TRUE(same_file(pipes->input, tool[0]));
        EXPECT_TRUE(same_file(pipes->output, tool[1]));
        EXPECT_EQ(pipes->record, -1);
        LineReader answers(pair.fds[0], kNoLineLimit);
        for (const auto& line : c.replay) {
            std::string answer;
            ASSERT_EQ(answers.next(&answer), LineReader::Status::Line);
            EXPECT_EQ(answer, "answer " + line);
        }
        ::close(pipes->input);
        ::close(pipes->output);
    }
    ::close(tool[0]);
    ::close(tool[1]);
}

// What the program writes to the record the bridge handed over is what the bridge reads: the
// whole lines that fit, the last whole writing however many came before it.
TEST(PipeHandover, TheRecordOfUnansweredCallsReachesTheBridge) {
    const UnansweredRecord bridge_side;
    ASSERT_GE(bridge_side.fd(), 0);
    SocketPair pair;
    int tool[2];
    ASSERT_EQ(::pipe2(tool, O_CLOEXEC), 0);
    ASSERT_TRUE(send_pipes(pair.fds[0], tool[0], tool[1], bridge_side.fd(), ""));
    auto pipes = receive_pipes(pair.fds[1], [](std::string_view) { return std::nullopt; });
    ASSERT_TRUE(pipes);
    ASSERT_GE(pipes->record, 0);
    UnansweredRecord program_side(pipes->record);
    EXPECT_EQ(bridge_side.lines(), "");
    struct Case {
        std::string published;
        std::string read;
    };
    const std::string long_line = std::string(40'000, 'x') + "\n";
    const Case cases[] = {
        {"{\"id\":1}\n", "{\"id\":1}\n"},
        {"{\"id\":1}\n{\"id\":\"\u0061\"}\n", "{\"id\":1}\n{\"id\":\"\u0061\"}\n"},
        {"", ""},
        {"{\"id\":2}\n" + long_line + long_line, "{\"id\":2}\n" + long_line},
    };
    for (const auto& c : cases) {
        program_side.publish(c.published);
        EXPECT_EQ(bridge_side.lines(), c.read) << c.published.substr(0, 40);
    }
    ::close(pipes->input);
    ::close(pipes->output);
    ::close(tool[0]);
    ::close(tool[1]);
}

TEST(PipeHandover, AHandoverWithoutItsDescriptorsOrCutShortIsRefused) {
    const std::string messages[] = {R"({"pipes":0})"
                                    "\n",
                                    R"({"pipes":5})"
                                    "\nab"};
    for (const auto& message : messages) {
        SocketPair pair;
        ASSERT_TRUE(write_all(pair.fds[0], message));
        ::shutdown(pair.fds[0], SHUT_WR);
        EXPECT_FALSE(receive_pipes(pair.fds[1], [](std::string_view) { return std::nullopt; }))
            << message;
    }
}

TEST(PipeHandover, WhatIsGivenBackComesWholeAndSilenceIsNoAnswer) {
    PipesBack given;
    given.lost = "{\"id\":\"\\u0061b\",\"method\":\"tools/call\"}\n{\"id\":2}\n";
    given.unread = "{\"id\":3}\n\xff{\"id";
    given.initialize = R"({"id":1,"method":"initialize"})";
    for (const bool over : {false, true}) {
        given.session_over = over;
        SocketPair pair;
        ASSERT_TRUE(send_back(pair.fds[1], given));
        ::close(pair.fds[1]);
        pair.fds[1] = -1;
        const auto back = receive_back(pair.fds[0]);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->session_over, over);
        EXPECT_EQ(back->lost, given.lost);
        EXPECT_EQ(back->unread, given.unread);
        EXPECT_EQ(back->initialize, given.initialize);
        EXPECT_FALSE(back->initialized);
    }
    SocketPair silent;
    ::close(silent.fds[1]);
    silent.fds[1] = -1;
    EXPECT_FALSE(receive_back(silent.fds[0]));
}

}  // namespace
}  // namespace velmo::mcp::endpoint
