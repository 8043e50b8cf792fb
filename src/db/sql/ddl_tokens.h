#pragma once

// Tokens of stored DDL text (SQLite's CREATE TABLE / CREATE INDEX as the catalogue keeps them).
// The tokens cover the text without gaps, so joining their texts gives the input back.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace velmo::db::sql {

enum class DdlTokenKind : std::uint8_t {
    Space = 0,  // white space or a comment
    Word = 1,
    QuotedName = 2,
    String = 3,
    Other = 4,  // any other single character
};

struct DdlToken {
    DdlTokenKind kind;
    std::string_view text;  // a slice of the input
};

std::vector<DdlToken> tokenize_ddl(std::string_view text);

// Token index range [first, last) of an object name.
struct TokenRange {
    std::size_t first = 0;
    std::size_t last = 0;
    friend bool operator==(const TokenRange&, const TokenRange&) = default;
};

// The (optionally schema-qualified) name after the first `keyword` word ("INDEX" or "TABLE"),
// past IF NOT EXISTS; none when the text does not have that shape.
std::optional<TokenRange> find_definition_name(const std::vector<DdlToken>& tokens,
                                               std::string_view keyword);

bool ddl_word_is(const DdlToken& token, std::string_view word);

}  // namespace velmo::db::sql
