#include "mcp/tools/compact_json.h"

#include <fmt/format.h>

#include <array>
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

// Whether any of eight bytes needs more than a copy: an escape or the start of a multi-byte
// character.
bool needs_care(std::uint64_t block) {
    return ((block - 0x20 * kOnes) | zero_bytes(block ^ ('"' * kOnes)) |
            zero_bytes(block ^ ('\\' * kOnes)) | block) &
           kHighs;
}

struct Writer {
    std::string& out;

    // Appends the escaped text; false, with nothing appended, when it is not valid UTF-8.
    bool valid_string(std::string_view text) {
        const std::size_t start = out.size();
        out += '"';
        const char* const begin = text.data();
        const std::size_t n = text.size();
        std::size_t run = 0;
        std::size_t i = 0;
        while (i < n) {
            if (i + 8 <= n) {
                std::uint64_t block;
                std::memcpy(&block, begin + i, 8);
                if (!needs_care(block)) {
                    i += 8;
                    continue;
                }
            }
            const auto c = static_cast<unsigned char>(begin[i]);
            if (c >= 0x80) {
                const std::size_t length = lib::utf8_character_length(text.substr(i));
                if (length == 0) {
                    out.resize(start);
                    return false;
                }
                i += length;
                continue;
            }
            const unsigned char kind = kEscapeKind[c];
            if (kind == 0) {
                ++i;
                continue;
            }
            out.append(begin + run, begin + i);
            if (kind == 1) {
                out += '\\';
                out += short_escape(c);
            } else {
                fmt::format_to(std::back_inserter(out), "\\u{:04x}", c);
            }
            run = ++i;
        }
        out.append(begin + run, begin + n);
        out += '"';
        return true;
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
                fmt::format_to(std::back_inserter(out), "{}", v.get<std::int64_t>());
                return;
            case Json::value_t::number_unsigned:
                fmt::format_to(std::back_inserter(out), "{}", v.get<std::uint64_t>());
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

// The same walk, counting: no string is built for a row whose size decides whether it fits.
struct Counter {
    std::size_t count = 0;

    void string(const std::string& text) {
        if (!lib::is_valid_utf8(text)) {
            count += library_dump(Json(text)).size();
            return;
        }
        count += text.size() + 2;
        for (const char c : text) {
            const unsigned char kind = kEscapeKind[static_cast<unsigned char>(c)];
            count += kind == 0 ? 0 : kind == 1 ? 1 : 5;
        }
    }

    void value(const Json& v) {
        switch (v.type()) {
            case Json::value_t::null:
                count += 4;
                return;
            case Json::value_t::boolean:
                count += v.get<bool>() ? 4 : 5;
                return;
            case Json::value_t::number_integer:
                count += fmt::formatted_size("{}", v.get<std::int64_t>());
                return;
            case Json::value_t::number_unsigned:
                count += fmt::formatted_size("{}", v.get<std::uint64_t>());
                return;
            case Json::value_t::string:
                string(v.get_ref<const std::string&>());
                return;
            case Json::value_t::array: {
                const auto& items = v.get_ref<const Json::array_t&>();
                count += 2 + (items.empty() ? 0 : items.size() - 1);
                for (const auto& item : items) value(item);
                return;
            }
            case Json::value_t::object: {
                const auto& members = v.get_ref<const Json::object_t&>();
                count += 2 + (members.empty() ? 0 : members.size() - 1) + members.size();
                for (const auto& [key, item] : members) {
                    string(key);
                    value(item);
                }
                return;
            }
            default:
                if (const auto* raw = raw_text(v)) {
                    count += raw->size();
                    return;
                }
                count += library_dump(v).size();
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
    Counter counter;
    counter.value(value);
    return counter.count;
}

}  // namespace velmo::mcp
