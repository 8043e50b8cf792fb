// The AI guard's reading of comments, literals and quoted names against the current ClickHouse
// engine (the test server is 18.16): where the engine answers and the guard lets the text through,
// both read it alike.

#include <gtest/gtest.h>

#include <cstdlib>

#include "db/clickhouse/engine/chdb_engine.h"
#include "db/sql_split/guard_tokenizer.h"
#include "db/sql_split/read_only_check.h"
#include "db/sql_split/splitter.h"
#include "support/boundary_probes.h"

namespace velmo::db::clickhouse {
namespace {

constexpr std::uint8_t kDialect = driver::kDialectClickHouse;

std::string first_line(std::string text) {
    if (const auto end = text.find('\n'); end != std::string::npos) text.resize(end);
    return text;
}

TEST(CurrentClickHouse, ReadsEveryBoundaryAsTheGuardOrTheGuardRefuses) {
    VELMO_REQUIRE_ENGINE(engine);
    int answered = 0;
    for (const auto& probe : test_probes::comment_probes(kDialect)) {
        SCOPED_TRACE(probe.what);
        const auto answer = engine->run(probe.text);
        if (!answer) continue;
        ++answered;
        const auto guard = test_probes::guard_sum(kDialect, probe.text);
        if (first_line(*answer) != std::to_string(guard)) {
            EXPECT_FALSE(sql_split::check_read_only_query(kDialect, probe.text))
                << "the engine read " << *answer << ", the guard " << guard;
        }
    }
    for (const auto& probe : test_probes::literal_probes(kDialect)) {
        SCOPED_TRACE(probe.what);
        const auto answer = engine->run(probe.text);
        if (!answer) continue;
        ++answered;
        const bool ends = first_line(*answer).ends_with("\t5");
        if (ends != test_probes::lexer_ends_literal(kDialect, probe)) {
            EXPECT_FALSE(sql_split::check_read_only_query(kDialect, probe.text)) << *answer;
        }
    }
    EXPECT_GT(answered, 10);
    // What the splitter trims off a statement (and so never sends) the engine skips too.
    for (const auto& probe : test_probes::blank_probes()) {
        SCOPED_TRACE(probe.what);
        const auto statements = sql_split::split_statement_texts(kDialect, probe.text);
        ASSERT_EQ(statements.size(), 1u);
        if (statements.front().size() == probe.text.size()) continue;
        const auto answer = engine->run(probe.text);
        ASSERT_TRUE(answer) << "the splitter trims what the engine reads";
        EXPECT_EQ(first_line(*answer), "7");
    }
    // Newer engines nest comments and read heredocs: the guard refuses both forms.
    EXPECT_EQ(first_line(*engine->run("SELECT 1 /* /* */ + 1 */ + 10")), "11");
    EXPECT_FALSE(sql_split::check_read_only_query(kDialect, "SELECT 1 /* /* */ + 1 */ + 10"));
    EXPECT_EQ(first_line(*engine->run("SELECT $$'$$, 5")), "\\'\t5");
    EXPECT_FALSE(sql_split::check_read_only_query(kDialect, "SELECT $$'$$, 5"));
}

TEST(CurrentClickHouse, UnescapesQuotedNamesAsTheGuard) {
    VELMO_REQUIRE_ENGINE(engine);
    for (const std::string name : {"`a\\x62c`", "\"d\\x65f\"", "`g``h`", "`i\\\\j`", "`k\\tl`"}) {
        SCOPED_TRACE(name);
        const auto answer = engine->run("SELECT 1 AS " + name + " FORMAT TSVWithNames");
        ASSERT_TRUE(answer) << answer.error();
        const auto tokens = guard::tokenize(kDialect, name);
        ASSERT_EQ(tokens.size(), 1u);
        ASSERT_EQ(tokens[0].kind, guard::GuardTokenKind::QuotedIdent);
        std::string expected = tokens[0].name;
        // TabSeparated output escapes tabs and backslashes.
        std::string escaped;
        for (const char c : expected) {
            if (c == '\t')
                escaped += "\\t";
            else if (c == '\\')
                escaped += "\\\\";
            else
                escaped += c;
        }
        EXPECT_EQ(first_line(*answer), escaped);
    }
    // The deny list sees the unescaped name, as the engine calls it.
    EXPECT_TRUE(engine->run("SELECT `l\\x65ngth`('abc')"));
    EXPECT_EQ(
        sql_split::check_read_only_query(kDialect, "SELECT * FROM `fi\\x6ce`('x')").error().detail,
        "file");
}

}  // namespace
}  // namespace velmo::db::clickhouse
