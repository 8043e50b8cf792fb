#include "mcp/tools/compact_json.h"

#include <fmt/format.h>

#include <array>

#include "lib/json_string.h"

namespace velmo::mcp {
namespace {

// Marks a binary value that holds JSON text written elsewhere.
constexpr std::uint64_t kRawJsonSubtype = 0x76;

const Json::binary_t* raw_text(const Json& v) {
    if (!v.is_binary()) return nullptr;
    const auto& bytes = v.get_binary();
    return bytes.has_subtype() && bytes.subtype() == kRawJsonSubtype ? &bytes : nullptr;
}

// The library's own writing, for what is rare and must come out exactly as it always has:
// numbers with a fraction and strings that are not valid UTF-8.
std::string library_dump(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

struct Writer {
    std::string& out;

    void string(std::string_view text) {
        if (!lib::append_json_string_if_valid(out, text))
            out += library_dump(Json(std::string(text)));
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
            default:
                if (const auto* raw = raw_text(v)) {
                    out.append(reinterpret_cast<const char*>(raw->data()), raw->size());
                    return;
                }
                out += library_dump(v);
                return;
        }
    }
};

}  // namespace

void append_compact_json(std::string& out, const Json& value) {
    Writer{out}.value(value);
}

Json raw_json(std::string_view json_text) {
    return Json::binary(std::vector<std::uint8_t>(json_text.begin(), json_text.end()),
                        kRawJsonSubtype);
}

void append_json_string(std::string& out, std::string_view text) {
    Writer{out}.string(text);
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

std::size_t compact_json_size(const Json& value) {
    return compact_json(value).size();
}

}  // namespace velmo::mcp
