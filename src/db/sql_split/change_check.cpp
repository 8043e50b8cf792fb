/*
 * Decides whether a piece of SQL text may go forward as a change, and gives the reason when it may
 * not. statement_risks splits the text, classifies the single statement, derives guard tokens and
 * an upper-cased word list from it, and runs a chain of refusals over them. The first refusal that
 * matches is the answer, so the order of the tests decides which reason the caller sees. The risk
 * helpers return a short phrase or nothing, and reject wraps the phrase for
 * ChangeRejection::message. A statement that passes is copied into an AcceptedChange with two
 * flags on how much it can touch.
 */
#include "db/sql_split/change_check.h"

#include <fmt/format.h>

#include <vector>

#include "db/driver/sql_dialect.h"
#include "db/sql_split/classifier.h"
#include "db/sql_split/credential_catalogues.h"
#include "db/sql_split/guard_tokenizer.h"
#include "db/sql_split/keyword_match.h"
#include "db/sql_split/read_only_check.h"
#include "db/sql_split/splitter.h"
#include "db/sql_split/write_guard.h"

namespace velmo::db::sql_split {

namespace {

using guard::GuardToken;
using guard::GuardTokenKind;
using Kind = ChangeRejection::Kind;

// An exact, case-sensitive comparison: the lists are in capitals, so callers must pass words that
// are already upper-cased.
bool one_of(const std::string& word, std::initializer_list<std::string_view> words) {
    for (const std::string_view w : words) {
        if (word == w) return true;
    }
    return false;
}

bool contains(std::span<const std::string> words, std::string_view word) {
    for (const std::string& w : words) {
        if (w == word) return true;
    }
    return false;
}

// Strips the qualifiers: "MASTER.DBO.XP_CMDSHELL" gives "XP_CMDSHELL", and a word without a dot
// comes back whole. The result is a view into the argument and lives no longer than it does.
std::string_view last_part(std::string_view word) {
    const std::size_t dot = word.rfind('.');
    return dot == std::string_view::npos ? word : word.substr(dot + 1);
}

// The risk of CREATE, ALTER or DROP by the object word that follows.
std::optional<std::string> object_risk(const std::string& verb, const std::string& object,
                                       std::span<const std::string> words) {
    // `object` is the single word after the verb, while `words` is the whole statement. The tests
    // that need a second word search the whole list for it, because other words may stand between
    // the two.
    if (one_of(object, {"USER", "ROLE", "LOGIN", "GROUP"})) return "managing users and roles";
    // SQL Server's application roles sign in with a password of their own.
    if (object == "APPLICATION" && contains(words, "ROLE")) return "managing users and roles";
    if (one_of(object, {"SERVER", "SECRET", "FOREIGN", "CREDENTIAL"}))
        return "external data sources and credentials";
    // In CREATE DATABASE SCOPED CREDENTIAL the word after the verb is DATABASE, so the list above
    // does not catch it.
    if (object == "DATABASE" && contains(words, "CREDENTIAL"))
        return "external data sources and credentials";
    // Ownership carries every privilege on the object.
    if (verb == "ALTER" && object == "AUTHORIZATION") return "changing privileges";
    if (one_of(object, {"LANGUAGE", "EXTENSION"})) return "loading extensions";
    // These words are modifiers that stand where the object is expected, as in CREATE PERSISTENT
    // SECRET or CREATE OR REPLACE SECRET, so the real object has to be looked for further on.
    if (one_of(object, {"OR", "TEMPORARY", "PERSISTENT"}) && contains(words, "SECRET")) {
        return "external data sources and credentials";
    }
    // Tied to DROP, so CREATE SCHEMA and ALTER DATABASE are not refused by this test.
    if (verb == "DROP" && one_of(object, {"DATABASE", "SCHEMA"}))
        return "dropping a database or schema";
    if (verb == "ALTER" && object == "SYSTEM") return "changing server configuration";
    return std::nullopt;
}

// Judges the statement mainly by its first two words. `words` must not be empty, since the first
// element is read at once; statement_risks checks that before the call.
std::optional<std::string> leading_word_risk(std::uint8_t dialect,
                                             std::span<const std::string> words,
                                             StatementClass cls) {
    const std::string& w1 = words[0];
    // Gives the reference w2 something to bind to when the statement is a single word, so the
    // tests below can read w2 without looking at the count. It is static because a reference to a
    // temporary in the conditional would not do the same job without a copy.
    static const std::string kNone;
    const std::string& w2 = words.size() > 1 ? words[1] : kNone;
    if (w1 == "DO" && dialect == driver::kDialectPostgres) return "anonymous code blocks (DO)";
    if (w1 == "SET") {
        // The class catches what w2 cannot show. On MySQL, "SET @x = 1, GLOBAL max_connections =
        // 10" has a harmless second word, but the classifier looks through the whole list and
        // answers Write. SET STATEMENT ... FOR DELETE also arrives here as Write, through the
        // class of its inner statement.
        if (one_of(w2, {"ROLE", "GLOBAL", "PERSIST", "PASSWORD", "PERSIST_ONLY"}) ||
            cls == StatementClass::Write) {
            return "changing server or account settings";
        }
    }
    if (one_of(w1, {"DENY", "GRANT", "REVOKE"})) return "changing privileges";
    // Compared with the first word alone, so a column called "load" or "export" later in the
    // statement does not trigger it.
    if (one_of(w1,
               {"KILL",    "LOAD",    "COPY",     "DBCC",      "FLUSH",      "PURGE",      "RESET",
                "CHANGE",  "ATTACH",  "DETACH",   "PRAGMA",    "IMPORT",     "EXPORT",     "BACKUP",
                "INSTALL", "RESTORE", "SHUTDOWN", "UNINSTALL", "CHECKPOINT", "RECONFIGURE"})) {
        return "server administration or file access";
    }
    if (w1 == "SYSTEM" && dialect == driver::kDialectClickHouse) return "server administration";
    // The second word matters: START TRANSACTION passes here and is turned away later as a session
    // statement.
    if (one_of(w1, {"STOP", "START"}) && one_of(w2, {"SLAVE", "REPLICA", "GROUP_REPLICATION"})) {
        return "controlling replication";
    }
    if (w1 == "RENAME" && w2 == "USER") return "managing users and roles";
    if (dialect == driver::kDialectPostgres) {
        // Ownership carries every privilege on what is owned; a security label feeds the
        // server's access policy.
        if (w1 == "REASSIGN" || (w1 == "DROP" && w2 == "OWNED")) return "changing privileges";
        if (w1 == "SECURITY" && w2 == "LABEL") return "changing privileges";
        if (w1 == "ALTER") {
            // Starts at 1 so that words[i - 1] exists. "ALTER TABLE t OWNER TO bob" matches with T
            // before OWNER, while "ALTER TABLE t RENAME COLUMN owner TO boss" has COLUMN before it
            // and is only the renaming of a column.
            for (std::size_t i = 1; i + 1 < words.size(); ++i) {
                if (words[i] == "OWNER" && words[i + 1] == "TO" &&
                    !one_of(words[i - 1], {"RENAME", "COLUMN"})) {
                    return "changing privileges";
                }
            }
        }
    }
    if (one_of(w1, {"CREATE", "ALTER", "DROP"})) {
        if (std::optional<std::string> risk = object_risk(w1, w2, words)) return risk;
        // CREATE OR REPLACE USER (MariaDB) and the like: judge the object after OR REPLACE too.
        if (w2 == "OR" && words.size() > 3 && words[2] == "REPLACE")
            return object_risk(w1, words[3], words);
    }
    return std::nullopt;
}

// Looks for risks that can sit anywhere in the statement, such as INTO OUTFILE at the end of a
// SELECT. It reads words[0], so it too needs a list that is not empty.
std::optional<std::string> whole_statement_risk(std::span<const std::string> words) {
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        if (words[i] == "INTO" && one_of(words[i + 1], {"OUTFILE", "DUMPFILE"}))
            return "writing files on the server";
    }
    // VACUUM alone rebuilds the database in place; with INTO it writes a copy to a file named in
    // the statement.
    if (words[0] == "VACUUM" && contains(words, "INTO")) return "writing database files";
    // In MySQL, CREATE FUNCTION ... SONAME binds the function to a shared library that the server
    // loads.
    if (contains(words, "SONAME")) return "loading server code";
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        // These languages run code with the server's own rights. LANGUAGE SQL or PLPGSQL is not in
        // the list and passes this test.
        if (words[i] == "LANGUAGE" && one_of(words[i + 1], {"C", "PLTCLU", "PLPERLU", "INTERNAL",
                                                            "PLPYTHONU", "PLPYTHON3U"})) {
            return "loading server code";
        }
    }
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        // ALTER DEFAULT PRIVILEGES grants nothing at once, but it sets the grants that objects
        // created later will carry.
        if (words[i] == "DEFAULT" && words[i + 1] == "PRIVILEGES") return "changing privileges";
    }
    return std::nullopt;
}

