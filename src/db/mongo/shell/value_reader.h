#pragma once

// Reads values written the way the MongoDB shell writes them: documents with bare keys, single-
// quoted strings, comments, trailing commas, constructor calls (ObjectId('...'), NumberLong(5)),
// Extended JSON one-field forms ({ $oid: '...' }), regular expression literals, and numbers with
// underscores or a hex prefix.

#include <cstddef>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/mongo/shell/value.h"

namespace velmo::db::mongo::shell {

// Positions count characters (code points) of the text, from 0; a user is shown position + 1.
struct ParseError {
    std::string message;
    std::size_t position = 0;

    static ParseError at(std::string message, std::size_t position) {
        return ParseError{std::move(message), position};
    }
    friend bool operator==(const ParseError&, const ParseError&) = default;
};

// Deeper nesting of documents and arrays than this is refused (the server's own limit is 100).
inline constexpr std::size_t kMaxNestingDepth = 200;

// A top-level field of a document written as a bare number literal (5, 2.5, -Infinity), as
// against a type named around it (NumberInt(5), Double(5)).
struct BareNumber {
    std::string text;  // the last value's literal as written; empty where that names its type
    // What exact reading refuses in a value of the field (1e400 no double holds), left for the
    // field's type to decide: a Decimal128 holds it. The value read is then a stand-in.
    std::optional<ParseError> refused;
};

// A bare number literal inside a document or array, by the keys down to it from the value read
// (an array's positions as their digits).
struct NestedNumber {
    std::vector<std::string> path;
    std::string text;
};

// How typed values are read where they are stored as typed (cell, tree and document edits).
struct ReadOptions {
    // A decimal number no double holds (1e400, 1e-400) is refused, not read as an infinity or
    // zero (Infinity, -Infinity and NaN are written as such); an integer beyond the Int64 range
    // is the double that holds every digit of it, else refused saying so.
    bool exact_numbers = false;
    // Receives a document's top-level fields whose last values are bare number literals, by
    // name; and, with exact_numbers, those whose bare numbers it refuses, without refusing them.
    std::map<std::string, BareNumber, std::less<>>* bare_numbers = nullptr;
    // Receives the bare number literals inside documents and arrays, in the order written; a
    // constructor's arguments are not among them.
    std::vector<NestedNumber>* nested_numbers = nullptr;
};

// Typed values stored as typed: a decimal number no double holds is refused.
inline constexpr ReadOptions kAsTyped{.exact_numbers = true};

// Exactly one value, with white space and comments around it.
std::expected<Value, ParseError> parse_value(std::string_view text,
                                             const ReadOptions& options = {});

// Zero or more comma-separated values (the text between a call's parentheses); a trailing comma
// is allowed and blank text gives none.
std::expected<std::vector<Value>, ParseError> parse_value_list(std::string_view text);

// A document; blank text gives an empty one, any other value "Expected a document { ... }".
std::expected<Document, ParseError> parse_document(std::string_view text,
                                                   const ReadOptions& options = {});

}  // namespace velmo::db::mongo::shell
