// Pure pieces of the TDS client: packet framing, PRELOGIN, encryption negotiation, text forms.

#include <gtest/gtest.h>

#include <array>

#include "pernock/column_data.h"
#include "pernock/encryption.h"
#include "pernock/error.h"
#include "pernock/login7.h"
#include "pernock/message_reader.h"
#include "pernock/packet.h"
#include "pernock/prelogin.h"

namespace velmo::pernock {
namespace {

TEST(PacketFraming, CutsAMessageIntoPacketsOfTheNegotiatedSize) {
    std::vector<std::uint8_t> payload(1000);
    // The pattern repeats every 256 bytes, so the check at the second packet's start would miss a
    // cut that is wrong by exactly 256.
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i);
    const auto bytes = frame_message(PacketType::SQLBatch, 7, payload, 512);
    // A 512-byte packet carries 504 payload bytes after its 8-byte header. The 1000 bytes are cut
    // into 504 and 496, which makes two headers in all.
    ASSERT_EQ(bytes.size(), 1000u + 2 * packet_header_size);
    auto first = decode_header(std::span(bytes).first(8));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->type, PacketType::SQLBatch);
    EXPECT_EQ(first->status, PacketStatus::NormalMessage);
    EXPECT_EQ(first->length, 512);
    EXPECT_EQ(first->id, 7);
    auto second = decode_header(std::span(bytes).subspan(512, 8));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->status, PacketStatus::EndOfMessage);
    EXPECT_EQ(second->length, 1000 - 504 + 8);
    EXPECT_EQ(bytes[512 + 8], payload[504]);
}

TEST(PacketFraming, AnEmptyMessageIsOneHeaderOnlyPacket) {
    // Even without a payload a header must go out, since the message is told by its type alone.
    // The length field is 8, the header itself, and status 1 ends the message.
    const auto bytes = frame_message(PacketType::AttentionSignal, 1, {}, 4096);
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{6, 1, 0, 8, 0, 0, 1, 0}));
}

TEST(PacketFraming, AResetIsAskedForOnTheFirstPacketOnly) {
    std::vector<std::uint8_t> payload(600, 0x41);
    const auto bytes = frame_message(PacketType::SQLBatch, 2, payload, 512, true);
    EXPECT_EQ(bytes[1], 0x08);        // reset, more to come
    EXPECT_EQ(bytes[512 + 1], 0x01);  // end of message only
    // All 600 bytes fit into one packet of 4096, which is first and last at once, so both bits are
    // set: 0x08 | 0x01 = 0x09.
    EXPECT_EQ(frame_message(PacketType::Rpc, 3, payload, 4096, true)[1], 0x09);
}

