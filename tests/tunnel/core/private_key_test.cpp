#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "storage/temp_folder.h"
#include "tunnel/ssh_auth.h"

namespace velmo::tunnel {
namespace {

// Keys made by ssh-keygen in each format users have, plain and encrypted.
class PrivateKeyTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        scratch_.emplace();
        folder_ = scratch_->path();
    }
    static void TearDownTestSuite() { scratch_.reset(); }

    static std::string make_key(const std::string& name, const std::string& args,
                                const std::string& passphrase) {
        const auto path = folder_ / name;
        const auto command = "ssh-keygen -q " + args + " -N '" + passphrase + "' -f '" +
                             path.string() + "' </dev/null >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream file(path);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    static inline std::optional<storage::testing::TempFolder> scratch_;
    static inline std::filesystem::path folder_;
};

TEST_F(PrivateKeyTest, EveryFormatImportsWithTheRightPassphrase) {
    struct Case {
        const char* name;
        const char* args;
    };
    const Case cases[] = {
        {"openssh_ed25519", "-t ed25519"},           {"openssh_rsa", "-t rsa -b 2048"},
        {"openssh_ecdsa", "-t ecdsa -b 256"},        {"pem_rsa", "-t rsa -b 2048 -m PEM"},
        {"pkcs8_ecdsa", "-t ecdsa -b 256 -m PKCS8"},
    };
    for (const auto& c : cases) {
        const auto plain = make_key(std::string(c.name) + "_plain", c.args, "");
        EXPECT_FALSE(private_key_is_encrypted(plain)) << c.name;
        auto key = import_private_key(plain, std::nullopt);
        ASSERT_TRUE(key) << c.name << ": " << tunnel_error_text(key.error());
        ssh_key_free(*key);

        const auto locked = make_key(std::string(c.name) + "_locked", c.args, "s3cret phrase");
        EXPECT_TRUE(private_key_is_encrypted(locked)) << c.name;
        auto opened = import_private_key(locked, std::string("s3cret phrase"));
        ASSERT_TRUE(opened) << c.name << ": " << tunnel_error_text(opened.error());
        ssh_key_free(*opened);

        for (const auto& missing : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
            auto refused = import_private_key(locked, missing);
            ASSERT_FALSE(refused) << c.name;
            EXPECT_TRUE(refused.error().is<TunnelError::KeyPassphraseRequired>()) << c.name;
        }
        auto wrong = import_private_key(locked, std::string("wrong"));
        ASSERT_FALSE(wrong) << c.name;
        EXPECT_TRUE(wrong.error().is<TunnelError::KeyReadFailed>()) << c.name;
    }
}

// PuTTY keys of both formats made by puttygen from a fresh OpenSSH key; a format 3 passphrase
// goes through Argon2.
TEST_F(PrivateKeyTest, PuttyKeysImportInBothFormats) {
    const auto phrase_file = folder_ / "phrase";
    std::ofstream(phrase_file) << "putty phrase\n";
    for (const char* type : {"ed25519", "rsa", "ecdsa"}) {
        const std::string base = std::string("putty_") + type;
        make_key(base, std::string("-t ") + type, "");
        for (const char* version : {"2", "3"}) {
            for (bool locked : {false, true}) {
                const auto out =
                    folder_ / (base + "_v" + version + (locked ? "_locked" : "") + ".ppk");
                const auto command =
                    "puttygen '" + (folder_ / base).string() + "' -O private -o '" + out.string() +
                    "' --ppk-param version=" + version +
                    (locked ? " --new-passphrase '" + phrase_file.string() + "'" : "") +
                    " >/dev/null 2>&1";
                ASSERT_EQ(std::system(command.c_str()), 0) << command;
                std::ifstream file(out);
                std::stringstream text;
                text << file.rdbuf();
                const std::string name = out.filename().string();
                EXPECT_EQ(private_key_is_encrypted(text.str()), locked) << name;
                auto key = import_private_key(
                    text.str(), locked ? std::optional<std::string>("putty phrase") : std::nullopt);
                ASSERT_TRUE(key) << name << ": " << tunnel_error_text(key.error());
                ssh_key_free(*key);
                if (!locked) continue;
                auto refused = import_private_key(text.str(), std::nullopt);
                ASSERT_FALSE(refused);
                EXPECT_TRUE(refused.error().is<TunnelError::KeyPassphraseRequired>()) << name;
                auto wrong = import_private_key(text.str(), std::string("wrong"));
                ASSERT_FALSE(wrong);
                EXPECT_TRUE(wrong.error().is<TunnelError::KeyReadFailed>()) << name;
            }
        }
    }
}

// Each Argon2 kind puttygen offers, and derivation headers a damaged or hostile file may carry.
TEST_F(PrivateKeyTest, PuttyFormatThreeDerivationsAndBadHeaders) {
    const auto phrase_file = folder_ / "phrase3";
    std::ofstream(phrase_file) << "pp3\n";
    make_key("putty3", "-t ed25519", "");
    const auto read = [](const std::filesystem::path& path) {
        std::ifstream file(path);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    };
    std::string argon2id;
    for (const char* kind : {"argon2id", "argon2i", "argon2d"}) {
        const auto out = folder_ / (std::string("putty3_") + kind + ".ppk");
        const auto command = "puttygen '" + (folder_ / "putty3").string() + "' -O private -o '" +
                             out.string() + "' --ppk-param version=3,kdf=" + kind +
                             ",memory=1024,passes=2,parallelism=2" + " --new-passphrase '" +
                             phrase_file.string() + "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const auto text = read(out);
        auto key = import_private_key(text, std::string("pp3"));
        ASSERT_TRUE(key) << kind << ": " << tunnel_error_text(key.error());
        ssh_key_free(*key);
        if (std::string(kind) == "argon2id") argon2id = text;
    }
    const auto with = [&](const std::string& header, const std::string& value) {
        std::string text = argon2id;
        const auto at = text.find(header + ": ");
        const auto end = text.find('\n', at);
        return text.replace(at, end - at, header + ": " + value);
    };
    for (const auto& [header, value] :
         std::vector<std::pair<std::string, std::string>>{{"Key-Derivation", "Scrypt"},
                                                          {"Argon2-Memory", "99999999"},
                                                          {"Argon2-Memory", "x"},
                                                          {"Argon2-Passes", "0"},
                                                          {"Argon2-Parallelism", "0"},
                                                          {"Argon2-Salt", "zz"},
                                                          {"Argon2-Passes", "3"}}) {
        auto key = import_private_key(with(header, value), std::string("pp3"));
        ASSERT_FALSE(key) << header << " " << value;
        EXPECT_TRUE(key.error().is<TunnelError::KeyReadFailed>()) << header << " " << value;
    }
}

TEST_F(PrivateKeyTest, TextThatIsNoKeyIsAReadFailure) {
    for (const char* text :
         {"", "not a key",
          "-----BEGIN OPENSSH PRIVATE KEY-----\nAAAA\n-----END OPENSSH PRIVATE KEY-----\n",
          "PuTTY-User-Key-File-2: ssh-ed25519\nEncryption: none\nPublic-Lines: 9\n"}) {
        auto key = import_private_key(text, std::nullopt);
        ASSERT_FALSE(key) << text;
        EXPECT_TRUE(key.error().is<TunnelError::KeyReadFailed>()) << text;
    }
}

}  // namespace
}  // namespace velmo::tunnel
