// The lines of a conversation's outbox over a pipe and over a socket: written at once where the
// peer takes them, the rest by the outbox's thread, every line arrives whole and in the order each
// sender sent it, whether the peer reads at once, slowly or only once everything is sent, and
// whether the outbox was handed the line or only shown it.

#include "mcp/endpoint/line_outbox.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mcp/endpoint/line_io.h"

namespace velmo::mcp::endpoint {
namespace {

enum class Channel : std::uint8_t { Pipe, Socket };

struct Ends {
    int read = -1;
    int write = -1;
    ~Ends() {
        if (read >= 0) ::close(read);
        if (write >= 0) ::close(write);
    }
};

void open_ends(Channel channel, Ends* ends) {
    int fds[2];
    if (channel == Channel::Pipe)
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    else
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    ends->read = fds[0];
    ends->write = fds[1];
}

// "<sender>:<index>:" and a body whose bytes show a shift, a loss or a doubling.
std::string line_of(int sender, int index, std::size_t length) {
    std::string line = std::to_string(sender) + ":" + std::to_string(index) + ":";
    for (std::size_t i = 0; i < length; ++i)
        line.push_back(static_cast<char>('!' + (i * 7 + static_cast<std::size_t>(index)) % 90));
    return line;
}

// From a few bytes to far past what a pipe or a socket holds at once.
std::size_t length_of(int index) {
    constexpr std::size_t kLengths[] = {0, 1, 100, 4095, 13'700, 65'536, 70'000, 300'000};
    return kLengths[static_cast<std::size_t>(index) % std::size(kLengths)];
}

class LineOutboxTest : public ::testing::TestWithParam<Channel> {};

TEST_P(LineOutboxTest, EveryLineArrivesWholeAndInItsSendersOrderAtAnyPaceOfReading) {
    constexpr int kSenders = 2;
    constexpr int kLines = 40;
    enum class Pace : std::uint8_t { AtOnce, Slowly, AfterEverything };
    for (const Pace pace : {Pace::AtOnce, Pace::Slowly, Pace::AfterEverything}) {
        SCOPED_TRACE(static_cast<int>(pace));
        Ends ends;
        ASSERT_NO_FATAL_FAILURE(open_ends(GetParam(), &ends));
        std::vector<std::string> received;
        const auto read_all = [&] {
            LineReader reader(ends.read, kNoLineLimit);
            std::string line;
            while (reader.next(&line) == LineReader::Status::Line) {
                received.push_back(line);
                if (pace == Pace::Slowly && received.size() % 8 == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        };
        std::thread reading;
        if (pace != Pace::AfterEverything) reading = std::thread(read_all);
        {
            LineOutbox outbox(ends.write);
            std::vector<std::thread> senders;
            senders.reserve(kSenders);
            for (int s = 0; s < kSenders; ++s)
                senders.emplace_back([&outbox, s] {
                    for (int i = 0; i < kLines; ++i) {
                        std::string line = line_of(s, i, length_of(i + s)) + "\n";
                        if (s == 0) {
                            outbox.send(std::move(line));
                            continue;
                        }
                        // A line the sender keeps: its bytes are its own again at once.
                        outbox.send_view(line);
                        line.assign(line.size(), '#');
                    }
                });
            // Nobody reads yet in the last pace: sending must not wait for the reader.
            for (auto& sender : senders) sender.join();
            if (pace == Pace::AfterEverything) reading = std::thread(read_all);
            outbox.finish();
            EXPECT_FALSE(outbox.failed());
        }
        ::close(ends.write);
        ends.write = -1;
        reading.join();

        ASSERT_EQ(received.size(), std::size_t{kSenders} * kLines);
        std::map<int, int> next;
        for (const auto& line : received) {
            const int sender = line[0] - '0';
            const int index = next[sender]++;
            EXPECT_EQ(line, line_of(sender, index, length_of(index + sender)))
                << "sender " << sender << ", line " << index;
        }
    }
}

TEST_P(LineOutboxTest, APeerThatHasGoneFailsTheOutboxAndWakesItsPoll) {
    Ends ends;
    ASSERT_NO_FATAL_FAILURE(open_ends(GetParam(), &ends));
    LineOutbox outbox(ends.write);
    ::close(ends.read);
    ends.read = -1;
    // One line written at once and one far larger than the channel holds: either way the failure
    // shows.
    outbox.send("a\n");
    outbox.send(std::string(1 << 20, 'x') + "\n");
    pollfd failed{outbox.failed_fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&failed, 1, -1), 1);
    EXPECT_TRUE(outbox.failed());
    outbox.send("dropped\n");
    outbox.finish();
}

// The descriptor's open file description is shared with whoever else holds it (the tool that
// started the bridge holds its stdout's): the outbox's writes that do not wait leave its flags as
// they were, while a line waits for the reader and after.
TEST_P(LineOutboxTest, TheSharedDescriptionKeepsItsFlags) {
    Ends ends;
    ASSERT_NO_FATAL_FAILURE(open_ends(GetParam(), &ends));
    const int flags = ::fcntl(ends.write, F_GETFL);
    ASSERT_GE(flags, 0);
    const std::string large = line_of(0, 0, 1 << 20) + "\n";
    {
        LineOutbox outbox(ends.write);
        EXPECT_EQ(::fcntl(ends.write, F_GETFL), flags);
        outbox.send("a\n");
        // Far more than the channel holds with nobody reading: the rest waits in the thread.
        outbox.send(large);
        outbox.send("b\n");
        // Before the reading: with the flags changed the lines would never all come.
        ASSERT_EQ(::fcntl(ends.write, F_GETFL), flags);
        std::vector<std::string> received;
        std::thread reading([&] {
            LineReader reader(ends.read, kNoLineLimit);
            std::string line;
            while (received.size() < 3 && reader.next(&line) == LineReader::Status::Line)
                received.push_back(line);
        });
        reading.join();
        outbox.finish();
        EXPECT_FALSE(outbox.failed());
        ASSERT_EQ(received.size(), 3u);
        EXPECT_EQ(received[0], "a");
        EXPECT_EQ(received[1] + "\n", large);
        EXPECT_EQ(received[2], "b");
    }
    EXPECT_EQ(::fcntl(ends.write, F_GETFL), flags);
}

// Everything readable on `fd` until its writer closes it.
std::string read_to_end(int fd) {
    std::string out;
    char room[65536];
    for (ssize_t got; (got = ::read(fd, room, sizeof room)) > 0;)
        out.append(room, static_cast<std::size_t>(got));
    return out;
}

struct Sent {
    std::string all;
    std::vector<std::uint64_t> tags;
};

// Lines tagged 1, 2, ... of every length, far more than a pipe holds.
Sent send_many(LineOutbox& outbox) {
    Sent sent;
    for (int i = 0; i < 24; ++i) {
        std::string line = line_of(0, i, length_of(i)) + "\n";
        sent.all += line;
        sent.tags.push_back(static_cast<std::uint64_t>(i + 1));
        outbox.send(std::move(line), static_cast<std::uint64_t>(i + 1));
    }
    return sent;
}

// A peer that takes nothing: the outbox let go returns at once with what it has not written, the
// end of a line cut in the pipe first; with what the pipe took it is every byte, once, in order,
// and each line is told written or given back, never both.
TEST(LineOutboxLetGo, WhatThePeerDidNotTakeIsGivenBackAtOnce) {
    Ends ends;
    open_ends(Channel::Pipe, &ends);
    std::vector<std::uint64_t> written;
    std::mutex written_mutex;
    Sent sent;
    LineOutbox::Unwritten unwritten;
    {
        LineOutbox outbox(ends.write, {.starting = {},
                                       .written =
                                           [&](std::uint64_t tag) {
                                               std::lock_guard lock(written_mutex);
                                               written.push_back(tag);
                                           },
                                       .ending = {}});
        sent = send_many(outbox);
        unwritten = outbox.take_unwritten();
    }
    ::close(ends.write);
    ends.write = -1;
    EXPECT_TRUE(unwritten.frame.empty());
    EXPECT_EQ(read_to_end(ends.read) + unwritten.bytes, sent.all);
    std::vector<std::uint64_t> every = written;
    every.insert(every.end(), unwritten.tags.begin(), unwritten.tags.end());
    EXPECT_EQ(every, sent.tags);
    EXPECT_FALSE(unwritten.tags.empty());
}

// A peer that takes nothing: past the bound, what waits and every later line go to the spill
// socket in frames, so the outbox keeps no more than the bound; the pipe's bytes and the frames'
// are every byte, once, in order.
TEST(LineOutboxLetGo, ABacklogPastTheBoundSpillsInFrames) {
    Ends ends;
    open_ends(Channel::Pipe, &ends);
    int spill[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, spill), 0);
    std::string framed;
    Sent sent;
    {
        LineOutbox outbox(ends.write);
        outbox.spill_to(spill[0], 100'000);
        sent = send_many(outbox);
        const std::string last = sent.all.substr(sent.all.rfind('\n', sent.all.size() - 2) + 1);
        LineReader frames(spill[1], kNoLineLimit);
        std::string header;
        while (!framed.ends_with(last)) {
            ASSERT_EQ(frames.next(&header), LineReader::Status::Line);
            const Json frame = Json::parse(header, nullptr, false);
            ASSERT_TRUE(frame.is_object() && frame["out"].is_number_unsigned()) << header;
            std::string body(frame["out"].get<std::size_t>(), '\0');
            std::size_t got = 0;
            const std::string buffered = frames.take_unread();
            got = std::min(buffered.size(), body.size());
            body.replace(0, got, buffered, 0, got);
            frames.put_back(std::string_view(buffered).substr(got));
            while (got < body.size()) {
                const auto n = ::read(spill[1], body.data() + got, body.size() - got);
                ASSERT_GT(n, 0);
                got += static_cast<std::size_t>(n);
            }
            framed += body;
        }
        const auto unwritten = outbox.take_unwritten();
        EXPECT_TRUE(unwritten.bytes.empty() && unwritten.frame.empty());
    }
    ::close(ends.write);
    ends.write = -1;
    const std::string piped = read_to_end(ends.read);
    EXPECT_LE(piped.size(), sent.all.size() - 100'000);
    EXPECT_EQ(piped + framed, sent.all);
    ::close(spill[0]);
    ::close(spill[1]);
}

INSTANTIATE_TEST_SUITE_P(Channels, LineOutboxTest,
                         ::testing::Values(Channel::Pipe, Channel::Socket), [](const auto& info) {
                             return info.param == Channel::Pipe ? std::string("Pipe")
                                                                : std::string("Socket");
                         });

}  // namespace
// With `ending`, a line's end (the end of its text and its "\n") goes in a write of its own, told
// first with those bytes: whoever reads the record of a program that died then knows what the line
// may lack, and that what went before it is never a whole text. So on a pipe, and on a file,
// whose writes block.
TEST(LineOutboxLetGo, ALinesEndGoesAloneAndIsToldFirst) {
    for (const bool file : {false, true}) {
        SCOPED_TRACE(file ? "file" : "pipe");
        Ends ends;
        if (file) {
            ends.write = ::memfd_create("outbox-test", MFD_CLOEXEC);
            ASSERT_GE(ends.write, 0);
        } else {
            open_ends(Channel::Pipe, &ends);
        }
        std::vector<std::string> told;
        {
            LineOutbox outbox(
                ends.write,
                {.starting = [&](bool may_start,
                                 std::uint64_t) { told.push_back(may_start ? "start" : "none"); },
                 .written =
                     [&](std::uint64_t tag) { told.push_back("written " + std::to_string(tag)); },
                 .ending =
                     [&](std::uint64_t tag, std::string_view end) {
                         told.push_back("ending " + std::to_string(tag) + " " + std::string(end));
                     }});
            outbox.send("{\"id\":5}\n", 5);
            outbox.finish();
        }
        EXPECT_EQ(told, (std::vector<std::string>{"start", "ending 5 }\n", "written 5"}));
        std::string got(64, '\0');
        const auto n = file ? ::pread(ends.write, got.data(), got.size(), 0)
                            : ::read(ends.read, got.data(), got.size());
        ASSERT_GT(n, 0);
        got.resize(static_cast<std::size_t>(n));
        EXPECT_EQ(got, "{\"id\":5}\n");
    }
}

namespace {

bool pipe_signal_waiting() {
    sigset_t waiting;
    sigemptyset(&waiting);
    return ::sigpending(&waiting) == 0 && sigismember(&waiting, SIGPIPE) == 1;
}

bool pipe_signal_blocked() {
    sigset_t mask;
    return ::pthread_sigmask(SIG_SETMASK, nullptr, &mask) == 0 && sigismember(&mask, SIGPIPE) == 1;
}

}  // namespace

// A reader that goes after a line's text and before its end fails the end's write, not the
// program, with SIGPIPE's default handling in force: the signal that write raised is taken, and
// the thread's mask is as it was; one already waiting is left for its owner. Several outboxes at
// once, each written from a thread of its own.
TEST(LineOutboxLetGo, AReaderGoneBeforeALinesEndFailsItsWriteAndRaisesNothing) {
    struct sigaction before {};
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ASSERT_EQ(::sigaction(SIGPIPE, &fallback, &before), 0);
    const auto round = [](bool someone_elses) {
        Ends ends;
        open_ends(Channel::Pipe, &ends);
        sigset_t pipe_signal;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        sigset_t mask;
        if (someone_elses) {
            EXPECT_EQ(::pthread_sigmask(SIG_BLOCK, &pipe_signal, &mask), 0);
            EXPECT_EQ(::pthread_kill(::pthread_self(), SIGPIPE), 0);
        }
        bool failed = false;
        {
            LineOutbox outbox(
                ends.write,
                {.starting = {}, .written = {}, .ending = [&](std::uint64_t, std::string_view) {
                     ::close(ends.read);
                     ends.read = -1;
                 }});
            outbox.send(std::string(100, 'x') + "}\n", 1);
            failed = outbox.failed();
            outbox.finish();
        }
        EXPECT_TRUE(failed) << "the end's write to a reader gone failed the outbox";
        EXPECT_EQ(pipe_signal_waiting(), someone_elses);
        EXPECT_EQ(pipe_signal_blocked(), someone_elses);
        if (someone_elses) {
            const timespec now{};
            EXPECT_EQ(::sigtimedwait(&pipe_signal, nullptr, &now), SIGPIPE);
            EXPECT_EQ(::pthread_sigmask(SIG_SETMASK, &mask, nullptr), 0);
        }
    };
    std::vector<std::thread> writers;
    writers.reserve(8);
    for (int writer = 0; writer < 8; ++writer)
        writers.emplace_back([&, writer] {
            for (int i = 0; i < 50; ++i) round(writer == 0 && i % 10 == 0);
        });
    for (auto& writer : writers) writer.join();
    ::sigaction(SIGPIPE, &before, nullptr);
}

}  // namespace velmo::mcp::endpoint