TEST(PacketFraming, PayloadsFillThePacketSizeAndTheLastEndsTheMessage) {
    struct Case {
        std::size_t packet_size;
        std::size_t message;
        std::vector<std::size_t> lengths;  // length field of each packet, in order
    };
    // The boundary is 504: it fills one packet with no empty one after it, and a single byte more
    // makes a second packet of 8 + 1 = 9. For 10000 bytes, two packets carry 4088 each, leaving
    // 1824 + 8 = 1832.
    const std::vector<Case> cases = {
        {512, 504, {512}},
        {512, 505, {512, 9}},
        {4096, 10000, {4096, 4096, 1832}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const std::vector<std::uint8_t> payload(c.message, 0x41);
        const auto bytes = frame_message(PacketType::Rpc, 9, payload, c.packet_size);
        std::size_t at = 0;
        for (std::size_t i = 0; i < c.lengths.size(); ++i) {
            auto packet = decode_packet(std::span(bytes).subspan(at));
            // The result has two layers: the outer one is empty on a protocol error, the inner one
            // when more bytes are needed. Both must hold before the packet may be used.
            ASSERT_TRUE(packet && *packet);
            const PacketHeader& h = (*packet)->header;
            EXPECT_EQ(h.length, c.lengths[i]);
            // The id belongs to the message here, so it is the same in each of its packets and
            // does not count up.
            EXPECT_EQ(h.id, 9);
            EXPECT_EQ(h.status, i + 1 == c.lengths.size() ? PacketStatus::EndOfMessage
                                                          : PacketStatus::NormalMessage);
            at += h.length;
        }
        // The lengths must add up to the whole buffer; otherwise frame_message wrote a packet that
        // the case does not list.
        EXPECT_EQ(at, bytes.size());
    }
}

TEST(PacketDecoding, WholePacketsComeOffTheFrontOfTheBuffer) {
    const std::vector<std::uint8_t> header_only = {4, 1, 0, 8, 0, 0, 1, 0};
    // Seven bytes are one short of a header. That is not an error but a request for more input.
    EXPECT_EQ(decode_packet(std::span(header_only).first(7)), std::nullopt);
    auto packet = decode_packet(header_only);
    ASSERT_TRUE(packet && *packet);
    const PacketHeader& h = (*packet)->header;
    EXPECT_EQ(h.type, PacketType::TabularResult);
    EXPECT_EQ(h.status, PacketStatus::EndOfMessage);
    EXPECT_EQ(h.length, 8);
    EXPECT_EQ(h.spid, 0);
    EXPECT_EQ(h.id, 1);
    EXPECT_EQ(h.window, 0);
    EXPECT_TRUE((*packet)->payload.empty());

    // Two packets back to back with part of a third: the first is cut off alone.
    const std::vector<std::uint8_t> more = {4, 0, 0, 10, 0, 0, 2, 0, 0xAA, 0xBB, 4, 1, 0, 9, 0};
    // The length field of 10 covers 8 header bytes and 2 of payload, so what follows must not leak
    // into the payload.
    auto first = decode_packet(more);
    ASSERT_TRUE(first && *first);
    EXPECT_EQ((*first)->payload, (std::vector<std::uint8_t>{0xAA, 0xBB}));
    // The five bytes left are fewer than a header, so the decoder waits although a length can
    // already be seen in them.
    EXPECT_EQ(decode_packet(std::span(more).subspan(10)), std::nullopt);
}

TEST(PacketDecoding, BadHeadersAreProtocolErrors) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::string text;
    };
    // Lengths below 8 cannot cover the header itself. The status 0x09 that frame_message writes
    // for a reset on a one-packet message is refused here: decoding accepts fewer status values
    // than framing produces.
    const std::vector<Case> cases = {
        {{4, 1, 0, 5, 0, 0, 0, 0}, "Invalid packet length"},
        {{4, 1, 0, 0, 0, 0, 0, 0}, "Invalid packet length"},
        {{9, 2, 0, 7, 0, 0, 0, 0}, "Invalid packet length"},  // the length is looked at first
        {{5, 1, 0, 8, 0, 0, 0, 0}, "header: invalid packet type: 5"},
        {{9, 1, 0, 8, 0, 0, 0, 0}, "header: invalid packet type: 9"},
        {{19, 1, 0, 8, 0, 0, 0, 0}, "header: invalid packet type: 19"},
        {{4, 2, 0, 8, 0, 0, 0, 0}, "header: invalid packet status"},
        {{4, 9, 0, 8, 0, 0, 0, 0}, "header: invalid packet status"},
    };
    for (const auto& c : cases) {
        auto packet = decode_packet(c.bytes);
        ASSERT_FALSE(packet) << c.text;
        EXPECT_EQ(packet.error().variant, TdsError::Variant::Protocol);
        // The message holds only the detail; error_display puts the "Protocol error: " in front,
        // so both parts are pinned.
        EXPECT_EQ(error_display(packet.error()), "Protocol error: " + c.text);
    }
}

TEST(PacketDecoding, TheStreamEndsCleanlyOnlyOnAPacketBoundary) {
    // With no bytes left the stream has ended between packets, which is no error. Bytes that do
    // not make up a packet are one, as the next case shows.
    EXPECT_EQ(decode_packet_eof({}), std::nullopt);
    const std::vector<std::uint8_t> cut = {4, 1, 0};
    auto ended = decode_packet_eof(cut);
    ASSERT_FALSE(ended);
    EXPECT_EQ(ended.error().variant, TdsError::Variant::Io);
    EXPECT_EQ(ended.error().io_kind, IoKind::Other);
    EXPECT_EQ(ended.error().message, "bytes remaining on stream");
    const std::vector<std::uint8_t> whole = {4, 1, 0, 9, 0, 0, 0, 0, 7};
    // A whole packet still in the buffer is handed out even at the end of the stream, so the last
    // answer is not lost.
    auto last = decode_packet_eof(whole);
    ASSERT_TRUE(last && *last);
    EXPECT_EQ((*last)->payload, std::vector<std::uint8_t>{7});
}

