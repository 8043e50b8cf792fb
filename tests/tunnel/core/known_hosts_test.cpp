/*
 * Writes small known_hosts files into a scratch folder and checks what check_known_host answers
 * for a host, port and offered key: accepted, unknown, changed, revoked or failed. Most tests
 * build lines from made-up keys, write them to one path, look up the same Ed25519 key and then
 * inspect which error came back. The made-up keys need only a well-formed algorithm name in front,
 * since nothing is signed with them. The last test covers the base64 helpers that the hashed host
 * entries are built with.
 */
#include "tunnel/known_hosts.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "storage/temp_folder.h"

namespace velmo::tunnel {
namespace {

// A key blob of the given algorithm: the name as an SSH string, then some key bytes.
HostKey key_of(const std::string& type, const std::string& body) {
    std::string blob;
    const auto n = static_cast<std::uint32_t>(type.size());
    // The length goes first, high byte first: "ssh-ed25519" has 11 characters, so the blob starts
    // 00 00 00 0b.
    blob.push_back(static_cast<char>(n >> 24));
    blob.push_back(static_cast<char>(n >> 16));
    blob.push_back(static_cast<char>(n >> 8));
    blob.push_back(static_cast<char>(n));
    blob += type + body;
    return {type, blob};
}

// The closing newline lets calls be joined into a longer file, and a marker such as "@revoked "
// can be put in front.
std::string line_for(const std::string& hosts, const HostKey& key) {
    return hosts + " " + host_key_line(key) + " comment\n";
}

std::string hashed(const std::string& name) {
    const std::string salt = "0123456789abcdefghij";
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha1(), salt.data(), static_cast<int>(salt.size()),
         reinterpret_cast<const unsigned char*>(name.data()), name.size(), digest, &length);
    // The digest is raw bytes and may hold zeros, so it is copied by length, 20 for SHA-1.
    return "|1|" + base64_encode(salt) + "|" +
           base64_encode(std::string(reinterpret_cast<const char*>(digest), length));
}

class KnownHostsTest : public ::testing::Test {
  protected:
    void SetUp() override { path_ = folder_ / "known_hosts"; }
    // Replaces the whole file. The temporary stream closes at the end of the statement, so the
    // text is on file before the next lookup.
    void write(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }

    storage::testing::TempFolder scratch_;
    // Refers into scratch_, which must stay declared above it because members are initialised in
    // declaration order.
    const std::filesystem::path& folder_ = scratch_.path();
    std::filesystem::path path_;
    HostKey ed = key_of("ssh-ed25519", "server-key-bytes");
    // Same type as ed with other bytes, which makes a changed key; rsa below differs in type,
    // which does not.
    HostKey ed_other = key_of("ssh-ed25519", "attacker-key-bytes");
    HostKey rsa = key_of("ssh-rsa", "rsa-key-bytes");
};

TEST_F(KnownHostsTest, AFifoOrFolderAsTheFileIsAnErrorAtOnce) {
    const auto reason = [&](const auto& result) -> std::string {
        if (result) return "accepted";
        const auto* failed = result.error().template get<TunnelError::KnownHostsFailed>();
        return failed ? failed->err : "another error";
    };
    // Nobody opens the FIFO for writing, so an ordinary blocking open for reading would hang the
    // test here.
    ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
    EXPECT_EQ(reason(check_known_host("db.example", 22, ed, path_)),
              "known_hosts is not a regular file");
    std::filesystem::remove(path_);
    std::filesystem::create_directories(path_);
    EXPECT_EQ(reason(check_known_host("db.example", 22, ed, path_)),
              path_.string() + ": Is a directory");
}

TEST_F(KnownHostsTest, MatchesByTheRulesOfTheFile) {
    struct Case {
        const char* name;
        std::string file;
        std::string host;
        std::uint16_t port;
        bool ok;
    };
    // A bare name stands for port 22 only; other ports need the "[host]:port" form. The
    // certificate authority line holds the right host and key, so its marker alone keeps it from
    // matching.
    const Case cases[] = {
        {"bare host on port 22", line_for("db.example", ed), "db.example", 22, true},
        {"bracketed on another port", line_for("[db.example]:2222", ed), "db.example", 2222, true},
        {"bare line does not cover another port", line_for("db.example", ed), "db.example", 2222,
         false},
        {"one of a host list", line_for("alias,db.example", ed), "db.example", 22, true},
        {"hashed entry", line_for(hashed("[10.0.0.5]:2200"), ed), "10.0.0.5", 2200, true},
        {"names are compared as typed", line_for("db.example", ed), "DB.example", 22, false},
        {"comments and short lines skipped",
         "# db.example x y\nshort line\n" + line_for("db.example", ed), "db.example", 22, true},
        {"certificate authority lines never match", "@cert-authority " + line_for("db.example", ed),
         "db.example", 22, false},
    };
    for (const auto& c : cases) {
        write(c.file);
        auto result = check_known_host(c.host, c.port, ed, path_);
        EXPECT_EQ(result.has_value(), c.ok) << c.name;
        // The second condition keeps error() from being called on a result that was wrongly
        // accepted.
        if (!c.ok && !result) {
            EXPECT_TRUE(result.error().is<TunnelError::UnknownHost>()) << c.name;
        }
    }
}

TEST_F(KnownHostsTest, UnknownHostCarriesWhatTheTrustPromptNeeds) {
    // A file that does not exist counts as one without records, so the host is unknown rather than
    // the lookup failed.
    auto result = check_known_host("db.example", 2222, ed, folder_ / "missing");
    ASSERT_FALSE(result);
    const auto* unknown = result.error().get<TunnelError::UnknownHost>();
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown->port, 2222);
    // "SHA256:" is 7 characters; the 32-byte digest takes 44 in base64, 43 without the padding
    // sign.
    EXPECT_EQ(unknown->fingerprint.size(), 7u + 43u);
    EXPECT_TRUE(unknown->fingerprint.starts_with("SHA256:"));
    EXPECT_EQ(unknown->key_line, host_key_line(ed));
    EXPECT_FALSE(unknown->known_with_other_type);
    const auto text = tunnel_error_text(result.error());
    EXPECT_NE(text.find("db.example:2222"), std::string::npos) << text;
    EXPECT_EQ(text.find(base64_encode(ed.blob)), std::string::npos) << "never shows the key line";
}

