/*
 * Splits account statements into tokens and uses them to keep passwords out of displayed text. The
 * tokenizer records the byte range of each token, so mask_statement_secrets can replace single
 * literals and copy the rest unchanged. redact_secrets works on an error text: it removes the
 * statement's known secrets, then longer fragments of them, and finally applies the same masking
 * to whatever literals remain.
 */
#include "db/sql/account_text.h"

#include <fmt/format.h>

#include <algorithm>

#include "lib/ascii_case.h"

namespace velmo::db::sql::users {

namespace {

using driver::DbError;

// The search resumes after the inserted text, so a replacement is not scanned again. `from` must
// not be empty, as an empty string matches at every position and the loop would not end;
// redact_secrets drops empty secrets first.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    std::size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
    return text;
}

// Byte offsets where each UTF-8 character of the text begins.
std::vector<std::size_t> character_starts(const std::string& text) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a character; any other byte begins one.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
    }
    return starts;
}

// The length in bytes of the white-space character at `at` (Unicode white space included), or 0.
std::size_t space_length(std::string_view text, std::size_t at) {
    if (std::string_view(" \t\n\r\f\v").find(text[at]) != std::string_view::npos) return 1;
    static constexpr std::string_view kWide[] = {"\u0085", "\u00a0", "\u1680", "\u2000", "\u2001",
                                                 "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
                                                 "\u2007", "\u2008", "\u2009", "\u200a", "\u2028",
                                                 "\u2029", "\u202f", "\u205f", "\u3000"};
    for (std::string_view space : kWide) {
        if (text.substr(at).starts_with(space)) return space.size();
    }
    return 0;
}

bool is_punct(char c) {
    return std::string_view("()*,.;=@").find(c) != std::string_view::npos;
}
bool is_quote(char c) {
    return c == '\'' || c == '"' || c == '`';
}

}  // namespace

AccountStatement plain_statement(const std::string& sql) {
    AccountStatement statement{sql, sql, {}};
    return statement;
}

// Accepts any input: a quote that is never closed simply runs to the end of the text. For a quoted
// token, text holds the content with escapes resolved, while begin and end include the quotes. The
// literal 'it''s' yields the text it's and a range of 7 bytes.
std::vector<AccountToken> tokenize_account_statement(std::string_view text) {
    std::vector<AccountToken> tokens;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (std::size_t length = space_length(text, i); length > 0) {
            i += length;
        } else if (is_punct(c)) {
            tokens.push_back({AccountToken::Kind::Punct, std::string(1, c), 0, i, i + 1});
            ++i;
        } else if (is_quote(c)) {
            const std::size_t begin = i++;
            std::string content;
            while (i < text.size()) {
                // Backslash escapes apply inside single and double quotes but not backticks. The
                // next byte is taken literally, so \n gives the letter n; a backslash at the very
                // end of the text counts as plain content.
                if (c != '`' && text[i] == '\\' && i + 1 < text.size()) {
                    content += text[i + 1];
                    i += 2;
                } else if (text[i] == c) {
                    // A doubled quote stands for one quote character and does not close the token.
                    if (i + 1 < text.size() && text[i + 1] == c) {
                        content += c;
                        i += 2;
                    } else {
                        ++i;
                        break;
                    }
                } else {
                    content += text[i++];
                }
            }
            tokens.push_back({AccountToken::Kind::Quoted, std::move(content), c, begin, i});
        } else {
            const std::size_t begin = i;
            // The first byte has already failed all three tests, so a word is at least one byte
            // long and the outer loop moves on.
            while (i < text.size() && space_length(text, i) == 0 && !is_punct(text[i]) &&
                   !is_quote(text[i]))
                ++i;
            tokens.push_back({AccountToken::Kind::Word, std::string(text.substr(begin, i - begin)),
                              0, begin, i});
        }
    }
    return tokens;
}