// The extra tests for SQL Server. They scan the whole word list and not just its head, because
// T-SQL lets a second statement follow the first without a separator.
std::optional<std::string> sqlserver_risk(std::span<const GuardToken> tokens,
                                          std::span<const std::string> words) {
    for (const std::string& word : words) {
        if (one_of(word, {"DBCC", "KILL", "BULK", "DENY", "GRANT", "BACKUP", "REVOKE", "RESTORE",
                          "SHUTDOWN", "OPENQUERY", "OPENROWSET", "RECONFIGURE", "SP_CONFIGURE",
                          "OPENDATASOURCE"})) {
            // The word goes into the detail, so the message reads "DBCC (server administration) is
            // never allowed through AI access".
            return fmt::format("{} (server administration)", word);
        }
    }
    if (std::optional<std::string> word = find_xp_word(words)) {
        return fmt::format("{} (extended stored procedure)", *word);
    }
    if (std::optional<std::string> word = find_sp_word(words)) {
        return fmt::format("{} (system stored procedure)", *word);
    }
    if (guard::has_execute_call(tokens)) return "dynamic SQL";
    if (guard::creates_account(words)) return "managing users and roles";
    // Signing a module gives it the permissions of the certificate's or key's user: a grant.
    // The word after SIGNATURE tells the statement from a column named signature.
    for (std::size_t i = 0; i + 2 < words.size(); ++i) {
        if (one_of(words[i], {"ADD", "COUNTER"}) && words[i + 1] == "SIGNATURE" &&
            words[i + 2] == "TO")
            return "changing privileges";
        if (words[i] == "DROP" && words[i + 1] == "SIGNATURE" && words[i + 2] == "FROM")
            return "changing privileges";
    }
    // Impersonation switches the account the session acts as, like SET ROLE does elsewhere: as a
    // statement, and as the clause that makes a module run as someone else.
    if (!words.empty() && one_of(words[0], {"REVERT", "SETUSER"}))
        return "changing server or account settings";
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        if (one_of(words[i], {"EXEC", "EXECUTE"}) && words[i + 1] == "AS")
            return "changing server or account settings";
    }
    return std::nullopt;
}

