#include "mcp/proposals/submission.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <set>
#include <span>
#include <utility>

#include "db/driver/sql_dialect.h"
#include "db/estimate/count_query.h"
#include "db/sql_split/change_check.h"
#include "db/sql_split/code_reach.h"
#include "db/sql_split/guard_tokenizer.h"
#include "db/sql_split/keyword_match.h"
#include "db/sql_split/lexer.h"
#include "db/sql_split/read_only_check.h"
#include "db/sql_split/write_guard.h"
#include "lib/decimal_text.h"
#include "lib/log.h"
#include "lib/white_space.h"
#include "mcp/limits/limits.h"
#include "mcp/read_tools/capability.h"
#include "storage/kind_dialect.h"

namespace velmo::mcp::proposals {
namespace {

using db::sql_split::dotted_parts;
using db::sql_split::each_name;
using db::sql_split::is_name;
using db::sql_split::name_literals;
using db::sql_split::plain_literal;
using db::sql_split::sql_list;

std::string current_client(const ChangeContext& context) {
    return context.client_label ? context.client_label() : std::string("AI");
}

// The (schema, name) rows, as SQL, that a dotted name could stand for: each part unqualified in
// the session's database, and each part qualified by the one before it. `last` gets the rows of
// the name's last part alone.
void add_name_rows(const std::vector<std::string>& literals, std::set<std::string>& rows,
                   std::set<std::string>* last = nullptr) {
    for (std::size_t k = 0; k < literals.size(); ++k) {
        const bool final_part = k + 1 == literals.size();
        auto row = fmt::format("(DATABASE(), {})", literals[k]);
        if (last && final_part) last->insert(row);
        rows.insert(std::move(row));
        if (final_part) continue;
        auto pair = fmt::format("({}, {})", literals[k], literals[k + 1]);
        if (last && k + 2 == literals.size()) last->insert(pair);
        rows.insert(std::move(pair));
    }
}

bool is_word(std::span<const db::guard::GuardToken> tokens, std::size_t i, std::string_view want) {
    return i < tokens.size() && tokens[i].kind == db::guard::GuardTokenKind::Word &&
           db::sql_split::is_keyword(tokens[i].text, want);
}

bool is_any_word(std::span<const db::guard::GuardToken> tokens, std::size_t i,
                 std::span<const std::string_view> words) {
    return std::ranges::any_of(words, [&](std::string_view w) { return is_word(tokens, i, w); });
}

// Words between a MySQL-family verb and its rows or conditions that name no table.
constexpr std::string_view kJoinWords[] = {
    "INTO",   "FROM",    "USING",         "LOW_PRIORITY", "HIGH_PRIORITY", "DELAYED", "QUICK",
    "IGNORE", "AS",      "JOIN",          "INNER",        "LEFT",          "RIGHT",   "OUTER",
    "CROSS",  "NATURAL", "STRAIGHT_JOIN", "ON",           "AND",           "OR"};

// What a MySQL-family change writes: the tables it may write, as (schema, name) rows, and the
// events it fires on them (the trigger events; an UPDATE or DELETE event may also cascade).
struct MysqlWrite {
    std::set<std::string> tables;
    std::vector<std::vector<std::string>> names;  // the parts of each table's name, as written
    std::vector<std::string_view> events;
    // The columns an UPDATE's SET assigns, as literals; none where they cannot be told (an update
    // may then change any key).
    std::optional<std::set<std::string>> set_columns;
    bool fires(std::string_view event) const {
        return std::ranges::find(events, event) != events.end();
    }
};

// The columns assigned by the `column = value` list that starts at tokens[first] (after SET),
// each by its last part as a literal; none when the list is not of that form.
std::optional<std::set<std::string>> assigned_columns(std::span<const db::guard::GuardToken> tokens,
                                                      std::size_t first) {
    std::set<std::string> columns;
    int depth = 0;
    bool expect_column = true;
    for (std::size_t i = first; i < tokens.size(); ++i) {
        const auto kind = tokens[i].kind;
        if (depth == 0 &&
            is_any_word(tokens, i,
                        std::array<std::string_view, 4>{"WHERE", "ORDER", "LIMIT", "RETURNING"}))
            break;
        if (kind == db::guard::GuardTokenKind::OpenParen) ++depth;
        if (kind == db::guard::GuardTokenKind::CloseParen) --depth;
        if (depth == 0 && kind == db::guard::GuardTokenKind::Comma) {
            expect_column = true;
            continue;
        }
        if (!expect_column) continue;
        if (!is_name(tokens[i])) return std::nullopt;
        const auto end = db::guard::dotted_name_end(tokens, i);
        const auto literals = name_literals(tokens, i, end);
        if (!literals || literals->empty() || end >= tokens.size() ||
            tokens[end].kind != db::guard::GuardTokenKind::Other || tokens[end].text != "=")
            return std::nullopt;
        columns.insert(literals->back());
        expect_column = false;
        i = end;
    }
    if (columns.empty()) return std::nullopt;
    return columns;
}

// The tables an INSERT, REPLACE, UPDATE or DELETE writes: the names between its verb and what
// follows the table (its columns or rows, SET, WHERE); a statement of several tables gives every
// name among them. None for any other statement, or where no table can be told.
std::optional<MysqlWrite> mysql_written(std::span<const db::guard::GuardToken> tokens) {
    MysqlWrite write;
    std::vector<std::string_view> ends;
    bool bracket_ends = false;
    const std::vector<std::string_view> rows_follow = {"VALUES",    "VALUE", "SELECT", "SET",
                                                       "PARTITION", "WITH",  "TABLE"};
    if (is_word(tokens, 0, "INSERT")) {
        write.events = {"INSERT"};
        for (std::size_t i = 1; i < tokens.size(); ++i)
            if (is_word(tokens, i, "DUPLICATE")) write.events.emplace_back("UPDATE");
        ends = rows_follow;
        bracket_ends = true;
    } else if (is_word(tokens, 0, "REPLACE")) {
        // A row it replaces is deleted first.
        write.events = {"INSERT", "DELETE"};
        ends = rows_follow;
        bracket_ends = true;
    } else if (is_word(tokens, 0, "UPDATE")) {
        write.events = {"UPDATE"};
        ends = {"SET"};
    } else if (is_word(tokens, 0, "DELETE")) {
        write.events = {"DELETE"};
        ends = {"WHERE", "ORDER", "LIMIT", "RETURNING"};
    } else {
        return std::nullopt;
    }
    std::size_t i = 1;
    for (; i < tokens.size();) {
        if (bracket_ends && tokens[i].kind == db::guard::GuardTokenKind::OpenParen) break;
        if (is_any_word(tokens, i, ends)) break;
        if (!is_name(tokens[i]) || is_any_word(tokens, i, kJoinWords)) {
            ++i;
            continue;
        }
        const auto end = db::guard::dotted_name_end(tokens, i);
        const auto literals = name_literals(tokens, i, end);
        if (!literals) return std::nullopt;
        add_name_rows(*literals, write.tables);
        auto parts = dotted_parts(tokens, i, end);
        if (!parts) return std::nullopt;
        write.names.push_back(std::move(*parts));
        i = end;
    }
    if (write.tables.empty()) return std::nullopt;
    if (write.events == std::vector<std::string_view>{"UPDATE"} && is_word(tokens, i, "SET"))
        write.set_columns = assigned_columns(tokens, i + 1);
    return write;
}

std::string quoted_events(const MysqlWrite& write) {
    std::string joined;
    for (const auto event : write.events)
        joined += fmt::format("{}'{}'", joined.empty() ? "" : ", ", event);
    return joined;
}

// The query that gives 1 when `count` (a MySQL-family count query of `statement`) reads a base
// table whose engine has transactions and which no trigger of the statement's events writes
// from: a rollback then undoes what the change did to it. None when its table cannot be read
// with certainty.
std::optional<std::string> mysql_transactional_query(std::string_view statement,
                                                     std::string_view count) {
    constexpr std::string_view kPrefix = "SELECT COUNT(*) FROM ";
    if (!count.starts_with(kPrefix)) return std::nullopt;
    const auto tokens =
        db::guard::tokenize(db::driver::kDialectMySql, count.substr(kPrefix.size()));
    const auto written = mysql_written(db::guard::tokenize(db::driver::kDialectMySql, statement));
    if (db::guard::unreadable_reason(tokens) || tokens.empty() || !is_name(tokens[0]) || !written)
        return std::nullopt;
    const auto literals = name_literals(tokens, 0, db::guard::dotted_name_end(tokens, 0));
    if (!literals || literals->empty() || literals->size() > 2) return std::nullopt;
    const auto schema = literals->size() == 2 ? literals->front() : std::string("DATABASE()");
    return fmt::format(
        "SELECT COUNT(*) FROM information_schema.TABLES t JOIN information_schema.ENGINES e ON "
        "e.ENGINE = t.ENGINE WHERE t.TABLE_SCHEMA = {} AND t.TABLE_NAME = {} AND "
        "t.TABLE_TYPE = 'BASE TABLE' AND e.TRANSACTIONS = 'YES' AND NOT EXISTS (SELECT 1 FROM "
        "information_schema.TRIGGERS g WHERE g.EVENT_OBJECT_SCHEMA = t.TABLE_SCHEMA AND "
        "g.EVENT_OBJECT_TABLE = t.TABLE_NAME AND g.EVENT_MANIPULATION IN ({}))",
        schema, literals->back(), quoted_events(*written));
}

// A column a foreign key references, as SQL expressions of its schema, table and name.
struct ReferencedColumn {
    std::string_view schema;
    std::string_view table;
    std::string_view name;
};

// When a foreign key's action runs for what `write` fires, as SQL: `on_delete` for a delete;
// `on_update` for an update, and there, where the columns its SET assigns are known,
// `key_columns` too, with a condition on `column` in its brackets: that the SET assigns it, or
// that the login is not shown it as a plain column (a generated one changes with the columns it
// is computed from, one ON UPDATE CURRENT_TIMESTAMP with any); FALSE when it fires neither.
std::string cascade_condition(const MysqlWrite& write, std::string_view on_delete,
                              std::string_view on_update, std::string_view key_columns,
                              const ReferencedColumn& column) {
    std::string joined;
    const auto add = [&](const std::string& condition) {
        joined += fmt::format("{}({})", joined.empty() ? "" : " OR ", condition);
    };
    if (write.fires("DELETE")) add(std::string(on_delete));
    if (write.fires("UPDATE") && write.set_columns) {
        const auto changed = fmt::format(
            "{2} IN ({3}) OR NOT EXISTS (SELECT 1 FROM information_schema.COLUMNS g WHERE "
            "g.TABLE_SCHEMA = {0} AND g.TABLE_NAME = {1} AND CAST(g.TABLE_SCHEMA AS BINARY) = "
            "CAST({0} AS BINARY) AND CAST(g.TABLE_NAME AS BINARY) = CAST({1} AS BINARY) AND "
            "g.COLUMN_NAME = {2} AND COALESCE(g.GENERATION_EXPRESSION, '') = '' AND g.EXTRA NOT "
            "LIKE '%on update%')",
            column.schema, column.table, column.name, sql_list(*write.set_columns));
        add(fmt::format("{} AND {}", on_update, fmt::format(fmt::runtime(key_columns), changed)));
    } else if (write.fires("UPDATE")) {
        add(std::string(on_update));
    }
    return joined.empty() ? std::string("FALSE") : joined;
}

// The query that gives 0 when nothing `statement` reaches can write where the server's count of
// it and the rollback do not reach: no stored function or procedure it calls, no view it names (a
// view may call one, or reach a table of another engine), no trigger of its events on a table it
// writes, no foreign key that cascades from one for them (the rows a cascade changes are not in
// the count). Each name is read as the server reads it, unqualified in the session's database,
// and in either part of a dotted name; information_schema compares the names without case, so a
// name that could be either is caught. None when a name, or the table written, cannot be put in
// the query with certainty.
std::optional<std::string> mysql_unvouched_query(std::string_view statement) {
    const auto tokens = db::guard::tokenize(db::driver::kDialectMySql, statement);
    if (db::guard::unreadable_reason(tokens)) return std::nullopt;
    const auto written = mysql_written(tokens);
    if (!written) return std::nullopt;
    std::set<std::string> named;   // (schema, name) pairs as SQL rows
    std::set<std::string> called;  // the same, of names a bracket follows
    if (!each_name(tokens, [&](const std::vector<std::string>& literals, bool bracket) {
            add_name_rows(literals, named, bracket ? &called : nullptr);
        }))
        return std::nullopt;
    const auto cascades = cascade_condition(
        *written, "DELETE_RULE NOT IN ('RESTRICT', 'NO ACTION')",
        "UPDATE_RULE NOT IN ('RESTRICT', 'NO ACTION')",
        "EXISTS (SELECT 1 FROM information_schema.KEY_COLUMN_USAGE k WHERE k.CONSTRAINT_SCHEMA = "
        "r.CONSTRAINT_SCHEMA AND k.CONSTRAINT_NAME = r.CONSTRAINT_NAME AND k.TABLE_NAME = "
        "r.TABLE_NAME AND ({}))",
        {"k.REFERENCED_TABLE_SCHEMA", "k.REFERENCED_TABLE_NAME", "k.REFERENCED_COLUMN_NAME"});
    const auto tables = sql_list(written->tables);
    return fmt::format(
        "SELECT (SELECT COUNT(*) FROM information_schema.ROUTINES WHERE (ROUTINE_SCHEMA, "
        "ROUTINE_NAME) IN ({})) + (SELECT COUNT(*) FROM information_schema.VIEWS WHERE "
        "(TABLE_SCHEMA, TABLE_NAME) IN ({})) + (SELECT COUNT(*) FROM information_schema.TRIGGERS "
        "WHERE (EVENT_OBJECT_SCHEMA, EVENT_OBJECT_TABLE) IN ({}) AND EVENT_MANIPULATION IN ({})) "
        "+ (SELECT COUNT(*) FROM information_schema.REFERENTIAL_CONSTRAINTS r WHERE "
        "(UNIQUE_CONSTRAINT_SCHEMA, REFERENCED_TABLE_NAME) IN ({}) AND ({}))",
        called.empty() ? std::string("(NULL, NULL)") : sql_list(called),
        named.empty() ? std::string("(NULL, NULL)") : sql_list(named), tables,
        quoted_events(*written), tables, cascades);
}

// The query that gives 1 when `statement` can cascade (it deletes or updates rows) and the server
// may hide from this login a foreign key that cascades from what it writes: information_schema
// shows a foreign key only to a login with a privilege on the referencing table, so only a login
// that may read every table is shown all of them.
std::optional<std::string> mysql_hidden_cascades_query(std::string_view statement) {
    const auto written = mysql_written(db::guard::tokenize(db::driver::kDialectMySql, statement));
    if (!written) return std::nullopt;
    if (!written->fires("DELETE") && !written->fires("UPDATE")) return "SELECT 0";
    return "SELECT COUNT(*) = 0 FROM information_schema.USER_PRIVILEGES WHERE PRIVILEGE_TYPE = "
           "'SELECT' AND GRANTEE = CONCAT('''', LEFT(CURRENT_USER(), CHAR_LENGTH(CURRENT_USER()) - "
           "CHAR_LENGTH(SUBSTRING_INDEX(CURRENT_USER(), '@', -1)) - 1), '''@''', "
           "SUBSTRING_INDEX(CURRENT_USER(), '@', -1), '''')";
}

// The query that counts the foreign keys that cascade from what `statement` writes as InnoDB
// lists them (INNODB_SYS_FOREIGN, which the PROCESS privilege shows whole, whatever the login may
// read; only InnoDB keeps foreign keys), or gives 1 when the session's database has a name InnoDB
// writes otherwise. InnoDB writes a table as "database/table" with every character but ASCII
// letters, digits and "_" encoded, so a name holding another waits: none for it.
std::optional<std::string> mysql_innodb_cascades_query(std::string_view statement) {
    const auto written = mysql_written(db::guard::tokenize(db::driver::kDialectMySql, statement));
    if (!written) return std::nullopt;
    const auto plain = [](std::string_view part) {
        return !part.empty() && std::ranges::all_of(part, [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                   c == '_';
        });
    };
    std::set<std::string> names;
    for (const auto& parts : written->names) {
        if (!std::ranges::all_of(parts, plain)) return std::nullopt;
        for (std::size_t k = 0; k < parts.size(); ++k) {
            names.insert(fmt::format("CONCAT(DATABASE(), '/{}')", parts[k]));
            if (k + 1 < parts.size()) names.insert(fmt::format("'{}/{}'", parts[k], parts[k + 1]));
        }
    }
    // The TYPE bits: 1 and 2 cascade or set null on delete, 4 and 8 on update.
    return fmt::format(
        "SELECT ((CAST(DATABASE() AS BINARY) NOT REGEXP '^[0-9A-Za-z_]+$') IS TRUE) + (SELECT "
        "COUNT(*) FROM information_schema.INNODB_SYS_FOREIGN f WHERE f.REF_NAME IN ({}) AND ({}))",
        sql_list(names),
        cascade_condition(*written, "f.TYPE & 3 <> 0", "f.TYPE & 12 <> 0",
                          "EXISTS (SELECT 1 FROM information_schema.INNODB_SYS_FOREIGN_COLS c "
                          "WHERE c.ID = f.ID AND ({}))",
                          {"SUBSTRING_INDEX(f.REF_NAME, '/', 1)",
                           "SUBSTRING_INDEX(f.REF_NAME, '/', -1)", "c.REF_COL_NAME"}));
}

// Every part of every name in `statement`, each between single quotes, or none when a part cannot
// be put in such a literal with certainty.
std::optional<std::set<std::string>> name_part_literals(std::uint8_t dialect,
                                                        std::string_view statement) {
    const auto tokens = db::guard::tokenize(dialect, statement);
    if (db::guard::unreadable_reason(tokens)) return std::nullopt;
    std::set<std::string> literals;
    if (!each_name(tokens, [&](const std::vector<std::string>& parts, bool) {
            literals.insert(parts.begin(), parts.end());
        }))
        return std::nullopt;
    return literals;
}

// The query that gives 0 when nothing a SQL Server statement names writes past the server's count
// of it: no enabled trigger on an object it names (the count leaves a trigger's rows out, and an
// INSTEAD OF trigger on a view runs in its place), no foreign key cascading or setting from one,
// no function, procedure, view or synonym of the database's own by that name, no such function
// (nor a name the server could not resolve) that a computed column, default or check of an object
// by that name calls; and only while the login may see every definition (VIEW DEFINITION: the
// catalogue hides what it may not see, a child's foreign key among them). Names are compared in
// lower case on both sides. None when a name cannot be put in the query with certainty, or reaches
// past the database (three parts or more).
std::optional<std::string> sqlserver_unvouched_query(std::string_view statement) {
    const auto tokens = db::guard::tokenize(db::driver::kDialectSqlServer, statement);
    if (db::guard::unreadable_reason(tokens)) return std::nullopt;
    for (std::size_t i = 0; i < tokens.size();) {
        if (!is_name(tokens[i])) {
            ++i;
            continue;
        }
        const auto end = db::guard::dotted_name_end(tokens, i);
        const auto parts = dotted_parts(tokens, i, end);
        if (!parts || parts->size() > 2) return std::nullopt;
        i = end;
    }
    const auto literals = name_part_literals(db::driver::kDialectSqlServer, statement);
    if (!literals) return std::nullopt;
    std::string names = "NULL";
    for (const auto& literal : *literals) names += fmt::format(", LOWER(N{})", literal);
    return fmt::format(
        "SELECT (SELECT COUNT(*) FROM sys.triggers tr JOIN sys.objects o ON o.object_id = "
        "tr.parent_id WHERE tr.is_disabled = 0 AND LOWER(o.name) IN ({0})) + (SELECT COUNT(*) FROM "
        "sys.foreign_keys f JOIN sys.objects o ON o.object_id = f.referenced_object_id WHERE "
        "LOWER(o.name) IN ({0}) AND (f.delete_referential_action <> 0 OR "
        "f.update_referential_action <> 0)) + (SELECT COUNT(*) FROM sys.objects o WHERE "
        "o.is_ms_shipped = 0 AND o.type IN ('FN', 'IF', 'TF', 'FS', 'FT', 'V', 'P', 'PC', 'X', "
        "'SN') AND LOWER(o.name) IN ({0})) + (SELECT COUNT(*) FROM sys.sql_expression_dependencies "
        "d WHERE (d.referencing_id IN (SELECT o.object_id FROM sys.objects o WHERE LOWER(o.name) "
        "IN ({0})) OR d.referencing_id IN (SELECT c.object_id FROM sys.objects c JOIN sys.objects "
        "o ON o.object_id = c.parent_object_id WHERE LOWER(o.name) IN ({0}))) AND "
        "(d.referenced_id IS NULL OR d.referenced_id IN (SELECT f.object_id FROM sys.objects f "
        "WHERE f.is_ms_shipped = 0 AND f.type IN ('FN', 'IF', 'TF', 'FS', 'FT')))) + CASE WHEN "
        "HAS_PERMS_BY_NAME(DB_NAME(), 'DATABASE', 'VIEW DEFINITION') = 1 THEN 0 ELSE 1 END",
        names);
}

// The query that gives 0 when no row a SQLite statement writes can be replaced: a REPLACE
// conflict resolution deletes the rows it conflicts with, which neither changes() nor
// total_changes() counts. It counts a REPLACE in the statement itself (INSERT OR REPLACE, REPLACE
// INTO, UPDATE OR REPLACE), a table by any name in it whose definition holds one (ON CONFLICT
// REPLACE on a column or constraint), and, where a trigger on such a table or a foreign key to it
// writes further, any table or trigger of the database holding one. The definitions are searched
// for the word anywhere, so a name holding it waits as well. None when a name cannot be put in
// the query with certainty.
std::optional<std::string> sqlite_replacing_query(std::string_view statement) {
    const auto tokens = db::guard::tokenize(db::driver::kDialectSqlite, statement);
    if (db::guard::unreadable_reason(tokens)) return std::nullopt;
    for (const auto& token : tokens)
        if (token.kind == db::guard::GuardTokenKind::Word &&
            db::sql_split::is_keyword(token.text, "REPLACE"))
            return std::string("SELECT 1");
    const auto literals = name_part_literals(db::driver::kDialectSqlite, statement);
    if (!literals) return std::nullopt;
    if (literals->empty()) return std::string("SELECT 0");
    std::string names;
    for (const auto& literal : *literals)
        names += fmt::format("{}lower({})", names.empty() ? "" : ", ", literal);
    return fmt::format(
        "SELECT (SELECT count(*) FROM sqlite_master WHERE type = 'table' AND lower(name) IN ({0}) "
        "AND instr(lower(sql), 'replace') > 0) + (SELECT count(*) FROM sqlite_master s WHERE "
        "s.type IN ('table', 'trigger') AND instr(lower(s.sql), 'replace') > 0 AND (EXISTS "
        "(SELECT 1 FROM sqlite_master g WHERE g.type = 'trigger' AND lower(g.tbl_name) IN ({0})) "
        "OR EXISTS (SELECT 1 FROM sqlite_master c, pragma_foreign_key_list(c.name) f WHERE c.type "
        "= 'table' AND lower(f.\"table\") IN ({0}))))",
        names);
}

// The table of a ClickHouse INSERT of the one form whose effect the text settles: INSERT INTO
// [db.]table [(columns)] VALUES and rows of plain literals, with no comment outside its strings
// (the server reads the rows as data, which need not end a comment where the tokenizer does).
// Settings, FORMAT, a SELECT (whose table functions read files, URLs or other servers), INSERT INTO
// FUNCTION or anything else gives none.
std::optional<std::pair<std::optional<std::string>, std::string>> clickhouse_values_target(
    std::string_view statement) {
    // An opener inside a string is data to the server's reading of the rows as to the lexer's.
    for (std::size_t pos = 0; pos < statement.size();) {
        const auto token =
            db::sql_split::next_token(db::driver::kDialectClickHouse, statement, pos, 0);
        if (token.kind == db::sql_split::TokenKind::Comment) return std::nullopt;
        pos = token.end > pos ? token.end : pos + 1;
    }
    const auto tokens = db::guard::tokenize(db::driver::kDialectClickHouse, statement);
    if (db::guard::unreadable_reason(tokens)) return std::nullopt;
    using Kind = db::guard::GuardTokenKind;
    const auto word = [&](std::size_t i, std::string_view want) {
        return i < tokens.size() && tokens[i].kind == Kind::Word &&
               db::sql_split::is_keyword(tokens[i].text, want);
    };
    if (!word(0, "INSERT") || !word(1, "INTO")) return std::nullopt;
    if (tokens.size() < 3 || !is_name(tokens[2]) || word(2, "FUNCTION") || word(2, "TABLE"))
        return std::nullopt;
    std::size_t at = db::guard::dotted_name_end(tokens, 2);
    const auto parts = dotted_parts(tokens, 2, at);
    if (!parts || parts->empty() || parts->size() > 2) return std::nullopt;
    std::pair<std::optional<std::string>, std::string> target{std::nullopt, parts->back()};
    if (parts->size() == 2) target.first = parts->front();
    if (at < tokens.size() && tokens[at].kind == Kind::OpenParen) {
        for (++at; at < tokens.size() && tokens[at].kind != Kind::CloseParen; ++at)
            if (!is_name(tokens[at]) && tokens[at].kind != Kind::Comma) return std::nullopt;
        if (at >= tokens.size()) return std::nullopt;
        ++at;
    }
    if (!word(at, "VALUES") || at + 1 >= tokens.size()) return std::nullopt;
    for (++at; at < tokens.size(); ++at) {
        const auto& token = tokens[at];
        switch (token.kind) {
            case Kind::StringLiteral:
            case Kind::OpenParen:
            case Kind::CloseParen:
            case Kind::Comma:
                continue;
            case Kind::Word: {
                const auto first = static_cast<unsigned char>(token.text.front());
                if ((first >= '0' && first <= '9') || db::sql_split::is_keyword(token.text, "NULL"))
                    continue;
                return std::nullopt;
            }
            case Kind::Other:
                if (token.text == "-" || token.text == "+" || token.text == ".") continue;
                return std::nullopt;
            default:
                return std::nullopt;
        }
    }
    return target;
}

// The query that gives 1 when a ClickHouse table only gains the rows inserted into it: one of the
// engines that keep the rows as they are given (none that merges, collapses or replaces rows by
// key, passes them to other tables or servers, or keeps them elsewhere), and that no
// materialized view reads to write elsewhere.
std::optional<std::string> clickhouse_plain_table_query(
    const std::pair<std::optional<std::string>, std::string>& target) {
    const auto table = plain_literal(target.second);
    const auto database = target.first ? plain_literal(*target.first)
                                       : std::optional<std::string>("currentDatabase()");
    if (!table || !database) return std::nullopt;
    return fmt::format(
        "SELECT count() FROM system.tables WHERE database = {} AND name = {} AND engine IN "
        "('MergeTree', 'ReplicatedMergeTree', 'Memory', 'Log', 'TinyLog', 'StripeLog') AND "
        "empty(dependencies_table)",
        *database, *table);
}

// Counts the server gives for an automatic change, each on a read-only session of the connection
// opened where the change will run: without a database that is the session's own default (a
// PostgreSQL search path may put another schema before the one the SQL tools read in). All of
// them within one read time limit.
class ServerCounts {
  public:
    ServerCounts(const ChangeContext& context, const storage::StoredConnectionConfig& record,
                 const std::optional<std::string>& database, std::uint64_t settings,
                 const CancelSignal& cancel)
        : context_(context),
          record_(record),
          database_(database),
          settings_(settings),
          cancel_(cancel),
          deadline_(std::chrono::steady_clock::now() + limits::read_limits().time_limit) {}