// ASCII case is ignored, and a quoted token does not match even when its content is the same word.
bool is_word(const AccountToken& token, std::string_view word) {
    return token.kind == AccountToken::Kind::Word && lib::ascii_iequal(token.text, word);
}

bool ends_with_words(const std::vector<AccountToken>& tokens,
                     const std::vector<std::string_view>& words) {
    // Has to come first, as the unsigned subtraction below would wrap round for a shorter token
    // list. An empty word list matches.
    if (tokens.size() < words.size()) return false;
    const std::size_t first = tokens.size() - words.size();
    for (std::size_t i = 0; i < words.size(); ++i)
        if (!is_word(tokens[first + i], words[i])) return false;
    return true;
}

std::string mask_statement_secrets(const std::string& text) {
    const std::vector<AccountToken> tokens = tokenize_account_statement(text);
    std::string out;
    std::size_t copied = 0;
    // Starts at 1 because a literal counts as a secret only by the token before it.
    for (std::size_t i = 1; i < tokens.size(); ++i) {
        const AccountToken& token = tokens[i];
        if (token.kind != AccountToken::Kind::Quoted || token.quote != '\'') continue;
        const AccountToken& before = tokens[i - 1];
        // Covers forms such as BY 'x' and PASSWORD 'x', and also PASSWORD('x'), where the word
        // stands two tokens back behind the bracket.
        const bool literal = is_word(before, "by") || is_word(before, "as") ||
                             is_word(before, "using") || is_word(before, "password") ||
                             (before.kind == AccountToken::Kind::Punct && before.text == "(" &&
                              i >= 2 && is_word(tokens[i - 2], "password"));
        if (!literal) continue;
        out += text.substr(copied, token.begin - copied);
        out += "'********'";
        copied = token.end;
    }
    return out + text.substr(copied);
}

DbError redact_secrets(const AccountStatement& statement, DbError error) {
    std::vector<std::string> secrets;
    for (const std::string& secret : statement.secrets) {
        if (!secret.empty()) secrets.push_back(secret);
    }
    if (secrets.empty()) return error;
    // Longest first: if "abcd" were replaced before "abcdefgh", the longer secret would no longer
    // be found and "efgh" would stay visible.
    std::ranges::stable_sort(
        secrets, [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    const std::string original = error.display();
    std::string text = original;
    for (const std::string& secret : secrets) {
        // A short secret is too common a text to remove everywhere; only its literal goes.
        if (character_starts(secret).size() > 3) {
            text = replace_all(std::move(text), secret, "********");
        } else {
            text = replace_all(std::move(text), fmt::format("'{}'", secret), "'********'");
        }
    }
    // A server may echo only part of a password.
    for (const std::string& secret : secrets) {
        std::vector<std::size_t> starts = character_starts(secret);
        const std::size_t count = starts.size();
        // Fragments are at least four characters long and shorter than the secret, so a secret
        // needs five characters to have one.
        if (count < 5) continue;
        // The end offset acts as one more start, so that starts[first + length] exists for a
        // fragment reaching the last character.
        starts.push_back(secret.size());
        // Goes from long to short for the same reason as the sort above. For "secret" it tries
        // "secre" and "ecret", then "secr", "ecre" and "cret". Cutting at character starts keeps
        // multi-byte characters whole.
        for (std::size_t length = count - 1; length >= 4; --length) {
            for (std::size_t first = 0; first + length <= count; ++first) {
                std::string run =
                    secret.substr(starts[first], starts[first + length] - starts[first]);
                if (text.find(run) != std::string::npos)
                    text = replace_all(std::move(text), run, "********");
            }
        }
    }
    text = mask_statement_secrets(text);
    // An untouched error goes back as it came, with its own kind and details. A changed one
    // becomes a plain text error, so the original fields do not travel along with it.
    if (text == original) return error;
    return DbError::other(std::move(text));
}

}  // namespace velmo::db::sql::users
