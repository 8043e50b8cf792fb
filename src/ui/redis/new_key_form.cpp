/*
 * Checks the texts of the new-key form and turns them into the list of edits that creates the key.
 * It touches neither widgets nor the clock: the time comes in as an argument and failures go back
 * as text keys, so the same input gives the same result. plan_new_key works from the name through
 * the type's content to the expiry, and the first failure is the one reported.
 */
#include "ui/redis/new_key_form.h"

#include <charconv>
#include <limits>

#include "lib/white_space.h"

namespace velmo::ui::redis::new_key_dialog {

namespace {

FormError error(std::string key, std::string noun = {}) {
    return FormError{std::move(key), std::move(noun)};
}

FormError empty_collection(std::string noun) {
    return error("redis.new_key_dialog.empty_collection_not_allowed", std::move(noun));
}

}  // namespace

// Three outcomes: an error, an empty optional for blank text (no expiry), or the lifetime in
// milliseconds. " +90 " gives 90000; "0", "-5", "1.5" and a lone "+" are invalid.
std::expected<std::optional<std::int64_t>, FormError> parse_expiry(std::string_view text,
                                                                   std::int64_t now_unix_ms) {
    auto t = lib::trim_white_space(text);
    if (t.empty()) return std::optional<std::int64_t>{};
    const auto invalid = error("redis.new_key_dialog.invalid_ttl_seconds");
    // Removed by hand because std::from_chars takes no plus sign. Only one goes; a second fails
    // the digit check.
    if (t.front() == '+') t.remove_prefix(1);
    if (t.empty()) return std::unexpected(invalid);
    std::uint64_t seconds = 0;
    for (const char c : t) {
        if (c < '0' || c > '9') return std::unexpected(invalid);
    }
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), seconds);
    if (ec != std::errc{} || end != t.data() + t.size() || seconds == 0)
        return std::unexpected(invalid);
    const auto too_large = error("redis.new_key_dialog.ttl_too_large_error");
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // Checked before multiplying, so the product stays within 2^63-1.
    if (seconds > kMax / 1000) return std::unexpected(too_large);
    // A negative clock counts as 0, since the cast would otherwise turn it into a huge number.
    const auto ms = seconds * 1000;
    // The server keeps the expiry as an absolute time in ms; past 2^63-1 it refuses the command.
    const auto now = static_cast<std::uint64_t>(now_unix_ms < 0 ? 0 : now_unix_ms);
    if (ms > kMax - now) return std::unexpected(too_large);
    return std::optional<std::int64_t>{static_cast<std::int64_t>(ms)};
}

std::expected<NewKeyPlan, FormError> plan_new_key(NewKeyType type, const NewKeyTexts& texts,
                                                  std::int64_t now_unix_ms) {
    namespace edit = db::redis::edit;
    // Only the name's outer white space is dropped. Values, fields and members are stored as
    // typed, so a single space counts as content.
    const auto name = lib::trim_white_space(texts.name);
    if (name.empty()) return std::unexpected(error("redis.new_key_dialog.key_name_required"));
    NewKeyPlan plan;
    plan.key = std::string(name);
    const auto& key = plan.key;
    std::optional<db::redis::KeyEdit> create;
    switch (type) {
        // A string may be empty and needs no first element. `create` stays unset, so this type has
        // to return before the dereference at the end.
        case NewKeyType::String:
            break;
        case NewKeyType::List:
            if (texts.value.empty())
                return std::unexpected(empty_collection("redis.new_key_dialog.element_noun"));
            create = edit::ListPush{key, texts.value, false};
            break;
        case NewKeyType::Set:
            if (texts.member.empty())
                return std::unexpected(empty_collection("redis.new_key_dialog.member_noun"));
            create = edit::SetAdd{key, texts.member};
            break;
        case NewKeyType::ZSet: {
            const auto score = parse_score(texts.score);
            if (!score) return std::unexpected(error("redis.new_key_dialog.invalid_score_number"));
            if (texts.member.empty())
                return std::unexpected(empty_collection("redis.new_key_dialog.member_noun"));
            create = edit::ZSetAdd{key, texts.member, *score};
            break;
        }
        case NewKeyType::Hash:
            if (texts.field.empty())
                return std::unexpected(empty_collection("redis.new_key_dialog.field_noun"));
            create = edit::HashSet{key, texts.field, texts.value};
            break;
        case NewKeyType::Stream: {
            if (texts.field.empty())
                return std::unexpected(empty_collection("redis.new_key_dialog.field_noun"));
            auto id = std::string(lib::trim_white_space(texts.entry_id));
            // "*" asks the server to make up the entry id.
            if (id.empty()) id = "*";
            create = edit::StreamAdd{key, std::move(id), {{texts.field, texts.value}}};
            break;
        }
    }
    auto expiry = parse_expiry(texts.ttl, now_unix_ms);
    if (!expiry) return std::unexpected(expiry.error());
    if (type == NewKeyType::String) {
        // A string carries its expiry inside the one edit; the other types need a second one.
        plan.edits.emplace_back(edit::CreateString{key, texts.value, *expiry});
        return plan;
    }
    // The order matters: an expiry can only be put on a key that exists, so the creating edit
    // comes first.
    plan.edits.push_back(std::move(*create));
    if (*expiry) plan.edits.emplace_back(edit::Expire{key, *expiry});
    return plan;
}

}  // namespace velmo::ui::redis::new_key_dialog
