#pragma once

// The flat token stream that the statement checks behind the AI tools look at, and the scan for
// file reads in table positions. Pure functions over the statement text.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace velmo::db::guard {

enum class GuardTokenKind : std::uint8_t {
    Word,                  // a run of word bytes: names, numbers, $1, @x
    QuotedIdent,           // a literal opened by a double quote, "[" or a backquote
    StringLiteral,         // any other literal
    UnicodeEscapeLiteral,  // a literal directly after U& or u&
    OpenParen,
    CloseParen,
    Comma,
    Other,  // any other non-blank byte
};

struct GuardToken {
    GuardTokenKind kind;
    // Words: the run; quoted names: the raw inner text (doubled quotes kept); other: its byte.
    // Empty for literals and brackets.
    std::string_view text;
};

// Tokens borrow `text`. Never fails; a blank text gives no tokens.
std::vector<GuardToken> tokenize(std::uint8_t dialect, std::string_view text);

// True when a table reference is a string literal or a file-like quoted name (a path, a URL or a
// data-file suffix), the way DuckDB reads files.
bool scan_clauses(std::span<const GuardToken> tokens);

}  // namespace velmo::db::guard
