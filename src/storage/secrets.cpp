/*
 * Keeps the secrets of connections in the credential store, cutting values too long for one entry
 * into numbered pieces. The main entry then holds a marker with the piece count and a random tag,
 * and the pieces repeat that tag so that credential_read can tell them from pieces of another
 * write. credential_write stores the pieces first and the marker last, which makes the marker the
 * switch to the new value. credential_read_migrating builds on reading, writing and deleting to
 * move a value from the legacy service name to the current one.
 */
#include "storage/secrets.h"

#include <fmt/format.h>

#include <charconv>
#include <random>

namespace velmo::storage {

namespace {

// The length 14 counts the leading NUL and the 13 characters after it. Without it the string_view
// would end at the NUL and be empty, and every value would match the prefix.
constexpr std::string_view kMarkerPrefix{"\0velmo-chunks:", 14};
constexpr std::size_t kTagLength = 16;

// The high bits of the lead byte give the length: 0xC3 >> 5 is 0x6, so 2 bytes; 0xF0 >> 3 is 0x1E,
// so 4. Continuation bytes are not checked, so callers must allow for a sequence cut off at the
// end.
std::size_t utf8_sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead >> 5) == 0x6) return 2;
    if ((lead >> 4) == 0xE) return 3;
    if ((lead >> 3) == 0x1E) return 4;
    return 1;  // a stray byte counts as one character
}

// Accepts just the form new_tag writes: 16 lower-case hex digits. Changing the format there means
// changing this test and kTagLength too.
bool is_tag(std::string_view text) {
    if (text.size() != kTagLength) return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

std::string new_tag() {
    // Each thread seeds its own engine once, so no lock is needed. Zero padding keeps small
    // numbers at the 16 digits is_tag demands.
    static thread_local std::mt19937_64 engine{std::random_device{}()};
    return fmt::format("{:016x}", engine());
}

// Every piece of a tagged value starts with NUL, the tag and ":", which no typed secret does.
std::string piece_prefix(std::string_view tag) {
    std::string prefix(1, '\0');
    prefix += tag;
    prefix += ':';
    return prefix;
}

StorageError keyring(const platform::CredentialStoreError& error) {
    return StorageError::keyring(error.message, error.unavailable);
}

StorageError torn_value(std::string_view account) {
    return StorageError::keyring(fmt::format(
        "the stored secret \"{}\" is incomplete (an earlier write was interrupted); enter it again",
        account));
}

}  // namespace

std::string secret_entry_name(std::string_view id, SecretKind kind) {
    switch (kind) {
        case SecretKind::DatabasePassword:
            return std::string(id);
        case SecretKind::SshSecret:
            return fmt::format("{}:ssh", id);
        case SecretKind::SentinelPassword:
            return fmt::format("{}:sentinel", id);
    }
    return std::string(id);
}

std::string secret_piece_name(std::string_view entry, std::size_t n) {
    return fmt::format("{}#{}", entry, n);
}

// Decides by the record's settings alone, without asking the store. Kerberos and EntraInteractive
// need no stored database password, an SSH agent needs no SSH secret, and a Sentinel password
// counts only when it is separate.
bool secret_applies(const StoredConnectionConfig& record, SecretKind kind) {
    switch (kind) {
        case SecretKind::DatabasePassword:
            return !(record.kind == DbKind::SqlServer &&
                     (record.sqlserver.auth == SqlServerAuth::Kerberos ||
                      record.sqlserver.auth == SqlServerAuth::EntraInteractive));
        case SecretKind::SshSecret:
            return record.ssh.has_value() &&
                   !std::holds_alternative<SshAuth::Agent>(record.ssh->auth.method);
        case SecretKind::SentinelPassword:
            return (record.kind == DbKind::Redis || record.kind == DbKind::Valkey) &&
                   record.redis.mode == RedisMode::Sentinel &&
                   record.redis.sentinel_auth == SentinelAuth::Separate;
    }
    return false;
}

bool secret_asked_each_time(const StoredConnectionConfig& record, SecretKind kind) {
    // The SSH secret has its own switch; the database and Sentinel passwords share ask_password.
    if (kind == SecretKind::SshSecret) return record.ssh.has_value() && record.ssh->ask_secret;
    return record.ask_password;
}

std::optional<StorageError> lost_secret(const StoredConnectionConfig& record, SecretKind kind,
                                        const std::optional<std::string>& used) {
    // An empty string in `used` still counts as a secret that was used; only an absent value can
    // lead to the request.
    if (used || !secret_applies(record, kind) || secret_asked_each_time(record, kind))
        return std::nullopt;
    return StorageError::need_secret(record.id, kind, true);
}