// The catalogue tables that hold accounts and privileges. A write there changes who may do what
// as surely as GRANT does, so it is refused like GRANT.
constexpr std::string_view kPostgresPrivilegeTables[] = {
    "PG_AUTHID",
    "PG_AUTH_MEMBERS",
    "PG_SHADOW",
    "PG_USER",
    "PG_ROLES",
    "PG_GROUP",
    "PG_DB_ROLE_SETTING",
    "PG_USER_MAPPING",
    "PG_USER_MAPPINGS",
    "PG_DEFAULT_ACL",
    "PG_INIT_PRIVS",
    "PG_PARAMETER_ACL",
    "PG_CLASS",
    "PG_NAMESPACE",
    "PG_DATABASE",
    "PG_PROC",
    "PG_TYPE",
    "PG_LANGUAGE",
    "PG_ATTRIBUTE",
    "PG_TABLESPACE",
    "PG_FOREIGN_SERVER",
    "PG_FOREIGN_DATA_WRAPPER",
    "PG_LARGEOBJECT_METADATA",
};
// Several of these names, such as USER, DB and HOST, are also likely names for an application's
// own tables. A match is therefore not enough: privilege_table_risk also asks that the name
// resolve to the mysql schema.
constexpr std::string_view kMySqlPrivilegeTables[] = {
    "USER",
    "GLOBAL_PRIV",
    "DB",
    "HOST",
    "TABLES_PRIV",
    "COLUMNS_PRIV",
    "PROCS_PRIV",
    "PROXIES_PRIV",
    "ROLES_MAPPING",
    "ROLE_EDGES",
    "DEFAULT_ROLES",
    "GLOBAL_GRANTS",
    "PASSWORD_HISTORY",
};