TEST(Prelogin, RoundTripsTheClientsOptions) {
    PreloginMessage m;
    m.version = 0x0A000000;
    m.encryption = EncryptionLevel::Off;
    m.thread_id = 1234;
    auto back = decode_prelogin(encode_prelogin(m));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->version, m.version);
    EXPECT_EQ(back->encryption, EncryptionLevel::Off);
    EXPECT_EQ(back->thread_id, 1234u);
}

TEST(Prelogin, AnswersDecodeOrFailWithTheirTexts) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string want;
    };
    // Puts the decoded fields into one string, with the encryption level as its number. Options
    // absent from the bytes show their defaults: version 3328 (0x0D00), level 2 (NotSupported),
    // thread 0 and no instance name.
    auto show = [](const PreloginMessage& m) {
        return "v" + std::to_string(m.version) + " e" + std::to_string(int(m.encryption)) + " t" +
               std::to_string(m.thread_id) + " i'" + m.instance_name + "'";
    };
    const std::string eof =
        "An error occurred during the attempt of performing I/O: failed to fill whole buffer";
    // An option entry is a token, a two-byte offset and a two-byte length, both high byte first,
    // and 0xFF ends the list. Offsets count from the start of the message: one entry of 5 bytes
    // and the terminator put the data at 6. A thread id of 0, 0, 1, 0 thus reads as 256.
    const std::vector<Case> cases = {
        {"only the terminator", {0xFF}, "v3328 e2 t0 i''"},
        {"empty", {}, eof},
        {"cut inside an option entry", {0x01, 0x00, 0x06}, eof},
        {"no terminator", {0x01, 0x00, 0x06, 0x00, 0x01}, eof},
        {"a version of 6 bytes in 5", {0x00, 0x00, 0x06, 0x00, 0x05, 0xFF, 1, 2, 3, 4, 5}, eof},
        {"strict encryption", {0x01, 0x00, 0x06, 0x00, 0x01, 0xFF, 4}, "v3328 e4 t0 i''"},
        {"encryption 5",
         {0x01, 0x00, 0x06, 0x00, 0x01, 0xFF, 5},
         "Protocol error: invalid encryption value: 5"},
        {"thread id", {0x03, 0x00, 0x06, 0x00, 0x04, 0xFF, 0, 0, 1, 0}, "v3328 e2 t256 i''"},
        {"thread id of length 0", {0x03, 0x00, 0x06, 0x00, 0x00, 0xFF}, "v3328 e2 t0 i''"},
        {"thread id of length 2",
         {0x03, 0x00, 0x06, 0x00, 0x02, 0xFF, 0, 1},
         "Protocol error: prelogin: invalid threadid length: 2"},
        {"instance",
         {0x02, 0x00, 0x06, 0x00, 0x06, 0xFF, 'M', 'S', 'S', 'Q', 'L', 0},
         "v3328 e2 t0 i'MSSQL'"},
        {"empty instance", {0x02, 0x00, 0x06, 0x00, 0x01, 0xFF, 0}, "v3328 e2 t0 i''"},
        {"instance without its end", {0x02, 0x00, 0x06, 0x00, 0x01, 0xFF, 'x'}, eof},
        {"token 8",
         {0x08, 0x00, 0x06, 0x00, 0x01, 0xFF, 0},
         "Protocol error: unsupported prelogin token: 8"},
    };
    for (const Case& c : cases) {
        auto m = decode_prelogin(c.bytes);
        EXPECT_EQ(m ? show(*m) : error_display(m.error()), c.want) << c.name;
    }
}

