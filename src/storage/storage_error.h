#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <variant>

#include "db/driver/db_error.h"
#include "storage/secret_kind.h"

namespace velmo::storage {

// An SSH server whose host key known_hosts does not record: what the trust prompt needs.
struct UnknownSshHost {
    std::string host;
    std::uint16_t port = 22;
    std::string fingerprint;
    std::string key_line;                // "<type> <base64>", appended when trusted
    bool known_with_other_type = false;  // known_hosts records the host, with other key types
};

// The error of the connection store, the stored files and the atomic JSON writer.
struct StorageError {
    struct Io {
        std::error_code code;  // empty when the failure has no system code (text not UTF-8)
        std::string message;
    };
    struct Json {
        std::string message;  // the reader's or serialiser's error
    };
    struct Keyring {
        std::string message;
        bool unavailable = false;  // no keyring answers on this desktop
        // The secret a sign-in needed from a keyring that is not there; none: a password.
        std::optional<SecretKind> secret = std::nullopt;
    };
    struct NoDataFolder {};
    struct Database {
        db::driver::DbError error;
    };
    struct NotFound {
        std::string id;
    };
    struct Tunnel {
        std::string message;  // the tunnel error's own text
        std::optional<UnknownSshHost> unknown_host = {};
    };
    struct Message {
        std::string text;  // shown as it is, e.g. a refusal of validate_connection
    };
    struct NeedSecret {
        std::string connection_id;  // carried for the prompt, never shown
        SecretKind kind;
        bool lost = false;  // kept in the credential store, where no entry was found
        // The keyring's words when none answers on this desktop, so nothing could be kept there.
        std::optional<std::string> no_keyring = std::nullopt;
    };

    std::variant<Io, Json, Keyring, NoDataFolder, Database, NotFound, Tunnel, Message, NeedSecret>
        value;

    static StorageError io(std::error_code code);
    static StorageError io(std::string message);
    static StorageError json(std::string message);
    static StorageError keyring(std::string message, bool unavailable = false);
    static StorageError no_data_folder();
    static StorageError database(db::driver::DbError error);
    static StorageError not_found(std::string id);
    static StorageError tunnel(std::string message,
                               std::optional<UnknownSshHost> unknown_host = std::nullopt);
    static StorageError message(std::string text);
    static StorageError need_secret(std::string connection_id, SecretKind kind, bool lost = false);

    template <class V>
    bool is() const {
        return std::holds_alternative<V>(value);
    }

    // No keyring answers on this desktop, so nothing can be kept in it or read from it.
    bool keyring_unavailable() const {
        if (const auto* need = std::get_if<NeedSecret>(&value)) return need->no_keyring.has_value();
        const auto* keyring = std::get_if<Keyring>(&value);
        return keyring && keyring->unavailable;
    }
    // The missing keyring's error behind a secret asked for; the keyring error itself otherwise.
    std::optional<Keyring> no_keyring() const;

    // The text shown to the user and written to logs.
    std::string display() const;
    // An I/O error's own words, without the "I/O error: " in front (for a line that names the
    // failed step itself); display() for the others.
    std::string reason() const;
};

// The text of a keyring that is not there in English, whatever language the app shows.
std::string keyring_unavailable_in_english(const StorageError::Keyring& keyring);

}  // namespace velmo::storage