    bool time_left() const { return std::chrono::steady_clock::now() < deadline_; }

    // The driver the counts run on; none when it cannot be opened.
    const storage::DriverHandle* driver() {
        if (!driver_) {
            auto opened = capability::open_driver(*context_.manager, record_);
            if (!opened) return nullptr;
            driver_ = std::move(*opened);
        }
        return &*driver_;
    }

    std::optional<std::uint64_t> count(const std::string& text) {
        const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline_ - std::chrono::steady_clock::now());
        const auto* opened = driver();
        if (rest.count() <= 0 || !opened) return std::nullopt;
        server::StatementJob job{capability::read_guard(record_.kind),
                                 record_.id,
                                 text,
                                 database_,
                                 capability::read_only_sessions(*opened),
                                 1,
                                 std::nullopt,
                                 nullptr,
                                 settings_};
        auto counted = server::run_on_connection(std::move(job), rest, context_.pool, cancel_);
        if (!counted) return std::nullopt;
        return first_count(*counted);
    }

  private:
    const ChangeContext& context_;
    const storage::StoredConnectionConfig& record_;
    const std::optional<std::string>& database_;
    std::uint64_t settings_;
    const CancelSignal& cancel_;
    std::chrono::steady_clock::time_point deadline_;
    std::optional<storage::DriverHandle> driver_;
};

// The estimates of an automatic SQL change: each count query is checked as a read and runs on a
// read-only session, so a WHERE with side effects changes nothing before the user agrees.
std::vector<std::optional<std::uint64_t>> estimate_rows(
    ServerCounts& server, const storage::StoredConnectionConfig& record, std::uint8_t dialect,
    const std::vector<AcceptedStatement>& statements) {
    std::vector<std::optional<std::uint64_t>> estimates;
    // A WHERE can tell the count's read-only session apart from the change's own, so the
    // server's count of the change decides, inside a transaction rolled back when it is over the
    // limit. Without one (ClickHouse) nothing would check it before it stays: nothing is
    // counted, and a change that is no plain insert waits.
    std::vector<std::string> texts;
    texts.reserve(statements.size());
    for (const auto& statement : statements) texts.push_back(statement.text);
    if (!transaction_words(record.kind, texts, true))
        return std::vector<std::optional<std::uint64_t>>(statements.size());
    for (const auto& statement : statements) {
        auto& estimate = estimates.emplace_back();
        if (!server.time_left()) continue;
        auto query = db::estimate::count_query(dialect, statement.text);
        if (!query) continue;
        if (!db::sql_split::check_read_only_query(dialect, *query, {},
                                                  db::sql_split::Reach::Change))
            continue;
        const auto* driver = server.driver();
        if (!driver) break;
        // The count carries the change's own WHERE.
        if (capability::unloaded_code_refusal(**driver, *query)) continue;
        estimate = server.count(*query);
        // A table without transactions (MyISAM, or one a trigger writes from) keeps what the
        // change did through the rollback that stops it over its count: such a count is none.
        if (!estimate || dialect != db::driver::kDialectMySql) continue;
        const auto transactional = mysql_transactional_query(statement.text, *query);
        if (!transactional || server.count(*transactional) != 1u) estimate.reset();
    }
    return estimates;
}

// Why an automatic change must wait for what its statements reach past the text: on the MySQL
// family a stored routine it calls, a view or a trigger (each may write beyond the server's count
// of the statement, in tables a rollback cannot undo); on ClickHouse, which has no rollback, an
// insert whose table does not simply keep the rows. None when the server vouches for each.
std::optional<std::string> unvouched_reason(ServerCounts& server, storage::DbKind kind,
                                            std::uint8_t dialect,
                                            const std::vector<AcceptedStatement>& statements) {
    const auto reaches_past = [](std::size_t i) {
        return fmt::format(
            "needs approval: statement {} calls a stored function or procedure, names a view, or "
            "writes a table with a trigger or one a foreign key cascades from, which may write "
            "beyond its count",
            i + 1);
    };
    for (std::size_t i = 0; i < statements.size(); ++i) {
        const auto& text = statements[i].text;
        if (dialect == db::driver::kDialectMySql) {
            const auto query = mysql_unvouched_query(text);
            if (!query || server.count(*query) != 0u) return reaches_past(i);
            const auto hidden = mysql_hidden_cascades_query(text);
            if (hidden && server.count(*hidden) == 0u) continue;
            // A login with PROCESS reads InnoDB's own list of them instead.
            const auto innodb = mysql_innodb_cascades_query(text);
            const auto cascading = innodb ? server.count(*innodb) : std::nullopt;
            if (!cascading)
                return fmt::format(
                    "needs approval: statement {} deletes or updates rows, and the server does "
                    "not show this login every foreign key that could cascade from its table",
                    i + 1);
            if (*cascading != 0u) return reaches_past(i);
        } else if (kind == storage::DbKind::Postgres) {
            const auto query =
                db::sql_split::postgres_unvouched_query(text, db::sql_split::Reach::Change);
            if (!query || server.count(*query) != 0u)
                return fmt::format(
                    "needs approval: statement {} reaches code of the database's own (a function, "
                    "a trigger or rule, a view or foreign table, or what a table's defaults, "
                    "checks, policies or indexes call), whose effects a rollback may not undo",
                    i + 1);
        } else if (dialect == db::driver::kDialectSqlServer) {
            const auto query = sqlserver_unvouched_query(text);
            if (!query || server.count(*query) != 0u)
                return fmt::format(
                    "needs approval: statement {} names a table with a trigger, one a foreign "
                    "key cascades from or one whose computed columns, defaults or checks call a "
                    "function, names a function, procedure, view or synonym, or the login may not "
                    "see every definition, so its count may leave rows out",
                    i + 1);
        } else if (kind == storage::DbKind::Sqlite) {
            const auto query = sqlite_replacing_query(text);
            if (!query || server.count(*query) != 0u)
                return fmt::format(
                    "needs approval: statement {} may replace rows (REPLACE in it or in the "
                    "definition of a table it writes), deleting rows no count includes",
                    i + 1);
        } else if (dialect == db::driver::kDialectClickHouse) {
            const auto target = clickhouse_values_target(text);
            if (!target) continue;  // no plain insert: it waits as one without a count
            const auto query = clickhouse_plain_table_query(*target);
            if (!query || server.count(*query) != 1u)
                return fmt::format(
                    "needs approval: statement {} inserts into a table that may pass its rows on "
                    "or merge them with others (its engine, or a materialized view reading it)",
                    i + 1);
        }
    }
    return std::nullopt;
}

// An automatic change runs at once only where the engine would load no code for it: one that names
// what DuckDB would fetch or load an extension for waits for the user, saying which.
std::optional<std::string> unloaded_code_reason(const ChangeContext& context,
                                                const storage::StoredConnectionConfig& record,
                                                const std::vector<AcceptedStatement>& statements) {
    // A server engine's driver would connect here.
    if (record.kind != storage::DbKind::DuckDb) return std::nullopt;
    auto driver = capability::open_driver(*context.manager, record);
    // The run opens the same driver and reports its failure.
    if (!driver) return std::nullopt;
    for (std::size_t i = 0; i < statements.size(); ++i) {
        if (auto refused = capability::unloaded_code_refusal(**driver, statements[i].text))
            return fmt::format("needs approval: statement {}: {}", i + 1, refused->message);
    }
    return std::nullopt;
}

// The engines whose own library splits a text without a server (SQLite's prepare, DuckDB's
// statement extraction) count each statement too: a text they read as more than one is refused
// as the check refuses it. Server engines are not asked here: their driver would connect.
std::optional<ToolError> engine_count_refusal(const ChangeContext& context,
                                              const Submission& submission,
                                              const storage::StoredConnectionConfig& record,
                                              const std::vector<AcceptedStatement>& statements) {
    if (record.kind != storage::DbKind::Sqlite && record.kind != storage::DbKind::DuckDb)
        return std::nullopt;
    auto driver = capability::open_driver(*context.manager, record);
    if (!driver) return std::nullopt;
    for (std::size_t i = 0; i < statements.size(); ++i) {
        if (capability::engine_reads_one_statement(**driver, statements[i].text)) continue;
        if (context.history)
            context.history(ai_history_entry(submission.connection_id, submission.database,
                                             submission.change.texts[i], current_client(context), 0,
                                             false, std::nullopt));
        const db::sql_split::ChangeRejection refused{
            db::sql_split::ChangeRejection::Kind::MultipleStatements, {}};
        return ToolError{fmt::format("statement {}: {}", i + 1, refused.message()), refused.code()};
    }
    return std::nullopt;
}

// The MySQL family runs EXECUTE IMMEDIATE's text, and PREPARE's at each EXECUTE, as statements
// the check never reads; any unquoted word of the two counts, wherever it stands.
bool runs_unread_text(std::uint8_t dialect, std::string_view statement) {
    if (dialect != db::driver::kDialectMySql) return false;
    for (const auto& token : db::guard::tokenize(dialect, statement))
        if (token.kind == db::guard::GuardTokenKind::Word &&
            (db::sql_split::is_keyword(token.text, "EXECUTE") ||
             db::sql_split::is_keyword(token.text, "PREPARE")))
            return true;
    return false;
}

}  // namespace

