#pragma once

// Secrets of connections in the credential store: entry names, the chunked form of long values,
// and the read-back of entries left under the service name of earlier releases. No function here
// logs or writes a secret anywhere but the credential store.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/credential_store.h"
#include "storage/connection_record.h"
#include "storage/secret_kind.h"
#include "storage/storage_error.h"

namespace velmo::storage {

inline constexpr std::string_view kCredentialService = "Velmo";
inline constexpr std::string_view kLegacyCredentialService = "Ostrel";

// Values up to this many UTF-16 code units are stored whole; longer ones in pieces.
inline constexpr std::size_t kWholeSecretLimit = 1280;
inline constexpr std::size_t kSecretPieceLimit = 1200;

// The id, "<id>:ssh" or "<id>:sentinel".
std::string secret_entry_name(std::string_view id, SecretKind kind);
// "<entry>#<n>", n counted from 1.
std::string secret_piece_name(std::string_view entry, std::size_t n);

// Whether the record has a secret of this kind at all.
bool secret_applies(const StoredConnectionConfig& record, SecretKind kind);
// Whether the user types that secret at each connection instead of storing it.
bool secret_asked_each_time(const StoredConnectionConfig& record, SecretKind kind);
// For a sign-in the server refused: when it went without the secret the record keeps in the
// store, no entry was found (a reset keyring, a connection file from elsewhere, a blank password
// saved) and the secret is asked for instead (NeedSecret, lost); none when `used` was a secret or
// none is kept.
std::optional<StorageError> lost_secret(const StoredConnectionConfig& record, SecretKind kind,
                                        const std::optional<std::string>& used);

// The main entry of a chunked value: NUL, "velmo-chunks:", the piece count and, for values written
// by this release, ":" and the generation tag that every piece of the value starts with.
struct ChunkMarker {
    std::uint64_t count = 0;
    std::optional<std::string> tag;  // none in the form of earlier releases

    bool operator==(const ChunkMarker&) const = default;
};
std::optional<ChunkMarker> parse_chunk_marker(std::string_view value);
std::string chunk_marker_text(const ChunkMarker& marker);

// Pieces of at most kSecretPieceLimit UTF-16 code units; a character is never split.
std::vector<std::string> split_secret(std::string_view value);
std::size_t utf16_length(std::string_view value);

std::expected<std::optional<std::string>, StorageError> credential_read_raw(
    platform::CredentialStore& store, std::string_view service, std::string_view account);
std::expected<void, StorageError> credential_delete_raw(platform::CredentialStore& store,
                                                        std::string_view service,
                                                        std::string_view account);

// Joins the pieces of a chunked value; a missing piece gives none, a piece of another generation
// (a write that stopped half-way) an error, never a mixed value.
std::expected<std::optional<std::string>, StorageError> credential_read(
    platform::CredentialStore& store, std::string_view service, std::string_view account);
// Writes whole or in pieces, switching the main entry last and then deleting pieces left over.
std::expected<void, StorageError> credential_write(platform::CredentialStore& store,
                                                   std::string_view service,
                                                   std::string_view account,
                                                   std::string_view value);
std::expected<void, StorageError> credential_delete(platform::CredentialStore& store,
                                                    std::string_view service,
                                                    std::string_view account);
// The current service first, then the legacy one; a legacy hit is copied to the current service
// and then deleted from the legacy one.
std::expected<std::optional<std::string>, StorageError> credential_read_migrating(
    platform::CredentialStore& store, std::string_view account);

}  // namespace velmo::storage