TEST(Prelogin, TheClientsMessageByteByByte) {
    PreloginMessage m;
    m.encryption = EncryptionLevel::Required;
    // Five entries of 5 bytes and the terminator take 26 bytes, so the version starts at 0x1A. It
    // is 6 bytes long, which puts the encryption byte at 0x20 (index 32), the instance at 0x21 and
    // the thread id at 0x22.
    EXPECT_EQ(encode_prelogin(m),
              (std::vector<std::uint8_t>{0x00, 0x00, 0x1A, 0x00, 0x06, 0x01, 0x00, 0x20, 0x00, 0x01,
                                         0x02, 0x00, 0x21, 0x00, 0x01, 0x03, 0x00, 0x22, 0x00, 0x04,
                                         0x04, 0x00, 0x26, 0x00, 0x01, 0xFF, 0x00, 0x00, 0x0D, 0x00,
                                         0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
    m.encryption = EncryptionLevel::Strict;
    EXPECT_EQ(encode_prelogin(m)[32], 3);  // strict goes on the wire as required

    m.fed_auth_required = true;
    m.activity_id = ActivityId{{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, 7};
    const auto bytes = encode_prelogin(m);
    // Federated authentication and the activity id each add an entry: 7 * 5 = 35 is the
    // terminator's index, and the first data follows at 36.
    EXPECT_EQ(bytes[35], 0xFF);  // seven options
    EXPECT_EQ(bytes[1] << 8 | bytes[2], 36);
    auto back = decode_prelogin(bytes);
    ASSERT_TRUE(back);
    ASSERT_TRUE(back->activity_id);
    EXPECT_EQ(back->activity_id->guid, m.activity_id->guid);
    EXPECT_EQ(back->activity_id->sequence, 7u);
    EXPECT_TRUE(back->fed_auth_required);
    // The sixth entry starts at index 25, after five of 5 bytes, so its offset is in bytes 26 and
    // 27. The GUID is swapped back on reading, which is why it compares equal above.
    const std::size_t trace = static_cast<std::size_t>(bytes[26] << 8 | bytes[27]);
    EXPECT_EQ(bytes[trace], 3);  // the GUID's first field byte-swapped
}

TEST(EncryptionNegotiation, EveryCellOfTheTable) {
    using E = EncryptionLevel;
    // An empty optional stands for a negotiation that must fail. It occurs where the client asks
    // for On or Required and the server answers Off or NotSupported.
    constexpr std::optional<E> fail;
    // Rows: what the client asks for; columns: the server's answer Off, On, NotSupported,
    // Required, Strict.
    const std::vector<std::pair<E, std::array<std::optional<E>, 5>>> table = {
        {E::Off, {E::Off, E::On, E::On, E::On, E::On}},
        {E::On, {fail, E::On, fail, E::On, E::On}},
        {E::NotSupported, {E::On, E::On, E::NotSupported, E::On, E::On}},
        {E::Required, {fail, E::On, fail, E::On, E::On}},
        {E::Strict, {E::Strict, E::Strict, E::Strict, E::Strict, E::Strict}},
    };
    for (const auto& [client, row] : table)
        for (std::size_t server = 0; server < row.size(); ++server) {
            // The column index is cast straight to the enum, so the columns must stay in the order
            // of the enumerators' values, 0 to 4. The cell label, such as "1/0", gives client and
            // server by number.
            auto got = negotiate_encryption(client, static_cast<E>(server));
            const std::string cell = std::to_string(int(client)) + "/" + std::to_string(server);
            if (!row[server]) {
                ASSERT_FALSE(got) << cell;
                EXPECT_EQ(got.error().variant, TdsError::Variant::Protocol) << cell;
                EXPECT_EQ(got.error().message,
                          "Server does not allow the requested encryption level.")
                    << cell;
            } else {
                ASSERT_TRUE(got) << cell;
                EXPECT_EQ(*got, *row[server]) << cell;
            }
        }
}

TEST(Login7, ScramblesThePasswordAndPointsAtEachField) {
    LoginMessage m;
    m.user = "sa";
    m.password = "a";
    const auto b = encode_login7(m);
    // The fixed part is 94 bytes long, and the indexes used below lie within it.
    ASSERT_GE(b.size(), 94u);
    EXPECT_EQ(b[0] | b[1] << 8, static_cast<int>(b.size()));
    const int user_at = b[40] | b[41] << 8, user_len = b[42] | b[43] << 8;
    // The length counts UTF-16 units, not bytes: "sa" is 2 although it takes 4 bytes.
    ASSERT_EQ(user_len, 2);
    EXPECT_EQ(b[static_cast<std::size_t>(user_at)], 's');
    const int pw_at = b[44] | b[45] << 8;
    // 'a' (0x61, 0x00) with its nibbles swapped and XORed with 0xA5.
    EXPECT_EQ(b[static_cast<std::size_t>(pw_at)], 0x16 ^ 0xA5);
    EXPECT_EQ(b[static_cast<std::size_t>(pw_at) + 1], 0x00 ^ 0xA5);
}

TEST(Login7, OffsetsLengthsAndTheFederatedAuthenticationBlock) {
    // LOGIN7 numbers are low byte first, unlike the lengths in packet headers and PRELOGIN
    // entries. u32 joins two such halves.
    auto u16 = [](const std::vector<std::uint8_t>& b, std::size_t at) {
        return b[at] | b[at + 1] << 8;
    };
    auto u32 = [&](const std::vector<std::uint8_t>& b, std::size_t at) {
        return u16(b, at) | u16(b, at + 2) << 16;
    };
    LoginMessage bare;
    // With the application name cleared no variable data is left, so the message is just its fixed
    // 94 bytes and serves as the base for the cases below.
    bare.app_name.clear();
    const auto empty = encode_login7(bare);
    ASSERT_EQ(empty.size(), 94u);
    EXPECT_EQ(u32(empty, 0), 94);
    // Each slot is a field's offset, with its length two bytes on. Empty fields still point at the
    // end of the data so far, here 94. Bytes 72 to 77 are not a slot but hold a fixed value,
    // checked separately.
    for (std::size_t slot : {36, 40, 44, 48, 52, 56, 60, 64, 68, 78, 82, 86}) {
        EXPECT_EQ(u16(empty, slot), 94) << slot;
    }
    EXPECT_EQ(std::vector(empty.begin() + 24, empty.begin() + 28),
              (std::vector<std::uint8_t>{0x60, 0x03, 0x00, 0x08}));
    EXPECT_EQ(std::vector(empty.begin() + 72, empty.begin() + 78),
              (std::vector<std::uint8_t>{0, 0, 0, 0, 0x2A, 0}));

    LoginMessage host = bare;
    host.host_name = "ab";
    const auto named = encode_login7(host);
    // "ab" takes 4 bytes as UTF-16, so 94 + 4 = 98. The host name comes first in the data, which
    // is why the other slots all move to 98.
    ASSERT_EQ(named.size(), 98u);
    EXPECT_EQ(u16(named, 36), 94);
    EXPECT_EQ(u16(named, 38), 2);
    for (std::size_t slot : {40, 44, 48, 52, 56, 60, 64, 68, 78, 82, 86}) {
        EXPECT_EQ(u16(named, slot), 98) << slot;
    }

    LoginMessage windows = bare;
    windows.sspi.assign(40, 7);
    const auto sspi = encode_login7(windows);
    // SSPI data is raw bytes, so its length field counts bytes: 94 + 40 = 134. Byte 25 goes from
    // the 0x03 of the bare message to 0x83 as bit 0x80 is added.
    ASSERT_EQ(sspi.size(), 134u);
    EXPECT_EQ(u16(sspi, 78), 94);
    EXPECT_EQ(u16(sspi, 80), 40);
    EXPECT_EQ(sspi[25], 0x83);

    LoginMessage token = bare;
    token.access_token = "0123456789";
    token.nonce.emplace();
    token.nonce->fill(0x5A);
    token.fed_auth_echo = true;
    const auto fed = encode_login7(token);
    // Slot 56 points at a 4-byte field at 94, which in turn holds the offset of the block at 98.
    // The block is an id, a 4-byte length, 57 bytes of data and the 0xFF: 98 + 1 + 4 + 57 + 1 =
    // 161.
    ASSERT_EQ(fed.size(), 161u);
    EXPECT_EQ(u32(fed, 0), 161);
    EXPECT_EQ(u16(fed, 56), 94);
    EXPECT_EQ(u16(fed, 58), 4);
    EXPECT_EQ(u32(fed, 94), 98);
    EXPECT_EQ(fed[98], 0x02);
    // The 57 bytes are one of options, 4 of token length, 20 for the ten characters in UTF-16, and
    // 32 of nonce. The nonce thus starts at 108 + 20 = 128.
    EXPECT_EQ(u32(fed, 99), 57);
    EXPECT_EQ(fed[103], 0x03);
    EXPECT_EQ(u32(fed, 104), 20);
    EXPECT_EQ(fed[108], '0');
    EXPECT_EQ(fed[128], 0x5A);
    EXPECT_EQ(fed[160], 0xFF);
    // The bare message has 0x08 in this byte; carrying the block adds 0x10, which announces it.
    EXPECT_EQ(fed[27], 0x18);
}

TEST(Login7, ReadOnlyIntentKeepsOnlyTheDefinedTypeBits) {
    LoginMessage m;
    m.set_readonly(true);
    EXPECT_EQ(m.type_flags, 0x20);
    m.set_readonly(false);
    EXPECT_EQ(m.type_flags, 0x00);
    // Clearing read-only drops more than bit 0x20: from 0xFF only 0x11 remains, so the bits of
    // 0xCE are lost as well. A flag newly put to use has to be added to those that are kept.
    m.type_flags = 0xFF;
    m.set_readonly(false);
    EXPECT_EQ(m.type_flags, 0x11);
}

TEST(Prelogin, TheInstanceOptionCarriesTheNameAndItsTerminator) {
    PreloginMessage m;
    m.instance_name = "MSSQL";
    auto decoded = decode_prelogin(encode_prelogin(m));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->instance_name, "MSSQL");
    // An unnamed instance is still written as a lone 0x00, so the decoder finds the terminator it
    // insists on and gives an empty name.
    auto none = decode_prelogin(encode_prelogin(PreloginMessage{}));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->instance_name, "");
    // An instance option without its 0x00 is refused.
    const std::vector<std::uint8_t> open = {0x02, 0x00, 0x06, 0x00, 0x01, 0xFF, 'x'};
    EXPECT_FALSE(decode_prelogin(open));
}

// A Windows sign-in's first NTLM message travels in the SSPI field, with the integrated-security
// flag.
TEST(Login7, CarriesSspiBytesWithTheIntegratedSecurityFlag) {
    LoginMessage m;
    m.sspi = {'N', 'T', 'L', 'M', 1, 2, 3};
    const auto b = encode_login7(m);
    EXPECT_EQ(b[25] & 0x80, 0x80);
    // The offset is in bytes 78 and 79 and the length in 80 and 81, counted in bytes because this
    // field is not text.
    const std::size_t at = b[78] | b[79] << 8, n = b[80] | b[81] << 8;
    ASSERT_EQ(n, m.sspi.size());
    EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + static_cast<std::ptrdiff_t>(at),
                                        b.begin() + static_cast<std::ptrdiff_t>(at + n)),
              m.sspi);
    EXPECT_EQ(b[82] | b[83] << 8, static_cast<int>(at + n));  // the fields after it follow it
    EXPECT_EQ(encode_login7(LoginMessage{})[25] & 0x80, 0);
}

