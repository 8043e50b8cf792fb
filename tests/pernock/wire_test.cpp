// The packets of a connection over recorded bytes: where the stream may end, and the ids of the
// messages it writes.

#include "pernock/wire.h"

#include <gtest/gtest.h>

#include <memory>

#include "chunked_stream.h"
#include "pernock/message_reader.h"

namespace velmo::pernock {
namespace {

using recorded::ChunkedStream;
using recorded::join;
using recorded::packet;

// The wire reads and writes through the recorded stream as it would through TLS.
ChunkedStream& over(Wire& wire, std::vector<std::uint8_t> incoming, std::size_t chunk) {
    auto stream = std::make_unique<ChunkedStream>(std::move(incoming), chunk);
    ChunkedStream& kept = *stream;
    wire.transport().encrypt(std::move(stream));
    return kept;
}

TEST(Wire, TheStreamMayEndOnlyBetweenPackets) {
    const auto two = join({packet(4, {1, 2, 3}, 0), packet(4, {4})});
    struct Case {
        const char* name;
        std::vector<std::uint8_t> trailing;
        IoKind kind;
        const char* text;
    };
    const Case cases[] = {
        {"on a packet boundary", {}, IoKind::UnexpectedEof, "No more packets in the wire"},
        {"inside a header", {4, 1, 0}, IoKind::Other, "bytes remaining on stream"},
        {"inside a payload",
         {4, 1, 0, 12, 0, 0, 0, 0, 9},
         IoKind::Other,
         "bytes remaining on stream"},
    };
    for (const Case& c : cases) {
        for (const std::size_t chunk : {1u, 5u, 1000u}) {
            SCOPED_TRACE(std::string(c.name) + " / " + std::to_string(chunk));
            auto bytes = two;
            bytes.insert(bytes.end(), c.trailing.begin(), c.trailing.end());
            Wire wire;
            over(wire, bytes, chunk);
            auto first = wire.read_packet(std::nullopt);
            ASSERT_TRUE(first);
            EXPECT_EQ(first->payload, (std::vector<std::uint8_t>{1, 2, 3}));
            EXPECT_FALSE(wire.message_complete);
            auto second = wire.read_packet(std::nullopt);
            ASSERT_TRUE(second);
            EXPECT_TRUE(wire.message_complete);
            auto end = wire.read_packet(std::nullopt);
            ASSERT_FALSE(end);
            EXPECT_EQ(end.error().variant, TdsError::Variant::Io);
            EXPECT_EQ(end.error().io_kind, c.kind);
            EXPECT_EQ(end.error().message, c.text);
        }
    }
}

TEST(Wire, MessagesTakeIdsFromZeroAndWrapAfter255AndAwaitTheirAnswer) {
    Wire wire;
    ChunkedStream& stream = over(wire, {}, 100);
    const std::vector<std::uint8_t> payload = {1};
    ASSERT_TRUE(wire.send_message(PacketType::SQLBatch, payload));
    EXPECT_FALSE(wire.message_complete);  // its answer is still to come
    for (int i = 1; i < 257; ++i) ASSERT_TRUE(wire.send_message(PacketType::SQLBatch, payload));
    ASSERT_EQ(stream.writes.size(), 257u);
    EXPECT_EQ(stream.writes[0][6], 0);
    EXPECT_EQ(stream.writes[1][6], 1);
    EXPECT_EQ(stream.writes[255][6], 255);
    EXPECT_EQ(stream.writes[256][6], 0);
}

// A token a failed wait cut is handed back from its first byte while its packets fit what is
// kept; a larger one (a big value) is not kept at all, and says it cannot be read again.
TEST(Wire, ACutTokenIsReadAgainOnlyWhileItsPacketsFitWhatIsKept) {
    constexpr std::size_t payload = 4000;
    for (const std::size_t packets : {std::size_t{10}, std::size_t{300}}) {
        SCOPED_TRACE(packets);
        std::vector<std::uint8_t> incoming;
        for (std::size_t n = 0; n < packets; ++n) {
            const auto part =
                packet(4, std::vector<std::uint8_t>(payload, static_cast<std::uint8_t>(n)),
                       n + 1 == packets ? 1 : 0);
            incoming.insert(incoming.end(), part.begin(), part.end());
        }
        Wire wire;
        over(wire, std::move(incoming), 1000);
        const bool fits = packets * payload <= MessageReader::kKeptTokenBytes;
        {
            MessageReader reader(wire, std::nullopt);
            ASSERT_TRUE(reader.skip(10));  // the token starts inside the first packet
            reader.mark_token();
            ASSERT_TRUE(reader.skip((packets - 1) * payload));
            EXPECT_EQ(reader.rewind_token(), fits);
        }
        if (!fits) continue;
        MessageReader again(wire, std::nullopt);
        std::vector<std::uint8_t> first;
        ASSERT_TRUE(again.bytes(payload - 10, first));
        EXPECT_EQ(first, std::vector<std::uint8_t>(payload - 10, 0));
        ASSERT_TRUE(again.skip((packets - 1) * payload));
        auto end = again.at_end();
        ASSERT_TRUE(end);
        EXPECT_TRUE(*end);
    }
}

}  // namespace
}  // namespace velmo::pernock
