/*
 * Rebuilds SQL text from its tokens, choosing the white space between them anew. pretty_print
 * fills a Printer, and run calls step until the tokens are used up; a step writes one token or one
 * matched word sequence and returns the index to go on from. The layout hangs on the indents stack
 * and on inline_depth with inline_end, which keep a block on one line until its closing token.
 * Steps may leave a trailing space or an empty indented line in out, which later steps trim or
 * reuse.
 */
#include "db/sql/format/pretty_printer.h"

#include <algorithm>
#include <array>
#include <span>
#include <unordered_set>
#include <vector>

#include "db/sql/format/format_tokens.h"
#include "lib/ascii_case.h"

namespace velmo::db::sql::format {

namespace {

using K = FormatTokenKind;

// Reserved and clause words written in upper case.
const std::unordered_set<std::string>& keywords() {
    static const std::unordered_set<std::string> words = {
        "ADD",          "ALL",          "ALTER",
        "ANALYZE",      "AND",          "ANY",
        "ARRAY",        "AS",           "ASC",
        "BEGIN",        "BETWEEN",      "BY",
        "CALL",         "CASCADE",      "CASE",
        "CAST",         "CHECK",        "COLLATE",
        "COLUMN",       "COMMIT",       "CONFLICT",
        "CONSTRAINT",   "CREATE",       "CROSS",
        "CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP",
        "DATABASE",     "DECLARE",      "DEFAULT",
        "DELETE",       "DESC",         "DESCRIBE",
        "DISTINCT",     "DO",           "DROP",
        "ELSE",         "END",          "ESCAPE",
        "EXCEPT",       "EXISTS",       "EXPLAIN",
        "FALSE",        "FETCH",        "FILTER",
        "FIRST",        "FOLLOWING",    "FOR",
        "FOREIGN",      "FROM",         "FULL",
        "FUNCTION",     "GRANT",        "GROUP",
        "HAVING",       "IF",           "ILIKE",
        "IN",           "INDEX",        "INNER",
        "INSERT",       "INTERSECT",    "INTERVAL",
        "INTO",         "IS",           "JOIN",
        "KEY",          "LAST",         "LATERAL",
        "LEFT",         "LIKE",         "LIMIT",
        "NATURAL",      "NEXT",         "NOT",
        "NOTHING",      "NULL",         "NULLS",
        "OFFSET",       "ON",           "ONLY",
        "OR",           "ORDER",        "OUTER",
        "OVER",         "PARTITION",    "PRECEDING",
        "PRIMARY",      "PROCEDURE",    "RANGE",
        "RECURSIVE",    "REFERENCES",   "REPLACE",
        "RETURNING",    "RETURNS",      "REVOKE",
        "RIGHT",        "ROLLBACK",     "ROW",
        "ROWS",         "SAVEPOINT",    "SCHEMA",
        "SELECT",       "SET",          "SHOW",
        "SIMILAR",      "TABLE",        "THEN",
        "TO",           "TOP",          "TRANSACTION",
        "TRIGGER",      "TRUE",         "TRUNCATE",
        "UNBOUNDED",    "UNION",        "UNIQUE",
        "UPDATE",       "USING",        "VALUES",
        "VIEW",         "WHEN",         "WHERE",
        "WINDOW",       "WITH",         "WITHIN",
        "LANGUAGE",     "MATERIALIZED", "TEMPORARY",
        "TEMP",         "REPLACE",      "USE",
        "APPLY",        "MERGE",        "MATCHED",
        "OUTPUT",       "QUALIFY",      "PREWHERE",
        "SETTINGS",     "FINAL",        "GLOBAL",
    };
    return words;
}

// Clause words that start a line and indent what follows. Longest sequences first.
const std::vector<std::vector<std::string_view>>& top_level_clauses() {
    // match takes the first sequence that fits, so DELETE FROM must stand before DELETE, or FROM
    // would start a clause of its own. These words also stop a block that holds one directly from
    // being printed inline.
    static const std::vector<std::vector<std::string_view>> clauses = {
        {"INSERT", "INTO"},
        {"DELETE", "FROM"},
        {"GROUP", "BY"},
        {"ORDER", "BY"},
        {"PARTITION", "BY"},
        {"ON", "CONFLICT"},
        {"SELECT"},
        {"FROM"},
        {"WHERE"},
        {"HAVING"},
        {"LIMIT"},
        {"OFFSET"},
        {"SET"},
        {"VALUES"},
        {"UPDATE"},
        {"WITH"},
        {"RETURNING"},
        {"WINDOW"},
        {"QUALIFY"},
        {"FETCH"},
        {"PREWHERE"},
        {"DELETE"},
    };
    return clauses;
}

// Words after which the set operation's next query starts on its own line.
const std::vector<std::vector<std::string_view>>& set_operations() {
    // UNION ALL must come before UNION, or ALL would be left over and printed on the next query's
    // line.
    static const std::vector<std::vector<std::string_view>> ops = {
        {"UNION", "ALL"}, {"UNION", "DISTINCT"}, {"EXCEPT", "ALL"}, {"INTERSECT", "ALL"}, {"UNION"},
        {"EXCEPT"},       {"INTERSECT"},         {"MINUS"},
    };
    return ops;
}

// Words that start a new line at the current indent (joins are not clauses of their own).
const std::vector<std::vector<std::string_view>>& newline_words() {
    static const std::vector<std::vector<std::string_view>> words = {
        {"LEFT", "OUTER", "JOIN"},
        {"RIGHT", "OUTER", "JOIN"},
        {"FULL", "OUTER", "JOIN"},
        {"NATURAL", "LEFT", "JOIN"},
        {"NATURAL", "JOIN"},
        {"INNER", "JOIN"},
        {"LEFT", "JOIN"},
        {"RIGHT", "JOIN"},
        {"FULL", "JOIN"},
        {"CROSS", "JOIN"},
        {"CROSS", "APPLY"},
        {"OUTER", "APPLY"},
        {"JOIN"},
        {"AND"},
        {"OR"},
        {"XOR"},
        {"WHEN"},
        {"ELSE"},
    };
    return words;
}

bool is_table_position_word(std::string_view upper_word) {
    static constexpr std::array<std::string_view, 6> kWords = {"FROM",   "JOIN",  "INTO",
                                                               "UPDATE", "TABLE", "TRUNCATE"};
    return std::find(kWords.begin(), kWords.end(), upper_word) != kWords.end();
}

struct Printer {
    driver::SqlDialect dialect;
    std::vector<FormatToken> tokens;
    // Also read back: space, newline and the trimming look at its last characters to decide what
    // to do.
    std::string out;
    // Indent levels: true for a clause's contents, false for a parenthesised block.
    std::vector<bool> indents;
    std::size_t inline_depth = 0;  // > 0 while inside a block printed on one line
    std::size_t inline_end = 0;    // index of the token that closes the outermost inline block

