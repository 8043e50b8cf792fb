/*
 * Prepares command text for display, cutting long text at a character boundary and quoting
 * arguments that would be unclear or ambiguous when shown bare.
 */
#include "db/redis/command_text.h"

#include "db/redis/reply_format.h"
#include "lib/i18n.h"
#include "lib/utf8.h"

namespace velmo::db::redis {

namespace {
// UTF-8 continuation bytes have the form 10xxxxxx; any other byte begins a character.
bool starts_character(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
}
}  // namespace

std::string shorten_command_text(std::string_view text) {
    std::size_t characters = 0;
    std::size_t cut = text.size();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!starts_character(text[i])) continue;
        // `cut` becomes the byte offset of character 301, so 300 whole characters stay in front of
        // it. Counting goes on to the end because the note gives the total.
        if (characters == kCommandTextLimit) cut = i;
        ++characters;
    }
    if (characters <= kCommandTextLimit) return std::string(text);
    return std::string(text.substr(0, cut)) +
           lib::i18n::translate("redis.commit_dialog.truncated_chars_note",
                                {{"count", characters}});
}

std::string quote_arg(std::string_view argument) {
    // Without the quotes an empty argument would vanish from the command text.
    if (argument.empty()) return "\"\"";
    bool quote = !lib::is_valid_utf8(argument);
    for (std::size_t pos = 0; !quote && pos < argument.size();) {
        const auto ch = lib::utf8_character_at(argument.substr(pos));
        if (!ch) {
            quote = true;
            break;
        }
        const char32_t c = ch->code_point;
        if (c == U'"' || c == U'\'' || c == U'\\' || c < 0x20 || (c >= 0x7F && c <= 0x9F) ||
            lib::is_unicode_space(c) || lib::is_hidden_character(c))
            quote = true;
        pos += ch->length;
    }
    if (!quote) return std::string(argument);
    return "\"" + escape_bytes(argument) + "\"";
}

}  // namespace velmo::db::redis
