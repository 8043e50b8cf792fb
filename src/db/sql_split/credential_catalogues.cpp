/*
 * Decides whether a statement touches a place where the server keeps sign-in secrets, and names
 * the first one found. The tokens are gathered into dotted names in upper case, and the last part
 * of each, with the part before it as schema, is looked up in the dialect's list. Words are not
 * sorted into tables, columns, aliases or functions, so a listed name counts wherever it stands in
 * the statement. Nothing is kept between calls.
 */
#include "db/sql_split/credential_catalogues.h"

#include "db/driver/sql_dialect.h"
#include "db/sql_split/keyword_match.h"
#include "lib/ascii_case.h"

namespace velmo::db::sql_split {

namespace {

using guard::GuardToken;
using guard::GuardTokenKind;

// pg_authid and pg_shadow hold the password hashes; the user-mapping catalogues hold the
// passwords given for foreign servers (umoptions, option_value), and pg_subscription the
// publisher's password in plain text (subconninfo).
constexpr std::string_view kPostgresCatalogues[] = {
    "PG_AUTHID",      "PG_SHADOW", "PG_USER_MAPPING", "PG_USER_MAPPINGS", "USER_MAPPING_OPTIONS",
    "PG_SUBSCRIPTION"};
// The account tables (authentication_string, Password), the password history, the federated
// servers' passwords and the replica's stored sign-in.
constexpr std::string_view kMySqlCatalogues[] = {"USER", "GLOBAL_PRIV", "PASSWORD_HISTORY",
                                                 "SERVERS", "SLAVE_MASTER_INFO"};
// sys.sql_logins.password_hash and the old login views.
constexpr std::string_view kSqlServerCatalogues[] = {"SQL_LOGINS", "SYSLOGINS", "SYSXLOGINS",
                                                     "SYSLNKLOGINS"};

// The comparison is exact, so the caller must pass the name in upper case, as the lists are
// written.
bool listed(std::string_view name, std::span<const std::string_view> names) {
    for (const std::string_view n : names)
        if (n == name) return true;
    return false;
}

// SQL Server pads names with blanks when it compares them: [sql_logins ] is sql_logins.
std::string_view compared_name(std::uint8_t dialect, std::string_view name) {
    if (dialect == driver::kDialectSqlServer) {
        while (name.ends_with(' ')) name.remove_suffix(1);
    }
    return name;
}

}  // namespace

// A name may be spread over several tokens, so parts collect in `current` until a token arrives
// that no dot joins to it. The word `mysql.` followed by a quoted `user` gives {MYSQL, USER},
// while two words with no dot between them give two names. No entry is ever empty, which lets
// callers use back() unchecked.
std::vector<std::vector<std::string>> qualified_names(std::span<const GuardToken> tokens) {
    std::vector<std::vector<std::string>> names;
    std::vector<std::string> current;
    bool dot_pending = false;
    auto flush = [&] {
        if (!current.empty()) names.push_back(std::move(current));
        // A moved-from vector has no promised content, so it is emptied before it takes the next
        // name.
        current.clear();
    };
    for (const GuardToken& token : tokens) {
        if (token.kind == GuardTokenKind::Other && token.text == ".") {
            dot_pending = true;
            continue;
        }
        if (token.kind == GuardTokenKind::QuotedIdent) {
            if (!dot_pending) flush();
            // A quoted name is one part even if it holds a dot; only unquoted words are split
            // below.
            current.push_back(lib::ascii_upper(token.name));
            dot_pending = false;
            continue;
        }
        if (token.kind != GuardTokenKind::Word) {
            flush();
            dot_pending = false;
            continue;
        }
        const std::string_view text = token.text;
        if (!dot_pending && !text.starts_with('.')) flush();
        std::size_t start = 0;
        for (;;) {
            const std::size_t dot = text.find('.', start);
            const std::string_view part = text.substr(start, dot - start);
            // Empty parts are dropped: `a..b` gives {A, B}, and a leading dot adds nothing.
            if (!part.empty()) current.push_back(lib::ascii_upper(part));
            if (dot == std::string_view::npos) break;
            start = dot + 1;
        }
        // A word ending in a dot leaves the name open for the next token.
        dot_pending = text.ends_with('.');
    }
    flush();
    return names;
}

std::optional<std::string> credential_catalogue(std::uint8_t dialect,
                                                std::span<const GuardToken> tokens,
                                                std::string_view current_database) {
    const bool mysql = dialect == driver::kDialectMySql;
    if (mysql || dialect == driver::kDialectClickHouse) {
        // SHOW CREATE USER and SHOW GRANTS print the account's password hash.
        std::vector<std::string_view> words;
        // Three words are enough to recognise the longest form, SHOW CREATE USER.
        for (const GuardToken& token : tokens)
            if (token.kind == GuardTokenKind::Word && words.size() < 3) words.push_back(token.text);
        if (words.size() >= 2 && is_keyword(words[0], "SHOW")) {
            if (is_keyword(words[1], "GRANTS")) return std::string("SHOW GRANTS");
            if (words.size() >= 3 && is_keyword(words[1], "CREATE") && is_keyword(words[2], "USER"))
                return std::string("SHOW CREATE USER");
        }
    }
    for (const auto& parts : qualified_names(tokens)) {
        const std::string& table = parts.back();
        // An unqualified name resolves in the current database.
        const std::string schema =
            parts.size() >= 2 ? parts[parts.size() - 2] : lib::ascii_upper(current_database);
        if (!holds_credentials(dialect, schema, table)) continue;
        const std::string name = lib::ascii_lower(compared_name(dialect, table));
        // A MySQL match is only possible in the mysql schema, so the prefix holds for unqualified
        // names too.
        return mysql ? "mysql." + name : name;
    }
    return std::nullopt;
}

bool holds_credentials(std::uint8_t dialect, std::string_view schema, std::string_view table) {
    // Upper-cased here as well, since a caller may pass the name in any case.
    const std::string name = lib::ascii_upper(compared_name(dialect, table));
    switch (dialect) {
        case driver::kDialectPostgres:
            return listed(name, kPostgresCatalogues);
        case driver::kDialectMySql:
            // USER and SERVERS are ordinary table names elsewhere, so the schema must match too;
            // the other dialects go by the table name alone.
            return is_keyword(schema, "MYSQL") && listed(name, kMySqlCatalogues);
        case driver::kDialectSqlServer:
            // These two are functions that can return password hashes, found here because function
            // names are gathered like any other.
            return listed(name, kSqlServerCatalogues) || name == "LOGINPROPERTY" ||
                   name == "PWDENCRYPT";
        default:
            return false;
    }
}

}  // namespace velmo::db::sql_split