    // An index past the end gives false, so callers may look ahead freely. Quoted names are of
    // another kind and do not match.
    bool word_is(std::size_t i, std::string_view w) const {
        return i < tokens.size() && tokens[i].kind == K::Word &&
               lib::ascii_upper(tokens[i].text) == w;
    }

    // The length of the word sequence at i from `list`, 0 when none matches.
    std::size_t match(std::size_t i, const std::vector<std::vector<std::string_view>>& list) const {
        for (const auto& seq : list) {
            bool ok = true;
            for (std::size_t k = 0; k < seq.size() && ok; ++k) ok = word_is(i + k, seq[k]);
            if (ok) return seq.size();
        }
        return 0;
    }

    // What a token is written as: keywords upper-cased, except where a table name stands.
    std::string written(std::size_t i) const {
        const auto& token = tokens[i];
        if (token.kind != K::Word) return token.text;
        auto up = lib::ascii_upper(token.text);
        if (!keywords().contains(up)) return token.text;
        const bool after_dot = i > 0 && tokens[i - 1].kind == K::Dot;
        const bool before_dot = i + 1 < tokens.size() && tokens[i + 1].kind == K::Dot;
        // A table named like a keyword keeps its case: MySQL table names can be case-sensitive.
        const bool table_position =
            i > 0 && tokens[i - 1].kind == K::Word &&
            is_table_position_word(lib::ascii_upper(tokens[i - 1].text)) &&
            !(up == "ONLY" || up == "IF" || up == "LATERAL" || up == "TABLE");
        // In t.order, order.id and FROM Key the word is a name and keeps its spelling. ONLY, IF,
        // LATERAL and TABLE are excepted above because they are syntax there, as in DROP TABLE IF
        // EXISTS t.
        if (after_dot || before_dot || table_position) return token.text;
        return up;
    }

