#pragma once

// The flat token stream that the statement checks behind the AI tools look at, and the scan for
// file reads in table positions. Pure functions over the statement text.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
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
    Other,       // any other non-blank byte
    Unreadable,  // text the server may read otherwise than this tokenizer; `text`: why
};

struct GuardToken {
    GuardTokenKind kind;
    // Words: the run; quoted names: the raw inner text (doubled quotes kept); other: its byte.
    // Empty for literals and brackets.
    std::string_view text;
    // Quoted names: the name as the server reads it (doubled quotes and escapes undone).
    std::string name = {};
};

// Tokens borrow `text`. Never fails; a blank text gives no tokens. What the tokenizer cannot
// read with certainty (a NUL or control byte outside strings and comments, a line end inside a
// line comment that some servers take and others do not, an escape it does not know in a quoted
// name, executable comments, ClickHouse heredocs and nested comments, white space the server
// may take outside ASCII) becomes an `Unreadable` token at the end of the list.
std::vector<GuardToken> tokenize(std::uint8_t dialect, std::string_view text);

// The reason of the first `Unreadable` token, if any.
std::optional<std::string_view> unreadable_reason(std::span<const GuardToken> tokens);

// The name a quoted-name token stands for.
inline std::string_view token_name(const GuardToken& token) {
    return token.kind == GuardTokenKind::QuotedIdent ? std::string_view(token.name) : token.text;
}

// The index just past the dotted name that begins at `first`: names and quoted names joined
// where one ends or the next starts with a dot ([s].[t], dbo.t, [s].t).
std::size_t dotted_name_end(std::span<const GuardToken> tokens, std::size_t first);

// True when DuckDB would read `name`, given where a table goes, as a file: a path, a URL or a
// data-file suffix.
bool is_file_like(std::string_view name);

// True when a table reference is a string literal or a file-like quoted name (a path, a URL or a
// data-file suffix), the way DuckDB reads files.
bool scan_clauses(std::span<const GuardToken> tokens);

}  // namespace velmo::db::guard
