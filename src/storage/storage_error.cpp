/*
 * Builds the store's errors and puts them into words. Each static maker wraps its arguments in one
 * alternative of `value`, and display() visits that variant to give the text. A missing keyring
 * can sit in two alternatives, an unavailable Keyring or a NeedSecret with no_keyring set; both
 * are brought to one Keyring form, so no_keyring_text words them alike.
 */
#include "storage/storage_error.h"

#include <fmt/format.h>

#include "lib/i18n.h"
#include "storage/record_labels.h"

namespace velmo::storage {
namespace {

// Joins several lambdas into one visitor. An alternative that none of them accepts fails to
// compile, so a new kind of error needs its lambda in display().
template <class... Visitors>
struct Overloaded : Visitors... {
    using Visitors::operator()...;
};

// A keyring that is not there, in one language: `text` gives each text of it by key.
template <class Text>
std::string no_keyring_text(const StorageError::Keyring& e, Text text) {
    // A database password, or no secret named, gets the general text; another kind is named in the
    // sentence.
    if (!e.secret || *e.secret == SecretKind::DatabasePassword) {
        const lib::i18n::Arg args[] = {{"err", e.message}};
        return lib::i18n::substitute(text("connection.storage.keyring_unavailable"), args);
    }
    // The secret's name goes through `text` too, so the sentence and the name in it share one
    // language.
    const lib::i18n::Arg args[] = {{"secret", text(secret_kind_key(*e.secret))},
                                   {"err", e.message}};
    return lib::i18n::substitute(text("connection.storage.keyring_unavailable_secret"), args);
}

}  // namespace

std::string keyring_unavailable_in_english(const StorageError::Keyring& keyring) {
    return no_keyring_text(keyring, [](std::string_view key) {
        // A key with no English text is shown as the key itself.
        return lib::i18n::try_translate_in("en", key).value_or(std::string(key));
    });
}

StorageError StorageError::io(std::error_code code) {
    // The number is kept beside the words: ENOENT on Linux gives "No such file or directory (os
    // error 2)".
    return {Io{code, fmt::format("{} (os error {})", code.message(), code.value())}};
}
StorageError StorageError::io(std::string message) {
    return {Io{{}, std::move(message)}};
}
StorageError StorageError::json(std::string message) {
    return {Json{std::move(message)}};
}
StorageError StorageError::keyring(std::string message, bool unavailable) {
    return {Keyring{std::move(message), unavailable}};
}
StorageError StorageError::no_data_folder() {
    return {NoDataFolder{}};
}
StorageError StorageError::database(db::driver::DbError error) {
    return {Database{std::move(error)}};
}
StorageError StorageError::not_found(std::string id) {
    return {NotFound{std::move(id)}};
}
StorageError StorageError::tunnel(std::string message, std::optional<UnknownSshHost> unknown_host) {
    return {Tunnel{std::move(message), std::move(unknown_host)}};
}
StorageError StorageError::message(std::string text) {
    return {Message{std::move(text)}};
}
StorageError StorageError::need_secret(std::string connection_id, SecretKind kind, bool lost) {
    // no_keyring stays empty here, so display() words this as a lost or plainly needed secret
    // until someone sets it.
    return {NeedSecret{std::move(connection_id), kind, lost}};
}

std::optional<StorageError::Keyring> StorageError::no_keyring() const {
    // The keyring's words being present is itself the mark that it is unavailable, hence the fixed
    // true. The kind goes along so the text can name the secret.
    if (const auto* need = std::get_if<NeedSecret>(&value); need && need->no_keyring)
        return Keyring{*need->no_keyring, true, need->kind};
    // A keyring that answered but failed is not a missing one, and falls through to nullopt.
    if (const auto* keyring = std::get_if<Keyring>(&value); keyring && keyring->unavailable)
        return *keyring;
    return std::nullopt;
}

std::string StorageError::reason() const {
    if (const auto* io = std::get_if<Io>(&value)) return io->message;
    return display();
}

std::string StorageError::display() const {
    return std::visit(
        Overloaded{
            [](const Io& e) { return "I/O error: " + e.message; },
            [](const Json& e) {
                return "Configuration file corrupted or failed to parse: " + e.message;
            },
            [](const Keyring& e) {
                if (!e.unavailable) return "Keyring operation failed: " + e.message;
                return no_keyring_text(e, [](std::string_view key) { return lib::i18n::t(key); });
            },
            [](const NoDataFolder&) {
                // std::visit needs the same return type from each lambda, so the literal is made a
                // string.
                return std::string("Cannot locate Application Support directory");
            },
            [](const Database& e) { return e.error.display(); },
            [](const NotFound& e) { return "Connection configuration not found: id = " + e.id; },
            [](const Tunnel& e) { return e.message; },
            [](const Message& e) { return e.text; },
            [](const NeedSecret& e) {
                // Tested before `lost`: when both are set, the missing keyring is the one
                // reported.
                if (e.no_keyring)
                    return no_keyring_text(Keyring{*e.no_keyring, true, e.kind},
                                           [](std::string_view key) { return lib::i18n::t(key); });
                if (e.lost)
                    return lib::i18n::t("connection.storage.saved_secret_missing",
                                        {{"secret", secret_kind_label(e.kind)}});
                return "Need secret: " + secret_kind_label(e.kind);
            },
        },
        value);
}

}  // namespace velmo::storage
