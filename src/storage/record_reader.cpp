/*
 * Decodes JSON values into record fields, reporting problems as plain texts. RecordFields::open()
 * sorts the members of an object, or the elements of an array, into one slot per shape key, so
 * later lookups work the same for both forms. The field readers then convert single values, and
 * finish() checks that nothing required is missing. The slots are pointers into the parsed JSON,
 * which therefore has to stay alive and unchanged until the reading is done.
 */
#include "storage/record_reader.h"

#include <fmt/format.h>

#include <algorithm>

namespace velmo::storage {
namespace {

// The index in shape.keys is also the slot in values_ and the element number in the array form, so
// reordering the keys changes how arrays are read.
std::optional<size_t> position_of(const RecordShape& shape, std::string_view key) {
    const auto it = std::find(shape.keys.begin(), shape.keys.end(), key);
    if (it == shape.keys.end()) return std::nullopt;
    return static_cast<size_t>(it - shape.keys.begin());
}

std::string float_text(double value) {
    // The reader's wording always shows a decimal point ("3306.0").
    std::string text = fmt::format("{}", value);
    // Whole numbers print as bare digits and get ".0" added. An exponent as in "1e+20", and the
    // "n" in "nan" and "inf", already set the text apart from an integer.
    if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
    return text;
}

std::string backquoted_list(const std::string_view* names, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) out += ", ";
        out += fmt::format("`{}`", names[i]);
    }
    return out;
}

std::string unknown_variant(std::string_view name, const std::string_view* names, size_t count) {
    if (count == 0) return fmt::format("unknown variant `{}`, there are no variants", name);
    return fmt::format("unknown variant `{}`, expected one of {}", name,
                       backquoted_list(names, count));
}

std::optional<size_t> name_index(std::string_view name, const std::string_view* names,
                                 size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (names[i] == name) return i;
    }
    return std::nullopt;
}

}  // namespace

std::expected<RecordFields, std::string> RecordFields::open(const Json& value,
                                                            const RecordShape& shape) {
    RecordFields fields;
    fields.shape_ = &shape;
    // Each key starts with a null slot, which later means absent. A JSON null is stored as a
    // non-null pointer to a null value, so the two stay distinct.
    fields.values_.assign(shape.keys.size(), nullptr);
    if (value.is_object()) {
        for (const auto& [key, member] : value.get_ref<const Json::object_t&>()) {
            const auto position = position_of(shape, key);
            if (!position) continue;
            // A filled slot means the key was seen before, even if its first value was null.
            if (fields.values_[*position] != nullptr)
                return std::unexpected(fmt::format("duplicate field `{}`", key));
            fields.values_[*position] = &member;
        }
        return fields;
    }
    if (value.is_array()) {
        fields.from_array_ = true;
        fields.array_length_ = value.size();
        // Surplus elements are not stored, but array_length_ keeps the full count so that finish()
        // can refuse them.
        const size_t n = std::min(value.size(), shape.keys.size());
        for (size_t i = 0; i < n; ++i) fields.values_[i] = &value[i];
        return fields;
    }
    return std::unexpected(invalid_type(value, fmt::format("struct {}", shape.name)));
}

// A key that is not in the shape gives nullptr, just like an absent one.
const Json* RecordFields::find(std::string_view key) const {
    const auto position = position_of(*shape_, key);
    return position ? values_[*position] : nullptr;
}

std::expected<void, std::string> RecordFields::finish() const {
    if (from_array_) {
        const auto& by_position =
            shape_->required_positions.empty() ? shape_->required : shape_->required_positions;
        // Looks for the lowest missing position, whatever order the required keys are listed in.
        // The message reports that position, not the array's length: with 2 elements and required
        // positions 1 and 5, it says "invalid length 5".
        std::optional<size_t> first_missing;
        for (auto key : by_position) {
            const auto position = position_of(*shape_, key);
            if (position && *position >= array_length_ &&
                (!first_missing || *position < *first_missing)) {
                first_missing = position;
            }
        }
        if (first_missing) {
            return std::unexpected(
                fmt::format("invalid length {}, expected struct {} with {} elements",
                            *first_missing, shape_->name, shape_->keys.size()));
        }
        if (array_length_ > shape_->keys.size()) {
            return std::unexpected(
                fmt::format("invalid length {}, expected fewer elements in array", array_length_));
        }
        return {};
    }
    // The object form goes by the listed order, so with several keys missing the first one in
    // `required` is named. A key whose value is null passes.
    for (auto key : shape_->required) {
        if (find(key) == nullptr) return std::unexpected(fmt::format("missing field `{}`", key));
    }
    return {};
}