std::expected<std::vector<AcceptedStatement>, ToolError> check_write_statements(
    const ChangeContext& context, const Submission& submission, std::uint8_t dialect,
    const std::optional<std::string>& current_database) {
    const auto& statements = submission.change.texts;
    if (statements.empty())
        return std::unexpected(
            tool_error("EMPTY_STATEMENT", "statements must contain at least one statement."));
    if (statements.size() > kMaxChangeStatements)
        return std::unexpected(
            tool_error("TOO_MANY_STATEMENTS",
                       fmt::format("at most {} statements per change.", kMaxChangeStatements)));
    std::vector<AcceptedStatement> accepted;
    for (std::size_t i = 0; i < statements.size(); ++i) {
        auto risks =
            db::sql_split::statement_risks(dialect, statements[i], current_database.value_or(""));
        if (risks && runs_unread_text(dialect, statements[i]))
            risks = std::unexpected(db::sql_split::ChangeRejection{
                db::sql_split::ChangeRejection::Kind::ForbiddenStatement, "dynamic SQL"});
        if (!risks) {
            if (context.history)
                context.history(ai_history_entry(submission.connection_id, submission.database,
                                                 statements[i], current_client(context), 0, false,
                                                 std::nullopt));
            return std::unexpected(
                ToolError{fmt::format("statement {}: {}", i + 1, risks.error().message()),
                          risks.error().code()});
        }
        accepted.push_back(
            AcceptedStatement{risks->statement, risks->whole_table, risks->not_row_limited});
    }
    return accepted;
}

