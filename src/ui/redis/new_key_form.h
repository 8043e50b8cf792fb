#pragma once

// What the New Key dialog writes, from its texts: checked in the dialog's order, each failure a
// text key (and the translated noun it names). No widget here.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/redis/key_edit.h"
#include "ui/redis/edits/staged_edits.h"

namespace velmo::ui::redis::new_key_dialog {

// The six types a key can be created as, in the dialog's order.
enum class NewKeyType : std::uint8_t { String, Hash, List, Set, ZSet, Stream };

struct NewKeyTexts {
    std::string name;
    std::string ttl;  // seconds
    std::string value;
    std::string field;
    std::string member;
    std::string score = "0";
    std::string entry_id;
};

struct NewKeyPlan {
    std::string key;
    std::vector<db::redis::KeyEdit> edits;
};

struct FormError {
    std::string text_key;
    std::string noun_key;  // the "what" of the empty-collection message; empty otherwise
    bool operator==(const FormError&) const = default;
};

using edits::parse_score;

// Seconds of expiry as milliseconds, refused when they are not a whole number above 0, or when
// `now_unix_ms` plus them would pass the largest expiry the server keeps (2^63-1 ms).
std::expected<std::optional<std::int64_t>, FormError> parse_expiry(std::string_view text,
                                                                   std::int64_t now_unix_ms);

// The edits that create the key: a string in one SET NX (with PX), a collection with its first
// element and then PEXPIRE.
std::expected<NewKeyPlan, FormError> plan_new_key(NewKeyType type, const NewKeyTexts& texts,
                                                  std::int64_t now_unix_ms);

}  // namespace velmo::ui::redis::new_key_dialog
