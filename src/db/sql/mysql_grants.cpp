/*
 * Reads what an account has been granted by running SHOW GRANTS and turning its text lines into
 * privileges, role memberships and default roles. user_details drives the work: it runs the
 * queries and hands each line to parse_grant_line, which splits it into tokens and picks the role
 * or the privilege reader. The name tables decide which privileges are kept, both while a line is
 * read and when is_known_privilege is asked about an edited grant. Flavour and escape mode must be
 * known before the first query, because account_name writes the account differently for them. No
 * state is kept between calls.
 */
#include "db/sql/mysql_grants.h"

#include <algorithm>
#include <tuple>

#include "db/sql/mysql_accounts.h"
#include "db/sql/privilege_changes.h"
#include "lib/ascii_case.h"

namespace velmo::db::sql::users::mysql {

namespace {

using driver::DbError;
using driver::PrivilegeGrant;
using driver::PrivilegeScope;
using driver::RoleMembership;
using driver::UserDetails;
using Kind = AccountToken::Kind;

// is_access_refusal takes these two codes as a lack of rights that user_details can work around;
// an error with another code is passed on to the caller.
constexpr std::uint16_t table_access_denied = 1142;
constexpr std::uint16_t database_access_denied = 1044;

// Names in these tables stay in upper case with single spaces: PendingPrivilege::name() builds
// that form and the comparison is exact, so a name in another case would never match.
constexpr std::string_view kTable[] = {"SELECT", "INSERT",      "UPDATE",     "DELETE",
                                       "CREATE", "DROP",        "REFERENCES", "INDEX",
                                       "ALTER",  "CREATE VIEW", "SHOW VIEW",  "TRIGGER"};
// Added to the table names for database and global scopes. On a single table these names are not
// offered, so privileges_of drops them there.
constexpr std::string_view kDatabase[] = {"CREATE TEMPORARY TABLES", "LOCK TABLES",   "EXECUTE",
                                          "CREATE ROUTINE",          "ALTER ROUTINE", "EVENT"};
// Serves each flavour but MariaDB; privilege_names appends the two role privileges for servers
// newer than MySQL 5.7.
constexpr std::string_view kGlobalMySql[] = {"RELOAD",
                                             "SHUTDOWN",
                                             "PROCESS",
                                             "FILE",
                                             "SHOW DATABASES",
                                             "SUPER",
                                             "REPLICATION SLAVE",
                                             "REPLICATION CLIENT",
                                             "CREATE USER",
                                             "CREATE TABLESPACE"};
// Used instead of kGlobalMySql, not on top of it, so names that both servers share have to be
// repeated here.
constexpr std::string_view kGlobalMariaDb[] = {"RELOAD",
                                               "SHUTDOWN",
                                               "PROCESS",
                                               "FILE",
                                               "SHOW DATABASES",
                                               "SUPER",
                                               "REPLICATION SLAVE",
                                               "BINLOG MONITOR",
                                               "CREATE USER",
                                               "CREATE TABLESPACE",
                                               "BINLOG ADMIN",
                                               "BINLOG REPLAY",
                                               "REPLICATION MASTER ADMIN",
                                               "REPLICATION SLAVE ADMIN",
                                               "SLAVE MONITOR",
                                               "SET USER",
                                               "FEDERATED ADMIN",
                                               "CONNECTION ADMIN",
                                               "READ_ONLY ADMIN"};

// An error that does not come from the MySQL server has code 0 and so never counts as a refusal.
bool is_access_refusal(const DbError& error) {
    const auto code = mysql_server_error_code(error);
    return code == table_access_denied || code == database_access_denied;
}

// Copies the first result set into plain strings, with NULL as empty text. A statement that
// returns no result set gives an empty list, not an error, so callers check for rows before they
// index.
std::expected<std::vector<std::vector<std::string>>, DbError> text_rows(
    const MySqlConnection& connection, std::string_view sql) {
    auto result = connection(sql);
    if (!result) return std::unexpected(result.error());
    std::vector<std::vector<std::string>> out;
    if (const driver::ResultSet* rows = result->first_rows()) {
        for (std::size_t r = 0; r < rows->row_count(); ++r) {
            std::vector<std::string> row;
            for (const driver::CellValue& cell : rows->row(r)) row.push_back(mysql_cell_text(cell));
            out.push_back(std::move(row));
        }
    }
    return out;
}

// The kind is compared as well as the character, so a quoted name that consists of just "*" or ","
// is not taken for punctuation.
bool is_punct(const AccountToken& token, char c) {
    return token.kind == Kind::Punct && token.text.size() == 1 && token.text[0] == c;
}

bool is_name(const AccountToken& token) {
    return token.kind == Kind::Word || token.kind == Kind::Quoted;
}

// An object name of a grant: "*", a word as written, or a quoted text's content.
std::optional<std::string> object_name(const AccountToken& token) {
    // A quoted "*" returns the same text as the wildcard, so parse_privilege_grant also looks at
    // the token's kind to tell them apart.
    if (is_punct(token, '*')) return std::string("*");
    if (is_name(token)) return token.text;
    return std::nullopt;
}

// One comma-separated item of a privilege list while it is being read. "SELECT (`a`, `b`), CREATE
// VIEW" gives two: the word SELECT with `columns` set, and the words CREATE and VIEW without it.
struct PendingPrivilege {
    std::vector<std::string> words;
    bool columns = false;
    std::string name() const {
        std::string out;
        for (const auto& word : words) out += (out.empty() ? "" : " ") + lib::ascii_upper(word);
        return out;
    }
};

// Turns the items read before ON into grants on one object. Names that privilege_names does not
// list for this scope and flavour are dropped, so USAGE leaves no entry and "GRANT USAGE ... WITH
// GRANT OPTION" leaves just GRANT OPTION.
GrantLine privileges_of(const std::vector<PendingPrivilege>& pending, const PrivilegeScope& scope,
                        bool with_grant_option, MySqlFlavor flavor) {
    const auto allowed = privilege_names(scope, flavor);
    std::vector<std::string> names;
    // Keeps the first occurrence of a name, so ALL PRIVILEGES next to a name it already contains
    // gives no duplicate.
    auto add = [&](std::string_view name) {
        if (std::find(names.begin(), names.end(), name) == names.end()) names.emplace_back(name);
    };
    for (const PendingPrivilege& each : pending) {
        if (each.columns) continue;  // column privileges are not shown
        const std::string name = each.name();
        // ALL is spelled out as the names of this scope, which makes it comparable with single
        // grants later. GRANT OPTION is not among them and has to come from its own item or the
        // closing clause.
        if (name == "ALL PRIVILEGES" || name == "ALL") {
            for (std::string_view a : allowed) add(a);
        } else if (name == "GRANT OPTION" ||
                   std::find(allowed.begin(), allowed.end(), name) != allowed.end()) {
            add(name);
        }
    }
    if (with_grant_option) add("GRANT OPTION");
    GrantLine::Privileges out;
    // The grant option is an entry of its own beside the privileges, so the last field stays false
    // for each of them.
    for (std::string& name : names) out.grants.push_back({std::move(name), scope, false});
    return {out};
}

// Reads "GRANT <privileges> ON <object> TO ...". The caller has checked that the first token is
// GRANT, so reading starts at index 1. The list starts with one empty item, which keeps back()
// valid from the first token on.
GrantLine parse_privilege_grant(const std::vector<AccountToken>& tokens, MySqlFlavor flavor) {
    std::vector<PendingPrivilege> pending(1);
    std::size_t i = 1;
    for (;; ++i) {
        // The tokens ran out before ON, so this is no privilege grant.
        if (i >= tokens.size()) return {GrantLine::Ignored{}};
        const AccountToken& token = tokens[i];
        if (is_punct(token, '(')) {
            pending.back().columns = true;
            // Skips the column list up to its matching bracket, so that commas between columns do
            // not start a new privilege. The inner loop stops on the closing bracket and the outer
            // ++i steps past it.
            int depth = 0;
            for (; i < tokens.size(); ++i) {
                if (is_punct(tokens[i], '(')) ++depth;
                if (is_punct(tokens[i], ')') && --depth == 0) break;
            }
            if (i >= tokens.size()) return {GrantLine::Ignored{}};
        } else if (is_punct(token, ')')) {
        } else if (is_punct(token, ',')) {
            pending.emplace_back();
        } else if (is_word(token, "ON")) {
            break;
        } else if (token.kind == Kind::Word && !is_word(token, "TO")) {
            pending.back().words.push_back(token.text);
        } else {
            // A quoted text, or TO before ON, cannot stand in a privilege list. "GRANT admin TO
            // ..." with an unquoted role name ends here.
            return {GrantLine::Ignored{}};
        }
    }
    std::erase_if(pending, [](const PendingPrivilege& p) { return p.words.empty() && !p.columns; });
    // From here on the tokens after ON must read: optional TABLE, object, ".", object, TO.
    std::size_t at = i + 1;
    // A line that is a privilege grant but on an object without a scope here gives an empty
    // Privileges value rather than Ignored; user_details adds nothing for either.
    GrantLine nothing{GrantLine::Privileges{}};
    if (at < tokens.size() && (is_word(tokens[at], "FUNCTION") || is_word(tokens[at], "PROCEDURE")))
        return nothing;
    if (at < tokens.size() && is_word(tokens[at], "TABLE")) ++at;
    // Four tokens are read from here, as in `shop` . `orders` TO, so this check keeps at + 3
    // inside the list.
    if (at + 4 > tokens.size()) return nothing;
    const auto first = object_name(tokens[at]);
    const auto second = object_name(tokens[at + 2]);
    if (!first || !is_punct(tokens[at + 1], '.') || !second || !is_word(tokens[at + 3], "TO"))
        return nothing;
    PrivilegeScope scope;
    // Both stars must be punctuation. Comparing the text alone would turn a grant on an object
    // that is really named "*" into a global one.
    if (*first == "*" && *second == "*" && tokens[at].kind == Kind::Punct &&
        tokens[at + 2].kind == Kind::Punct) {
        scope.value = PrivilegeScope::Global{};
    } else if (tokens[at].kind == Kind::Punct) {
        return nothing;
    } else if (tokens[at + 2].kind == Kind::Punct) {
        // The name is kept as the token gives it. It is the pattern of the grant, so compare it
        // with a plain database name through database_pattern_covers, not with ==.
        scope.value = PrivilegeScope::Database{*first};
    } else {
        scope.value = PrivilegeScope::Table{*first, *second};
    }
    return privileges_of(pending, scope, ends_with_words(tokens, {"WITH", "GRANT", "OPTION"}),
                         flavor);
}

// A default role from either source. The host is absent when it comes from a SET DEFAULT ROLE line
// and present when it comes from a mysql.default_roles row.
struct DefaultRoleEntry {
    std::string role;
    std::optional<std::string> host;
};

}  // namespace

// Scopes build on each other: database adds to table, global adds to database. On MySQL 8 that
// makes 12 names for a table, 18 for a database and 30 for the server. The views point at the
// constant tables and at literals, so they stay valid after the call.
std::vector<std::string_view> privilege_names(const PrivilegeScope& scope, MySqlFlavor flavor) {
    const bool maria = flavor == MySqlFlavor::MariaDb;
    std::vector<std::string_view> names;
    auto table = [&] {
        names.insert(names.end(), std::begin(kTable), std::end(kTable));
        if (maria) names.emplace_back("DELETE HISTORY");
    };
    auto database = [&] {
        table();
        names.insert(names.end(), std::begin(kDatabase), std::end(kDatabase));
        if (maria) names.emplace_back("SHOW CREATE ROUTINE");
    };
    if (std::holds_alternative<PrivilegeScope::Global>(scope.value)) {
        database();
        if (maria) {
            names.insert(names.end(), std::begin(kGlobalMariaDb), std::end(kGlobalMariaDb));
        } else {
            names.insert(names.end(), std::begin(kGlobalMySql), std::end(kGlobalMySql));
            if (flavor != MySqlFlavor::MySql57) {
                names.emplace_back("CREATE ROLE");
                names.emplace_back("DROP ROLE");
            }
        }
    } else if (std::holds_alternative<PrivilegeScope::Database>(scope.value)) {
        database();
    } else if (std::holds_alternative<PrivilegeScope::Table>(scope.value)) {
        table();
    }
    return names;
}

bool is_known_privilege(MySqlFlavor flavor, const PrivilegeGrant& grant) {
    // Tested first because the name tables do not contain it. It therefore passes for scopes that
    // offer no names at all, which privilege_statements has to catch.
    if (grant.privilege == "GRANT OPTION") return true;
    const auto names = privilege_names(grant.scope, flavor);
    return std::find(names.begin(), names.end(), grant.privilege) != names.end();
}

// For user app, no host gives 'app' and host % gives 'app'@'%'. An empty host gives 'app'@'' on
// MySQL and TiDB but 'app' on MariaDB.
std::string account_name(std::string_view user, const std::optional<std::string>& host,
                         MySqlEscapes escapes, MySqlFlavor flavor) {
    std::string out = mysql_string_literal(user, escapes);
    // MySQL reads a bare name as host '%', another account than host ''. MariaDB reads an empty
    // host as '%' itself, and names its roles (host '') alone.
    if (host && (!host->empty() || flavor != MySqlFlavor::MariaDb))
        out += "@" + mysql_string_literal(*host, escapes);
    return out;
}

// shop_eu becomes shop\_eu; without the backslash the grant would also reach a database named
// shopXeu.
std::string database_grant_pattern(std::string_view database) {
    std::string out;
    out.reserve(database.size());
    for (const char c : database) {
        if (c == '_' || c == '%' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// Tries the shortest run for "%" first and lengthens it on a mismatch. For "a%c" and "abcc" the
// run starts empty, grows to "b", matches the first c with one byte left over, then grows to "bc"
// and matches the last c. Going back to the latest "%" is enough, as a longer run for an earlier
// one could not match more.
bool database_pattern_covers(std::string_view pattern, std::string_view database) {
    // Iterative matching with one point to go back to after the last "%".
    std::size_t p = 0;
    std::size_t d = 0;
    std::optional<std::pair<std::size_t, std::size_t>> retry;
    while (d < database.size()) {
        if (p < pattern.size() && pattern[p] == '%') {
            // Remembers the pattern position after the "%" and the name position where its run
            // starts, at first with an empty run.
            retry = std::make_pair(++p, d);
            continue;
        }
        if (p < pattern.size() && pattern[p] == '_') {
            // One byte, as the server matches: "é" takes two.
            ++p;
            ++d;
            continue;
        }
        if (p < pattern.size()) {
            // A backslash makes the next character literal, and p = literal + 1 then steps over
            // both. A backslash at the very end of the pattern stands for itself.
            const std::size_t literal = pattern[p] == '\\' && p + 1 < pattern.size() ? p + 1 : p;
            if (pattern[literal] == database[d]) {
                p = literal + 1;
                ++d;
                continue;
            }
        }
        // Without a "%" behind it, a mismatch is final. Otherwise the run takes one more byte and
        // the rest of the pattern is tried again from there.
        if (!retry) return false;
        p = retry->first;
        d = retry->second + 1;
        retry->second = d;
    }
    while (p < pattern.size() && pattern[p] == '%') ++p;
    // The name is used up, so the pattern must be too, apart from closing "%" signs that match
    // nothing. An empty pattern covers just the empty name.
    return p == pattern.size();
}

std::string show_grants_query(std::string_view user, std::string_view host, MySqlEscapes escapes,
                              MySqlFlavor flavor) {
    // The host is passed as present even when it is empty, so MySQL gets 'app'@'' and does not
    // read the bare name as host '%'.
    return "SHOW GRANTS FOR " + account_name(user, std::string(host), escapes, flavor);
}

// USER and HOST select the account; the two selected columns name the role. user_details reads
// them by position, so their order must stay role, then host.
std::string default_roles_query(std::string_view user, std::string_view host,
                                MySqlEscapes escapes) {
    // The connection runs text statements only: the two values go in as escaped literals.
    return "SELECT DEFAULT_ROLE_USER, DEFAULT_ROLE_HOST FROM mysql.default_roles WHERE USER = " +
           mysql_string_literal(user, escapes) +
           " AND HOST = " + mysql_string_literal(host, escapes) + " ORDER BY 1, 2";
}

// The index returned with the list is that of the stop word itself. The stop word is tested before
// names, and an empty list is a valid result, as for "NONE FOR".
std::optional<std::pair<AccountList, std::size_t>> parse_account_list(
    const std::vector<AccountToken>& tokens, std::size_t start, std::string_view stop) {
    AccountList accounts;
    std::size_t i = start;
    while (i < tokens.size()) {
        const AccountToken& token = tokens[i];
        if (is_word(token, stop)) return std::make_pair(std::move(accounts), i);
        if (is_word(token, "NONE")) {
            ++i;
        } else if (is_name(token)) {
            std::optional<std::string> host;
            ++i;
            if (i < tokens.size() && is_punct(tokens[i], '@')) {
                // An "@" with no name after it makes the whole list unreadable; the accounts read
                // so far are not returned.
                if (i + 1 >= tokens.size() || !is_name(tokens[i + 1])) return std::nullopt;
                host = tokens[i + 1].text;
                i += 2;
            }
            accounts.emplace_back(token.text, std::move(host));
            if (i < tokens.size() && is_punct(tokens[i], ',')) ++i;
        } else {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// Sorts a line by its first tokens: SET DEFAULT ROLE, GRANT with a quoted name (roles), or GRANT
// with a bare word (privileges).
GrantLine parse_grant_line(std::string_view line, MySqlFlavor flavor) {
    const std::vector<AccountToken> tokens = tokenize_account_statement(line);
    if (tokens.empty() || tokens.front().kind != Kind::Word) return {GrantLine::Ignored{}};
    if (tokens.size() >= 3 && is_word(tokens[0], "SET") && is_word(tokens[1], "DEFAULT") &&
        is_word(tokens[2], "ROLE")) {
        auto list = parse_account_list(tokens, 3, "FOR");
        if (!list || list->first.empty()) return {GrantLine::Ignored{}};
        // The first role is taken and its host dropped, so it can match just a membership that has
        // no host either.
        return {GrantLine::DefaultRole{list->first.front().first}};
    }
    if (!is_word(tokens[0], "GRANT")) return {GrantLine::Ignored{}};
    // Privileges are bare words, so a quoted name straight after GRANT marks a role grant.
    if (tokens.size() > 1 && tokens[1].kind == Kind::Quoted) {
        auto list = parse_account_list(tokens, 1, "TO");
        if (!list) return {GrantLine::Ignored{}};
        // The clause closes the whole line and so holds for each role in it: GRANT
        // `r1`@`%`,`r2`@`%` TO ... WITH ADMIN OPTION gives two memberships with admin set.
        const bool admin =
            tokens.size() > 2 && ends_with_words(tokens, {"WITH", "ADMIN", "OPTION"});
        GrantLine::Roles roles;
        for (auto& [role, host] : list->first)
            roles.memberships.push_back({role, host, admin, true, true, false});
        return {roles};
    }
    return parse_privilege_grant(tokens, flavor);
}

std::expected<UserDetails, DbError> user_details(const MySqlConnection& connection,
                                                 const std::string& user, const std::string& host,
                                                 MySqlEscapes escapes) {
    // The version comes first because the flavour decides how the account is written and how lines
    // are read. An empty answer gives an empty text, which counts as MySQL 5.7.
    auto version = text_rows(connection, "SELECT VERSION()");
    if (!version) return std::unexpected(version.error());
    const std::string text =
        version->empty() || version->front().empty() ? std::string() : version->front().front();
    return user_details(connection, user, host, {mysql_flavor_from_version(text), escapes});
}

std::expected<UserDetails, DbError> user_details(const MySqlConnection& connection,
                                                 const std::string& user, const std::string& host,
                                                 const MySqlSession& session) {
    const MySqlFlavor flavor = session.flavor;
    const MySqlEscapes escapes = session.escapes;
    auto lines = text_rows(connection, show_grants_query(user, host, escapes, flavor));
    if (!lines) {
        // Just a refusal for lack of rights leads to the second attempt; a lost connection or
        // another error goes back to the caller.
        if (!is_access_refusal(lines.error())) return std::unexpected(lines.error());
        auto current = current_account(connection);
        if (!current) return std::unexpected(current.error());
        // SHOW GRANTS without FOR answers for the signed-in account. Without this comparison,
        // another account would be shown with the grants of the person looking. The first refusal
        // is what the caller gets in that case.
        if (current->user != user || current->host != host) return std::unexpected(lines.error());
        lines = text_rows(connection, "SHOW GRANTS");
        if (!lines) return std::unexpected(lines.error());
    }

    UserDetails details;
    std::vector<DefaultRoleEntry> defaults;
    for (const auto& row : *lines) {
        const std::string line = row.empty() ? std::string() : row.front();
        // Masking applies to the text kept for display; the parser reads the line as the server
        // sent it.
        details.raw_grants.push_back(mask_statement_secrets(line));
        GrantLine parsed = parse_grant_line(line, flavor);
        if (auto* privileges = std::get_if<GrantLine::Privileges>(&parsed.value)) {
            // Lines can overlap: MySQL 8 lists static and dynamic global privileges separately,
            // and both lines may end in WITH GRANT OPTION, which would put GRANT OPTION on *.* in
            // the list twice.
            for (PrivilegeGrant& grant : privileges->grants)
                if (std::find(details.privileges.begin(), details.privileges.end(), grant) ==
                    details.privileges.end())
                    details.privileges.push_back(std::move(grant));
        } else if (auto* roles = std::get_if<GrantLine::Roles>(&parsed.value)) {
            for (RoleMembership& membership : roles->memberships)
                details.memberships.push_back(std::move(membership));
        } else if (auto* role = std::get_if<GrantLine::DefaultRole>(&parsed.value)) {
            defaults.push_back({role->role, std::nullopt});
        }
    }

    // Asked just when there are memberships to mark. MariaDB has reported its default role in the
    // lines above.
    if ((flavor == MySqlFlavor::MySql8 || flavor == MySqlFlavor::TiDb) &&
        !details.memberships.empty()) {
        auto rows = text_rows(connection, default_roles_query(user, host, escapes));
        if (rows) {
            for (const auto& row : *rows)
                if (row.size() >= 2) defaults.push_back({row[0], row[1]});
        } else if (!is_access_refusal(rows.error())) {
            // A refusal to read mysql.default_roles is tolerated: the memberships are still
            // returned, with none marked as default. Other errors end the call.
            return std::unexpected(rows.error());
        }
    }
    for (RoleMembership& membership : details.memberships) {
        // Role and host must both be equal, and an absent host is not equal to "%". The flag is
        // set anew for each membership, whatever the parser put there.
        membership.is_default = std::any_of(defaults.begin(), defaults.end(), [&](const auto& d) {
            return d.role == membership.role && d.host == membership.host;
        });
    }
    std::stable_sort(details.privileges.begin(), details.privileges.end(),
                     [](const PrivilegeGrant& a, const PrivilegeGrant& b) {
                         // Orders by object first. Two scopes of which neither is less than the
                         // other count as the same object, and the privilege name then decides.
                         const PrivilegeObjectLess less;
                         if (less(a.scope, b.scope)) return true;
                         if (less(b.scope, a.scope)) return false;
                         return std::tie(a.privilege, a.grantable) <
                                std::tie(b.privilege, b.grantable);
                     });
    return details;
}

}  // namespace velmo::db::sql::users::mysql
