/*
 * Splits shell text into statement ranges in one forward pass that tracks bracket depth. At each
 * position skip_token gets the first look, so brackets, semicolons and line feeds inside strings,
 * comments and regular expressions never reach the depth and end checks. A top-level ";" or line
 * feed then closes the segment through push_statement, which trims it or drops it when blank.
 */
#include "db/mongo/shell/splitter.h"

#include <string_view>

#include "db/mongo/shell/chars.h"
#include "lib/white_space.h"

namespace velmo::db::mongo::shell {

namespace {

// A slash after one of these (or at the start) opens a regular expression; elsewhere it divides.
constexpr std::string_view kRegexPrecursors = "(,:[{=!&|?;+-*%<>~^";

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_ascii_blank(char c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// Any quote kind ends only at its own unescaped match, and line feeds do not stop it. A backslash
// as the last character moves p past the end, hence the return of text.size() rather than p for
// unclosed strings.
std::size_t skip_string(std::string_view text, std::size_t i) {
    const char quote = text[i];
    std::size_t p = i + 1;
    while (p < text.size()) {
        if (text[p] == '\\') {
            p += 2;
            continue;
        }
        if (text[p] == quote) return p + 1;
        ++p;
    }
    return text.size();
}

// A slash inside a character class does not close the literal: in "/[/]/g" the one at offset 2 is
// passed over, the one at 4 closes, and the flag makes the result 6.
std::size_t skip_regex(std::string_view text, std::size_t i) {
    bool in_class = false;
    std::size_t p = i + 1;
    while (p < text.size()) {
        const char c = text[p];
        if (c == '\\') {
            p += 2;
            continue;
        }
        // An unclosed literal stops at the line feed without consuming it, so split_statements can
        // still end the statement there.
        if (c == '\n') return p;
        if (c == '[') {
            in_class = true;
        } else if (c == ']') {
            in_class = false;
        } else if (c == '/' && !in_class) {
            ++p;
            while (p < text.size() && is_ascii_letter(text[p])) ++p;
            return p;
        }
        ++p;
    }
    return text.size();
}

// Looks at the last character before the slash that is not white space: "a / b" divides, while
// "(/b/" opens a literal.
bool opens_regex(std::string_view text, std::size_t i) {
    const auto before = lib::trim_white_space_end(text.substr(0, i));
    return before.empty() || kRegexPrecursors.find(before.back()) != std::string_view::npos;
}

// Where the segment stops being blank (ASCII white space and comments), scanning from `from`;
// `end` when it is blank up to there.
std::size_t blank_until(std::string_view text, std::size_t from, std::size_t end) {
    std::size_t p = from;
    while (p < end) {
        const char c = text[p];
        if (is_ascii_blank(c)) {
            ++p;
            continue;
        }
        if (c == '/' && p + 1 < text.size() && (text[p + 1] == '/' || text[p + 1] == '*')) {
            p = skip_token(text, p).value_or(end);  // a comment starts here: always a value
            continue;
        }
        return p;
    }
    // A comment may run past `end`, so p can be larger here; returning `end` keeps the result
    // inside the segment.
    return end;
}

}  // namespace

std::optional<std::size_t> skip_token(std::string_view text, std::size_t offset) {
    if (offset >= text.size()) return std::nullopt;
    const char c = text[offset];
    if (c == '"' || c == '\'' || c == '`') return skip_string(text, offset);
    if (c != '/') return std::nullopt;
    const char next = offset + 1 < text.size() ? text[offset + 1] : '\0';
    if (next == '*') {
        const auto close = text.find("*/", offset + 2);
        return close == std::string_view::npos ? text.size() : close + 2;
    }
    if (next == '/') return line_comment_end(text, offset + 2);
    if (!opens_regex(text, offset)) return std::nullopt;
    return skip_regex(text, offset);
}

void push_statement(std::string_view text, std::size_t start, std::size_t end,
                    std::vector<StatementRange>& out) {
    // Comments alone give no statement, but comments in front of real code stay in its range.
    if (blank_until(text, start, end) >= end) return;
    const auto segment = text.substr(start, end - start);
    const auto trimmed = lib::trim_white_space(segment);
    if (trimmed.empty()) return;
    // The trimmed view points into the segment, so the pointer difference is the count of leading
    // bytes removed: start 4 with "  a " gives the range 6 to 7.
    const auto first = start + static_cast<std::size_t>(trimmed.data() - segment.data());
    out.push_back({first, first + trimmed.size()});
}

std::vector<StatementRange> split_statements(std::string_view text) {
    std::vector<StatementRange> out;
    std::size_t segment = 0;
    long depth = 0;
    // Both scans only ever move forward within a segment, so long runs of blank lines or
    // comments cost linear time.
    std::size_t blank_scan = 0;
    std::size_t continuation_dot = 0;  // offset of a "." found after blank lines, 0 for none
    // Resetting the depth keeps an unmatched bracket from affecting the statements that follow.
    const auto close = [&](std::size_t end, std::size_t next) {
        push_statement(text, segment, end, out);
        depth = 0;
        segment = next;
        blank_scan = next;
    };
    std::size_t i = 0;
    while (i < text.size()) {
        if (const auto end = skip_token(text, i)) {
            i = *end;
            continue;
        }
        const char c = text[i];
        if (c == '(' || c == '[' || c == '{') {
            ++depth;
        } else if (c == ')' || c == ']' || c == '}') {
            // Stray closing brackets can take the depth below zero, which is why the end checks
            // use <= 0.
            --depth;
        } else if (c == ';' && depth <= 0) {
            close(i, i + 1);
        } else if (c == '\n' && depth <= 0) {
            blank_scan = blank_until(text, blank_scan, i);
            // blank_scan rests on the segment's first real character. If there is none before this
            // line feed, the segment stays open and leading blank lines or comments join the next
            // statement.
            if (blank_scan < i) {
                // In "a\n\n\n.b" the first line feed finds the dot at offset 4; the next two are
                // below 4 and reuse that answer without rescanning.
                bool continues = continuation_dot > i;
                if (!continues) {
                    std::size_t p = i + 1;
                    while (p < text.size()) {
                        const auto n = lib::white_space_length_at(text, p);
                        if (n == 0) break;
                        p += n;
                    }
                    if (p < text.size() && text[p] == '.') {
                        continuation_dot = p;
                        continues = true;
                    }
                }
                // "a\nb" closes here and gives two statements, while "a\n  .b" stays one because a
                // leading dot continues the call chain.
                if (!continues) close(i, i + 1);
            }
        }
        ++i;
    }
    // The last statement needs no terminator, and push_statement drops this segment if it is
    // blank.
    close(text.size(), text.size());
    return out;
}

}  // namespace velmo::db::mongo::shell
