/*
 * Turns the ACL editor's form into the words of an ACL SETUSER command and into the texts shown
 * around a save. build_setuser_rules splits the form's free text with rule_tokens and gets its
 * password word from new_password_rule; masked_setuser_text takes a rule list and renders it for
 * display. The functions keep no state and send nothing, so the caller decides what to do with a
 * refusal or a warning.
 */
#include "db/redis/acl_rules.h"

#include <algorithm>

#include "db/redis/command_text.h"
#include "lib/i18n.h"
#include "lib/white_space.h"

namespace velmo::db::redis::acl_rules {

// The numbers follow PassMode's values, but the parameter is a plain byte, so values outside the
// enum are possible and get the Keep label.
std::string password_mode_label(std::uint8_t mode) {
    switch (mode) {
        case 1:
            return lib::i18n::translate("redis.acl_tab.pass_mode_replace");
        case 2:
            return lib::i18n::translate("redis.acl_tab.pass_mode_add");
        case 3:
            return lib::i18n::translate("redis.acl_tab.pass_mode_nopass");
        case 4:
            return lib::i18n::translate("redis.acl_tab.pass_mode_clear");
        default:
            return lib::i18n::translate("redis.acl_tab.pass_mode_keep");
    }
}

// `start` marks the first byte of the current piece. For "+get  -set", the first blank yields
// "+get", the second finds an empty piece and only moves `start`, and the end of the text yields
// "-set".
std::vector<std::string> rule_tokens(std::string_view text) {
    std::vector<std::string> tokens;
    std::size_t start = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (const auto blank = lib::white_space_length_at(text, pos)) {
            if (pos > start) tokens.emplace_back(text.substr(start, pos - start));
            // The blank's length is in bytes, so a white space character of several bytes is
            // skipped whole.
            pos += blank;
            start = pos;
        } else {
            ++pos;
        }
    }
    if (pos > start) tokens.emplace_back(text.substr(start, pos - start));
    return tokens;
}

std::expected<std::string, std::string> new_password_rule(std::string_view password) {
    if (password.empty())
        return std::unexpected(lib::i18n::translate("redis.acl_rules.empty_new_password"));
    // The password is taken as it is; blanks in it are kept as part of it.
    return ">" + std::string(password);
}

std::expected<std::vector<std::string>, std::string> build_setuser_rules(
    const AclEditDraft& draft) {
    std::vector<std::string> rules{draft.enabled ? "on" : "off"};
    // Redis applies the rules from left to right, so the reset has to come before the tokens.
    // "+get +set" gives nocommands, +get, +set; an empty text leaves only the reset, which takes
    // that whole group of rights away.
    const auto group = [&rules](const char* reset, std::string_view text) {
        rules.emplace_back(reset);
        for (auto& token : rule_tokens(text)) rules.push_back(std::move(token));
    };
    group("nocommands", draft.commands_text);
    group("resetkeys", draft.keys_text);
    group("resetchannels", draft.channels_text);
    switch (draft.password_mode) {
        case PassMode::Keep:
            break;
        case PassMode::Replace:
        case PassMode::Add: {
            auto rule = new_password_rule(draft.new_password);
            if (!rule) return std::unexpected(std::move(rule.error()));
            // Has to stand before the new password, which it would otherwise remove again. Add
            // leaves it out, so the existing passwords stay valid.
            if (draft.password_mode == PassMode::Replace) rules.emplace_back("resetpass");
            rules.push_back(std::move(*rule));
            break;
        }
        case PassMode::NoPass:
            rules.emplace_back("nopass");
            break;
        case PassMode::Clear:
            rules.emplace_back("resetpass");
            break;
    }
    return rules;
}

// The number of asterisks is fixed, so the password's length does not show: ">abc" becomes
// ">******".
std::string mask_rule(std::string_view rule) {
    if (!rule.empty() && (rule.front() == '>' || rule.front() == '<'))
        return std::string(1, rule.front()) + "******";
    return std::string(rule);
}

std::string masked_setuser_text(std::string_view name, bool reset,
                                const std::vector<std::string>& rules) {
    std::string text = "ACL SETUSER " + quote_arg(name);
    if (reset) text += " reset";
    // Masked before quoting, because a quote character put in front would hide the leading ">" or
    // "<" from mask_rule.
    for (const auto& rule : rules) text += " " + quote_arg(mask_rule(rule));
    return text;
}

std::optional<std::string> check_new_user_name(std::string_view name,
                                               const std::vector<std::string>& existing) {
    if (name.empty()) return lib::i18n::translate("redis.acl_rules.user_name_required");
    for (std::size_t pos = 0; pos < name.size(); ++pos) {
        if (lib::white_space_length_at(name, pos))
            return lib::i18n::translate("redis.acl_rules.user_name_no_spaces");
    }
    if (std::find(existing.begin(), existing.end(), name) != existing.end())
        return lib::i18n::translate("redis.acl_rules.user_already_exists",
                                    {{"name", std::string(name)}});
    return std::nullopt;
}

// Gives the first warning that applies. Commands made up only of blanks count as none, since they
// produce no tokens.
std::optional<std::string> lockout_warning(const AclEditDraft& draft) {
    if (!draft.enabled) return lib::i18n::translate("redis.acl_rules.lockout_disabled");
    if (draft.password_mode == PassMode::Clear)
        return lib::i18n::translate("redis.acl_rules.lockout_clear_pass");
    if (rule_tokens(draft.commands_text).empty())
        return lib::i18n::translate("redis.acl_rules.lockout_no_commands");
    return std::nullopt;
}

// With three failures and a limit of 2, this gives two items with one separator between them, then
// the closing "more" text. No failures give an empty string.
std::string format_node_failures(const std::vector<AclNodeFailure>& failures, std::size_t limit) {
    std::string detail;
    const auto shown = std::min(limit, failures.size());
    for (std::size_t i = 0; i < shown; ++i) {
        if (i > 0) detail += lib::i18n::translate("redis.acl_tab.node_failure_sep");
        detail += lib::i18n::translate("redis.acl_tab.node_failure_item",
                                       {{"addr", failures[i].addr}, {"err", failures[i].error}});
    }
    if (failures.size() > limit) detail += lib::i18n::translate("redis.acl_tab.node_failure_more");
    return detail;
}

}  // namespace velmo::db::redis::acl_rules