bool is_plain_insert(std::uint8_t dialect, std::string_view statement) {
    if (dialect == db::driver::kDialectClickHouse)
        return clickhouse_values_target(statement).has_value();
    // Judged on the guard tokens, so a comment can neither make a statement look like an INSERT
    // nor hide an upsert's DO UPDATE.
    const auto tokens = db::guard::tokenize(dialect, statement);
    const auto words = db::guard::upper_word_list(tokens);
    std::string_view first;
    for (const auto& token : tokens)
        if (token.kind == db::guard::GuardTokenKind::Word) {
            first = token.text;
            break;
        }
    if (!db::sql_split::is_keyword(first, "INSERT")) return false;
    // Upserts (REPLACE, DO UPDATE, KEY UPDATE) and data changes used as a row source (SQL
    // Server's composable DML, INSERT ... EXEC) change or remove rows that exist.
    for (const auto& word : words)
        if (word == "REPLACE" || word == "UPDATE" || word == "DELETE" || word == "MERGE" ||
            word == "UPSERT" || word == "EXEC" || word == "EXECUTE" || word == "CALL" ||
            word == "OUTPUT")
            return false;
    return true;
}

std::optional<std::string> approval_reason(
    const std::vector<AcceptedStatement>& statements,
    const std::vector<std::optional<std::uint64_t>>& estimates, std::uint8_t dialect) {
    if (estimates.empty()) return std::nullopt;
    bool not_estimable = false;
    std::optional<std::size_t> unsettled_insert;  // a ClickHouse insert not of the plain form
    for (std::size_t i = 0; i < estimates.size(); ++i) {
        if (const auto estimate = estimates[i]) {
            if (*estimate > kAutoRowLimit) return std::string(kOverRowLimitReason);
            continue;
        }
        if (i < statements.size() && is_plain_insert(dialect, statements[i].text)) continue;
        not_estimable = true;
        if (!unsettled_insert && i < statements.size() &&
            dialect == db::driver::kDialectClickHouse &&
            is_word(db::guard::tokenize(dialect, statements[i].text), 0, "INSERT"))
            unsettled_insert = i;
    }
    if (unsettled_insert)
        return fmt::format(
            "needs approval: statement {} is an insert whose effect the text does not settle: "
            "only rows of plain literals after VALUES, with no settings, format, SELECT, function "
            "or comment outside its strings, run at once",
            *unsettled_insert + 1);
    if (not_estimable) return "could not estimate affected rows";
    return std::nullopt;
}