    void trim_trailing_spaces() {
        while (!out.empty() && out.back() == ' ') out.pop_back();
    }

    std::string indent_text() const { return std::string(indents.size() * 2, ' '); }

    // Two calls in a row give one line break: the first call's indent is trimmed, its newline is
    // found in place, and the indent of the later call wins. The empty line after a semicolon
    // stays, since just spaces are trimmed.
    void newline() {
        if (inline_depth > 0) {
            space();
            return;
        }
        trim_trailing_spaces();
        if (!out.empty() && out.back() != '\n') out += '\n';
        out += indent_text();
    }

    void space() {
        if (out.empty()) return;
        const char last = out.back();
        if (last == ' ' || last == '\n' || last == '(' || last == '.') return;
        if (out.ends_with("::")) return;
        out += ' ';
    }

    // Where the block opening at `open` closes, and whether it fits on one line.
    bool fits_inline(std::size_t open, std::size_t& close) const {
        // Round brackets and CASE ... END share one depth count, so the scan ends at the partner
        // of the token at open. close is set just when the answer is true, and a block that never
        // closes gives false.
        std::size_t depth = 0;
        std::size_t length = 0;
        for (std::size_t i = open; i < tokens.size(); ++i) {
            const auto& token = tokens[i];
            if (token.kind == K::LineComment || token.kind == K::BlockComment ||
                token.kind == K::Semicolon)
                return false;
            // Depth 1 is the block's own level. (SELECT 1) is broken up however short it is, while
            // in ((SELECT 1)) the clause lies deeper and does not keep the outer block off one
            // line.
            if (i > open && depth == 1 && match(i, top_level_clauses()) > 0) return false;
            // Each token counts one more than its length, whether or not a space follows. (a, b)
            // has five tokens of one character and counts 10, though it prints as 6. The brackets
            // are part of the sum, and a protected body counts with the length of its placeholder.
            length += token.text.size() + 1;
            if (length > kInlineBlockWidth) return false;
            const bool opens = token.kind == K::Open || word_is(i, "CASE");
            const bool closes = token.kind == K::Close || word_is(i, "END");
            if (opens) ++depth;
            if (closes && depth > 0) {
                --depth;
                if (depth == 0) {
                    close = i;
                    return true;
                }
            }
        }
        return false;
    }

    // Ends the clause before, so that the next one stands beside it and not within it. true is
    // pushed just after this call, so no two clause levels lie directly on each other. In a
    // subquery within FROM the stack is true, false after the bracket; its SELECT pops nothing and
    // pushes true, which indents its columns by six spaces.
    void pop_clause_indent() {
        if (!indents.empty() && indents.back()) indents.pop_back();
    }

    void write(std::string_view text) { out += text; }

    void run() {
        for (std::size_t i = 0; i < tokens.size();) i = step(i);
        trim_trailing_spaces();
        while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    }

    // Puts one space between the words whatever stood there in the source, so group and by on two
    // lines come out as GROUP BY.
    std::string words(std::size_t i, std::size_t n) const {
        std::string text;
        for (std::size_t k = 0; k < n; ++k) text += (k ? " " : "") + written(i + k);
        return text;
    }

