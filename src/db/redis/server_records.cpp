/*
 * Reads the replies behind the server views into plain records: client lines, slow-log entries and
 * access-control users. Two of the parsers work on text lines, the others on RedisReply trees,
 * where text_of and items_of hide whether a string came as bulk or status and a list as array or
 * set. A missing or wrongly shaped essential part makes a parser return none, while lesser fields
 * fall back to zero, empty or none. The parsers share no state and can be called in any order.
 */
#include "db/redis/server_records.h"

#include <charconv>

#include "lib/utf8.h"

namespace velmo::db::redis {

namespace {

// The whole text has to be digits: "12x", "-1", an empty text and a number beyond 64 bits give
// none. from_chars accepts no plus sign, so one leading plus is removed first where the caller
// allows it; "+" alone then counts as empty.
std::optional<std::uint64_t> unsigned_decimal(std::string_view text, bool allow_plus) {
    if (allow_plus && text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        if (auto c = lib::utf8_character_at(bytes)) {
            out.append(bytes.substr(0, c->length));
            bytes.remove_prefix(c->length);
        } else {
            // U+FFFD stands in for one byte at a time, not for a whole broken sequence: a
            // three-byte character cut off after two bytes yields two marks.
            out += "\xEF\xBF\xBD";
            bytes.remove_prefix(1);
        }
    }
    return out;
}

// Bulk bytes as UTF-8 (invalid sequences replaced), a status as it is, else none.
std::optional<std::string> text_of(const RedisReply& reply) {
    if (const auto* bulk = std::get_if<RedisReply::Bulk>(&reply.value)) {
        return lib::is_valid_utf8(bulk->bytes) ? bulk->bytes : utf8_lossy(bulk->bytes);
    }
    if (const auto* status = std::get_if<RedisReply::Status>(&reply.value)) return status->text;
    return std::nullopt;
}

std::string joined(const std::vector<std::string>& texts) {
    std::string out;
    for (const auto& t : texts) {
        // The test is on the text so far, not on the position, so empty texts at the front add no
        // leading blank.
        if (!out.empty()) out += ' ';
        out += t;
    }
    return out;
}

// The pointer refers into the reply and lives no longer than it does. Null means the reply is not
// a list, which differs from an empty list.
const std::vector<RedisReply>* items_of(const RedisReply& reply) {
    if (const auto* a = std::get_if<RedisReply::Array>(&reply.value)) return &a->items;
    if (const auto* s = std::get_if<RedisReply::Set>(&reply.value)) return &s->items;
    return nullptr;
}

}  // namespace

std::optional<ClientInfo> parse_client_line(std::string_view line) {
    ClientInfo info;
    std::optional<std::string> id_text;
    // Looks for the name among the items already recorded, so it has to run before the current
    // item is appended to info.items below; otherwise each item would find itself and nothing
    // would be stored. With "db=2 db=5" the field stays 2, while items holds both.
    auto first = [&](std::string_view name, const std::string& value, auto&& store) {
        for (const auto& [n, v] : info.items) {
            if (n == name) return;  // an earlier item of the name counts
        }
        store(value);
    };
    std::size_t pos = 0;
    while (pos <= line.size()) {
        auto end = line.find(' ', pos);
        if (end == std::string_view::npos) end = line.size();
        auto piece = line.substr(pos, end - pos);
        // Moved on before the continue below, or a piece without "=" would be read again forever.
        // At the last piece end is the line's size, so pos passes it and the loop ends.
        pos = end + 1;
        const auto eq = piece.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string name(piece.substr(0, eq));
        // Only the first "=" separates, so a value may contain more of them.
        const std::string value(piece.substr(eq + 1));
        auto as_number = [](const std::string& v) {
            return unsigned_decimal(v, false).value_or(0);
        };
        if (name == "id")
            first(name, value, [&](const std::string& v) { id_text = v; });
        else if (name == "addr")
            first(name, value, [&](const std::string& v) { info.addr = v; });
        else if (name == "name")
            first(name, value, [&](const std::string& v) { info.name = v; });
        else if (name == "user")
            first(name, value, [&](const std::string& v) { info.user = v; });
        else if (name == "cmd")
            first(name, value, [&](const std::string& v) { info.cmd = v; });
        else if (name == "flags")
            first(name, value, [&](const std::string& v) { info.flags = v; });
        else if (name == "age")
            first(name, value, [&](const std::string& v) { info.age = as_number(v); });
        else if (name == "idle")
            first(name, value, [&](const std::string& v) { info.idle = as_number(v); });
        else if (name == "db") {
            first(name, value, [&](const std::string& v) {
                // A number too large for 32 bits becomes 0 rather than being cut: 4294967297 would
                // otherwise turn into database 1.
                const auto n = as_number(v);
                info.db = n > 0xffffffffULL ? 0 : static_cast<std::uint32_t>(n);
            });
        }
        info.items.emplace_back(name, value);
    }
    // The id is the one number that may not fall back to 0, since 0 would pass for a real id. Its
    // text is therefore kept until here, and an unreadable first id rejects the line even if a
    // later one is readable.
    if (!id_text) return std::nullopt;
    auto id = unsigned_decimal(*id_text, true);
    if (!id) return std::nullopt;
    info.id = *id;
    return info;
}

std::optional<SlowlogEntry> parse_slowlog_entry(const RedisReply& element) {
    const auto* items = items_of(element);
    if (!items || items->size() < 3) return std::nullopt;
    const auto* id = std::get_if<RedisReply::Integer>(&(*items)[0].value);
    const auto* time = std::get_if<RedisReply::Integer>(&(*items)[1].value);
    const auto* duration = std::get_if<RedisReply::Integer>(&(*items)[2].value);
    // A negative id rejects the entry because the field is unsigned; a negative duration is merely
    // raised to 0 below.
    if (!id || id->value < 0 || !time || !duration) return std::nullopt;
    SlowlogEntry entry;
    entry.id = static_cast<std::uint64_t>(id->value);
    entry.time = time->value;
    entry.duration = duration->value < 0 ? 0 : static_cast<std::uint64_t>(duration->value);
    if (items->size() > 3) {
        if (const auto* args = items_of((*items)[3])) {
            for (const auto& arg : *args) {
                if (const auto* bulk = std::get_if<RedisReply::Bulk>(&arg.value)) {
                    // The bytes are kept unchanged, not passed through text_of, which would
                    // replace invalid UTF-8. Arguments of other kinds than bulk and status are
                    // skipped.
                    entry.arguments.push_back(bulk->bytes);
                } else if (const auto* status = std::get_if<RedisReply::Status>(&arg.value)) {
                    entry.arguments.push_back(status->text);
                }
            }
        }
    }
    // Treats an entry that is too short, a value that is not text and an empty text alike, as
    // none.
    auto optional_text = [&](std::size_t at) -> std::optional<std::string> {
        if (items->size() <= at) return std::nullopt;
        auto text = text_of((*items)[at]);
        if (!text || text->empty()) return std::nullopt;
        return text;
    };
    entry.client_address = optional_text(4);
    entry.client_name = optional_text(5);
    return entry;
}

std::optional<AclUserLine> parse_acl_list_line(std::string_view line) {
    constexpr std::string_view prefix = "user ";
    if (!line.starts_with(prefix)) return std::nullopt;
    line.remove_prefix(prefix.size());
    const auto blank = line.find(' ');
    // "user app on +get" gives the user "app" and the rules "on +get". Without a second blank the
    // rules are empty.
    if (blank == std::string_view::npos) return AclUserLine{std::string(line), {}};
    return AclUserLine{std::string(line.substr(0, blank)), std::string(line.substr(blank + 1))};
}

std::optional<std::string> parse_acl_selector(const RedisReply& selector) {
    const auto* fields = std::get_if<RedisReply::Array>(&selector.value);
    if (!fields) return std::nullopt;
    std::vector<std::string> parts;
    // Names and values alternate, and the values sit at the odd positions. commands, +get, keys,
    // ~a* yields "+get ~a*"; a last name without a value is ignored.
    for (std::size_t i = 0; i + 1 < fields->items.size(); i += 2) {
        if (auto text = text_of(fields->items[i + 1]); text && !text->empty())
            parts.push_back(std::move(*text));
    }
    return joined(parts);
}

std::optional<AclUser> parse_acl_user(const RedisReply& reply) {
    // Brings the flat array and the map to one form, so the fields are read by the same code
    // below. The pointers refer into the reply, which outlives this call.
    std::vector<std::pair<const RedisReply*, const RedisReply*>> pairs;
    if (const auto* array = std::get_if<RedisReply::Array>(&reply.value)) {
        for (std::size_t i = 0; i + 1 < array->items.size(); i += 2) {
            pairs.emplace_back(&array->items[i], &array->items[i + 1]);
        }
    } else if (const auto* map = std::get_if<RedisReply::Map>(&reply.value)) {
        for (const auto& [k, v] : map->entries) pairs.emplace_back(&k, &v);
    } else {
        return std::nullopt;
    }
    auto value_text = [](const RedisReply& v) { return text_of(v).value_or(""); };
    // Accepts a list or a single text, since a field may come as either. List elements that are
    // not text become empty strings instead of being dropped, so the number of passwords stays
    // equal to the number of elements.
    auto list_of = [&](const RedisReply& v) {
        std::vector<std::string> texts;
        if (const auto* items = items_of(v)) {
            for (const auto& item : *items) texts.push_back(value_text(item));
        } else if (auto text = value_text(v); !text.empty()) {
            texts.push_back(text);
        }
        return texts;
    };
    AclUser user;
    for (const auto& [key, value] : pairs) {
        auto name = text_of(*key);
        if (!name) continue;
        if (*name == "flags")
            user.flags = list_of(*value);
        else if (*name == "commands")
            user.commands = value_text(*value);
        else if (*name == "keys")
            user.keys = joined(list_of(*value));
        else if (*name == "channels")
            user.channels = joined(list_of(*value));
        else if (*name == "passwords")
            user.passwords = list_of(*value).size();
        else if (*name == "selectors") {
            const auto* selectors = std::get_if<RedisReply::Array>(&value->value);
            if (!selectors) continue;
            // If the name comes twice, the later array replaces the earlier one, as the
            // assignments above do for the other fields.
            user.selectors.clear();
            for (const auto& selector : selectors->items) {
                if (auto text = parse_acl_selector(selector))
                    user.selectors.push_back(std::move(*text));
            }
        }
    }
    return user;
}

}  // namespace velmo::db::redis