ToolOutcome execute_proposal(const ChangeContext& context, Submission submission,
                             const CancelSignal& cancel) {
    const auto reason = first_characters(submission.reason, kReasonCharacters);
    if (auto refused = capability::nul_in_name("database", submission.database))
        return std::unexpected(std::move(*refused));
    // Before the record: a count's kept session must be of the settings the record names.
    const auto settings = context.manager->settings_generation(submission.connection_id);
    std::expected<storage::StoredConnectionConfig, ToolError> record;
    switch (submission.change.kind) {
        case ProposalKind::Sql:
            record = capability::find_connection(*context.manager, submission.connection_id);
            break;
        case ProposalKind::Redis:
            record = capability::find_redis_connection(*context.manager, submission.connection_id);
            break;
        case ProposalKind::Mongo:
            record = capability::find_mongo_connection(*context.manager, submission.connection_id);
            break;
    }
    if (!record) return std::unexpected(std::move(record.error()));
    const auto level = storage::effective_ai_access(*record);
    if (level == storage::AiAccess::Off || level == storage::AiAccess::ReadOnly)
        return std::unexpected(
            tool_error("WRITE_NOT_ALLOWED", "This connection is read-only for AI tools."));

    Proposal proposal;
    proposal.dangerous = submission.dangerous;
    proposal.needs_review = submission.dangerous;
    std::vector<AcceptedStatement> accepted;
    std::uint8_t dialect = db::driver::kDialectNone;
    if (submission.change.kind == ProposalKind::Sql) {
        const auto of_kind = storage::dialect_of_kind(record->kind);
        if (!of_kind) return std::unexpected(connection_not_found());
        dialect = *of_kind;
        const auto current_database = submission.database ? submission.database : record->database;
        auto checked = check_write_statements(context, submission, dialect, current_database);
        if (!checked) return std::unexpected(std::move(checked.error()));
        accepted = std::move(*checked);
        if (auto refused = engine_count_refusal(context, submission, *record, accepted))
            return std::unexpected(std::move(*refused));
        submission.change.texts.clear();
        for (const auto& s : accepted) {
            submission.change.texts.push_back(s.text);
            proposal.dangerous = proposal.dangerous || s.dangerous;
            proposal.needs_review = proposal.needs_review || s.needs_review;
        }
    }
    proposal.change = std::move(submission.change);
    proposal.client = current_client(context);
    proposal.connection_id = submission.connection_id;
    proposal.connection_name = record->name;
    proposal.reason = reason;
    proposal.database = submission.database;
    proposal.created_at = std::chrono::system_clock::now();
    proposal.engine = record->kind;

    std::optional<std::string> waits_because;
    bool run_now = false;
    if (level == storage::AiAccess::AutoWrites && !proposal.needs_review) {
        if (proposal.change.kind == ProposalKind::Sql) {
            waits_because = unloaded_code_reason(context, *record, accepted);
            if (!waits_because) {
                // The guard reads only the catalogue, while the count runs the statement's WHERE
                // (and a policy's code): it runs only once the guard has cleared what that reaches.
                ServerCounts server(context, *record, proposal.database, settings, cancel);
                waits_because = unvouched_reason(server, record->kind, dialect, accepted);
                if (!waits_because) {
                    proposal.estimates = estimate_rows(server, *record, dialect, accepted);
                    waits_because = approval_reason(accepted, proposal.estimates, dialect);
                }
            }
        }
        run_now = !waits_because;
    }

    if (run_now) {
        RunContext run{proposal.client, context.history, ChangeApproval::Auto,
                       limits::read_limits(), cancel};
        if (proposal.change.kind == ProposalKind::Sql) {
            UnaskedLimit limit{{}, kAutoRowLimit};
            for (const auto& estimate : proposal.estimates)
                limit.counted.push_back(estimate.has_value());
            run.unasked = std::move(limit);
        }
        auto outcome = server::detail::guarded_job<std::expected<ChangeOutcome, ToolError>>(
            [&]() -> std::expected<ChangeOutcome, ToolError> {
                return run_in_transaction(*context.manager, change_request(proposal), run);
            });
        if (!outcome) return std::unexpected(std::move(outcome.error()));
        if (!outcome->over_row_limit) {
            proposal.status = ProposalStatus::finished(std::move(*outcome));
            return proposal_status(proposal);
        }
        // It changed more than its count said and was rolled back: the user decides.
        waits_because = kOverRowLimitReason;
    }

    const auto statement_count = proposal.change.size();
    const auto id = context.store->insert(std::move(proposal));
    lib::log::info(fmt::format("MCP proposed change {} from {} on {}: {} statement(s)", id,
                               current_client(context), submission.connection_id, statement_count));
    auto decided = context.store->wait_for_decision(id, submission.wait, cancel);
    if (!decided)
        return std::unexpected(
            tool_error("PROPOSAL_NOT_FOUND", "The proposal was removed before it finished."));
    auto answer = proposal_status(*decided);
    if (waits_because) {
        const auto message =
            answer["message"].is_string() ? answer["message"].get<std::string>() : std::string();
        answer["message"] = fmt::format("{}. {}", *waits_because, message);
    }
    return answer;
}

}  // namespace velmo::mcp::proposals