TEST(Utf16, ConvertsBothWaysAndRefusesLoneSurrogates) {
    const std::string text = "a\xc3\xa9\xe2\x98\x83\xf0\x9f\x98\x80";  // a é ☃ 😀
    const auto units = utf8_to_utf16le(text);
    // The first three characters take one unit each and the emoji a surrogate pair, so there are 5
    // units of 2 bytes.
    EXPECT_EQ(units.size(), 2u * 5);
    auto back = utf16le_to_utf8(units);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, text);
    // The three refusals are a high surrogate at the end, a low surrogate with no high one before
    // it, and an odd number of bytes.
    EXPECT_FALSE(utf16le_to_utf8(std::vector<std::uint8_t>{0x00, 0xD8}));
    EXPECT_FALSE(utf16le_to_utf8(std::vector<std::uint8_t>{0x00, 0xDC, 0x41, 0x00}));
    EXPECT_FALSE(utf16le_to_utf8(std::vector<std::uint8_t>{0x41}));
}

TEST(Utf16, LossyReadingReplacesWhatIsNotUtf16) {
    const std::string replacement = "\xef\xbf\xbd";
    // Only the lone surrogate is replaced; the "A" behind it must survive. The "?" fallback turns
    // a failed conversion into a plain mismatch.
    EXPECT_EQ(
        utf16le_to_utf8(std::vector<std::uint8_t>{0x00, 0xD8, 0x41, 0x00}, true).value_or("?"),
        replacement + "A");
    EXPECT_EQ(
        utf16le_to_utf8(std::vector<std::uint8_t>{0x41, 0x00, 0x00, 0xDC}, true).value_or("?"),
        "A" + replacement);
    // A single byte left at the end also becomes one replacement character.
    EXPECT_EQ(utf16le_to_utf8(std::vector<std::uint8_t>{0x41, 0x00, 0x42}, true).value_or("?"),
              "A" + replacement);
    // A proper pair, 0xD83D 0xDE00, must come through whole even in lossy mode.
    EXPECT_EQ(
        utf16le_to_utf8(std::vector<std::uint8_t>{0x3D, 0xD8, 0x00, 0xDE}, true).value_or("?"),
        "\xf0\x9f\x98\x80");
}