// None means that the value is no marker, and credential_read then returns it as an ordinary
// secret. NUL, "velmo-chunks:3:" and 16 hex digits give count 3 with a tag; without the second
// colon and the digits, count 3 without a tag.
std::optional<ChunkMarker> parse_chunk_marker(std::string_view value) {
    if (value.size() < kMarkerPrefix.size() + 1 || !value.starts_with(kMarkerPrefix)) {
        return std::nullopt;
    }
    auto rest = value.substr(kMarkerPrefix.size());
    std::optional<std::string> tag;
    if (const auto colon = rest.find(':'); colon != std::string_view::npos) {
        if (!is_tag(rest.substr(colon + 1))) return std::nullopt;
        tag = std::string(rest.substr(colon + 1));
        rest = rest.substr(0, colon);
    }
    // from_chars takes no plus sign, so one is removed first. The digit test that follows refuses
    // a second sign or an empty count.
    if (rest.starts_with('+')) rest.remove_prefix(1);
    if (rest.empty() || rest.front() < '0' || rest.front() > '9') return std::nullopt;
    std::uint64_t count = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), count);
    // The count must fill the rest of the text and fit in 64 bits; "3x" or an overflowing number
    // makes the value no marker.
    if (error != std::errc{} || end != rest.data() + rest.size()) return std::nullopt;
    return ChunkMarker{count, std::move(tag)};
}

std::string chunk_marker_text(const ChunkMarker& marker) {
    std::string text(kMarkerPrefix);
    text += std::to_string(marker.count);
    if (marker.tag) {
        text += ':';
        text += *marker.tag;
    }
    return text;
}

std::size_t utf16_length(std::string_view value) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < value.size();) {
        const auto length = utf8_sequence_length(static_cast<unsigned char>(value[i]));
        // A 4-byte UTF-8 sequence becomes a surrogate pair, hence two units; shorter ones take
        // one. A cut-off last sequence moves i past the end, which just ends the loop.
        units += length == 4 ? 2 : 1;
        i += length;
    }
    return units;
}

// 2500 ASCII characters give pieces of 1200, 1200 and 100. An empty value gives no pieces.
std::vector<std::string> split_secret(std::string_view value) {
    std::vector<std::string> pieces;
    std::string current;
    std::size_t units = 0;
    for (std::size_t i = 0; i < value.size();) {
        const auto length =
            std::min(utf8_sequence_length(static_cast<unsigned char>(value[i])), value.size() - i);
        const std::size_t width = length == 4 ? 2 : 1;
        // A 4-byte character at 1199 units would make 1201, so it opens the next piece and this
        // one stays at 1199.
        if (units + width > kSecretPieceLimit) {
            pieces.push_back(std::move(current));
            // A moved-from string has unspecified content, so it is cleared before it is filled
            // again.
            current.clear();
            units = 0;
        }
        current.append(value.substr(i, length));
        units += width;
        i += length;
    }
    if (!current.empty()) pieces.push_back(std::move(current));
    return pieces;
}

std::expected<std::optional<std::string>, StorageError> credential_read_raw(
    platform::CredentialStore& store, std::string_view service, std::string_view account) {
    auto value = store.read(service, account);
    if (!value) return std::unexpected(keyring(value.error()));
    return std::move(*value);
}

std::expected<void, StorageError> credential_delete_raw(platform::CredentialStore& store,
                                                        std::string_view service,
                                                        std::string_view account) {
    auto done = store.remove(service, account);
    if (!done) return std::unexpected(keyring(done.error()));
    return {};
}

