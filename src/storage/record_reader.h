#pragma once

// The reading rules every stored record of the data folder shares:
// - keys match exactly; an unknown key is skipped with its value (and gone after the next save);
// - a recognised key given twice refuses the record; values parsed with
//   parse_json_keeping_duplicates() still hold both members, values from parse_json() only the
//   last;
// - a missing key takes the field's default unless it is required;
// - optional values read null as absent;
// - a record may also be given as an array of its values in field order;
// - enumerations are snake_case names, or an object whose only key is the name with a null value.
//
// Use:
//   const RecordShape shape{"SidebarState", {"collapsed_groups", "last_opened"}};
//   auto fields = RecordFields::open(value, shape);
//   if (!fields) return std::unexpected(fields.error());
//   auto groups = fields->get("collapsed_groups", read_string_list, {});
//   if (!groups) return std::unexpected(groups.error());
//   ...
//   if (auto done = fields->finish(); !done) return std::unexpected(done.error());
//
// Errors are plain texts in the JSON reader's wording ("missing field `id`", "invalid type: null,
// expected a string", ...).

#include <array>
#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "storage/json_text.h"

namespace velmo::storage {

struct RecordShape {
    std::string_view name;               // "SslConfig": messages say "struct SslConfig"
    std::vector<std::string_view> keys;  // field order, also the positions of the array form
    // Refused when missing from the object form; tested in this order.
    std::vector<std::string_view> required = {};
    // Positions the array form must reach, as key names; empty means `required`. (An optional
    // field without a default is required by position though not by key.)
    std::vector<std::string_view> required_positions = {};
};

class RecordFields {
  public:
    // Fails when `value` is neither an object nor an array, or when a recognised key is repeated.
    // The fields point into `value` and `shape`, which must outlive them.
    static std::expected<RecordFields, std::string> open(const Json& value,
                                                         const RecordShape& shape);

    // The value of `key`, or nullptr when it is absent. Null counts as present here.
    const Json* find(std::string_view key) const;

    // Absent: `fallback`. Present: `read(value)`; null is handed to `read`, which refuses it or
    // not.
    template <class Read, class T = typename std::invoke_result_t<Read, const Json&>::value_type>
    std::expected<T, std::string> get(std::string_view key, Read&& read, T fallback) const {
        const Json* value = find(key);
        if (value == nullptr) return fallback;
        return read(*value);
    }

    // Absent or null: no value. Otherwise `read(value)`.
    template <class Read, class T = typename std::invoke_result_t<Read, const Json&>::value_type>
    std::expected<std::optional<T>, std::string> get_optional(std::string_view key,
                                                              Read&& read) const {
        const Json* value = find(key);
        if (value == nullptr || value->is_null()) return std::optional<T>{};
        auto result = read(*value);
        if (!result) return std::unexpected(result.error());
        return std::optional<T>(std::move(*result));
    }

    // Call after the fields were read: the first missing required key, or the array form too short
    // ("invalid length 4, expected struct X with 23 elements") or too long ("invalid length 24,
    // expected fewer elements in array").
    std::expected<void, std::string> finish() const;

  private:
    const RecordShape* shape_ = nullptr;
    std::vector<const Json*> values_;  // by field position; nullptr when absent
    bool from_array_ = false;
    size_t array_length_ = 0;
};

// Gathers field values and keeps the first error; reads after an error are ignored.
//   FirstError err;
//   err.take(state.groups, fields->get("collapsed_groups", read_string_list, {}));
//   err.take(state.last_opened, fields->get("last_opened", ..., {}));
//   if (err) return std::unexpected(err.message());
class FirstError {
  public:
    template <class T, class U>
    void take(T& target, std::expected<U, std::string>&& value) {
        if (error_) return;
        if (!value) {
            error_ = std::move(value.error());
        } else {
            target = std::move(*value);
        }
    }
    void take(std::expected<void, std::string>&& result) {
        if (!error_ && !result) error_ = std::move(result.error());
    }
    explicit operator bool() const { return error_.has_value(); }
    const std::string& message() const { return *error_; }

