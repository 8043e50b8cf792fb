#include "db/sql/duckdb_types.h"

#include <vector>

#include "lib/ascii_case.h"
#include "lib/white_space.h"

namespace velmo::db::sql {

namespace {

bool is_word_char(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
           (byte >= '0' && byte <= '9') || byte == '_' || byte >= 0x80;
}

}  // namespace

std::optional<std::string> duckdb_text_read_type(std::string_view type) {
    if (lib::ascii_iequal(lib::trim_white_space(type), "JSON")) return std::nullopt;
    std::string out;
    out.reserve(type.size() + 8);
    // One entry per open parenthesis: whether each of its items starts with a member's name,
    // which may be any word (a struct's field may be called JSON).
    std::vector<bool> named;
    bool expect_name = false;
    bool replaced = false;
    int brackets = 0;
    std::string_view word;  // the word before a parenthesis names what it opens
    std::size_t i = 0;
    while (i < type.size()) {
        const char c = type[i];
        if (c == '\'' || c == '"') {
            // An enum's member or a quoted name, its quote doubled inside.
            const std::size_t start = i;
            for (++i;; ++i) {
                if (i >= type.size()) return std::nullopt;
                if (type[i] != c) continue;
                if (i + 1 < type.size() && type[i + 1] == c) {
                    ++i;
                    continue;
                }
                break;
            }
            ++i;
            out += type.substr(start, i - start);
            expect_name = false;
            word = {};
            continue;
        }
        if (is_word_char(c)) {
            std::size_t end = i;
            while (end < type.size() && is_word_char(type[end])) ++end;
            word = type.substr(i, end - i);
            if (!expect_name && lib::ascii_iequal(word, "JSON")) {
                out += "VARCHAR";
                replaced = true;
            } else {
                out += word;
            }
            expect_name = false;
            i = end;
            continue;
        }
        switch (c) {
            case '(':
                named.push_back(lib::ascii_iequal(word, "STRUCT") ||
                                lib::ascii_iequal(word, "UNION"));
                expect_name = named.back();
                break;
            case ',':
                if (named.empty()) return std::nullopt;
                expect_name = named.back();
                break;
            case ')':
                if (named.empty()) return std::nullopt;
                named.pop_back();
                expect_name = false;
                break;
            case '[':
                ++brackets;
                break;
            case ']':
                if (--brackets < 0) return std::nullopt;
                break;
            default:
                break;
        }
        if (c != ' ') word = {};
        out += c;
        ++i;
    }
    if (!named.empty() || brackets != 0 || !replaced) return std::nullopt;
    return out;
}

}  // namespace velmo::db::sql
