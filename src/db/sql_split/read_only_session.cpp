/*
 * Splits the text into statements, tokenizes each one and returns the fixed reason for the first
 * that is refused, or none when all pass. The decision rests on tokens alone: the leading word
 * picks most rules, and the words after it settle the case. Transaction and mode rules run before
 * the file rules, because one dialect leaves between the two groups. No state is kept between
 * calls, so a text is judged without regard to what the session ran earlier.
 */
#include "db/sql_split/read_only_session.h"

#include <vector>

#include "db/driver/sql_dialect.h"
#include "db/sql_split/guard_tokenizer.h"
#include "db/sql_split/keyword_match.h"
#include "db/sql_split/read_only_check.h"
#include "db/sql_split/splitter.h"
#include "lib/ascii_case.h"

namespace velmo::db::sql_split {

namespace {

using guard::GuardToken;
using guard::GuardTokenKind;

constexpr const char* kTransaction =
    "statements that change the transaction are not allowed in a "
    "read-only session";
constexpr const char* kReadOnlyMode =
    "changing the read-only mode is not allowed in a read-only session";
constexpr const char* kFiles = "writing files on the server is not allowed in a read-only session";

// Drops every token that is not a bare word, so quoted names, punctuation and literals never reach
// the keyword tests. The views are valid only while the text behind the tokens lives.
std::vector<std::string_view> words_of(std::span<const GuardToken> tokens) {
    std::vector<std::string_view> words;
    for (const GuardToken& token : tokens)
        if (token.kind == GuardTokenKind::Word) words.push_back(token.text);
    return words;
}

// Matches by substring, so default_transaction_read_only and @@session.autocommit both count. The
// value being set is not looked at: turning the mode on is refused as well.
bool names_read_only_setting(std::string_view word) {
    const std::string lower = lib::ascii_lower(word);
    return lower.find("read_only") != std::string::npos ||
           lower.find("autocommit") != std::string::npos ||
           lower.find("completion_type") != std::string::npos;
}

bool any_word(std::span<const std::string_view> words, std::initializer_list<std::string_view> of) {
    for (const std::string_view word : words)
        if (is_any_keyword(word, of)) return true;
    return false;
}

// Whether the tokens call one of `names` (compared without a schema).
bool calls_any(std::span<const GuardToken> tokens, std::initializer_list<std::string_view> names) {
    // Writing the bound as i + 1 keeps an empty token list from wrapping below zero.
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
        if (tokens[i].kind != GuardTokenKind::Word ||
            tokens[i + 1].kind != GuardTokenKind::OpenParen)
            continue;
        std::string_view name = tokens[i].text;
        // Only the part after the last dot is compared: pg_catalog.lo_export becomes lo_export.
        if (const auto dot = name.rfind('.'); dot != std::string_view::npos)
            name.remove_prefix(dot + 1);
        if (is_any_keyword(name, names)) return true;
    }
    return false;
}

std::optional<std::string> statement_refusal(std::uint8_t dialect, std::string_view statement) {
    const std::vector<GuardToken> tokens = guard::tokenize(dialect, statement);
    // The rules below judge a statement by its first word, which says nothing about a second
    // statement behind a hidden semicolon.
    if (hides_statement_separator(dialect, tokens)) return std::string(kTransaction);
    const std::vector<std::string_view> words = words_of(tokens);
    if (words.empty()) return std::nullopt;
    const std::string_view first = words.front();
    // PREPARE is refused for PostgreSQL alone, where PREPARE TRANSACTION detaches the open
    // transaction from the session; the test covers its plain PREPARE too.
    if (is_any_keyword(first, {"BEGIN", "START", "COMMIT", "END", "ROLLBACK", "ABORT", "SAVEPOINT",
                               "RELEASE", "XA", "PREPARE"}) &&
        (!is_keyword(first, "PREPARE") || dialect == driver::kDialectPostgres)) {
        return std::string(kTransaction);
    }
    if (is_any_keyword(first, {"SET", "RESET"})) {
        // ALL is here for RESET ALL, which puts every setting back to its default without naming
        // the read-only one.
        if (any_word(words, {"TRANSACTION", "CHARACTERISTICS", "ALL"}))
            return std::string(kTransaction);
        for (const std::string_view word : words)
            if (names_read_only_setting(word)) return std::string(kReadOnlyMode);
    }
    if (is_keyword(first, "PRAGMA")) {
        for (const GuardToken& token : tokens) {
            if ((token.kind == GuardTokenKind::Word || token.kind == GuardTokenKind::QuotedIdent) &&
                lib::ascii_lower(guard::token_name(token)).find("query_only") != std::string::npos)
                return std::string(kReadOnlyMode);
        }
    }
    // DuckDB's read-only sessions are how its backups export (COPY, EXPORT DATABASE): writing
    // files is their job there.
    if (dialect == driver::kDialectDuckDb) return std::nullopt;
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        if (is_keyword(words[i], "INTO") && is_any_keyword(words[i + 1], {"OUTFILE", "DUMPFILE"}))
            return std::string(kFiles);
    }
    // PROGRAM runs a command on the server in either direction. Otherwise only TO matters: COPY t
    // TO STDOUT passes, while COPY t TO '/tmp/x' is refused.
    if (is_keyword(first, "COPY") &&
        (any_word(words, {"PROGRAM"}) || (any_word(words, {"TO"}) && !any_word(words, {"STDOUT"}))))
        return std::string(kFiles);
    if (is_keyword(first, "VACUUM") && any_word(words, {"INTO"})) return std::string(kFiles);
    // These functions write files from inside an ordinary SELECT, so the leading word cannot
    // reveal them.
    if (dialect == driver::kDialectPostgres && calls_any(tokens, {"LO_EXPORT", "PG_FILE_WRITE"}))
        return std::string(kFiles);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> read_only_session_refusal(std::uint8_t dialect, std::string_view text) {
    for (const std::string_view statement : split_statement_texts(dialect, text))
        if (auto refused = statement_refusal(dialect, statement)) return refused;
    return std::nullopt;
}

}  // namespace velmo::db::sql_split
