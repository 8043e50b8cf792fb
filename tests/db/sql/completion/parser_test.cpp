/*
 * Checks what the parser reads from a statement: the tables it names, the clause at the cursor,
 * the state of a JOIN and the text range to replace. Small printers turn the nested result types
 * into short strings, so that a case is one row of text. The statement tests drive tokenize,
 * token_scopes, parse_ctes and collect_table_refs directly, and the cursor tests go through
 * parse_context.
 */
#include "db/sql/completion/parser.h"

#include <gtest/gtest.h>

namespace velmo::db::sql::completion {
namespace {

constexpr SqlDialect My = 0, Pg = 1;

// Table references written as "schema.name alias(col, *q[t1 t2])" for table-driven checks.
std::string describe(const TableRef& ref);
// Calls describe for the tables behind a star, and describe calls back here for derived columns,
// so nesting prints to any depth. For "SELECT t.*, u.id FROM t JOIN u" the result is "*t[t u],
// id"; a star without a qualifier prints as "*[...]".
std::string describe_columns(const std::vector<DerivedColumn>& columns) {
    std::string out;
    for (const auto& column : columns) {
        if (!out.empty()) out += ", ";
        if (const auto* named = std::get_if<NamedColumn>(&column)) {
            out += named->name;
        } else {
            const auto& star = std::get<StarColumns>(column);
            out += "*" + star.qualifier.value_or("") + "[";
            for (std::size_t i = 0; i < star.tables.size(); ++i)
                out += (i ? " " : "") + describe(star.tables[i]);
            out += "]";
        }
    }
    return out;
}
// An alias equal to the name is left out. A column list that is present but empty prints as "()",
// which keeps "s()", a subquery with no named columns, apart from a plain table "s".
std::string describe(const TableRef& ref) {
    std::string out = ref.schema ? *ref.schema + "." + ref.name : ref.name;
    if (ref.alias && *ref.alias != ref.name) out += " " + *ref.alias;
    if (ref.columns) out += "(" + describe_columns(*ref.columns) + ")";
    return out;
}
std::string describe(const std::vector<TableRef>& refs) {
    std::string out;
    for (const auto& ref : refs) out += (out.empty() ? "" : "; ") + describe(ref);
    return out;
}

// Runs the parsing steps in the order they depend on each other: scopes need the tokens, and CTEs
// need both. With these arguments the tables of nested queries are listed too, so "FROM (SELECT
// id, name AS n FROM t) x" gives "x(id, n); t".
std::string statement_refs(SqlDialect dialect, std::string_view sql) {
    const auto tokens = tokenize(dialect, sql).tokens;
    const auto scopes = token_scopes(tokens);
    const auto ctes = parse_ctes(tokens, scopes);
    std::vector<TableRef> refs;
    for (auto& ref : collect_table_refs(tokens, scopes, ctes, std::nullopt, tokens.size()))
        refs.push_back(std::move(ref.table));
    return describe(refs);
}

TEST(StatementTableRefs, ReadsTablesAliasesAndDerivedColumns) {
    struct Case {
        std::string_view sql, refs;
    };
    // A derived table without an alias is not listed, and an expression without a name adds no
    // column: of "count(*) AS n, sum(x) total, a + b" only n and total remain. Column names after
    // the alias replace those of the subquery, even a star. DESC names a table only where it
    // starts the statement; in "SELECT a DESC t" it is a sort direction.
    const Case cases[] = {
        {"SELECT * FROM users u JOIN orders AS o ON u.id = o.user_id", "users u; orders o"},
        {"SELECT * FROM users WHERE", "users"},
        {"SELECT * FROM users LEFT JOIN t", "users; t"},
        {"SELECT * FROM public.users", "public.users"},
        {"SELECT * FROM public.", ""},
        {"SELECT * FROM a, b JOIN c", "a; b; c"},
        {"FROM (SELECT id, name AS n FROM t) x", "x(id, n); t"},
        {"FROM (SELECT * FROM t) AS x(a, b)", "x(a, b); t"},
        {"FROM (SELECT 1), t2", "t2"},
        {"FROM (SELECT t.*, u.id FROM t JOIN u) x", "x(*t[t u], id); t; u"},
        {"FROM (SELECT count(*) AS n, sum(x) total, a + b, s.t.c FROM t) q", "q(n, total); t"},
        {"WITH c (a, b) AS (SELECT 1, 2) SELECT * FROM c", "c(a, b)"},
        {"WITH RECURSIVE r AS NOT MATERIALIZED (SELECT x FROM t) SELECT * FROM r", "t; r(x)"},
        {"WITH a AS (SELECT id FROM t), b AS (SELECT * FROM a) SELECT * FROM b",
         "t; a(id); b(*[a(id)])"},
        {"DESCRIBE t", "t"},
        {"DESC t", "t"},
        {"SELECT a DESC t", ""},
        {"TRUNCATE TABLE t", "t"},
        {"INSERT INTO t (a, b) VALUES (1, 2)", "t"},
        {"UPDATE \"Order\" SET a = 1", "Order"},
        {"SELECT * FROM t WHERE x JOIN y ON LIMIT", "t; y"},
        {"SELECT * FROM ((SELECT 1) x", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(statement_refs(Pg, c.sql), c.refs) << c.sql;
}

std::string clause_name(const ClauseContext& clause) {
    if (std::holds_alternative<TableClause>(clause)) return "Table";
    if (std::holds_alternative<ColumnClause>(clause)) return "Column";
    if (std::holds_alternative<GeneralClause>(clause)) return "General";
    // The last alternative is fetched without a test, so a new clause type would throw here until
    // it gets its own branch.
    const auto& q = std::get<QualifiedClause>(clause);
    return "Qualified " + (q.schema ? *q.schema + "." : std::string()) + q.qualifier;
}

// Any state other than the two tested here prints as "None". AfterOn carries the table just
// joined, which is printed with its alias.
std::string join_name(const JoinState& state) {
    if (std::holds_alternative<AfterJoin>(state)) return "AfterJoin";
    if (const auto* on = std::get_if<AfterOn>(&state)) return "AfterOn " + describe(on->table);
    return "None";
}

TEST(CompletionParser, ClauseJoinStateAndTables) {
    struct Case {
        SqlDialect dialect;
        std::string_view text;  // "|" marks the cursor
        std::string_view clause, prefix, join, tables;
    };
    // Scope decides which tables are visible: a cursor in the outer query does not see t2 of the
    // subquery, while one inside the subquery sees both t1 and t2. A comma continues the clause it
    // stands in, so it gives Column after GROUP BY a and Table after FROM t1. AfterOn holds only
    // directly behind ON; once a condition has been written, the state is None.
    const Case cases[] = {
        {Pg, "SELECT * FROM |", "Table", "", "None", ""},
        {Pg, "SELECT * FROM us|", "Table", "us", "None", "us"},
        {Pg, "SELECT u.|", "Qualified u", "", "None", ""},
        {Pg, "SELECT public.users.|", "Qualified public.users", "", "None", ""},
        {Pg, "SELECT \"Order\".|", "Qualified Order", "", "None", ""},
        {Pg, "SELECT a, |", "Column", "", "None", ""},
        {Pg, "SELECT count(|", "Column", "", "None", ""},
        {Pg, "SELECT * FROM t WHERE a = |", "Column", "", "None", "t"},
        {Pg, "SELECT * FROM t ORDER BY |", "Column", "", "None", "t"},
        {Pg, "SELECT * FROM t LIMIT |", "General", "", "None", "t"},
        {Pg, "DESC |", "Table", "", "None", ""},
        {Pg, "SELECT * FROM t ORDER BY a DESC |", "General", "", "None", "t"},
        {Pg, "SELECT 1; SEL|", "General", "SEL", "None", ""},
        {Pg, "SELECT 1;|", "General", "", "None", ""},
        {Pg, "SELECT * FROM a JOIN |", "Table", "", "AfterJoin", "a"},
        {Pg, "SELECT * FROM a JOIN b x ON |", "Column", "", "AfterOn b x", "a; b x"},
        {Pg, "SELECT * FROM a JOIN b ON x = 1 AND |", "Column", "", "None", "a; b"},
        {Pg, "SELECT * FROM a JOIN (SELECT 1) s ON |", "Column", "", "AfterOn s()", "a; s()"},
        {Pg, "SELECT | FROM t1 WHERE x IN (SELECT y FROM t2)", "Column", "", "None", "t1"},
        {Pg, "SELECT * FROM t1 WHERE x IN (SELECT | FROM t2)", "Column", "", "None", "t1; t2"},
        {Pg, "WITH c AS (SELECT id FROM t) SELECT | FROM c", "Column", "", "None", "c(id)"},
        {Pg, "SELECT a, b, |", "Column", "", "None", ""},
        {Pg, "SELECT * FROM t GROUP BY a, |", "Column", "", "None", "t"},
        {Pg, "SELECT * FROM t1, |", "Table", "", "None", "t1"},
        {Pg, "INSERT INTO t (a, |", "Column", "", "None", "t"},
        {Pg, "INSERT INTO t1, |", "General", "", "None", "t1"},
        {Pg, "SELECT \xC3\xA9t\xC3\xA9|", "Column", "\xC3\xA9t\xC3\xA9", "None", ""},
        {Pg, "SELECT * FROM orders o JOIN |  ", "Table", "", "AfterJoin", "orders o"},
        {My, "SELECT * FROM t -- c\nWHERE |", "Column", "", "None", "t"},
    };
    for (const auto& c : cases) {
        std::string text(c.text);
        // Removing the marker leaves its byte offset as the cursor. Each row needs a marker:
        // without one, find returns npos and erase throws.
        const auto cursor = text.find('|');
        text.erase(cursor, 1);
        const auto context = parse_context(c.dialect, text, cursor);
        // The result is an optional, so this has to stop the test before the dereferences below.
        ASSERT_TRUE(context) << c.text;
        EXPECT_EQ(clause_name(context->clause), c.clause) << c.text;
        EXPECT_EQ(context->prefix, c.prefix) << c.text;
        EXPECT_EQ(join_name(context->join_state), c.join) << c.text;
        EXPECT_EQ(describe(context->tables), c.tables) << c.text;
        // The range ends at the cursor even when blanks follow it, as in the "JOIN |  " row.
        EXPECT_EQ(context->replace_end, cursor);
        // Sizes are in bytes, so the accented three-letter prefix moves the start back by five.
        EXPECT_EQ(context->replace_start, cursor - c.prefix.size()) << c.text;
    }
}

TEST(CompletionParser, SilentInsideStringsCommentsAndVariables) {
    // The cursor stands at the end of each text, inside an open string, comment, quoted name or
    // dollar quote, or on a variable. No context at all is returned there, which differs from a
    // General clause.
    for (std::string_view text : {"SELECT 'abc", "-- note", "/* x", "SELECT @", "SELECT @var",
                                  "SELECT \"Ord", "SELECT $$ body"}) {
        EXPECT_FALSE(parse_context(Pg, text, text.size())) << text;
    }
}

TEST(CompletionParser, CursorIsClampedAndMovedToACharacterStart) {
    const std::string text = "SELECT caf\xC3\xA9";
    // The text is 12 bytes long, so a cursor of 22 is cut back to 12 and the whole word is the
    // prefix.
    const auto past = parse_context(Pg, text, text.size() + 10);
    ASSERT_TRUE(past);
    EXPECT_EQ(past->prefix, "caf\xC3\xA9");
    // Offset 11 lies between the two bytes of the last letter. The cursor moves back to 10, where
    // that letter starts, so the prefix loses the whole letter and not half of it.
    const auto inside = parse_context(Pg, text, text.size() - 1);
    ASSERT_TRUE(inside);
    EXPECT_EQ(inside->prefix, "caf");
    EXPECT_EQ(inside->replace_end, text.size() - 2);
}

TEST(CompletionParser, FindTablePrefersAliases) {
    // The name x is both the alias of a and the real name of the second table. The alias wins, and
    // the lookup ignores case, so "X" finds a; the table named x is reached through its own alias
    // y.
    const std::string text = "SELECT * FROM a x JOIN x y WHERE ";
    const auto context = parse_context(Pg, text, text.size());
    ASSERT_TRUE(context);
    ASSERT_NE(context->find_table("X"), nullptr);
    EXPECT_EQ(context->find_table("X")->name, "a");
    EXPECT_EQ(context->find_table("y")->name, "x");
    EXPECT_EQ(context->find_table("z"), nullptr);
}

}  // namespace
}  // namespace velmo::db::sql::completion