std::expected<std::optional<std::string>, StorageError> credential_read(
    platform::CredentialStore& store, std::string_view service, std::string_view account) {
    auto main = credential_read_raw(store, service, account);
    if (!main) return std::unexpected(std::move(main.error()));
    std::optional<std::string>& value = *main;
    // No entry is a normal result, distinct from a store error.
    if (!value) return std::nullopt;
    const auto marker = parse_chunk_marker(*value);
    if (!marker) return std::move(value);

    const std::string prefix = marker->tag ? piece_prefix(*marker->tag) : std::string();
    std::string joined;
    // Pieces are numbered from 1, as credential_write names them. A count of 0 skips the loop and
    // gives an empty string, not none.
    for (std::uint64_t n = 1; n <= marker->count; ++n) {
        auto piece = credential_read_raw(store, service, secret_piece_name(account, n));
        if (!piece) return std::unexpected(std::move(piece.error()));
        const std::optional<std::string>& piece_text = *piece;
        if (!piece_text) return std::nullopt;
        std::string_view text = *piece_text;
        if (marker->tag) {
            // If a rewrite stopped after its first piece, the old marker still names the old tag
            // while piece 1 carries the new one; the mismatch is caught here instead of joining
            // two secrets.
            if (!text.starts_with(prefix)) return std::unexpected(torn_value(account));
            text.remove_prefix(prefix.size());
        } else if (text.starts_with('\0')) {
            // A piece of a newer value over an untagged one whose write did not finish.
            return std::unexpected(torn_value(account));
        }
        joined.append(text);
    }
    return joined;
}

std::expected<void, StorageError> credential_write(platform::CredentialStore& store,
                                                   std::string_view service,
                                                   std::string_view account,
                                                   std::string_view value) {
    // The old marker has to be read before anything is written, since its count is the only record
    // of how many pieces may be left over. If it can't be read, nothing is written.
    auto old = credential_read_raw(store, service, account);
    if (!old) return std::unexpected(std::move(old.error()));
    std::uint64_t old_count = 0;
    if (const std::optional<std::string>& old_value = *old; old_value) {
        if (const auto marker = parse_chunk_marker(*old_value)) old_count = marker->count;
    }

    std::uint64_t kept = 0;
    // The limit applies to UTF-16 units, not bytes: 1280 units stay whole, 1281 become pieces of
    // 1200 and 81. The 18-character prefix brings a full piece to 1218 units.
    if (utf16_length(value) <= kWholeSecretLimit) {
        auto written = store.write(service, account, value);
        if (!written) return std::unexpected(keyring(written.error()));
    } else {
        const auto pieces = split_secret(value);
        const auto tag = new_tag();
        const auto prefix = piece_prefix(tag);
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            auto written =
                store.write(service, secret_piece_name(account, i + 1), prefix + pieces[i]);
            if (!written) return std::unexpected(keyring(written.error()));
        }
        // Written only once all pieces are in place. If a write fails before this, a main entry
        // that held a whole value still reads as that value.
        const ChunkMarker marker{pieces.size(), tag};
        auto written = store.write(service, account, chunk_marker_text(marker));
        if (!written) return std::unexpected(keyring(written.error()));
        kept = pieces.size();
    }
    // Going from 3 pieces to 2 removes piece 3; going to a whole value removes 1 to 3. Failures
    // are ignored because the new main entry no longer refers to these pieces.
    for (std::uint64_t n = kept + 1; n <= old_count; ++n) {
        (void)store.remove(service, secret_piece_name(account, n));
    }
    return {};
}

std::expected<void, StorageError> credential_delete(platform::CredentialStore& store,
                                                    std::string_view service,
                                                    std::string_view account) {
    auto main = credential_read_raw(store, service, account);
    if (!main) return std::unexpected(std::move(main.error()));
    if (const std::optional<std::string>& value = *main; value) {
        if (const auto marker = parse_chunk_marker(*value)) {
            // Pieces go before the main entry. If one can't be deleted, the marker stays with its
            // count, so a later call can still find the pieces.
            for (std::uint64_t n = 1; n <= marker->count; ++n) {
                auto deleted = credential_delete_raw(store, service, secret_piece_name(account, n));
                if (!deleted) return deleted;
            }
        }
    }
    return credential_delete_raw(store, service, account);
}

std::expected<std::optional<std::string>, StorageError> credential_read_migrating(
    platform::CredentialStore& store, std::string_view account) {
    auto current = credential_read(store, kCredentialService, account);
    if (!current) return current;
    // A missing piece also reads as none, so an incomplete value under the current service leads
    // on to the legacy one, but an error does not.
    if (*current) return current;
    auto legacy = credential_read(store, kLegacyCredentialService, account);
    if (!legacy) return legacy;
    const std::optional<std::string>& legacy_value = *legacy;
    if (!legacy_value) return legacy;
    auto copied = credential_write(store, kCredentialService, account, *legacy_value);
    // The legacy entry is deleted only after the copy succeeded, so a failed copy leaves it in
    // place. A failed deletion is ignored, since later reads find the current service first.
    if (!copied) return std::unexpected(std::move(copied.error()));
    (void)credential_delete(store, kLegacyCredentialService, account);
    return legacy;
}

}  // namespace velmo::storage
