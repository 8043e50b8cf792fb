/*
 * Finds each place where JSON stands as a type inside a DuckDB type text and swaps it for VARCHAR,
 * leaving the rest as written. A recursive reader first has to accept the whole text, noting the
 * offsets of those places on the way; the offsets are then used to splice the result together. A
 * text that cannot be read in full, or that has nothing to swap, yields nullopt.
 */
#include "db/sql/duckdb_types.h"

#include <algorithm>
#include <vector>

#include "lib/ascii_case.h"
#include "lib/white_space.h"

namespace velmo::db::sql {

namespace {

// Bytes from 0x80 up count as word characters, so UTF-8 names stay whole. The cast matters where
// char is signed, since such bytes would be negative there.
bool is_word_char(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
           (byte >= '0' && byte <= '9') || byte == '_' || byte >= 0x80;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Reads a text as exactly one type: a name of one or more words, its items in parentheses, then
// [] or [N] suffixes. Each JSON standing as a type is noted; a struct's field or a union's
// member is a word or a quoted name before its type.
class TypeReader {
  public:
    explicit TypeReader(std::string_view text) : text_(text) {}

    // The offsets from json_at are complete only when this returns true; a failed read can leave
    // some behind.
    bool read_whole() {
        if (!type()) return false;
        skip_spaces();
        return at_ == text_.size();
    }
    const std::vector<std::size_t>& json_at() const { return json_at_; }

  private:
    void skip_spaces() {
        while (at_ < text_.size() && text_[at_] == ' ') ++at_;
    }
    bool peek(char c) {
        skip_spaces();
        return at_ < text_.size() && text_[at_] == c;
    }
    std::string_view word() {
        skip_spaces();
        const std::size_t start = at_;
        while (at_ < text_.size() && is_word_char(text_[at_])) ++at_;
        return text_.substr(start, at_ - start);
    }
    // A quoted name or text, its quote doubled inside.
    bool quoted(char quote) {
        if (!peek(quote)) return false;
        for (++at_; at_ < text_.size(); ++at_) {
            if (text_[at_] != quote) continue;
            if (at_ + 1 < text_.size() && text_[at_ + 1] == quote) {
                ++at_;
                continue;
            }
            ++at_;
            return true;
        }
        return false;
    }
    bool type(int depth = 0) {
        // Each nested item or member adds one to the depth, so this bounds the recursion on deeply
        // nested input.
        if (depth > 64) return false;
        skip_spaces();
        const std::size_t start = at_;
        const std::string_view first = word();
        if (first.empty() || is_digit(first.front())) return false;
        std::size_t words = 1;
        // Takes in names of several words, such as TIMESTAMP WITH TIME ZONE; a word that starts
        // with a digit makes the text unreadable.
        for (;;) {
            const std::size_t before = at_;
            const std::string_view next = word();
            if (next.empty()) break;
            if (is_digit(next.front())) {
                at_ = before;
                return false;
            }
            ++words;
        }
        const bool named = lib::ascii_iequal(first, "STRUCT") || lib::ascii_iequal(first, "UNION");
        bool items = false;
        if (peek('(')) {
            items = true;
            ++at_;
            for (;;) {
                // STRUCT and UNION entries have a name before their type, so in STRUCT(json
                // INTEGER) the word json is read as a name and not noted.
                if (named ? !member(depth) : !item(depth)) return false;
                if (!peek(',')) break;
                ++at_;
            }
            if (!peek(')')) return false;
            ++at_;
        }
        // Noted only as a single word without items. Reading runs left to right, so the offsets
        // come out ascending, which the splicing relies on.
        if (words == 1 && !items && lib::ascii_iequal(first, "JSON")) json_at_.push_back(start);
        while (peek('[')) {
            ++at_;
            skip_spaces();
            while (at_ < text_.size() && is_digit(text_[at_])) ++at_;
            if (!peek(']')) return false;
            ++at_;
        }
        return true;
    }
    // The name may start with a digit, unlike a type's first word.
    bool member(int depth) {
        if (!quoted('"')) {
            const std::string_view name = word();
            if (name.empty()) return false;
        }
        return type(depth + 1);
    }
    // A type, a number (a DECIMAL's width) or a text (an ENUM's member).
    bool item(int depth) {
        if (peek('\'')) return quoted('\'');
        if (at_ < text_.size() && is_digit(text_[at_])) {
            while (at_ < text_.size() && is_digit(text_[at_])) ++at_;
            return true;
        }
        return type(depth + 1);
    }

    std::string_view text_;
    std::size_t at_ = 0;
    std::vector<std::size_t> json_at_;
};

}  // namespace

bool duckdb_bare_member_name(std::string_view name) {
    // The empty test is needed because all_of is true for an empty range.
    return !name.empty() && std::ranges::all_of(name, is_word_char);
}

std::optional<std::string> duckdb_text_read_type(std::string_view type) {
    const std::string_view text = lib::trim_white_space(type);
    TypeReader reader(text);
    if (!reader.read_whole() || reader.json_at().empty()) return std::nullopt;
    // JSON alone reads a text as itself.
    if (reader.json_at().size() == 1 && lib::ascii_iequal(text, "JSON")) return std::nullopt;
    std::string out;
    out.reserve(text.size() + 8 * reader.json_at().size());
    std::size_t copied = 0;
    // In STRUCT(a JSON, b INTEGER) the offset is 9: the first 9 characters are copied, VARCHAR is
    // added, and copying resumes at 13, past the four letters of JSON. JSON[] becomes VARCHAR[]
    // the same way.
    for (const std::size_t at : reader.json_at()) {
        out += text.substr(copied, at - copied);
        out += "VARCHAR";
        copied = at + 4;
    }
    out += text.substr(copied);
    return out;
}

}  // namespace velmo::db::sql