bool listed(std::string_view name, std::span<const std::string_view> names) {
    for (const std::string_view n : names)
        if (n == name) return true;
    return false;
}

// Returns a risk when a name in the statement is one of the listed account tables. It does not
// tell a table that is written from one that is only read, so statement_risks calls it just for
// statements that are not plain reads.
std::optional<std::string> privilege_table_risk(std::uint8_t dialect,
                                                std::span<const GuardToken> tokens,
                                                std::string_view current_database) {
    if (dialect != driver::kDialectPostgres && dialect != driver::kDialectMySql)
        return std::nullopt;
    // Compares the current database with "mysql" whatever its case. The length is tested first,
    // which keeps the index within both strings. OR with 0x20 lowers an ASCII letter: 'M' is 0x4D
    // and becomes 0x6D, 'm'.
    bool in_mysql_schema = current_database.size() == 5;
    for (std::size_t i = 0; in_mysql_schema && i < 5; ++i)
        in_mysql_schema = (current_database[i] | 0x20) == "mysql"[i];
    for (const auto& parts : qualified_names(tokens)) {
        // The last part is the table and the parts before it are qualifiers.
        const std::string& table = parts.back();
        if (dialect == driver::kDialectPostgres) {
            // The qualifier is ignored here, so PG_AUTHID and PG_CATALOG.PG_AUTHID are both
            // refused.
            if (listed(table, kPostgresPrivilegeTables)) return "changing privileges";
            // Its rule calls set_config for each row written, and a view over it inherits that.
            if (table == "PG_SETTINGS") return "changing server or account settings";
            continue;
        }
        if (!listed(table, kMySqlPrivilegeTables)) continue;
        // MYSQL.USER is refused wherever the statement runs. A bare USER is refused only when the
        // current database is mysql, and APP.USER passes.
        const bool qualified = parts.size() >= 2 && parts[parts.size() - 2] == "MYSQL";
        if (qualified || (parts.size() == 1 && in_mysql_schema)) return "changing privileges";
    }
    return std::nullopt;
}

// `detail` may be left out for the kinds whose message has no place for it.
std::unexpected<ChangeRejection> reject(Kind kind, std::string detail = {}) {
    return std::unexpected(ChangeRejection{kind, std::move(detail)});
}

}  // namespace

