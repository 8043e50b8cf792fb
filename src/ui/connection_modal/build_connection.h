#pragma once

// Validation and record building: turns the dialog's inputs into the record to store and the
// secrets typed with it. Checks run in one fixed order; the first failure is the translated
// message.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "storage/connection_record.h"
#include "ui/connection_modal/form_inputs.h"

namespace velmo::ui::connection_modal {

// What to do with a stored secret: leave it, remove it, or store the text.
struct SecretChange {
    struct Keep {
        bool operator==(const Keep&) const = default;
    };
    struct Delete {
        bool operator==(const Delete&) const = default;
    };
    struct Set {
        std::string text;
        bool operator==(const Set&) const = default;
    };
    std::variant<Keep, Delete, Set> change = Keep{};

    static SecretChange keep() { return {Keep{}}; }
    static SecretChange remove() { return {Delete{}}; }
    static SecretChange set(std::string text) { return {Set{std::move(text)}}; }
    bool operator==(const SecretChange&) const = default;
};

struct BuiltConnection {
    storage::StoredConnectionConfig config;
    std::string password;  // as typed (empty for the file engines)
    SecretChange ssh_secret;
    SecretChange sentinel_secret;
};

std::expected<BuiltConnection, std::string> validate_and_build(
    const FormInputs& inputs, const std::optional<storage::StoredConnectionConfig>& existing);

// "~/x" and "~\x" under the home folder; empty gives none; anything else as written.
std::optional<std::filesystem::path> expand_home_path(std::string_view text);
// Decimal digits with at most one leading "+", at most 65535 (0 included); else none.
std::optional<std::uint32_t> parse_port_number(std::string_view text);
bool is_custom_tag(std::string_view tag);
bool is_file_kind(storage::DbKind kind);

}  // namespace velmo::ui::connection_modal
