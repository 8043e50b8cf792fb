/*
 * Turns a RedisReply into the text the console prints. format_reply hands the reply to render,
 * whose visitor picks the overload for the kind it holds; arrays, sets and maps call render again
 * for their elements and pass the finished strings to numbered, which adds counters and
 * indentation. Nested text is thus built from the inside out, with each level shifting the lines
 * below it by its own prefix width. escape_bytes makes bulk bytes printable. No state is kept
 * between calls.
 */
#include "db/redis/reply_format.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

#include "lib/i18n.h"
#include "lib/utf8.h"

namespace velmo::db::redis {

namespace {

// Shortest text that reads back as the same value, never with an exponent.
std::string double_text(double value) {
    // A NaN may carry a sign, which to_chars could print, so it gets one fixed spelling here.
    if (std::isnan(value)) return "NaN";
    // Fixed notation can be long: the largest double has 309 digits and the smallest positive one
    // 324 decimals. Both fit, sign included.
    char buffer[400];
    const auto result =
        std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed);
    if (result.ec != std::errc()) return fmt::format("{}", value);
    return std::string(buffer, result.ptr);
}

// With the marker ')' element 1 starts with "1) " and element 10 with "10) ". Further lines of an
// element are indented by the width of its own prefix, here 3 or 4 blanks, so a nested list lines
// up under its first line.
std::string numbered(const std::vector<std::string>& elements, char marker) {
    std::string out;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const std::string prefix = fmt::format("{}{} ", i + 1, marker);
        const std::string indentation(prefix.size(), ' ');
        if (i > 0) out += '\n';
        out += prefix;
        for (const char c : elements[i]) {
            out += c;
            if (c == '\n') out += indentation;
        }
    }
    return out;
}

// Declared ahead because render_list and render call each other.
std::string render(const RedisReply& reply, bool raw);

std::string render_list(const std::vector<RedisReply>& items, bool raw, const char* empty) {
    if (items.empty()) return empty;
    std::vector<std::string> elements;
    elements.reserve(items.size());
    for (const auto& item : items) elements.push_back(render(item, raw));
    return numbered(elements, ')');
}

std::string render(const RedisReply& reply, bool raw) {
    struct Visitor {
        bool raw;
        std::string operator()(const RedisReply::Nil&) const { return "(nil)"; }
        std::string operator()(const RedisReply::Integer& v) const {
            return fmt::format("(integer) {}", v.value);
        }
        std::string operator()(const RedisReply::Double& v) const {
            return "(double) " + double_text(v.value);
        }
        std::string operator()(const RedisReply::Boolean& v) const {
            return v.value ? "(true)" : "(false)";
        }
        std::string operator()(const RedisReply::BigNumber& v) const {
            return "(big number) " + v.text;
        }
        std::string operator()(const RedisReply::Status& v) const { return v.text; }
        std::string operator()(const RedisReply::Bulk& v) const {
            // The display form writes a line feed as \n, so a quoted bulk stays on one line. In
            // raw form valid text keeps its line feeds, while a single invalid byte makes the
            // whole value go through escape_bytes.
            if (!raw) return "\"" + escape_bytes(v.bytes) + "\"";
            return lib::is_valid_utf8(v.bytes) ? v.bytes : escape_bytes(v.bytes);
        }
        std::string operator()(const RedisReply::Verbatim& v) const { return v.text; }
        std::string operator()(const RedisReply::Array& v) const {
            return render_list(v.items, raw, "(empty array)");
        }
        std::string operator()(const RedisReply::Set& v) const {
            return render_list(v.items, raw, "(empty set)");
        }
        std::string operator()(const RedisReply::Map& v) const {
            if (v.entries.empty()) return "(empty map)";
            std::vector<std::string> elements;
            elements.reserve(v.entries.size());
            for (const auto& [key, value] : v.entries) {
                const std::string key_text = render(key, raw);
                const std::string value_text = render(value, raw);
                // A value of several lines starts below its key so that its own lines stay
                // aligned. A key "a" with the integers 1 and 2 gives 1# "a" => and, on the next
                // two lines, 1) (integer) 1 and 2) (integer) 2, each indented by 3 blanks in
                // numbered.
                if (value_text.find('\n') == std::string::npos)
                    elements.push_back(key_text + " => " + value_text);
                else
                    elements.push_back(key_text + " =>\n" + value_text);
            }
            return numbered(elements, '#');
        }
        std::string operator()(const RedisReply::Error& v) const { return "(error) " + v.text; }
    };
    return std::visit(Visitor{raw}, reply.value);
}

}  // namespace

std::string escape_bytes(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        // Unsigned, because 0xC2 held in a signed char is negative and would fail the comparison
        // with 0xC2 below.
        const auto byte = static_cast<unsigned char>(bytes.front());
        const std::size_t length = lib::utf8_character_length(bytes);
        // Length 0 means that no valid character starts here. One byte is escaped and the scan
        // resumes at the next, so the bytes 41 FF 42 become A\xffB.
        if (length == 0) {
            out += fmt::format("\\x{:02x}", byte);
            bytes.remove_prefix(1);
            continue;
        }
        if (length == 1) {
            switch (byte) {
                case '\\':
                    out += "\\\\";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '"':
                    out += "\\\"";
                    break;
                default:
                    if (byte < 0x20 || byte == 0x7F)
                        out += fmt::format("\\x{:02x}", byte);
                    else
                        out += static_cast<char>(byte);
            }
        } else if (byte == 0xC2 && static_cast<unsigned char>(bytes[1]) <= 0x9F) {
            // U+0080 to U+009F are control characters too: one group per byte.
            out += fmt::format("\\x{:02x}\\x{:02x}", byte, static_cast<unsigned char>(bytes[1]));
        } else {
            out.append(bytes.substr(0, length));
        }
        bytes.remove_prefix(length);
    }
    return out;
}

std::string format_reply(const RedisReply& reply, bool truncated, bool raw) {
    std::string text = render(reply, raw);
    // The count is the reading limit, not the number of elements in this reply.
    if (truncated)
        text += lib::i18n::translate("redis.reply_format.truncated_items",
                                     {{"count", kReplyItemLimit}});
    return text;
}

}  // namespace velmo::db::redis
