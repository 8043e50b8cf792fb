#pragma once

// The ACL users editor's pure rules: the password modes, the form turned into ACL SETUSER rule
// words, the command shown before a save with every password masked, the checks of a new user
// name, the warnings before the signed-in user locks itself out, and the summary of failed nodes.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::db::redis::acl_rules {

enum class PassMode : std::uint8_t { Keep = 0, Replace = 1, Add = 2, NoPass = 3, Clear = 4 };

// The label of a mode in the active language; a byte outside 1 to 4 is Keep's.
std::string password_mode_label(std::uint8_t mode);

// The editor's form when Save is pressed.
struct AclEditDraft {
    PassMode password_mode = PassMode::Keep;
    std::string new_password;  // read for Replace and Add only
    std::string commands_text;
    std::string keys_text;
    std::string channels_text;
    bool enabled = true;
};

// The text split at Unicode white space, no empty pieces.
std::vector<std::string> rule_tokens(std::string_view text);

// ">" and the password, for ACL SETUSER; the translated refusal for an empty password.
std::expected<std::string, std::string> new_password_rule(std::string_view password);

// The words after the user name: on/off, the command, key and channel groups each replaced as a
// whole, then the password rules of the mode; the empty-password refusal for Replace and Add.
std::expected<std::vector<std::string>, std::string> build_setuser_rules(const AclEditDraft& draft);

// A rule starting with ">" or "<" as that character and "******".
std::string mask_rule(std::string_view rule);
// ACL SETUSER <name> [reset] <rules> as one shown line, every password masked.
std::string masked_setuser_text(std::string_view name, bool reset,
                                const std::vector<std::string>& rules);

// None when the name may be created, else the message: empty, white space inside, or listed
// already (byte for byte).
std::optional<std::string> check_new_user_name(std::string_view name,
                                               const std::vector<std::string>& existing);

// The warning for saving the signed-in user with this draft, or none.
std::optional<std::string> lockout_warning(const AclEditDraft& draft);

// One node a change over every node failed on.
struct AclNodeFailure {
    std::string addr;
    std::string error;
    bool operator==(const AclNodeFailure&) const = default;
};

// The first `limit` failures as "<addr>: <err>" joined by "; ", then " etc." when there are more.
std::string format_node_failures(const std::vector<AclNodeFailure>& failures, std::size_t limit);

}  // namespace velmo::db::redis::acl_rules
