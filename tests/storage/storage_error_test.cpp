/*
 * Checks the text shown for each kind of storage error, and that a system error keeps its code.
 * The locale is shared by the whole process, so tests that depend on it set it first, and the one
 * that switches to Chinese switches back.
 */
#include "storage/storage_error.h"

#include <gtest/gtest.h>

#include "lib/i18n.h"

namespace velmo::storage {
namespace {

TEST(StorageError, DisplayTexts) {
    lib::i18n::set_locale("en");
    struct Case {
        StorageError error;
        std::string_view text;
    };
    // A missing secret has two texts: the plain form names the kind needed, while the trailing
    // true says the secret was expected in the keyring. Neither shows the connection id, unlike
    // not_found. Tunnel and message errors add no prefix.
    const Case cases[] = {
        {StorageError::io("stream did not contain valid UTF-8"),
         "I/O error: stream did not contain valid UTF-8"},
        {StorageError::json("trailing characters"),
         "Configuration file corrupted or failed to parse: trailing characters"},
        {StorageError::keyring("locked"), "Keyring operation failed: locked"},
        {StorageError::no_data_folder(), "Cannot locate Application Support directory"},
        {StorageError::not_found("c1"), "Connection configuration not found: id = c1"},
        {StorageError::tunnel("SSH authentication failed"), "SSH authentication failed"},
        {StorageError::message("Choose a SQLite database file"), "Choose a SQLite database file"},
        {StorageError::need_secret("conn-1", SecretKind::SshSecret),
         "Need secret: SSH password or passphrase"},
        {StorageError::need_secret("conn-1", SecretKind::SentinelPassword),
         "Need secret: Sentinel password"},
        // Kept in the keyring, but no entry: whether it was lost or never saved is not known.
        {StorageError::need_secret("conn-1", SecretKind::DatabasePassword, true),
         "No saved database password was found in the system keyring"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error.display(), c.text);
}

TEST(StorageError, AMissingSecretIsSaidInTheActiveLocale) {
    lib::i18n::set_locale("zh-CN");
    const auto text =
        StorageError::need_secret("conn-1", SecretKind::DatabasePassword, true).display();
    // Restored before the check, so a mismatch cannot leave later tests in Chinese.
    lib::i18n::set_locale("en");
    EXPECT_EQ(text, "系统钥匙串中没有找到保存的数据库密码");
}

TEST(StorageError, SystemErrorsCarryTheirCode) {
    // Built from an error code instead of a text, so the display adds the number: ENOENT is 2.
    auto error = StorageError::io(std::error_code(ENOENT, std::system_category()));
    EXPECT_EQ(error.display(), "I/O error: No such file or directory (os error 2)");
    // std::get throws if the error holds another kind, so this also checks the kind.
    EXPECT_EQ(std::get<StorageError::Io>(error.value).code.value(), ENOENT);
}

}  // namespace
}  // namespace velmo::storage
