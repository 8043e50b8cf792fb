#include "ui/sql_editor/script_nesting.h"

#include <algorithm>
#include <array>
#include <vector>

#include "ui/sql_editor/nesting_bound.h"
#include "ui/sql_editor/word_byte.h"

namespace velmo::ui::sql_editor {

namespace {

bool opener(char c) {
    return c == '(' || c == '[' || c == '{';
}
bool closer(char c) {
    return c == ')' || c == ']' || c == '}';
}

// Words after which a `/` starts a regular expression rather than dividing.
bool operand_expected_after(std::string_view word) {
    static constexpr std::array<std::string_view, 14> words = {
        "return", "typeof", "instanceof", "in", "of",   "new",   "delete",
        "void",   "throw",  "case",       "do", "else", "yield", "await"};
    return std::find(words.begin(), words.end(), word) != words.end();
}

class ScriptReader {
  public:
    ScriptReader(std::string_view raw, char* out, std::size_t deepest)
        : raw_(raw), out_(out), code_(deepest), literal_(deepest) {}

    std::size_t read() {
        std::copy(raw_.begin(), raw_.end(), out_);
        std::size_t i = 0;
        while (i < raw_.size()) i = step(i);
        return pattern_bytes_;
    }

  private:
    // Reads the token at `i` and returns where the next one starts.
    std::size_t step(std::size_t i) {
        const char c = raw_[i];
        const char next = i + 1 < raw_.size() ? raw_[i + 1] : '\0';
        if (c == '/' && (next == '/' || next == '*')) {
            const bool line = next == '/';
            const auto found = raw_.find(line ? "\n" : "*/", i + 2);
            const std::size_t end =
                found == std::string_view::npos ? raw_.size() : found + (line ? 0 : 2);
            return literal_run(i, end);
        }
        if (c == '"' || c == '\'') {
            operand_ = false;
            after_dot_ = false;
            return literal_run(i, string_end(i, c));
        }
        if (c == '`') {
            operand_ = false;
            after_dot_ = false;
            return template_text(i + 1);
        }
        if (c == '/' && operand_ && i >= unclosed_before_) {
            // Not a regular expression if it ends at a line end: read on as a division.
            if (const auto end = regex_end(i); end != 0) {
                operand_ = false;
                after_dot_ = false;
                return literal_run(i, end);
            }
        }
        if (word_byte(c)) {
            std::size_t end = i;
            while (end < raw_.size() && word_byte(raw_[end])) ++end;
            operand_ = !after_dot_ && operand_expected_after(raw_.substr(i, end - i));
            after_dot_ = false;
            return end;
        }
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') return i + 1;
        after_dot_ = c == '.';
        if (c == '}' && !substitutions_.empty() && braces_ == substitutions_.back()) {
            substitutions_.pop_back();
            bound(code_, i);
            operand_ = false;
            return template_text(i + 1);
        }
        if (c == '{') ++braces_;
        if (c == '}' && braces_ > 0) --braces_;
        bound(code_, i);
        // After a closer a `/` may divide or start a pattern (a block's end, `if (…)`): read as
        // a division, whose brackets count toward plain styling.
        operand_ = !closer(c);
        return i + 1;
    }

    // Spaces the bracket at `i` once it lies past `nesting`'s bound.
    void bound(NestingBound& nesting, std::size_t i) {
        const char c = raw_[i];
        if ((opener(c) && nesting.open()) || (closer(c) && nesting.close())) out_[i] = ' ';
    }

    // Of a literal's brackets, the grammar nests only braces and square brackets.
    void literal_bracket(std::size_t i) {
        if (raw_[i] != '(' && raw_[i] != ')') bound(literal_, i);
    }

    std::size_t literal_run(std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k) literal_bracket(k);
        return end;
    }

    // The end of the string opened at `i`; an unclosed one runs to the end of the text.
    std::size_t string_end(std::size_t i, char quote) const {
        for (std::size_t k = i + 1; k < raw_.size(); ++k) {
            if (raw_[k] == '\\')
                ++k;
            else if (raw_[k] == quote)
                return k + 1;
        }
        return raw_.size();
    }

    // The end of the pattern opened at `i`, 0 where a line end comes first; then no `/` before
    // that line end opens a pattern, so no byte of the line is read twice.
    std::size_t regex_end(std::size_t i) {
        bool in_class = false;
        std::size_t k = i + 1;
        for (; k < raw_.size(); ++k) {
            const char c = raw_[k];
            if (c == '\n' || c == '\r') break;
            if (c == '\\') {
                ++k;
                if (k < raw_.size() && (raw_[k] == '\n' || raw_[k] == '\r')) break;
            } else if (c == '[') {
                in_class = true;
            } else if (c == ']') {
                in_class = false;
            } else if (c == '/' && !in_class) {
                pattern_bytes_ += k + 1 - i;
                return k + 1;
            }
        }
        k = std::min(k, raw_.size());
        pattern_bytes_ += k - i;
        unclosed_before_ = k;
        return 0;
    }

    // Reads a template's text from `i` up to its closing quote or a substitution.
    std::size_t template_text(std::size_t i) {
        for (std::size_t k = i; k < raw_.size(); ++k) {
            const char c = raw_[k];
            if (c == '\\') {
                ++k;
                if (k < raw_.size()) literal_bracket(k);
            } else if (c == '`') {
                return k + 1;
            } else if (c == '$' && k + 1 < raw_.size() && raw_[k + 1] == '{') {
                bound(code_, k + 1);
                substitutions_.push_back(braces_);
                operand_ = true;
                after_dot_ = false;
                return k + 2;
            } else {
                literal_bracket(k);
            }
        }
        return raw_.size();
    }

    std::string_view raw_;
    char* out_;
    NestingBound code_;
    NestingBound literal_;
    // The brace depth at each open substitution, whose closing brace resumes its template.
    std::vector<std::size_t> substitutions_;
    std::size_t braces_ = 0;
    // Whether an operand may start here, so a `/` opens a regular expression.
    bool operand_ = true;
    // Whether a `.` stands before, so a word is a property name, not a keyword.
    bool after_dot_ = false;
    // The line end where a pattern last failed to close: no `/` before it opens one.
    std::size_t unclosed_before_ = 0;
    std::size_t pattern_bytes_ = 0;
};

}  // namespace

void mask_script_nesting(std::string_view raw, char* out, std::size_t deepest,
                         std::size_t* pattern_bytes) {
    const auto read = ScriptReader(raw, out, deepest).read();
    if (pattern_bytes) *pattern_bytes = read;
}

}  // namespace velmo::ui::sql_editor
