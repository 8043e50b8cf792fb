#pragma once

// A quick reading of the plain JSON a server's plan is: ASCII text, the one-letter escapes, and
// numbers that are finite doubles. It sends the same events the JSON library's reader sends to
// a handler of its SAX form, and gives up (false) on anything else, a syntax error or a
// container the handler refuses included, for that reader to read the whole text again and
// name the fault as it does.

#include <charconv>
#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace velmo::db::explain {

namespace plain_json_detail {

inline bool blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
inline bool digit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace plain_json_detail

template <class Handler>
bool read_plain_json(std::string_view text, Handler& handler) {
    using plain_json_detail::blank;
    using plain_json_detail::digit;
    constexpr std::size_t kUnknownSize = static_cast<std::size_t>(-1);
    const std::size_t size = text.size();
    std::size_t at = 0;
    std::string buffer;
    std::vector<char> open;  // '{' or '[' for each container being read

    const auto skip_blanks = [&] {
        while (at < size && blank(text[at])) ++at;
    };
    // At the opening quote; leaves `buffer` holding the string.
    const auto read_string = [&] {
        ++at;
        buffer.clear();
        for (;;) {
            const std::size_t run = at;
            while (at < size) {
                const auto c = static_cast<unsigned char>(text[at]);
                if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
                ++at;
            }
            buffer.append(text.data() + run, at - run);
            if (at >= size) return false;
            const char c = text[at];
            if (c == '"') {
                ++at;
                return true;
            }
            if (c != '\\' || at + 1 >= size) return false;  // a control or non-ASCII byte
            switch (text[at + 1]) {
                case '"':
                    buffer += '"';
                    break;
                case '\\':
                    buffer += '\\';
                    break;
                case '/':
                    buffer += '/';
                    break;
                case 'b':
                    buffer += '\b';
                    break;
                case 'f':
                    buffer += '\f';
                    break;
                case 'n':
                    buffer += '\n';
                    break;
                case 'r':
                    buffer += '\r';
                    break;
                case 't':
                    buffer += '\t';
                    break;
                default:
                    return false;  // \u, or no escape at all
            }
            at += 2;
        }
    };
    const auto read_key = [&] {
        skip_blanks();
        if (at >= size || text[at] != '"' || !read_string()) return false;
        handler.key(buffer);
        skip_blanks();
        if (at >= size || text[at] != ':') return false;
        ++at;
        return true;
    };
    const auto literal = [&](std::string_view word) {
        if (text.substr(at, word.size()) != word) return false;
        at += word.size();
        return true;
    };
    const auto read_number = [&] {
        const std::size_t start = at;
        if (at < size && text[at] == '-') ++at;
        if (at >= size || !digit(text[at])) return false;
        if (text[at] == '0') {
            ++at;
        } else {
            while (at < size && digit(text[at])) ++at;
        }
        bool integer = true;
        if (at < size && text[at] == '.') {
            ++at;
            if (at >= size || !digit(text[at])) return false;
            while (at < size && digit(text[at])) ++at;
            integer = false;
        }
        if (at < size && (text[at] == 'e' || text[at] == 'E')) {
            ++at;
            if (at < size && (text[at] == '+' || text[at] == '-')) ++at;
            if (at >= size || !digit(text[at])) return false;
            while (at < size && digit(text[at])) ++at;
            integer = false;
        }
        double value = 0;
        const auto [end, error] = std::from_chars(text.data() + start, text.data() + at, value);
        // Out of range either way: the library's reader decides (an overflow is its error).
        if (error != std::errc() || end != text.data() + at) return false;
        // The library reads "-0" as the integer 0 (and beyond 64 bits a double, rounded so).
        if (integer && value == 0) value = 0;
        handler.number_float(value, buffer);
        return true;
    };

    for (;;) {
        // A value.
        skip_blanks();
        if (at >= size) return false;
        const char c = text[at];
        bool closed = true;  // the value is whole
        if (c == '{' || c == '[') {
            ++at;
            // A handler may refuse a container (one nested too deep): the library's reader is
            // then asked, and refused the same.
            if (!(c == '{' ? handler.start_object(kUnknownSize)
                           : handler.start_array(kUnknownSize)))
                return false;
            skip_blanks();
            if (at < size && text[at] == (c == '{' ? '}' : ']')) {
                ++at;
                if (c == '{') {
                    handler.end_object();
                } else {
                    handler.end_array();
                }
            } else {
                open.push_back(c);
                if (c == '{' && !read_key()) return false;
                closed = false;
            }
        } else if (c == '"') {
            if (!read_string()) return false;
            handler.string(buffer);
        } else if (c == 't' || c == 'f') {
            const bool value = c == 't';
            if (!literal(value ? "true" : "false")) return false;
            handler.boolean(value);
        } else if (c == 'n') {
            if (!literal("null")) return false;
            handler.null();
        } else if (!read_number()) {
            return false;
        }
        if (!closed) continue;
        // What follows a whole value: a comma before the next, or the end of its container.
        for (;;) {
            skip_blanks();
            if (open.empty()) return at == size;
            if (at >= size) return false;
            const char next = text[at];
            const bool object = open.back() == '{';
            if (next == ',') {
                ++at;
                if (object && !read_key()) return false;
                break;
            }
            if (next != (object ? '}' : ']')) return false;
            ++at;
            open.pop_back();
            if (object) {
                handler.end_object();
            } else {
                handler.end_array();
            }
        }
    }
}

}  // namespace velmo::db::explain
