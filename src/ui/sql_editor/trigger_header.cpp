#include "ui/sql_editor/trigger_header.h"

#include <algorithm>
#include <cstdint>

#include "ui/sql_editor/word_byte.h"

namespace velmo::ui::sql_editor {

namespace {

// The most words a DEFINER clause takes before TRIGGER (user, host, parts of an address).
constexpr std::size_t kDefinerWords = 6;

// Words after which a DEFINER clause creates something other than a trigger.
constexpr std::string_view kNotTrigger[] = {"PROCEDURE", "FUNCTION",  "VIEW",     "EVENT",
                                            "SQL",       "ALGORITHM", "AGGREGATE"};

// Where a statement stands on its way to a trigger's BEGIN.
enum class Step : std::uint8_t {
    First,    // no word yet
    Create,   // after CREATE
    Temp,     // after CREATE TEMP (SQLite)
    Or,       // after CREATE OR (MySQL family)
    Replace,  // after CREATE OR REPLACE
    Definer,  // in CREATE ... DEFINER = user@host
    Named,    // after TRIGGER, before its ON
    On,       // after ON: the next token names the table
    Table,    // after the table, before BEGIN
    None,     // no trigger with a BEGIN body
};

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

std::vector<HeaderSpan> trigger_headers(std::string_view masked, bool mysql_family) {
    std::vector<HeaderSpan> out;
    std::size_t start = 0;
    Step step = Step::First;
    std::size_t count = 0;  // tokens in the DEFINER clause, or after the table
    std::size_t depth = 0;
    // One word, or a quoted name (`word` empty), of the statement, at depth `depth`.
    const auto token = [&](std::size_t at, std::string_view word) {
        const bool top = depth == 0;
        const auto is = [&](std::string_view upper) { return top && same_word(word, upper); };
        switch (step) {
            case Step::First:
                start = at;
                step = is("CREATE") ? Step::Create : Step::None;
                break;
            case Step::Create:
            case Step::Replace:
                if (is("TRIGGER"))
                    step = Step::Named;
                else if (!mysql_family && step == Step::Create && (is("TEMP") || is("TEMPORARY")))
                    step = Step::Temp;
                else if (mysql_family && step == Step::Create && is("OR"))
                    step = Step::Or;
                else if (mysql_family && is("DEFINER"))
                    step = Step::Definer;
                else
                    step = Step::None;
                count = 0;
                break;
            case Step::Temp:
                step = is("TRIGGER") ? Step::Named : Step::None;
                break;
            case Step::Or:
                step = is("REPLACE") ? Step::Replace : Step::None;
                break;
            case Step::Definer:
                if (is("TRIGGER"))
                    step = Step::Named;
                else if (++count > kDefinerWords ||
                         std::ranges::any_of(kNotTrigger, [&](auto kind) { return is(kind); }))
                    step = Step::None;
                break;
            case Step::Named:
                if (is("ON")) step = Step::On;
                break;
            case Step::On:
                step = Step::Table;
                count = 0;
                break;
            case Step::Table:
                ++count;
                if (is("BEGIN")) {
                    // The MySQL family's body follows FOR EACH ROW [FOLLOWS|PRECEDES other]; a
                    // BEGIN further on is inside a single statement's body.
                    if (!mysql_family || count == 4 || count == 6) out.push_back({start, at});
                    step = Step::None;
                } else if (mysql_family && count >= 6) {
                    step = Step::None;
                }
                break;
            case Step::None:
                break;
        }
    };
    std::size_t i = 0;
    while (i < masked.size()) {
        const char c = masked[i];
        // A name's part after a dot is no keyword, nor a token of its own.
        const bool qualified = i > 0 && masked[i - 1] == '.';
        const std::size_t past = skip_literal(masked, i);
        if (past != i) {
            if ((c == '\'' || c == '"') && !qualified && step != Step::None) token(i, {});
            i = past;
            continue;
        }
        if (c == ';') {
            step = Step::First;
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
        if (!qualified && step != Step::None) token(i, masked.substr(i, end - i));
        i = end;
    }
    return out;
}

}  // namespace velmo::ui::sql_editor
