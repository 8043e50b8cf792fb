// The NTLMv2 messages of a Windows sign-in with a given user and password.

#include "pernock/ntlm.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "pernock/message_reader.h"

namespace velmo::pernock::ntlm {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes hex(std::string_view text) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(
            static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    return out;
}

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes field(const Bytes& message, std::size_t at) {
    const std::size_t n = message[at] | message[at + 1] << 8;
    const std::size_t offset =
        message[at + 4] | message[at + 5] << 8 | message[at + 6] << 16 | message[at + 7] << 24;
    return Bytes(message.begin() + static_cast<std::ptrdiff_t>(offset),
                 message.begin() + static_cast<std::ptrdiff_t>(offset + n));
}

// A CHALLENGE of the server challenge 0123456789abcdef with this target information.
Bytes challenge_carrying(const Bytes& target_info) {
    const Bytes head = join({hex("4e544c4d53535000"), hex("02000000"), hex("0c000c0030000000"),
                             hex("338202e2"), hex("0123456789abcdef"), Bytes(8, 0)});
    return join({head,
                 {static_cast<std::uint8_t>(target_info.size()), 0,
                  static_cast<std::uint8_t>(target_info.size()), 0, 48, 0, 0, 0},
                 target_info});
}

TEST(Ntlm, Md4MatchesItsPublishedVectors) {
    const auto digest = [](std::string_view text) {
        const auto d =
            md4(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        EXPECT_TRUE(d) << (d ? "" : d.error().message);
        return d ? Bytes(d->begin(), d->end()) : Bytes{};
    };
    EXPECT_EQ(digest(""), hex("31d6cfe0d16ae931b73c59d7e0c089c0"));
    EXPECT_EQ(digest("abc"), hex("a448017aaf21d8525fc10ae87aa6729d"));
    EXPECT_EQ(
        digest("12345678901234567890123456789012345678901234567890123456789012345678901234567890"),
        hex("e33b4ddc9c38f2199c3e7b164fcc0536"));
}

// Without OpenSSL's legacy provider there is no MD4: the sign-in ends with the reason, in a process
// of its own, as the provider is loaded once per process.
TEST(Ntlm, AMissingLegacyProviderIsAnErrorThatNamesIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto without_provider = [] {
        setenv("OPENSSL_MODULES", "/nonexistent/velmo-no-openssl-modules", 1);
        auto r = authenticate_message(credentials("alice", "pw"),
                                      join({hex("4e544c4d5353500002000000"), Bytes(36, 0)}), {}, 0);
        std::fprintf(stderr, "%s\n", r ? "signed" : r.error().message.c_str());
        std::exit(r ? 1 : 0);
    };
    EXPECT_EXIT(without_provider(), testing::ExitedWithCode(0),
                "needs MD4, from OpenSSL's legacy provider");
}

// The worked NTLMv2 example of the protocol's documentation: user "User" of "Domain" with the
// password "Password", server challenge 0123456789abcdef, client challenge aa...aa, time 0.
TEST(Ntlm, TheAuthenticateMessageCarriesTheNtlmV2ProofOfThePassword) {
    const Bytes target_info =
        hex("02000c0044006f006d00610069006e0001000c0053006500720076006500720000000000");
    const Bytes challenge = challenge_carrying(target_info);
    Credentials who = credentials("Domain\\User", "Password");
    who.workstation = "COMPUTER";
    std::array<std::uint8_t, 8> client{};
    client.fill(0xAA);
    auto message = authenticate_message(who, challenge, client, 0);
    ASSERT_TRUE(message) << error_display(message.error());
    EXPECT_EQ(Bytes(message->begin(), message->begin() + 12), hex("4e544c4d5353500003000000"));
    EXPECT_EQ(field(*message, 12), hex("86c35097ac9cec102554764a57cccc19aaaaaaaaaaaaaaaa"));
    const Bytes nt = field(*message, 20);
    ASSERT_GE(nt.size(), 16u);
    EXPECT_EQ(Bytes(nt.begin(), nt.begin() + 16), hex("68cd0ab851e51c96aabc927bebef6a1c"));
    EXPECT_EQ(Bytes(nt.begin() + 16, nt.end()),
              join({hex("0101000000000000"), Bytes(8, 0), Bytes(8, 0xAA), Bytes(4, 0), target_info,
                    Bytes(4, 0)}));
    EXPECT_EQ(field(*message, 28), utf8_to_utf16le("Domain"));
    EXPECT_EQ(field(*message, 36), utf8_to_utf16le("User"));
    EXPECT_EQ(field(*message, 44), utf8_to_utf16le("COMPUTER"));
}

// The service signed in to is named among the target information the proof covers, after the
// server's own pairs and before the end of the list; a name the server sent there is replaced.
TEST(Ntlm, TheAuthenticateMessageNamesTheServiceItIsMadeFor) {
    const Bytes server_pairs = hex("02000c0044006f006d00610069006e00");
    const Bytes spoofed = join({hex("0900"), {2, 0}, hex("7800")});
    const Bytes target_info = join({server_pairs, spoofed, Bytes(4, 0)});
    const Bytes challenge = challenge_carrying(target_info);
    const std::string spn = "MSSQLSvc/db.corp.example:1433";
    Credentials who = credentials("Domain\\User", "Password", spn);
    EXPECT_EQ(who.target, spn);
    std::array<std::uint8_t, 8> client{};
    auto message = authenticate_message(who, challenge, client, 0);
    ASSERT_TRUE(message) << error_display(message.error());
    const Bytes nt = field(*message, 20);
    ASSERT_GE(nt.size(), 16u + 28u);
    const Bytes name = utf8_to_utf16le(spn);
    EXPECT_EQ(Bytes(nt.begin() + 16 + 28, nt.end()),
              join({server_pairs,
                    {9, 0, static_cast<std::uint8_t>(name.size()), 0},
                    name,
                    Bytes(4, 0),
                    Bytes(4, 0)}));
}

TEST(Ntlm, TheUserTextNamesTheDomainBeforeABackslash) {
    EXPECT_EQ(credentials("CORP\\alice", "pw").domain, "CORP");
    EXPECT_EQ(credentials("CORP\\alice", "pw").user, "alice");
    EXPECT_EQ(credentials("alice", "pw").domain, "");
    EXPECT_EQ(credentials("alice", "pw").user, "alice");
    ::unsetenv("COMPUTERNAME");
    EXPECT_EQ(credentials("alice", "pw").workstation, default_workstation);
    EXPECT_EQ(default_workstation.size(), 17u);
    const auto negotiate = negotiate_message();
    EXPECT_EQ(Bytes(negotiate.begin(), negotiate.begin() + 12), hex("4e544c4d5353500001000000"));
}

TEST(Ntlm, WhatIsNotAChallengeGetsNoAnswerAndABrokenChallengeIsRefused) {
    Credentials who = credentials("alice", "pw");
    std::array<std::uint8_t, 8> client{};
    for (const Bytes& not_a_challenge : {Bytes{}, hex("4e544c4d5353500001000000"),
                                         join({hex("4e544c4d5353500003000000"), Bytes(36, 0)})}) {
        auto r = authenticate_message(who, not_a_challenge, client, 0);
        ASSERT_TRUE(r);
        EXPECT_TRUE(r->empty());
    }
    // A CHALLENGE whose target information lies beyond its end.
    auto r = authenticate_message(
        who, join({hex("4e544c4d5353500002000000"), Bytes(28, 0), hex("10001000ff000000")}), client,
        0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().variant, TdsError::Variant::Io);
}

}  // namespace
}  // namespace velmo::pernock::ntlm
