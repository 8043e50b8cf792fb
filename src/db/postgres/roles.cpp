#include "db/postgres/roles.h"

#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "db/driver/sql_dialect.h"
#include "db/postgres/errors.h"
#include "db/postgres/role_statements.h"
#include "db/sql/quoting.h"

namespace velmo::db::postgres::catalog {

namespace {

using driver::DbError;

constexpr const char* kListUsers =
    "SELECT rolname::text, rolsuper, rolinherit, rolcreaterole, rolcreatedb, rolcanlogin, "
    "rolreplication, rolbypassrls, rolconnlimit::int4, CASE WHEN rolvaliduntil = "
    "'infinity'::timestamptz THEN NULL ELSE rolvaliduntil::text END, rolname = current_user, "
    "left(rolname, 3) = 'pg_' FROM pg_catalog.pg_roles ORDER BY 1";

constexpr const char* kServerVersionNum = "SELECT current_setting('server_version_num')::int4";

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
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
    }
    return starts;
}

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

Result<void> apply_once(pg_conn* connection, const std::vector<AccountStatement>& statements) {
    auto transaction = Transaction::begin(connection, false);
    if (!transaction) return std::unexpected(std::move(transaction.error()));
    for (std::size_t i = 0; i < statements.size(); ++i) {
        auto done = command(connection, statements[i].sql);
        if (!done) {
            transaction->rollback();
            return std::unexpected(
                DbError::change(i, redact_secrets(statements[i], std::move(done.error()))));
        }
    }
    return transaction->commit();
}

}  // namespace

Result<UserList> list_users(pg_conn* connection, bool cockroach) {
    auto rows = query(connection, kListUsers);
    if (!rows) return std::unexpected(std::move(rows.error()));
    UserList list;
    list.is_cockroach = cockroach;
    for (int row = 0; row < rows->size(); ++row) {
        driver::PostgresAccountAttributes attributes;
        std::string name = rows->text(row, 0);
        attributes.superuser = rows->boolean(row, 1);
        attributes.inherit = rows->boolean(row, 2);
        attributes.createrole = rows->boolean(row, 3);
        attributes.createdb = rows->boolean(row, 4);
        attributes.login = rows->boolean(row, 5);
        attributes.replication = rows->boolean(row, 6);
        attributes.bypassrls = rows->boolean(row, 7);
        if (auto limit = rows->optional_int64(row, 8); limit && *limit >= 0) {
            attributes.connection_limit = static_cast<std::int32_t>(*limit);
        }
        if (auto until = rows->optional_text(row, 9); until && *until != "infinity") {
            attributes.valid_until = std::move(until);
        }
        attributes.predefined = is_system_role(name, rows->boolean(row, 11), cockroach);
        list.accounts.push_back(
            {std::move(name), std::nullopt, attributes, rows->boolean(row, 10)});
    }
    auto version = server_version_num(connection);
    if (!version) return std::unexpected(std::move(version.error()));
    list.server_16_or_later = *version;
    return list;
}

bool is_system_role(const std::string& name, bool predefined, bool cockroach) {
    return predefined || (cockroach && (name == "root" || name == "node" || name == "admin"));
}

Result<bool> server_version_num(pg_conn* connection) {
    auto rows = query_one(connection, kServerVersionNum);
    if (!rows) return std::unexpected(std::move(rows.error()));
    return rows->int64(0, 0) > 159999;
}

AccountStatement drop_role_statement(const std::string& role) {
    std::string sql = "DROP ROLE " + sql::quote_ident(driver::kDialectPostgres, role);
    return {sql, sql, {}};
}

Result<std::string> scram_verifier(pg_conn* connection, const std::string& role,
                                   const std::string& password) {
    char* verifier =
        PQencryptPasswordConn(connection, password.c_str(), role.c_str(), "scram-sha-256");
    if (verifier == nullptr) return std::unexpected(map_error(nullptr, connection));
    std::string out = verifier;
    PQfreemem(verifier);
    return out;
}