    std::size_t step(std::size_t i) {
        const auto& token = tokens[i];
        // Comparing for equality works because steps inside an inline block move on by one token;
        // word sequences are matched just outside such blocks.
        if (inline_depth > 0 && i == inline_end) {
            trim_trailing_spaces();
            write(token.kind == K::Close ? token.text : " " + written(i));
            inline_depth = 0;
            return i + 1;
        }
        switch (token.kind) {
            case K::LineComment:
                // The line break after the comment is required, or the next token would become
                // part of it. newline cannot turn into a space here, since fits_inline refuses
                // blocks with comments.
                space();
                write(token.text);
                newline();
                return i + 1;
            case K::BlockComment:
                newline();
                write(token.text);
                newline();
                return i + 1;
            case K::Comma:
                trim_trailing_spaces();
                write(",");
                if (inline_depth == 0)
                    newline();
                else
                    write(" ");
                return i + 1;
            case K::Semicolon:
                trim_trailing_spaces();
                write(";");
                // A bracket or CASE left open must not indent the next statement.
                indents.clear();
                inline_depth = 0;
                if (i + 1 < tokens.size()) {
                    out += "\n\n";
                } else {
                    out += "\n";
                }
                return i + 1;
            case K::Dot:
                trim_trailing_spaces();
                write(".");
                return i + 1;
            case K::Open: {
                // Behind a name the bracket is glued on, as in count(*), and behind a keyword it
                // keeps a space, as in IN (1, 2). A quoted name is not taken for a keyword,
                // because its token still holds the quotes.
                const bool call =
                    i > 0 && (tokens[i - 1].kind == K::Word || tokens[i - 1].kind == K::Quoted) &&
                    !keywords().contains(lib::ascii_upper(tokens[i - 1].text));
                if (call)
                    trim_trailing_spaces();
                else
                    space();
                write("(");
                if (inline_depth == 0) {
                    std::size_t close = 0;
                    if (fits_inline(i, close)) {
                        inline_depth = 1;
                        inline_end = close;
                    } else {
                        indents.push_back(false);
                        newline();
                    }
                }
                return i + 1;
            }
            case K::Close:
                // Clause levels opened inside the block go first, then the block's own, all before
                // the line break, so the ) stands at the level outside the block. A stray ) may
                // find the stack empty and lands at the left margin.
                if (inline_depth == 0) {
                    while (!indents.empty() && indents.back()) indents.pop_back();
                    if (!indents.empty()) indents.pop_back();
                    newline();
                } else {
                    trim_trailing_spaces();
                }
                write(")");
                write(" ");
                return i + 1;
            case K::Operator:
                // Operator characters written together stay together: "<=" ">" is not "<=>",
                // nor "=" "-" what PostgreSQL reads from "=-".
                if (i > 0 && tokens[i - 1].kind == K::Operator && !token.spaced &&
                    tokens[i - 1].text != "::") {
                    // Takes back the space the operator before has left, so #> and > become #>>
                    // again.
                    trim_trailing_spaces();
                    write(token.text);
                    write(" ");
                    return i + 1;
                }
                if (token.text == "::") {
                    trim_trailing_spaces();
                    write("::");
                    return i + 1;
                }
                space();
                write(token.text);
                write(" ");
                return i + 1;
            default:
                break;
        }
        // Inside an inline block words do not change the layout: AND or WHEN is printed like a
        // name there.
        if (token.kind == K::Word && inline_depth == 0) {
            if (const auto n = match(i, top_level_clauses()); n > 0) {
                // The old clause is popped before the first line break and the new one pushed
                // before the second, which puts the clause words at the outer level and their
                // contents one deeper.
                pop_clause_indent();
                newline();
                write(words(i, n));
                indents.push_back(true);
                newline();
                return i + n;
            }
            if (const auto n = match(i, set_operations()); n > 0) {
                // Nothing is pushed here, so the next query's SELECT starts at the same level as
                // the set operation.
                pop_clause_indent();
                newline();
                write(words(i, n));
                newline();
                return i + n;
            }
            if (word_is(i, "CASE")) {
                std::size_t close = 0;
                space();
                write(written(i));
                if (fits_inline(i, close)) {
                    inline_depth = 1;
                    inline_end = close;
                    write(" ");
                } else {
                    // No line break here: the first WHEN makes it, so in CASE x the x stays on
                    // this line. WHEN and ELSE stand one level deeper until END pops it.
                    indents.push_back(false);
                }
                return i + 1;
            }
            // The END of an inline CASE was handled at the top of step. An END met with an empty
            // stack, such as one that follows a semicolon, is printed as an ordinary word.
            if (word_is(i, "END") && !indents.empty() && !indents.back()) {
                indents.pop_back();
                newline();
                write(written(i));
                write(" ");
                return i + 1;
            }
            if (const auto n = match(i, newline_words()); n > 0) {
                newline();
                write(words(i, n));
                write(" ");
                return i + n;
            }
        }
        // A prefix glued to its string (E'..', N'..', B'..', _utf8'..') is part of the literal.
        if (token.kind == K::String && !token.spaced && i > 0 && tokens[i - 1].kind == K::Word)
            trim_trailing_spaces();
        else
            space();
        write(written(i));
        write(" ");
        return i + 1;
    }
};

}  // namespace

std::string pretty_print(driver::SqlDialect dialect, std::string_view text) {
    Printer printer{dialect, format_tokens(dialect, text), {}, {}, 0, 0};
    printer.run();
    // Returning a member by name alone would copy it, so it is moved.
    return std::move(printer.out);
}

}  // namespace velmo::db::sql::format
