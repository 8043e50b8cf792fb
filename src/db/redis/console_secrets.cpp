/*
 * Finds the words of a command that hold passwords and hides them for display. secret_positions is
 * the one place that knows each command's layout, and both mask_secrets and carries_secret rely on
 * it, so a new command needs adding only there. Masking works on a copy, and the caller's
 * arguments stay as they were.
 */
#include "db/redis/console_secrets.h"

#include "db/redis/command_text.h"
#include "lib/ascii_case.h"

namespace velmo::db::redis::console {

namespace {

constexpr const char* kMask = "******";

bool is_password_parameter(std::string_view name) {
    const auto parameter = lib::ascii_lower(name);
    return parameter == "requirepass" || parameter == "masterauth" ||
           parameter == "tls-key-file-pass" || parameter == "tls-client-key-file-pass";
}

// The positions of the passwords (ACL SETUSER rules keep their first character).
std::vector<std::size_t> secret_positions(const Arguments& arguments) {
    std::vector<std::size_t> at;
    if (arguments.empty()) return at;
    const auto name = lib::ascii_lower(arguments[0]);
    const auto size = arguments.size();
    if (name == "auth") {
        // AUTH password, or AUTH username password: the last word is the password.
        if (size >= 2) at.push_back(size - 1);
    } else if (name == "hello") {
        // The password is the second word after AUTH: in HELLO 3 AUTH bob pw, AUTH is word 2 and
        // the password word 4. The bound skips an AUTH with fewer than two words after it.
        for (std::size_t i = 1; i + 2 < size; ++i) {
            if (lib::ascii_lower(arguments[i]) == "auth") at.push_back(i + 2);
        }
    } else if (name == "acl" && size >= 3 && lib::ascii_lower(arguments[1]) == "setuser") {
        for (std::size_t i = 3; i < size; ++i) {
            const auto& rule = arguments[i];
            if (!rule.empty() && (rule.front() == '>' || rule.front() == '<')) at.push_back(i);
        }
    } else if (name == "config" && size >= 4 && lib::ascii_lower(arguments[1]) == "set") {
        // CONFIG SET takes name-value pairs.
        for (std::size_t i = 2; i + 1 < size; i += 2) {
            // The index stands on names only, so a value that spells a parameter name is not
            // mistaken for one.
            if (is_password_parameter(arguments[i])) at.push_back(i + 1);
        }
    } else if (name == "migrate") {
        // Words 1 to 5 are host, port, key, database and timeout, so options start at 6. After
        // KEYS come key names, and one called "auth" must not count as an option.
        for (std::size_t i = 6; i < size; ++i) {
            const auto word = lib::ascii_lower(arguments[i]);
            if (word == "keys") break;
            if (word == "auth" && i + 1 < size) at.push_back(i + 1);
            if (word == "auth2" && i + 2 < size) at.push_back(i + 2);
        }
    }
    return at;
}

}  // namespace

Arguments mask_secrets(const Arguments& arguments) {
    Arguments out = arguments;
    const bool setuser = !out.empty() && lib::ascii_lower(out[0]) == "acl";
    for (const auto i : secret_positions(arguments)) {
        // For ACL, front() has a character to read because only non-empty rules are listed: ">pw"
        // becomes ">******".
        out[i] = setuser ? std::string(1, out[i].front()) + kMask : std::string(kMask);
    }
    return out;
}

bool carries_secret(const Arguments& arguments) {
    return !secret_positions(arguments).empty();
}

std::string arguments_text(const Arguments& arguments) {
    std::string text;
    for (const auto& argument : arguments) {
        if (!text.empty()) text += ' ';
        text += quote_arg(argument);
    }
    return text;
}

}  // namespace velmo::db::redis::console