std::string describe_json(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
        case Json::value_t::discarded:
            return "null";
        case Json::value_t::boolean:
            return fmt::format("boolean `{}`", value.get<bool>());
        case Json::value_t::number_integer:
            return fmt::format("integer `{}`", value.get<std::int64_t>());
        case Json::value_t::number_unsigned:
            return fmt::format("integer `{}`", value.get<std::uint64_t>());
        case Json::value_t::number_float:
            return fmt::format("floating point `{}`", float_text(value.get<double>()));
        case Json::value_t::string:
            return fmt::format("string \"{}\"", value.get_ref<const std::string&>());
        case Json::value_t::binary:
            return "byte array";
        case Json::value_t::array:
            return "sequence";
        case Json::value_t::object:
            return "map";
    }
    return "value";
}

std::string invalid_type(const Json& value, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", describe_json(value), expected);
}

std::expected<std::string, std::string> read_string(const Json& value) {
    if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
    return value.get<std::string>();
}

std::expected<bool, std::string> read_bool(const Json& value) {
    if (!value.is_boolean()) return std::unexpected(invalid_type(value, "a boolean"));
    return value.get<bool>();
}

// The first element that is not a string fails the whole list, and no partial list is returned.
std::expected<std::vector<std::string>, std::string> read_string_list(const Json& value) {
    if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
    std::vector<std::string> out;
    out.reserve(value.size());
    for (const auto& element : value) {
        auto text = read_string(element);
        if (!text) return std::unexpected(text.error());
        out.push_back(std::move(*text));
    }
    return out;
}

// Integers beyond 2^53 may be rounded in the conversion to double.
std::expected<double, std::string> read_f64(const Json& value) {
    if (!value.is_number()) return std::unexpected(invalid_type(value, "f64"));
    return value.get<double>();
}

namespace detail {

std::expected<std::int64_t, std::string> read_signed(const Json& value, std::int64_t min,
                                                     std::int64_t max, std::string_view type_name) {
    // Tested first because is_number_integer() is also true for unsigned values, and reading one
    // above the int64 maximum as signed would turn it negative.
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        // The cast requires `max` to be zero or more, which holds for the numeric limits
        // read_integer() passes. No lower check is needed: for i8, 200 is above 127 and refused.
        if (v > static_cast<std::uint64_t>(max)) {
            return std::unexpected(
                fmt::format("invalid value: integer `{}`, expected {}", v, type_name));
        }
        return static_cast<std::int64_t>(v);
    }
    if (value.is_number_integer()) {
        const auto v = value.get<std::int64_t>();
        if (v < min || v > max) {
            return std::unexpected(
                fmt::format("invalid value: integer `{}`, expected {}", v, type_name));
        }
        return v;
    }
    return std::unexpected(invalid_type(value, type_name));
}

std::expected<std::uint64_t, std::string> read_unsigned(const Json& value, std::uint64_t max,
                                                        std::string_view type_name) {
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        if (v > max)
            return std::unexpected(
                fmt::format("invalid value: integer `{}`, expected {}", v, type_name));
        return v;
    }
    // Reached by values stored as signed, which includes negative numbers.
    if (value.is_number_integer()) {
        const auto v = value.get<std::int64_t>();
        // The sign is checked before the cast, because -1 would become the largest uint64 and
        // could pass a limit of that size.
        if (v < 0 || static_cast<std::uint64_t>(v) > max) {
            return std::unexpected(
                fmt::format("invalid value: integer `{}`, expected {}", v, type_name));
        }
        return static_cast<std::uint64_t>(v);
    }
    return std::unexpected(invalid_type(value, type_name));
}

}  // namespace detail

// read_enum() casts the returned index straight to the enum, so `names` must follow the
// enumerators' numeric order from 0 without gaps.
std::expected<size_t, std::string> read_enum_index(const Json& value, const std::string_view* names,
                                                   size_t count) {
    if (value.is_string()) {
        const auto& name = value.get_ref<const std::string&>();
        if (auto index = name_index(name, names, count)) return *index;
        return std::unexpected(unknown_variant(name, names, count));
    }
    if (value.is_object()) {
        const auto& members = value.get_ref<const Json::object_t&>();
        // Also guards the front() call below, which needs at least one member.
        if (members.size() != 1)
            return std::unexpected(invalid_type(value, "map with a single key"));
        const auto& [name, body] = members.front();
        const auto index = name_index(name, names, count);
        // The name is judged before the body, so an unknown name is reported even when its value
        // is not null either. A known name with the value 1 gives "invalid type: integer `1`,
        // expected unit variant".
        if (!index) return std::unexpected(unknown_variant(name, names, count));
        if (!body.is_null()) return std::unexpected(invalid_type(body, "unit variant"));
        return *index;
    }
    return std::unexpected(invalid_type(value, "string or map"));
}

}  // namespace velmo::storage
