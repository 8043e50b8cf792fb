#include "mcp/tools/compact_json.h"

#include <fmt/format.h>

#include <array>
#include <bit>
#include <cstring>

#include "lib/utf8.h"

namespace velmo::mcp {
namespace {

// What each byte becomes inside a string: 0 copied as it is, 1 a short escape, 2 \u00XX.
constexpr std::array<unsigned char, 256> kEscapeKind = [] {
    std::array<unsigned char, 256> kinds{};
    for (int c = 0; c < 0x20; ++c) kinds[c] = 2;
    for (const int c : {'\b', '\t', '\n', '\f', '\r', '"', '\\'}) kinds[c] = 1;
    return kinds;
}();

char short_escape(unsigned char c) {
    switch (c) {
        case '\b':
            return 'b';
        case '\t':
            return 't';
        case '\n':
            return 'n';
        case '\f':
            return 'f';
        case '\r':
            return 'r';
        default:
            return static_cast<char>(c);  // the quote and the backslash stand for themselves
    }
}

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

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

std::uint64_t zero_bytes(std::uint64_t v) {
    return (v - kOnes) & ~v & kHighs;
}

// The high bit of each of eight bytes that needs more than a copy (an escape or the start of a
// multi-byte character). Bytes after the first marked one may be marked wrongly; the first is
// always right.
std::uint64_t care_mask(std::uint64_t block) {
    return (((block - 0x20 * kOnes) & ~block) | zero_bytes(block ^ ('"' * kOnes)) |
            zero_bytes(block ^ ('\\' * kOnes)) | block) &
           kHighs;
}

struct Writer {
    std::string& out;

    // Appends the escaped text; false, with nothing appended, when it is not valid UTF-8. The
    // output is sized for the worst case first and written through a pointer: a reply escapes
    // a whole answer, a quote every few bytes.
    bool valid_string(std::string_view text) {
        const std::size_t start = out.size();
        const char* const from = text.data();
        const std::size_t n = text.size();
        bool valid = true;
        out.resize_and_overwrite(start + 6 * n + 2, [&](char* buffer, std::size_t) {
            char* to = buffer + start;
            *to++ = '"';
            std::size_t i = 0;
            while (i < n) {
                if (i + 8 <= n) {
                    // Eight bytes copied at once, then the pointer kept only up to the
                    // first byte that needs care; the buffer has room for the overrun.
                    std::uint64_t block;
                    std::memcpy(&block, from + i, 8);
                    std::memcpy(to, &block, 8);
                    const std::uint64_t care = care_mask(block);
                    if (care == 0) {
                        to += 8;
                        i += 8;
                        continue;
                    }
                    const auto plain = static_cast<std::size_t>(std::countr_zero(care) / 8);
                    to += plain;
                    i += plain;
                }
                const auto c = static_cast<unsigned char>(from[i]);
                if (c >= 0x80) {
                    const std::size_t length = lib::utf8_character_length(text.substr(i));
                    if (length == 0) {
                        valid = false;
                        return start;
                    }
                    std::memcpy(to, from + i, length);
                    to += length;
                    i += length;
                    continue;
                }
                switch (kEscapeKind[c]) {
                    case 0:
                        *to++ = static_cast<char>(c);
                        break;
                    case 1:
                        *to++ = '\\';
                        *to++ = short_escape(c);
                        break;
                    default:
                        *to++ = '\\';
                        *to++ = 'u';
                        *to++ = '0';
                        *to++ = '0';
                        *to++ = "0123456789abcdef"[c >> 4];
                        *to++ = "0123456789abcdef"[c & 0x0f];
                        break;
                }
                ++i;
            }
            *to++ = '"';
            return static_cast<std::size_t>(to - buffer);
        });
        return valid;
    }

    void string(std::string_view text) {
        if (!valid_string(text)) out += library_dump(Json(std::string(text)));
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
