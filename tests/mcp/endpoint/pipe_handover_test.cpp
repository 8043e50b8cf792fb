// The handover of a tool's pipes over the local endpoint, and their giving back, over a socket
// pair: what was read and not handled reaches the other side byte for byte, and the bridge's
// replay before the handover is answered even when it comes in one read with it.

#include "mcp/endpoint/pipe_handover.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "mcp/endpoint/line_io.h"
#include "mcp/endpoint/mcp_service.h"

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
// whole ids that fit and whether an answer was being written, the last whole writing however
// many came before it.
TEST(PipeHandover, TheRecordOfUnansweredCallsReachesTheBridge) {
    const UnansweredRecord bridge_side;
    ASSERT_GE(bridge_side.fd(), 0);
    SocketPair pair;
    int tool[2];
    ASSERT_EQ(::pipe2(tool, O_CLOEXEC), 0);
    ASSERT_TRUE(send_pipes(pair.fds[0], tool[0], tool[1], bridge_side.fd(), ""));
    auto pipes = receive_pipes(pair.fds[1], [](std::string_view) { return std::nullopt; });
    ASSERT_TRUE(pipes) << pipes.error();
    ASSERT_GE(pipes->record, 0);
    // Until the program takes the pipes the record says so.
    EXPECT_FALSE(bridge_side.read().taken);
    UnansweredRecord program_side(pipes->record);
    ASSERT_GE(program_side.fd(), 0);
    EXPECT_TRUE(bridge_side.read().taken);
    EXPECT_EQ(bridge_side.read().ids, "");
    EXPECT_EQ(bridge_side.read().writing, UnansweredRecord::Writing::None);
    using Writing = UnansweredRecord::Writing;
    struct Case {
        std::string published;
        Writing writing;
        std::string read;
    };
    const std::string long_id = '"' + std::string(40'000, 'x') + "\"\n";
    const Case cases[] = {
        {"1\n", Writing::None, "1\n"},
        {"1\n\"\\u0061\"\n", Writing::Cut, "1\n\"\\u0061\"\n"},
        {"", Writing::Ending, ""},
        {"", Writing::None, ""},
        {"2\n" + long_id + long_id, Writing::Whole, "2\n" + long_id + long_id},
    };
    for (const auto& c : cases) {
        program_side.publish(c.published, c.writing, "\"w\"");
        const auto left = bridge_side.read();
        EXPECT_EQ(left.ids, c.read) << c.published.substr(0, 40);
        EXPECT_EQ(left.writing, c.writing) << c.published.substr(0, 40);
        EXPECT_EQ(left.writing_id, "\"w\"");
    }
    // A mark goes into the half last written, and only there, with the end it names.
    program_side.publish("3\n", Writing::Cut, "4");
    program_side.mark({Writing::Ending, "}\n"});
    EXPECT_EQ(bridge_side.read().writing, Writing::Ending);
    EXPECT_EQ(bridge_side.read().ending, "}\n");
    EXPECT_EQ(bridge_side.read().ids, "3\n");
    program_side.publish("3\n", Writing::None);
    EXPECT_EQ(bridge_side.read().writing, Writing::None);
    ::close(pipes->input);
    ::close(pipes->output);
    ::close(tool[0]);
    ::close(tool[1]);
}

// The program reads the tool's input through the record: a read is in the bridge's unjudged
// input exactly once at every step, from the read's return through its recording, by an append or
// a publish, to the room's zeroing; a shorter read after a longer one leaves nothing of it.
TEST(PipeHandover, EachReadIsTheBridgesOnceAtEveryStepOfItsRecording) {
    const UnansweredRecord bridge_side;
    ASSERT_GE(bridge_side.fd(), 0);
    UnansweredRecord program_side(::fcntl(bridge_side.fd(), F_DUPFD_CLOEXEC, 0), "a");
    ASSERT_GE(program_side.fd(), 0);
    int tool[2];
    ASSERT_EQ(::pipe2(tool, O_CLOEXEC), 0);
    struct Case {
        std::string sent;
        bool by_publish;
    };
    const Case cases[] = {
        {"{\"id\":1}\n{\"id\":2}\n{\"i", false},
        {"d\":3}\n", true},
        {std::string(60'000, 'x') + "\n", false},
        {"y", false},
    };
    std::string unjudged = "a";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent.substr(0, 20));
        ASSERT_EQ(::write(tool[1], c.sent.data(), c.sent.size()), static_cast<long>(c.sent.size()));
        std::string to(c.sent.size(), '\0');
        ASSERT_EQ(program_side.read_input(tool[0], to.data(), to.size()),
                  static_cast<long>(c.sent.size()));
        EXPECT_EQ(to, c.sent);
        unjudged += c.sent;
        EXPECT_EQ(bridge_side.read().unjudged, unjudged) << "read, not recorded";
        program_side.recording_read();
        if (c.by_publish)
            program_side.publish("", {}, {}, unjudged);
        else
            ASSERT_TRUE(program_side.append_unjudged(c.sent));
        EXPECT_EQ(bridge_side.read().unjudged, unjudged) << "recorded, the room not zeroed";
        program_side.read_recorded(c.sent.size());
        EXPECT_EQ(bridge_side.read().unjudged, unjudged) << "recorded";
    }
    ::close(tool[0]);
    ::close(tool[1]);
}

// The writer marks how far an answer has gone without the lock the reading thread holds while it
// publishes: a mark made while the new half is written, which goes only into the half left
// behind, still reaches the half that publish names.
TEST(PipeHandover, AMarkMadeWhileTheRecordIsPublishedReachesTheHalfItNames) {
    using Writing = UnansweredRecord::Writing;
    const UnansweredRecord bridge_side;
    ASSERT_GE(bridge_side.fd(), 0);
    SocketPair pair;
    int input[2];
    int output[2];
    ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
    const HandedPipes pipes{input[0], output[1], ::fcntl(bridge_side.fd(), F_DUPFD_CLOEXEC, 0), ""};
    {
        Conversation talk(pipes, pair.fds[1], 1);
        ASSERT_TRUE(talk.record);
        {
            std::lock_guard lock(talk.calls_mutex);
            talk.unanswered.emplace(1, "7");
        }
        talk.starting_answer(1, true);
        ASSERT_EQ(bridge_side.read().writing, Writing::Cut);
        bool marked = false;
        talk.record->before_naming = [&] {
            if (!std::exchange(marked, true)) talk.ending_answer(1, "}\n");
        };
        {
            std::lock_guard lock(talk.calls_mutex);
            talk.publish_unanswered();
        }
        ASSERT_TRUE(marked);
        EXPECT_EQ(bridge_side.read().writing, Writing::Ending);
        EXPECT_EQ(bridge_side.read().ending, "}\n");
        EXPECT_EQ(bridge_side.read().writing_id, "7");
    }
    for (const int fd : {input[0], input[1], output[0], output[1]}) ::close(fd);
}

// Sends `message` with `fds` in one message, as a peer of its own making would.
bool send_with(int socket, std::string_view message, const std::vector<int>& fds) {
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 3)] = {};
    iovec part{const_cast<char*>(message.data()), message.size()};
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = CMSG_SPACE(fds.size() * sizeof(int));
    cmsghdr* rights = CMSG_FIRSTHDR(&header);
    rights->cmsg_level = SOL_SOCKET;
    rights->cmsg_type = SCM_RIGHTS;
    rights->cmsg_len = CMSG_LEN(fds.size() * sizeof(int));
    std::memcpy(CMSG_DATA(rights), fds.data(), fds.size() * sizeof(int));
    return ::sendmsg(socket, &header, MSG_NOSIGNAL) == static_cast<ssize_t>(message.size());
}

