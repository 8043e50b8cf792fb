#include "mcp/tools/compact_json.h"

#include <fmt/format.h>

#include <array>
#include <optional>
#include <utility>

#include "lib/json_string.h"

namespace velmo::mcp {
namespace {

// Marks binary values that hold text written elsewhere: JSON text; JSON text as it stands
// inside a JSON string; the inside of a JSON string that holds JSON text.
constexpr std::uint64_t kRawJsonSubtype = 0x76;
constexpr std::uint64_t kRawJsonInStringSubtype = 0x77;
constexpr std::uint64_t kJsonTextSubtype = 0x78;

// The text a binary value holds under `subtype`; none for any other value.
std::optional<std::string_view> held_text(const Json& v, std::uint64_t subtype) {
    if (!v.is_binary()) return std::nullopt;
    const auto& bytes = v.get_binary();
    if (!bytes.has_subtype() || bytes.subtype() != subtype) return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

Json held(std::string_view text, std::uint64_t subtype) {
    // Copied as bytes in one go rather than converted char by char.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    return Json::binary(std::vector<std::uint8_t>(bytes, bytes + text.size()), subtype);
}

// The text that the inside of a JSON string stands for.
std::string unescaped(std::string_view inside) {
    std::string quoted;
    quoted.reserve(inside.size() + 2);
    quoted += '"';
    quoted += inside;
    quoted += '"';
    return Json::parse(quoted).get<std::string>();
}

// The library's own writing, for what is rare and must come out exactly as it always has:
// numbers with a fraction and strings that are not valid UTF-8.
std::string library_dump(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// `in_string`: the JSON text is written as the inside of a JSON string (a reply's text member
// that carries an answer), each string escaped twice in one pass.
struct Writer {
    std::string& out;
    bool in_string = false;

    // JSON text written elsewhere, put where this writer writes.
    void json_text(std::string_view text) {
        if (in_string)
            lib::append_json_string_body(out, text);
        else
            out += text;
    }

    void string(std::string_view text) {
        if (in_string) {
            if (!lib::append_json_string_in_string_if_valid(out, text))
                json_text(library_dump(Json(std::string(text))));
            return;
        }
        if (!lib::append_json_string_if_valid(out, text))
            out += library_dump(Json(std::string(text)));
    }

    void binary(const Json& v) {
        if (const auto raw = held_text(v, kRawJsonSubtype)) return json_text(*raw);
        if (const auto inside = held_text(v, kRawJsonInStringSubtype)) {
            if (in_string)
                out += *inside;
            else
                out += unescaped(*inside);
            return;
        }
        if (const auto inside = held_text(v, kJsonTextSubtype)) {
            if (in_string) return string(unescaped(*inside));
            out += '"';
            out += *inside;
            out += '"';
            return;
        }
        json_text(library_dump(v));
    }

    void value(const Json& v) {
        switch (v.type()) {
            case Json::value_t::null:
                out += "null";
                return;
            case Json::value_t::boolean:
                out += v.get<bool>() ? "true" : "false";
                return;
            case Json::value_t::number_integer:
                append_json_integer(out, v.get<std::int64_t>());
                return;
            case Json::value_t::number_unsigned:
                append_json_integer(out, v.get<std::uint64_t>());
                return;
            case Json::value_t::string:
                string(v.get_ref<const std::string&>());
                return;
            case Json::value_t::array: {
                out += '[';
                bool first = true;
                for (const auto& item : v.get_ref<const Json::array_t&>()) {
                    if (!first) out += ',';
                    first = false;
                    value(item);
                }
                out += ']';
                return;
            }
            case Json::value_t::object: {
                out += '{';
                bool first = true;
                for (const auto& [key, item] : v.get_ref<const Json::object_t&>()) {
                    if (!first) out += ',';
                    first = false;
                    string(key);
                    out += ':';
                    value(item);
                }
                out += '}';
                return;
            }
            case Json::value_t::binary:
                binary(v);
                return;
            default:
                json_text(library_dump(v));
                return;
        }
    }
};

}  // namespace

void append_compact_json(std::string& out, const Json& value) {
    Writer{out}.value(value);
}

Json raw_json(std::string_view json_text) {
    return held(json_text, kRawJsonSubtype);
}

Json raw_json_in_string(std::string_view inside) {
    return held(inside, kRawJsonInStringSubtype);
}

Json raw_json_in_string(std::vector<std::uint8_t> inside) {
    return Json::binary(std::move(inside), kRawJsonInStringSubtype);
}

Json json_text_string(const Json& value) {
    std::string inside;
    Writer{inside, true}.value(value);
    return held(inside, kJsonTextSubtype);
}

Json json_text_string(Json&& value) {
    // The text already stands as the inside of a string: that is what this value holds.
    if (!held_text(value, kRawJsonInStringSubtype)) return json_text_string(std::as_const(value));
    value.get_binary().set_subtype(kJsonTextSubtype);
    return std::move(value);
}

std::string string_value(const Json& value) {
    if (const auto inside = held_text(value, kJsonTextSubtype)) return unescaped(*inside);
    return value.get<std::string>();
}

void append_json_string(std::string& out, std::string_view text) {
    Writer{out}.string(text);
}

std::size_t append_json_string_in_string(std::string& out, std::string_view text) {
    if (auto once = lib::append_json_string_in_string_if_valid(out, text)) return *once;
    const std::string written = library_dump(Json(std::string(text)));
    lib::append_json_string_body(out, written);
    return written.size();
}

void append_json_integer(std::string& out, std::int64_t value) {
    const fmt::format_int text(value);
    out.append(text.data(), text.size());
}

void append_json_integer(std::string& out, std::uint64_t value) {
    const fmt::format_int text(value);
    out.append(text.data(), text.size());
}

void append_json_double(std::string& out, double value) {
    std::array<char, 64> buffer{};
    char* end = nlohmann::detail::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    out.append(buffer.data(), end);
}

std::string compact_json(const Json& value) {
    std::string out;
    append_compact_json(out, value);
    return out;
}

namespace {

// The bytes of the texts `value` holds, a floor for the room its compact JSON takes.
std::size_t held_bytes(const Json& value) {
    switch (value.type()) {
        case Json::value_t::string:
            return value.get_ref<const std::string&>().size() + 2;
        case Json::value_t::binary:
            return value.get_binary().size() + 2;
        case Json::value_t::array: {
            std::size_t bytes = 2;
            for (const auto& item : value.get_ref<const Json::array_t&>())
                bytes += held_bytes(item) + 1;
            return bytes;
        }
        case Json::value_t::object: {
            std::size_t bytes = 2;
            for (const auto& [key, item] : value.get_ref<const Json::object_t&>())
                bytes += key.size() + 4 + held_bytes(item);
            return bytes;
        }
        default:
            return 8;
    }
}

}  // namespace

std::string compact_json_line(const Json& value) {
    std::string line;
    line.reserve(held_bytes(value) + 64);
    append_compact_json(line, value);
    line += '\n';
    return line;
}

std::size_t compact_json_size(const Json& value) {
    return compact_json(value).size();
}

}  // namespace velmo::mcp