std::string_view ChangeRejection::code() const {
    // Every enumerator returns from the switch, so the line after it serves only a value outside
    // the enumeration and gives the general refusal.
    switch (kind) {
        case Kind::EmptyStatement:
            return "EMPTY_STATEMENT";
        case Kind::MultipleStatements:
            return "MULTIPLE_STATEMENTS";
        case Kind::NotAWrite:
            return "NOT_A_WRITE";
        case Kind::SessionStatement:
            return "SESSION_STATEMENT";
        case Kind::ForbiddenStatement:
            return "FORBIDDEN_STATEMENT";
        case Kind::ForbiddenFunction:
            return "FORBIDDEN_FUNCTION";
        case Kind::ExternalAccess:
            return "EXTERNAL_ACCESS";
        case Kind::UnicodeEscape:
            return "UNICODE_ESCAPE";
        case Kind::Unreadable:
            return "UNREADABLE_TEXT";
    }
    return "FORBIDDEN_STATEMENT";
}

std::string ChangeRejection::message() const {
    switch (kind) {
        case Kind::EmptyStatement:
            return "empty statement";
        case Kind::MultipleStatements:
            return "submit one statement per entry";
        case Kind::NotAWrite:
            return "this is a read-only query; use run_select instead";
        case Kind::SessionStatement:
            return "transaction and session statements (BEGIN, COMMIT, SET, USE \u2026) are "
                   "managed by Velmo";
        case Kind::ForbiddenStatement:
            // The risk phrases are the subject of this sentence: "loading extensions" becomes
            // "loading extensions is never allowed through AI access". A new phrase has to fit in
            // the same place.
            return fmt::format("{} is never allowed through AI access", detail);
        case Kind::ForbiddenFunction:
            return fmt::format("function `{}` is not allowed", detail);
        case Kind::ExternalAccess:
            return "reading files or external sources is not allowed";
        case Kind::UnicodeEscape:
            return "Unicode escapes (U&'...' / U&\"...\") are not allowed";
        case Kind::Unreadable:
            return fmt::format("the statement holds {}, which cannot be read with certainty",
                               detail);
    }
    return {};
}

std::optional<std::string> find_xp_word(std::span<const std::string> upper_words) {
    for (const std::string& word : upper_words) {
        // The prefix is tested on the last part, but the whole word is returned, so the refusal
        // shows the name with its qualifiers.
        if (last_part(word).starts_with("XP_")) return word;
    }
    return std::nullopt;
}

std::optional<std::string> find_sp_word(std::span<const std::string> upper_words) {
    for (const std::string& word : upper_words) {
        const std::string_view part = last_part(word);
        // SP_RENAME is exempt by exact match, not by prefix, so SP_RENAMEDB is still reported.
        if (part.starts_with("SP_") && part != "SP_RENAME") return word;
    }
    return std::nullopt;
}

std::expected<AcceptedChange, ChangeRejection> statement_risks(std::uint8_t dialect,
                                                               std::string_view text) {
    // With no current database given, an unqualified USER on MySQL is not taken for mysql.user by
    // privilege_table_risk.
    return statement_risks(dialect, text, {});
}

