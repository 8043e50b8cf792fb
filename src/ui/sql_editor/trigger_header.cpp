#include "ui/sql_editor/trigger_header.h"

#include "ui/sql_editor/word_byte.h"

namespace velmo::ui::sql_editor {

namespace {

// The last word TRIGGER may be: CREATE OR REPLACE DEFINER = user@host TEMPORARY TRIGGER.
constexpr std::size_t kTriggerWordAt = 8;

// Where the quoted run or comment at `at` ends, `at` where none starts there.
std::size_t skip_literal(std::string_view text, std::size_t at) {
    const char c = text[at];
    if (c == '\'' || c == '"') {
        const auto close = text.find(c, at + 1);
        return close == std::string_view::npos ? text.size() : close + 1;
    }
    if (text.substr(at, 2) == "--") {
        const auto close = text.find('\n', at);
        return close == std::string_view::npos ? text.size() : close;
    }
    if (text.substr(at, 2) == "/*") {
        const auto close = text.find("*/", at + 2);
        return close == std::string_view::npos ? text.size() : close + 2;
    }
    return at;
}

}  // namespace

std::vector<HeaderSpan> trigger_headers(std::string_view masked) {
    std::vector<HeaderSpan> out;
    // Per statement: its first word's start, how many words it has had, and whether it is a
    // trigger (TRIGGER before any ON).
    std::size_t start = 0;
    std::size_t words = 0;
    bool create = false;
    bool trigger = false;
    bool done = false;
    std::size_t depth = 0;
    std::size_t i = 0;
    while (i < masked.size()) {
        const std::size_t past = skip_literal(masked, i);
        if (past != i) {
            i = past;
            continue;
        }
        const char c = masked[i];
        if (c == ';') {
            words = 0;
            create = trigger = done = false;
            depth = 0;
            ++i;
            continue;
        }
        if (c == '(') ++depth;
        if (c == ')' && depth > 0) --depth;
        if (!word_byte(c) || (i > 0 && word_byte(masked[i - 1]))) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < masked.size() && word_byte(masked[end])) ++end;
        const auto word = masked.substr(i, end - i);
        if (words++ == 0) {
            start = i;
            create = same_word(word, "CREATE");
        } else if (create && !trigger && !done) {
            // CREATE [OR REPLACE] [DEFINER = user@host] [TEMP] TRIGGER
            if (same_word(word, "TRIGGER") && depth == 0) trigger = true;
            if (same_word(word, "ON") || words > kTriggerWordAt) done = true;
        } else if (trigger && !done && depth == 0 && same_word(word, "BEGIN")) {
            out.push_back({start, i});
            done = true;
        }
        i = end;
    }
    return out;
}

}  // namespace velmo::ui::sql_editor
