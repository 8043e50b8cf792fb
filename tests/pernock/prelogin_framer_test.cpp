// The PRELOGIN framing of a TLS handshake: what goes on the wire and how packets are taken apart,
// over a byte stream that hands out its bytes in chunks of a chosen size.

#include "pernock/prelogin_framer.h"

#include <gtest/gtest.h>

#include "chunked_stream.h"

namespace velmo::pernock {
namespace {

using recorded::ChunkedStream;
using recorded::join;
using recorded::packet;

// Reads everything with a buffer of `buffer` bytes until the stream ends or fails.
std::pair<std::vector<std::uint8_t>, std::optional<TdsError>> read_all(PreloginFramer& f,
                                                                       std::size_t buffer) {
    std::vector<std::uint8_t> out, buf(buffer);
    for (;;) {
        auto got = f.read_some(buf, std::nullopt);
        if (!got)
            return {out, got.error().io_kind == IoKind::UnexpectedEof ? std::nullopt
                                                                      : std::optional(got.error())};
        out.insert(out.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*got));
    }
}

TEST(PreloginFramer, AFlightBecomesOnePreloginPacketWithIdZero) {
    ChunkedStream tcp({}, 100);
    PreloginFramer f(tcp, true);
    std::vector<std::uint8_t> hello(517, 0x16);
    ASSERT_TRUE(f.write_all(std::span(hello).first(200)));
    ASSERT_TRUE(f.write_all(std::span(hello).subspan(200)));
    EXPECT_TRUE(tcp.writes.empty());  // gathered until the flush
    ASSERT_TRUE(f.flush());
    ASSERT_EQ(tcp.writes.size(), 1u);
    const auto& sent = tcp.writes[0];
    ASSERT_EQ(sent.size(), 525u);
    EXPECT_EQ(std::vector(sent.begin(), sent.begin() + 8),
              (std::vector<std::uint8_t>{0x12, 0x01, 0x02, 0x0D, 0, 0, 0, 0}));
    EXPECT_TRUE(std::equal(hello.begin(), hello.end(), sent.begin() + 8));
    // Nothing gathered: nothing sent; the next flight gets a header of its own.
    ASSERT_TRUE(f.flush());
    EXPECT_EQ(tcp.writes.size(), 1u);
    ASSERT_TRUE(f.write_all(std::span(hello).first(3)));
    ASSERT_TRUE(f.flush());
    ASSERT_EQ(tcp.writes.size(), 2u);
    EXPECT_EQ(tcp.writes[1],
              (std::vector<std::uint8_t>{0x12, 0x01, 0x00, 0x0B, 0, 0, 0, 0, 0x16, 0x16, 0x16}));
}

TEST(PreloginFramer, IncomingPacketsGiveTheirPayloadsBackToBack) {
    const auto wire =
        join({packet(0x12, {1, 2, 3, 4, 5}, 0), packet(0x12, {}), packet(0x12, {6, 7, 8})});
    struct Case {
        std::size_t tcp_chunk;  // how the TCP stream cuts the bytes: headers arrive in pieces
        std::size_t buffer;     // the caller's buffer, smaller than a payload
    };
    for (const Case c : {Case{1, 64}, Case{3, 2}, Case{1000, 1}, Case{1000, 64}}) {
        ChunkedStream tcp(wire, c.tcp_chunk);
        PreloginFramer f(tcp, true);
        auto [bytes, error] = read_all(f, c.buffer);
        EXPECT_FALSE(error) << c.tcp_chunk << "/" << c.buffer << ": " << error_display(*error);
        EXPECT_EQ(bytes, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}))
            << c.tcp_chunk << "/" << c.buffer;
    }
}

TEST(PreloginFramer, ForeignOrBrokenHeadersFailTheHandshake) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> wire;
        IoKind kind;
        const char* text;
    };
    const Case cases[] = {
        {"a reply packet", packet(0x04, {1}), IoKind::InvalidData,
         "expected a pre-login packet during the TLS handshake"},
        {"a length below the header",
         {0x12, 0x01, 0x00, 0x05, 0, 0, 0, 0},
         IoKind::InvalidData,
         "pre-login packet length shorter than its header"},
        {"an unknown type", packet(0x63, {1}), IoKind::Other, "invalid packet type: 99"},
        {"an unknown status", packet(0x12, {1}, 0x77), IoKind::Other, "invalid packet status"},
    };
    for (const auto& c : cases) {
        ChunkedStream tcp(c.wire, 100);
        PreloginFramer f(tcp, true);
        auto [bytes, error] = read_all(f, 64);
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->io_kind, c.kind) << c.name;
        EXPECT_NE(error->message.find(c.text), std::string::npos)
            << c.name << ": " << error->message;
    }
}

TEST(PreloginFramer, AfterTheHandshakeBytesPassUnchanged) {
    const std::vector<std::uint8_t> records = {0x17, 0x03, 0x03, 0x00, 0x01, 0xAA};
    ChunkedStream tcp(records, 100);
    PreloginFramer f(tcp, true);
    f.finish_handshake();
    auto [bytes, error] = read_all(f, 64);
    EXPECT_FALSE(error);
    EXPECT_EQ(bytes, records);
    ASSERT_TRUE(f.write_all(records));
    ASSERT_TRUE(f.flush());
    ASSERT_EQ(tcp.writes.size(), 1u);
    EXPECT_EQ(tcp.writes[0], records);
}

}  // namespace
}  // namespace velmo::pernock