// Each step relies on the ones before it: one statement must be isolated before it can be
// classified, and the risk tests come before the class tests. SET ROLE on Postgres is thus refused
// as a forbidden statement, although its class is Session.
std::expected<AcceptedChange, ChangeRejection> statement_risks(std::uint8_t dialect,
                                                               std::string_view text,
                                                               std::string_view current_database) {
    // A NUL ends the text early for some servers and client libraries: it cannot be split.
    if (text.find('\0') != std::string_view::npos) return reject(Kind::Unreadable, "a NUL byte");
    const SplitResult split = split_statements(dialect, text, ";", true);
    if (split.statements.empty()) return reject(Kind::EmptyStatement);
    if (split.statements.size() > 1) return reject(Kind::MultipleStatements);
    const ByteRange range = split.statements.front();
    // Already trimmed of what the server skips: trimming more would change its words.
    const std::string_view statement = text.substr(range.start, range.end - range.start);

    const StatementClass cls = classify_statement(dialect, statement);
    const std::vector<GuardToken> tokens = guard::tokenize(dialect, statement);
    if (hides_statement_separator(dialect, tokens)) return reject(Kind::MultipleStatements);
    for (const GuardToken& token : tokens) {
        if (token.kind == GuardTokenKind::UnicodeEscapeLiteral) return reject(Kind::UnicodeEscape);
    }
    const std::vector<std::string> words = guard::upper_word_list(tokens);
    // A statement can yield no words at all, and the helpers below read words[0].
    if (!words.empty()) {
        if (std::optional<std::string> risk = leading_word_risk(dialect, words, cls)) {
            return reject(Kind::ForbiddenStatement, std::move(*risk));
        }
        if (std::optional<std::string> risk = whole_statement_risk(words)) {
            return reject(Kind::ForbiddenStatement, std::move(*risk));
        }
        // Reading a catalogue such as pg_class is ordinary, so a plain read skips this test and
        // gets the NotAWrite answer further down.
        if (cls != StatementClass::Read) {
            if (std::optional<std::string> risk =
                    privilege_table_risk(dialect, tokens, current_database)) {
                return reject(Kind::ForbiddenStatement, std::move(*risk));
            }
        }
    }
    // Runs for every class and ahead of the read test, so a SELECT on stored credentials is
    // refused for that and not with the hint to use run_select.
    if (auto catalogue = credential_catalogue(dialect, tokens, current_database))
        return reject(
            Kind::ForbiddenStatement,
            fmt::format("reading password hashes and stored credentials ({})", *catalogue));
    if (dialect == driver::kDialectSqlServer) {
        if (std::optional<std::string> risk = sqlserver_risk(tokens, words)) {
            return reject(Kind::ForbiddenStatement, std::move(*risk));
        }
        // The splitter looks for separators, but "UPDATE t SET a = 1 DELETE FROM u" is two
        // statements in T-SQL without one. The count comes after sqlserver_risk, so a forbidden
        // word in such a batch keeps its own reason.
        if (count_tsql_statements(tokens) >= 2) return reject(Kind::MultipleStatements);
    }

    std::string_view first_word;
    for (const GuardToken& token : tokens) {
        if (token.kind == GuardTokenKind::Word) {
            first_word = token.text;
            break;
        }
    }
    // From here on the class is Write or Schema, which is what AcceptedChange promises in
    // statement_class.
    if (cls == StatementClass::Read) return reject(Kind::NotAWrite);
    if (cls == StatementClass::Session) return reject(Kind::SessionStatement);
    // XA is the client's own transaction control, which the application manages.
    if (is_any_keyword(first_word, {"LOCK", "UNLOCK"}) ||
        (dialect == driver::kDialectMySql && is_keyword(first_word, "XA")))
        return reject(Kind::SessionStatement);

    if (std::optional<std::string> name = find_forbidden_function(dialect, tokens, Reach::Change)) {
        return reject(Kind::ForbiddenFunction, std::move(*name));
    }
    if (dialect == driver::kDialectDuckDb && guard::scan_clauses(tokens))
        return reject(Kind::ExternalAccess);
    // Last, so that a text refused for what it plainly holds keeps that reason.
    if (const auto doubt = guard::unreadable_reason(tokens))
        return reject(Kind::Unreadable, std::string(*doubt));
    // The split followed one client where another may split the text otherwise.
    if (!split.doubt.empty()) return reject(Kind::Unreadable, std::string(split.doubt));

    // Only these statements can be confined by a WHERE clause. For others, such as CREATE TABLE,
    // CALL or MERGE, not_row_limited is set to true even if whole_table is false.
    const bool data_change =
        cls == StatementClass::Write &&
        is_any_keyword(first_word, {"WITH", "INSERT", "UPDATE", "DELETE", "UPSERT", "REPLACE"});
    const bool whole_table = is_destructive(dialect, statement) || guard::where_is_constant(tokens);
    // The statement is copied because the view points into the caller's text, which the result may
    // outlive.
    return AcceptedChange{std::string(statement), data_change ? whole_table : true, whole_table,
                          cls};
}

}  // namespace velmo::db::sql_split
