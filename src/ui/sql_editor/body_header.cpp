#include "ui/sql_editor/body_header.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "ui/sql_editor/word_byte.h"

namespace velmo::ui::sql_editor {

namespace {

// The most words a DEFINER clause takes before TRIGGER (user, host, parts of an address).
constexpr std::size_t kDefinerWords = 6;

// Words after which a DEFINER clause creates something without a BEGIN body.
constexpr std::string_view kNoBody[] = {"VIEW", "SQL", "ALGORITHM", "AGGREGATE"};

// Words that start a procedure's or function's body of one statement, ending its header before
// any BEGIN further on (a column named begin).
constexpr std::string_view kBodyStarts[] = {
    "SELECT",   "INSERT",  "UPDATE",  "DELETE",     "REPLACE", "SET",    "CALL",  "RETURN",
    "DO",       "WITH",    "VALUES",  "TABLE",      "IF",      "CASE",   "WHILE", "LOOP",
    "REPEAT",   "DECLARE", "LEAVE",   "ITERATE",    "OPEN",    "FETCH",  "CLOSE", "SIGNAL",
    "RESIGNAL", "PREPARE", "EXECUTE", "DEALLOCATE", "ALTER",   "CREATE", "DROP",  "TRUNCATE"};

// What a header is completed with: a trigger's with the grammar's EXECUTE FUNCTION, a routine's
// or an event's with an empty body.
constexpr std::string_view kTriggerCompletion = " EXECUTE FUNCTION f()";
constexpr std::string_view kRoutineCompletion = " BEGIN END";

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
    Routine,  // after PROCEDURE or FUNCTION (MySQL family)
    Event,    // after EVENT, before its DO
    Do,       // after an event's DO: BEGIN or a label comes next
    None,     // no statement with a BEGIN body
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

// Where the word at `at` ends.
std::size_t word_end(std::string_view text, std::size_t at) {
    while (at < text.size() && word_byte(text[at])) ++at;
    return at;
}

// The next byte at or past `at` that is neither white space nor a comment.
std::size_t skip_space(std::string_view text, std::size_t at) {
    while (at < text.size()) {
        if (std::string_view(" \t\r\n\f\v").find(text[at]) != std::string_view::npos) {
            ++at;
        } else if (text[at] != '\'' && text[at] != '"' && skip_literal(text, at) != at) {
            at = skip_literal(text, at);
        } else {
            break;
        }
    }
    return at;
}

// Whether two labels are one: MySQL's labels are read in any case.
bool same_name(std::string_view a, std::string_view b) {
    return !a.empty() && a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Finds the label after the END that closes a body labelled `label`: END, the label, then a
// statement's end. The search stops at the body's own END (BEGIN and CASE open what a bare END
// or END CASE closes; END IF, END LOOP and the like close blocks of their own), so a body ending
// without its label takes no later statement's.
void find_end_label(std::string_view masked, std::string_view label, HeaderSpan& header) {
    constexpr std::string_view kOwnEnds[] = {"IF", "LOOP", "WHILE", "REPEAT"};
    std::size_t depth = 0;
    std::size_t i = header.body;
    while (i < masked.size()) {
        const std::size_t past = skip_literal(masked, i);
        if (past != i) {
            i = past;
            continue;
        }
        if (!word_byte(masked[i]) ||
            (i > 0 && (word_byte(masked[i - 1]) || masked[i - 1] == '.'))) {
            ++i;
            continue;
        }
        const std::size_t end = word_end(masked, i);
        const std::string_view word = masked.substr(i, end - i);
        if (same_word(word, "BEGIN") || same_word(word, "CASE")) ++depth;
        if (same_word(word, "END")) {
            const std::size_t next = skip_space(masked, end);
            const std::size_t next_end = word_end(masked, next);
            const std::string_view after_word = masked.substr(next, next_end - next);
            const bool own_block =
                std::ranges::any_of(kOwnEnds, [&](auto own) { return same_word(after_word, own); });
            if (!own_block && depth > 0) --depth;
            if (!own_block && depth == 0) {
                const std::size_t after = skip_space(masked, next_end);
                if (same_name(after_word, label) &&
                    (after == masked.size() || masked[after] == ';')) {
                    header.end_label = next;
                    header.end_label_end = next_end;
                }
                return;
            }
            // The word naming what this END closes opens nothing.
            if (own_block || same_word(after_word, "CASE")) i = next_end;
        }
        i = std::max(i, end);
    }
}

}  // namespace

std::vector<HeaderSpan> body_headers(std::string_view masked, bool mysql_family) {
    std::vector<HeaderSpan> out;
    std::size_t start = 0;
    Step step = Step::First;
    std::size_t count = 0;  // words in the DEFINER clause, or tokens after the table
    std::size_t depth = 0;
    std::string_view completion;
    bool parameters = false;  // a routine's parameter list has opened
    // The word before a colon, which labels a BEGIN right after it.
    std::size_t last_word = 0;
    std::size_t label = 0;
    std::size_t label_end = 0;
    bool labelled = false;
    bool character = false;  // the last word was CHARACTER
    // The header of a body whose BEGIN is at `begin`, after a label when `after_label`.
    const auto add = [&](std::size_t begin, bool after_label) {
        HeaderSpan header{start, after_label ? label : begin, begin, 0, 0, completion};
        if (after_label) find_end_label(masked, masked.substr(label, label_end - label), header);
        out.push_back(header);
        step = Step::None;
    };
    // One word, or a quoted name (`word` empty), of the statement, at depth `depth`.
    const auto token = [&](std::size_t at, std::string_view word) {
        const bool top = depth == 0;
        const auto is = [&](std::string_view upper) { return top && same_word(word, upper); };
        const bool after_label = labelled;
        labelled = false;
        const bool after_character = character;
        character = is("CHARACTER");
        switch (step) {
            case Step::First:
                start = at;
                step = is("CREATE") ? Step::Create : Step::None;
                break;
            case Step::Create:
            case Step::Replace:
            case Step::Definer:
                completion = kTriggerCompletion;
                if (is("TRIGGER")) {
                    step = Step::Named;
                } else if (mysql_family && (is("PROCEDURE") || is("FUNCTION"))) {
                    step = Step::Routine;
                    completion = kRoutineCompletion;
                    parameters = false;
                } else if (mysql_family && is("EVENT")) {
                    step = Step::Event;
                    completion = kRoutineCompletion;
                } else if (step == Step::Definer) {
                    if (++count > kDefinerWords ||
                        std::ranges::any_of(kNoBody, [&](auto kind) { return is(kind); }))
                        step = Step::None;
                } else if (!mysql_family && step == Step::Create &&
                           (is("TEMP") || is("TEMPORARY"))) {
                    step = Step::Temp;
                } else if (mysql_family && step == Step::Create && is("OR")) {
                    step = Step::Or;
                } else if (mysql_family && is("DEFINER")) {
                    step = Step::Definer;
                    count = 0;
                } else {
                    step = Step::None;
                }
                break;
            case Step::Temp:
                step = is("TRIGGER") ? Step::Named : Step::None;
                break;
            case Step::Or:
                step = is("REPLACE") ? Step::Replace : Step::None;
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
                    // The MySQL family's body follows FOR EACH ROW [FOLLOWS|PRECEDES other] and
                    // its label; a BEGIN further on is inside a single statement's body.
                    const std::size_t words = after_label ? count - 1 : count;
                    if (!mysql_family || words == 4 || words == 6)
                        add(at, after_label);
                    else
                        step = Step::None;
                } else if (mysql_family && count >= 7) {
                    step = Step::None;
                }
                break;
            case Step::Routine:
                // Its name and parameters come first; then its characteristics, and its body.
                if (!parameters || !top) break;
                if (is("BEGIN"))
                    add(at, after_label);
                else if (std::ranges::any_of(kBodyStarts, [&](auto kind) { return is(kind); }) &&
                         !(is("SET") && after_character))
                    step = Step::None;  // a returned type's CHARACTER SET is no SET statement
                break;
            case Step::Event:
                if (is("DO")) step = Step::Do;
                break;
            case Step::Do:
                // Only a label may stand before the BEGIN.
                if (is("BEGIN"))
                    add(at, after_label);
                else if (const auto next = skip_space(masked, at + word.size());
                         word.empty() || next == masked.size() || masked[next] != ':')
                    step = Step::None;
                break;
            case Step::None:
                break;
        }
        if (!word.empty()) last_word = at;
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
            labelled = false;
            ++i;
            continue;
        }
        if (c == '(') {
            if (step == Step::Routine && depth == 0) parameters = true;
            ++depth;
        }
        if (c == ')' && depth > 0) --depth;
        // A label: a word right before a colon, where a body may start.
        if (c == ':' && depth == 0 && last_word + 1 <= i &&
            (step == Step::Table || step == Step::Routine || step == Step::Do) &&
            skip_space(masked, word_end(masked, last_word)) == i) {
            label = last_word;
            label_end = word_end(masked, last_word);
            labelled = true;
            ++i;
            continue;
        }
        if (!word_byte(c) || (i > 0 && word_byte(masked[i - 1]))) {
            if (!std::isspace(static_cast<unsigned char>(c))) labelled = false;
            ++i;
            continue;
        }
        std::size_t end = word_end(masked, i);
        if (!qualified && step != Step::None) token(i, masked.substr(i, end - i));
        i = end;
    }
    return out;
}

}  // namespace velmo::ui::sql_editor
