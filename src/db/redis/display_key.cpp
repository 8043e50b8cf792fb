/*
 * Walks the bytes one UTF-8 character at a time; a single invalid byte or control character sends
 * the whole string, not just that part, through escape_bytes.
 */
#include "db/redis/display_key.h"

#include "db/redis/reply_format.h"
#include "lib/utf8.h"

namespace velmo::db::redis {

namespace {
bool plain(std::string_view bytes) {
    while (!bytes.empty()) {
        auto c = lib::utf8_character_at(bytes);
        if (!c) return false;
        if (c->code_point < 32 || (c->code_point >= 127 && c->code_point <= 159)) return false;
        bytes.remove_prefix(c->length);
    }
    return true;
}
}  // namespace

std::string display_key(std::string_view bytes) {
    if (plain(bytes)) return std::string(bytes);
    return escape_bytes(bytes);
}

}  // namespace velmo::db::redis
