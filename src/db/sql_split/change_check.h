#pragma once

// The check behind the AI change proposals: exactly one statement that writes, outside the risk
// classes that are never allowed through AI access. Lexical only; it never asks the server.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "db/sql_split/statement_class.h"

namespace velmo::db::sql_split {

struct ChangeRejection {
    enum class Kind : std::uint8_t {
        EmptyStatement = 0,
        MultipleStatements = 1,
        NotAWrite = 2,
        SessionStatement = 3,
        ForbiddenStatement = 4,  // `detail`: the risk text
        ForbiddenFunction = 5,   // `detail`: the lower-cased function name
        ExternalAccess = 6,
        UnicodeEscape = 7,
        Unreadable = 8,  // `detail`: what cannot be read with certainty
    };

    Kind kind;
    std::string detail;

    std::string_view code() const;
    std::string message() const;

    bool operator==(const ChangeRejection&) const = default;
};

using StatementRejection = ChangeRejection;

struct AcceptedChange {
    std::string statement;  // trimmed
    bool not_row_limited;   // the change is not confined to rows picked by a WHERE clause
    bool whole_table;       // destructive as a whole (DROP, DELETE without WHERE, WHERE 1=1, ...)
    StatementClass statement_class;  // Write or Schema
};

std::expected<AcceptedChange, ChangeRejection> statement_risks(std::uint8_t dialect,
                                                               std::string_view text);
// `current_database`: the database the statement runs in, where unqualified names resolve.
std::expected<AcceptedChange, ChangeRejection> statement_risks(std::uint8_t dialect,
                                                               std::string_view text,
                                                               std::string_view current_database);

// On an upper-cased word list, comparing the part after each word's last ".": the first word that
// starts with XP_, and the first that starts with SP_ and is not SP_RENAME.
std::optional<std::string> find_xp_word(std::span<const std::string> upper_words);
std::optional<std::string> find_sp_word(std::span<const std::string> upper_words);

}  // namespace velmo::db::sql_split