  private:
    std::optional<std::string> error_;
};

// What a value is, in the reader's words: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe_json(const Json& value);
// "invalid type: <describe_json(value)>, expected <expected>"
std::string invalid_type(const Json& value, std::string_view expected);

std::expected<std::string, std::string> read_string(const Json& value);
std::expected<bool, std::string> read_bool(const Json& value);
std::expected<std::vector<std::string>, std::string> read_string_list(const Json& value);
std::expected<double, std::string> read_f64(const Json& value);  // integers are accepted too

namespace detail {
std::expected<std::int64_t, std::string> read_signed(const Json& value, std::int64_t min,
                                                     std::int64_t max, std::string_view type_name);
std::expected<std::uint64_t, std::string> read_unsigned(const Json& value, std::uint64_t max,
                                                        std::string_view type_name);
template <class T>
constexpr std::string_view integer_type_name() {
    if constexpr (std::is_same_v<T, std::uint8_t>)
        return "u8";
    else if constexpr (std::is_same_v<T, std::uint16_t>)
        return "u16";
    else if constexpr (std::is_same_v<T, std::uint32_t>)
        return "u32";
    else if constexpr (std::is_same_v<T, std::uint64_t>)
        return "u64";
    else if constexpr (std::is_same_v<T, std::int8_t>)
        return "i8";
    else if constexpr (std::is_same_v<T, std::int16_t>)
        return "i16";
    else if constexpr (std::is_same_v<T, std::int32_t>)
        return "i32";
    else
        return "i64";
}
}  // namespace detail

// A whole number that fits T; a fraction is an invalid type, a number outside T an invalid value.
template <class T>
requires std::is_integral_v<T> &&
    (!std::is_same_v<T, bool>)std::expected<T, std::string> read_integer(const Json& value) {
    if constexpr (std::is_signed_v<T>) {
        auto v = detail::read_signed(value, std::numeric_limits<T>::min(),
                                     std::numeric_limits<T>::max(), detail::integer_type_name<T>());
        if (!v) return std::unexpected(v.error());
        return static_cast<T>(*v);
    } else {
        auto v = detail::read_unsigned(value, std::numeric_limits<T>::max(),
                                       detail::integer_type_name<T>());
        if (!v) return std::unexpected(v.error());
        return static_cast<T>(*v);
    }
}

// Reads an object of key -> value; a key given twice keeps its last value.
template <class Read, class T = typename std::invoke_result_t<Read, const Json&>::value_type>
std::expected<std::map<std::string, T>, std::string> read_string_map(const Json& value,
                                                                     Read&& read) {
    if (!value.is_object()) return std::unexpected(invalid_type(value, "a map"));
    std::map<std::string, T> out;
    for (const auto& [key, member] : value.get_ref<const Json::object_t&>()) {
        auto v = read(member);
        if (!v) return std::unexpected(v.error());
        out.insert_or_assign(key, std::move(*v));
    }
    return out;
}

// Position of the enumeration value in `names`: a string that is exactly one of them, or an object
// whose only key is one of them and whose value is null.
std::expected<size_t, std::string> read_enum_index(const Json& value, const std::string_view* names,
                                                   size_t count);

template <class E, size_t N>
requires std::is_enum_v<E> std::expected<E, std::string> read_enum(
    const Json& value, const std::array<std::string_view, N>& names) {
    auto index = read_enum_index(value, names.data(), N);
    if (!index) return std::unexpected(index.error());
    return static_cast<E>(*index);
}

template <class E, size_t N>
requires std::is_enum_v<E> std::string_view enum_name(
    E value, const std::array<std::string_view, N>& names) {
    return names[static_cast<size_t>(value)];
}

// A reader for read_enum that get()/get_optional() can take: enum_reader<E>(names).
template <class E, size_t N>
auto enum_reader(const std::array<std::string_view, N>& names) {
    return [&names](const Json& value) { return read_enum<E>(value, names); };
}

}  // namespace velmo::storage
