#include "db/redis/command_text.h"

#include "lib/i18n.h"

namespace velmo::db::redis {

namespace {
bool starts_character(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
}
}  // namespace

std::string shorten_command_text(std::string_view text) {
    std::size_t characters = 0;
    std::size_t cut = text.size();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!starts_character(text[i])) continue;
        if (characters == kCommandTextLimit) cut = i;
        ++characters;
    }
    if (characters <= kCommandTextLimit) return std::string(text);
    return std::string(text.substr(0, cut)) +
           lib::i18n::translate("redis.commit_dialog.truncated_chars_note",
                                {{"count", characters}});
}

}  // namespace velmo::db::redis
