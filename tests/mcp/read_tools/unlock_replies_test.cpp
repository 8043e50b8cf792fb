#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "lib/i18n.h"
#include "mcp/read_tools/capability.h"
#include "storage/storage_error.h"

namespace velmo::mcp::testing {
namespace {

using storage::SecretKind;

// The service answers in English whatever language the app shows, a keyring that is not there
// too, naming the secret the sign-in needed.
TEST(UnlockReplies, AMissingKeyringIsToldInEnglishOnAChineseDesktop) {
    const std::string cause = "The name org.freedesktop.secrets was not provided";
    const struct {
        std::optional<SecretKind> secret;
        std::string saved;
    } cases[] = {
        {std::nullopt, "password"},
        {SecretKind::DatabasePassword, "password"},
        {SecretKind::SshSecret, "SSH password or passphrase"},
        {SecretKind::SentinelPassword, "Sentinel password"},
    };
    lib::i18n::set_locale("zh-CN");
    for (const auto& c : cases) {
        auto error = storage::StorageError::keyring(cause, true);
        std::get<storage::StorageError::Keyring>(error.value).secret = c.secret;
        // A connection in the app asks for the secret instead; nobody can be asked here.
        auto asked = storage::StorageError::need_secret(
            "conn_1", c.secret.value_or(SecretKind::DatabasePassword), true);
        std::get<storage::StorageError::NeedSecret>(asked.value).no_keyring = cause;
        for (const auto& e : {error, asked}) {
            const auto reply = capability::ensure_unlocked(e);
            EXPECT_EQ(reply.message,
                      "Connection failed: The keyring is not available (no Secret Service answers "
                      "on this desktop), so the saved " +
                          c.saved + " cannot be read or stored: " + cause)
                << c.saved;
        }
    }
    lib::i18n::set_locale("en");
}

}  // namespace
}  // namespace velmo::mcp::testing