TEST_F(KnownHostsTest, AContradictingRecordIsNeverAFirstConnection) {
    // The matching second line does not make up for the first, which has another key of the same
    // type.
    write(line_for("db.example", ed_other) + line_for("db.example", ed));
    auto changed = check_known_host("db.example", 22, ed, path_);
    ASSERT_FALSE(changed);
    EXPECT_TRUE(changed.error().is<TunnelError::HostKeyChanged>());

    // With a record of another type only, the error stays UnknownHost, but the flag and the text
    // tell it from a first connection.
    write(line_for("db.example", rsa));
    auto other_type = check_known_host("db.example", 22, ed, path_);
    ASSERT_FALSE(other_type);
    const auto* unknown = other_type.error().get<TunnelError::UnknownHost>();
    ASSERT_NE(unknown, nullptr);
    EXPECT_TRUE(unknown->known_with_other_type);
    EXPECT_NE(tunnel_error_text(other_type.error()).find("another key type"), std::string::npos);

    // The good line comes first, so a lookup that stopped at the first match would miss the
    // revocation.
    write(line_for("db.example", ed) + "@revoked " + line_for("db.example", ed));
    auto revoked = check_known_host("db.example", 22, ed, path_);
    ASSERT_FALSE(revoked);
    EXPECT_TRUE(revoked.error().is<TunnelError::HostKeyRevoked>());
}

TEST_F(KnownHostsTest, AFileThatCannotBeReadIsRefusedNotTakenAsEmpty) {
    // Host and type match but the key cannot be decoded; skipping the line would report a merely
    // unknown host.
    write("db.example ssh-ed25519 !!!notbase64\n");
    auto damaged = check_known_host("db.example", 22, ed, path_);
    ASSERT_FALSE(damaged);
    EXPECT_TRUE(damaged.error().is<TunnelError::KnownHostsFailed>());

    // The bytes ff and fe never occur in UTF-8. They spoil the whole file, though they stand on a
    // line of their own.
    write(line_for("other", ed) + "\xff\xfe bad\n");
    auto not_utf8 = check_known_host("db.example", 22, ed, path_);
    ASSERT_FALSE(not_utf8);
    EXPECT_TRUE(not_utf8.error().is<TunnelError::KnownHostsFailed>());

    std::filesystem::remove(path_);
    std::filesystem::create_directory(path_);  // there, but no file to read
    auto unreadable = check_known_host("db.example", 22, ed, path_);
    ASSERT_FALSE(unreadable);
    EXPECT_TRUE(unreadable.error().is<TunnelError::KnownHostsFailed>());
}

TEST(Base64Test, RoundTripsAndRejectsGarbage) {
    // One, two and three bytes cover both padding lengths and none. The last value needs its
    // explicit length because it starts with a zero byte.
    for (std::string bytes : {std::string(""), std::string("a"), std::string("ab"),
                              std::string("abc"), std::string("\0\xff\x10", 3)}) {
        auto back = base64_decode(base64_encode(bytes));
        if (bytes.empty()) continue;
        ASSERT_TRUE(back) << bytes;
        EXPECT_EQ(*back, bytes);
        EXPECT_EQ(*base64_decode(base64_encode(bytes, false)), bytes);
    }
    // Four characters make a full group, so it is the characters, not the length, that are
    // refused.
    EXPECT_FALSE(base64_decode("!!!!"));
}

}  // namespace
}  // namespace velmo::tunnel