// A peer of the same user that hands over what no bridge would is refused, with the reason, and
// the program maps nothing it did not check: no descriptor of the wrong kind, no record that is
// not sealed at its size, no header without bound.
TEST(PipeHandover, AHandoverOfTheWrongThingsIsRefused) {
    int tool[2];
    ASSERT_EQ(::pipe2(tool, O_CLOEXEC), 0);
    const int event = ::eventfd(0, EFD_CLOEXEC);
    const int folder = ::open("/tmp", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const auto memory = [](std::size_t size, unsigned seals) {
        const int fd = ::memfd_create("velmo-test-record", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
        if (seals != 0) {
            EXPECT_EQ(::fcntl(fd, F_ADD_SEALS, seals), 0);
        }
        return fd;
    };
    const UnansweredRecord good;
    const int empty = memory(0, 0);
    const int unsealed = memory(1 << 17, 0);
    const int sealed_short = memory(4096, F_SEAL_SHRINK | F_SEAL_GROW);
    const int grows_only = memory(1 << 17, F_SEAL_GROW);
    struct Case {
        const char* what;
        std::string message;
        std::vector<int> fds;
    };
    const std::string header = "{\"pipes\":0}\n";
    const Case cases[] = {
        {"an empty record", header, {tool[0], tool[1], empty}},
        {"a record that can still shrink", header, {tool[0], tool[1], unsealed}},
        {"a sealed record of the wrong size", header, {tool[0], tool[1], sealed_short}},
        {"a record sealed only against growing", header, {tool[0], tool[1], grows_only}},
        {"an eventfd for input", header, {event, tool[1], good.fd()}},
        {"a folder for output", header, {tool[0], folder, good.fd()}},
        {"a header with no end", "{\"pipes\":" + std::string(200, '0'), {tool[0], tool[1]}},
        {"a header naming more than a handover holds",
         "{\"pipes\":" + std::to_string(kHandoverBytes + 1) + "}\n",
         {tool[0], tool[1]}},
    };
    for (const auto& c : cases) {
        SocketPair pair;
        ASSERT_TRUE(send_with(pair.fds[0], c.message, c.fds)) << c.what;
        ::shutdown(pair.fds[0], SHUT_WR);
        const auto pipes =
            receive_pipes(pair.fds[1], [](std::string_view) { return std::nullopt; });
        ASSERT_FALSE(pipes) << c.what;
        EXPECT_FALSE(pipes.error().empty()) << c.what;
    }
    // What a bridge hands over is taken.
    SocketPair pair;
    ASSERT_TRUE(send_with(pair.fds[0], header, {tool[0], tool[1], good.fd()}));
    const auto pipes = receive_pipes(pair.fds[1], [](std::string_view) { return std::nullopt; });
    ASSERT_TRUE(pipes) << pipes.error();
    for (const int fd : {pipes->input, pipes->output, pipes->record}) ::close(fd);
    for (const int fd :
         {tool[0], tool[1], event, folder, empty, unsealed, sealed_short, grows_only})
        ::close(fd);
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
    given.output = "d\"}\n{\"id\":5}\n";
    given.lost = "\"\\u0061b\"\n2\n";
    given.unread = "{\"id\":3}\n\xff{\"id";
    given.initialize = R"({"id":1,"method":"initialize"})";
    for (const bool over : {false, true}) {
        given.session_over = over;
        SocketPair pair;
        ASSERT_TRUE(send_back(pair.fds[1], given));
        ::close(pair.fds[1]);
        pair.fds[1] = -1;
        const auto back =
            receive_back(pair.fds[0], [](std::string_view, std::uint64_t) { ADD_FAILURE(); });
        ASSERT_TRUE(back);
        EXPECT_EQ(back->session_over, over);
        EXPECT_EQ(back->output, given.output);
        EXPECT_EQ(back->lost, given.lost);
        EXPECT_EQ(back->unread, given.unread);
        EXPECT_EQ(back->initialize, given.initialize);
        EXPECT_FALSE(back->initialized);
    }
    // Counts that lie about the body, alone or once summed, are no give-back.
    const std::string lies[] = {
        R"({"back":{"output":0,"lost":3,"unread":18446744073709551615}})"
        "\nx\n",
        R"({"back":{"output":18446744073709551615,"lost":3,"unread":0}})"
        "\nx\n",
        R"({"back":{"output":1,"lost":18446744073709551615,"unread":3}})"
        "\nx\n",
        R"({"back":{"output":3,"lost":0,"unread":0}})"
        "\nx\n",
        R"({"back":{"output":1,"lost":0,"unread":0}})"
        "\nx\n",
    };
    for (const auto& lie : lies) {
        SocketPair pair;
        ASSERT_TRUE(write_all(pair.fds[1], lie));
        ::close(pair.fds[1]);
        pair.fds[1] = -1;
        EXPECT_FALSE(receive_back(pair.fds[0], [](std::string_view, std::uint64_t) {
            ADD_FAILURE();
        })) << lie;
    }
    SocketPair silent;
    ::close(silent.fds[1]);
    silent.fds[1] = -1;
    EXPECT_FALSE(
        receive_back(silent.fds[0], [](std::string_view, std::uint64_t) { ADD_FAILURE(); }));
}

}  // namespace
}  // namespace velmo::mcp::endpoint
