/*
 * Turns a raw cell value into text for reading, either as re-indented JSON or as a hex dump; the
 * two share no state. On the JSON side the text is trimmed, tested for its opening bracket and its
 * nesting, then parsed only to prove it valid. The output is built by a second walk over the
 * original characters.
 */
#include "ui/content/grid/value_view.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "lib/i18n.h"
#include "transfer/display.h"

namespace velmo::ui::content::grid::value_view {

namespace {

// The 127th open bracket still passes; the 128th raises the count to 128 and ends the check.
constexpr int kMaxDepth = 127;

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Standard JSON whose containers nest at most 127 levels (counted outside strings).
bool nesting_within_limit(std::string_view text) {
    // Brackets are only counted, not matched by kind, so "[}" passes here and is left for the
    // parser to reject. Running before the parse keeps deeply nested text from reaching it.
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (const char c : text) {
        if (in_string) {
            // In "a\\" the second backslash clears the flag, so the quote after it ends the
            // string.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"')
            in_string = true;
        else if (c == '{' || c == '[') {
            if (++depth > kMaxDepth) return false;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return true;
}

void indent(std::string& out, int depth) {
    out += '\n';
    // A negative depth would turn into a huge count in the unsigned cast, hence the floor of 0.
    out.append(static_cast<std::size_t>(std::max(depth, 0)) * 2, ' ');
}

}  // namespace

std::optional<std::string> parse_value(std::string_view raw) {
    const std::string_view text = transfer::display::trim(raw);
    if (text.empty() || (text.front() != '{' && text.front() != '[')) return std::nullopt;
    if (!nesting_within_limit(text)) return std::nullopt;
    // With exceptions off, bad syntax comes back as a discarded value. The tree itself is never
    // printed, since that would sort keys, drop duplicates and respell numbers such as 1e2.
    const auto parsed = nlohmann::json::parse(text, nullptr, false);
    if (parsed.is_discarded() || !(parsed.is_object() || parsed.is_array())) return std::nullopt;

    std::string out;
    out.reserve(text.size() * 2);
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            out += c;
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (is_blank(c)) continue;
        switch (c) {
            case '"':
                out += c;
                in_string = true;
                break;
            case ',':
                out += ',';
                indent(out, depth);
                break;
            case ':':
                out += ": ";
                break;
            case '{':
            case '[': {
                const char closer = c == '{' ? '}' : ']';
                // Looks past blanks so that "{ }" comes out as "{}" on one line. Setting i to the
                // closer consumes it, so depth stays as it was.
                std::size_t next = i + 1;
                while (next < text.size() && is_blank(text[next])) ++next;
                if (next < text.size() && text[next] == closer) {
                    out += c;
                    out += closer;
                    i = next;
                    break;
                }
                out += c;
                ++depth;
                indent(out, depth);
                break;
            }
            case '}':
            case ']':
                // Stepping out before the line break puts the closer under the line that opened
                // it: in {"a":[1]} the "]" gets two spaces, the "1" four.
                depth = std::max(depth - 1, 0);
                indent(out, depth);
                out += c;
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string hex_dump(std::string_view bytes, std::size_t max_bytes) {
    if (bytes.empty()) return {};
    const std::size_t shown = std::min(max_bytes, bytes.size());
    std::string out;
    // A full line takes 78 characters and its line break one more, so 80 per line is enough.
    out.reserve((shown / 16 + 2) * 80);
    for (std::size_t line = 0; line < shown; line += 16) {
        if (line) out += '\n';
        out += fmt::format("{:08x}  ", line);
        for (std::size_t i = 0; i < 16; ++i) {
            if (line + i < shown)
                out += fmt::format("{:02x}", static_cast<unsigned char>(bytes[line + i]));
            else
                out += "  ";
            if (i == 7)
                out += "  ";
            else if (i < 15)
                out += ' ';
        }
        out += "  |";
        for (std::size_t i = line; i < std::min(line + 16, shown); ++i) {
            const auto b = static_cast<unsigned char>(bytes[i]);
            // Control characters and each byte of a multi-byte UTF-8 character show as a dot,
            // which keeps one column per byte.
            out += b >= 32 && b <= 126 ? static_cast<char>(b) : '.';
        }
        out += '|';
    }
    if (shown < bytes.size()) {
        out += '\n';
        out += lib::i18n::t("table.value.hex_truncated",
                            {{"total", bytes.size()}, {"shown", max_bytes}});
    }
    return out;
}

}  // namespace velmo::ui::content::grid::value_view