namespace {

struct Token {
    enum class Kind : std::uint8_t { Word, Quoted, Punct } kind;
    std::string text;  // the word, the punctuation character, or the quoted text's quote
    std::size_t begin = 0;
    std::size_t end = 0;
};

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

std::vector<Token> tokenize(std::string_view text) {
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (std::size_t length = space_length(text, i); length > 0) {
            i += length;
        } else if (is_punct(c)) {
            tokens.push_back({Token::Kind::Punct, std::string(1, c), i, i + 1});
            ++i;
        } else if (is_quote(c)) {
            std::size_t begin = i++;
            while (i < text.size()) {
                if (c != '`' && text[i] == '\\' && i + 1 < text.size()) {
                    i += 2;
                } else if (text[i] == c) {
                    if (i + 1 < text.size() && text[i + 1] == c) {
                        i += 2;
                    } else {
                        ++i;
                        break;
                    }
                } else {
                    ++i;
                }
            }
            tokens.push_back({Token::Kind::Quoted, std::string(1, c), begin, i});
        } else {
            std::size_t begin = i;
            while (i < text.size() && space_length(text, i) == 0 && !is_punct(text[i]) &&
                   !is_quote(text[i]))
                ++i;
            tokens.push_back(
                {Token::Kind::Word, std::string(text.substr(begin, i - begin)), begin, i});
        }
    }
    return tokens;
}

bool is_word(const Token& token, std::string_view word) {
    return token.kind == Token::Kind::Word && lower_ascii(token.text) == word;
}

}  // namespace

std::string mask_password_literals(const std::string& text) {
    std::vector<Token> tokens = tokenize(text);
    std::string out;
    std::size_t copied = 0;
    for (std::size_t i = 1; i < tokens.size(); ++i) {
        const Token& token = tokens[i];
        if (token.kind != Token::Kind::Quoted || token.text != "'") continue;
        const Token& before = tokens[i - 1];
        bool literal = is_word(before, "by") || is_word(before, "as") || is_word(before, "using") ||
                       is_word(before, "password") ||
                       (before.kind == Token::Kind::Punct && before.text == "(" && i >= 2 &&
                        is_word(tokens[i - 2], "password"));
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
    std::ranges::stable_sort(
        secrets, [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    const std::string original = error.display();
    std::string text = original;
    for (const std::string& secret : secrets) {
        // A short secret is too common a text to remove everywhere; only its literal goes.
        if (character_starts(secret).size() > 3) {
            text = replace_all(std::move(text), secret, "********");
        } else {
            text = replace_all(std::move(text), "'" + secret + "'", "'********'");
        }
    }
    // A server may echo only part of a password.
    for (const std::string& secret : secrets) {
        std::vector<std::size_t> starts = character_starts(secret);
        const std::size_t count = starts.size();
        if (count < 5) continue;
        starts.push_back(secret.size());
        for (std::size_t length = count - 1; length >= 4; --length) {
            for (std::size_t first = 0; first + length <= count; ++first) {
                std::string run =
                    secret.substr(starts[first], starts[first + length] - starts[first]);
                if (text.find(run) != std::string::npos)
                    text = replace_all(std::move(text), run, "********");
            }
        }
    }
    text = mask_password_literals(text);
    if (text == original) return error;
    return DbError::other(std::move(text));
}

Result<void> apply_account_statements(pg_conn* connection,
                                      const std::vector<AccountStatement>& statements,
                                      bool cockroach) {
    auto out = apply_once(connection, statements);
    for (int retry = 0; cockroach && !out && retry < 3 && is_serialization_failure(out.error());
         ++retry) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50 << retry));
        out = apply_once(connection, statements);
    }
    return out;
}

Result<std::vector<AccountStatement>> user_change_statements(pg_conn* connection,
                                                             const driver::UserChange& change,
                                                             bool cockroach) {
    if (const auto* drop = std::get_if<driver::UserChange::Drop>(&change.value))
        return std::vector<AccountStatement>{drop_role_statement(drop->account.name)};
    const auto& save = std::get<driver::UserChange::Save>(change.value);
    auto membership_options = server_version_num(connection);
    if (!membership_options) return std::unexpected(std::move(membership_options.error()));
    PasswordHasher hasher = [&](const std::string& password) {
        return scram_verifier(connection, save.edited.name, password);
    };
    return postgres_user_change_statements(save.edited, save.loaded, save.new_password,
                                           *membership_options, cockroach, hasher);
}

Result<void> apply_user_changes(pg_conn* connection, const std::vector<driver::UserChange>& changes,
                                bool cockroach) {
    std::vector<AccountStatement> statements;
    for (const driver::UserChange& change : changes) {
        auto built = user_change_statements(connection, change, cockroach);
        if (!built) return std::unexpected(std::move(built.error()));
        for (AccountStatement& statement : *built) statements.push_back(std::move(statement));
    }
    if (statements.empty()) return {};
    return apply_account_statements(connection, statements, cockroach);
}

}  // namespace velmo::db::postgres::catalog
