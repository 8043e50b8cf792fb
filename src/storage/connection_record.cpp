/*
 * Brings stored connection records to their current form: newer keys win where present, and older
 * ones supply colour and write protection where they are not. It also cleans the tag, and works
 * out the AI access in force by capping the stored level with the write protection. The functions
 * share no state and report no errors.
 */
#include "storage/connection_record.h"

#include "storage/text_trim.h"

namespace velmo::storage {
namespace {

// Counted in UTF-8 code points, not bytes: 24 letters of two bytes each take 48 bytes and are kept
// whole.
constexpr size_t kTagCharacters = 24;

ColorTag color_of_environment(std::optional<ConnectionEnvironment> environment) {
    if (!environment) return ColorTag::None;
    switch (*environment) {
        case ConnectionEnvironment::Local:
            return ColorTag::None;
        case ConnectionEnvironment::Development:
            return ColorTag::Blue;
        case ConnectionEnvironment::Testing:
            return ColorTag::Magenta;
        case ConnectionEnvironment::Staging:
            return ColorTag::Yellow;
        case ConnectionEnvironment::Production:
            return ColorTag::Red;
    }
    return ColorTag::None;
}

WriteProtection protection_of_legacy_keys(const StoredConnectionConfigJson& stored) {
    // The strictest flag wins, so a record with both flags becomes ReadOnly. Staging and
    // Production give Confirm even when both flags are false.
    if (stored.read_only) return WriteProtection::ReadOnly;
    if (stored.confirm_writes) return WriteProtection::Confirm;
    if (stored.environment == ConnectionEnvironment::Staging ||
        stored.environment == ConnectionEnvironment::Production) {
        return WriteProtection::Confirm;
    }
    return WriteProtection::Off;
}

// Byte length of the first `count` characters (a continuation byte never starts one).
size_t prefix_bytes(std::string_view text, size_t count) {
    size_t characters = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        // Tested when the next character starts, so the continuation bytes of the last kept one
        // are included. For "aéb" and a count of 2, "a" and "é" fill bytes 0 to 2 and the result
        // is 3.
        if (characters == count) return i;
        ++characters;
    }
    return text.size();
}

}  // namespace

std::optional<std::string> normalize_tag(std::string_view text) {
    auto trimmed = trim_white_space(text);
    trimmed = trimmed.substr(0, prefix_bytes(trimmed, kTagCharacters));
    // The cut can expose a space: 23 letters, a space and another word are cut to 24 characters,
    // then end as the 23 letters.
    trimmed = trim_white_space_end(trimmed);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

StoredConnectionConfig upgrade_connection_record(StoredConnectionConfigJson stored) {
    StoredConnectionConfig config;
    // A stored colour wins even when it is None, so a Production record with that choice does not
    // turn red.
    config.color = stored.color ? *stored.color : color_of_environment(stored.environment);
    config.write_protection =
        stored.write_protection ? *stored.write_protection : protection_of_legacy_keys(stored);
    config.tag = stored.tag ? normalize_tag(*stored.tag) : std::nullopt;
    config.id = std::move(stored.id);
    config.name = std::move(stored.name);
    config.kind = stored.kind;
    config.path = std::move(stored.path);
    config.host = std::move(stored.host);
    config.port = stored.port;
    config.user = std::move(stored.user);
    config.database = std::move(stored.database);
    config.group = std::move(stored.group);
    config.starred = stored.starred;
    config.ai_access = stored.ai_access;
    config.ssl = std::move(stored.ssl);
    config.ssh = std::move(stored.ssh);
    config.ask_password = stored.ask_password;
    config.mongo = std::move(stored.mongo);
    config.redis = std::move(stored.redis);
    config.sqlserver = std::move(stored.sqlserver);
    return config;
}

AiAccess effective_ai_access(const StoredConnectionConfig& config) {
    switch (config.write_protection) {
        case WriteProtection::ReadOnly:
            // The comparison needs the AiAccess enumerators to run from least to most access;
            // reordering them would change this cap.
            return config.ai_access > AiAccess::ReadOnly ? AiAccess::ReadOnly : config.ai_access;
        case WriteProtection::Dangerous:
        case WriteProtection::Confirm:
            // AutoWrites alone is lowered, to ProposeWrites, so that writes are still put to the
            // user; the other levels pass unchanged.
            return config.ai_access == AiAccess::AutoWrites ? AiAccess::ProposeWrites
                                                            : config.ai_access;
        case WriteProtection::Off:
            return config.ai_access;
    }
    return config.ai_access;
}

}  // namespace velmo::storage