TEST(ValueText, TextFormsOfTheStructuredValues) {
    // The value is an unscaled integer with its sign kept apart, followed by precision and scale:
    // 12345 with scale 2 reads 123.45. Small values are padded with zeros, and scale 0 still
    // prints ".0".
    EXPECT_EQ((Numeric{12345, true, 10, 2}).text(), "-123.45");
    EXPECT_EQ((Numeric{5, false, 5, 3}).text(), "0.005");
    EXPECT_EQ((Numeric{7, false, 1, 0}).text(), "7.0");
    EXPECT_EQ((Numeric{0, false, 3, 2}).text(), "0.00");
    // Money counts ten-thousandths, so it has four decimals.
    EXPECT_EQ((Money{-12345678}).text(), "-1234.5678");
    EXPECT_EQ((Date{0}).text(), "0001-01-01");
    EXPECT_EQ((Date{738885}).text(), "2024-01-01");
    // Time counts units of its scale since midnight: at scale 3 these are milliseconds, 47109
    // seconds * 1000 + 250.
    EXPECT_EQ((Time{(13 * 3600 + 5 * 60 + 9) * 1000ULL + 250, 3}).text(), "13:05:09.250");
    // The second number counts 1/300 of a second, so 300 is one second; the first counts days from
    // 1900-01-01.
    EXPECT_EQ((LegacyDateTime{0, 300}).text(), "1900-01-01 00:00:01.000");
    // The stored time is UTC and the offset is in minutes. 01:00 on 2024-01-01 less 120 minutes
    // falls on the day before, so the date must move too.
    EXPECT_EQ((DateTimeOffset{DateTime2{Date{738885}, Time{3600, 0}}, -120}).text(),
              "2023-12-31 23:00:00 -02:00");
    Guid g;
    for (int i = 0; i < 16; ++i)
        g.bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    // The first three fields are stored low byte first and print reversed; the last eight bytes
    // print in stored order.
    EXPECT_EQ(g.text(), "03020100-0504-0706-0809-0A0B0C0D0E0F");
}

TEST(ErrorText, ServerAndRoutingErrorsReadAsTheDriverExpects) {
    TokenError t{208, 1, 16, "M", "S", "", 1};
    // The procedure name is empty, which leaves two spaces after "executing". The text is compared
    // whole, so that gap must stay.
    EXPECT_EQ(error_display(TdsError::from_server(t)),
              "Token error: 'M' on server S executing  on line 1 (code: 208, state: 1, class: 16)");
    EXPECT_EQ(error_display(TdsError::routing("db.example", 1433)),
              "Server requested a connection to an alternative address: `db.example:1433`");
    EXPECT_EQ(error_display(TdsError::utf16()), "UTF-16 error");
}

}  // namespace
}  // namespace velmo::pernock
