#pragma once

// What every engine's account statements share: the statement record with its masked preview
// and secrets, the tokenizer of account statements and grant lines, and the cleaning of error
// texts so that a password never shows.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/driver/db_error.h"
#include "db/driver/server_admin.h"

namespace velmo::db::sql::users {

using driver::AccountStatement;

// Turns a new password into the text sent in its place (a verifier or a hash).
using PasswordHasher =
    std::function<std::expected<std::string, driver::DbError>(const std::string& password)>;

// A statement without secrets: its preview is its text.
AccountStatement plain_statement(const std::string& sql);

struct AccountToken {
    enum class Kind : std::uint8_t { Word, Quoted, Punct } kind = Kind::Word;
    // The word, the punctuation character, or the quoted text's content (quotes removed).
    std::string text;
    char quote = 0;         // the quote character of a quoted text
    std::size_t begin = 0;  // byte offsets of the whole token in the input
    std::size_t end = 0;
};

// Words, quoted texts (single, double or back quotes; a doubled quote is one, and outside back
// quotes a backslash takes the next character as it is) and one token per "()*,.;=@". White
// space, Unicode white space included, separates; an unclosed quote runs to the end.
std::vector<AccountToken> tokenize_account_statement(std::string_view text);

// A word token equal to `word`, ASCII letters compared without case.
bool is_word(const AccountToken& token, std::string_view word);
// Whether the last tokens are these words, in order.
bool ends_with_words(const std::vector<AccountToken>& tokens,
                     const std::vector<std::string_view>& words);

// Every single-quoted literal after BY, AS, USING, PASSWORD or "PASSWORD (" (any case) as
// '********'; the rest of the text unchanged.
std::string mask_statement_secrets(const std::string& text);

// The error's display cleaned of the statement's secrets, longest first: a secret of more than
// three characters everywhere, a shorter one only between single quotes, runs of four or more
// characters of a longer secret too, then password literals masked. The error unchanged when
// nothing was removed.
driver::DbError redact_secrets(const AccountStatement& statement, driver::DbError error);

}  // namespace velmo::db::sql::users
