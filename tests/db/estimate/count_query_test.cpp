/*
 * Checks the rewriting of an UPDATE or DELETE on one table into a SELECT COUNT(*) over the same
 * table and condition, and the word searches declared in word_scans.h. The first test runs a list
 * of statements through count_query and compares the optional result, where nullopt means that no
 * count is offered. The second calls the searches directly with a cursor or range that they move,
 * so it pins where a search stops as well as whether it found its word.
 */
#include "db/estimate/count_query.h"

#include <gtest/gtest.h>

#include <vector>

#include "db/estimate/word_scans.h"

namespace velmo::db::estimate {
namespace {

// These restate the dialect numbers count_query takes, so a change of numbering there has to be
// repeated here.
constexpr std::uint8_t kMySql = 0, kPostgres = 1, kSqlServer = 5;

struct CountCase {
    std::uint8_t dialect;
    std::string_view statement;
    // Compared as exact text, so the spacing and letter case copied from the statement matter too.
    std::optional<std::string> query;
};

TEST(CountQuery, RewritesSimpleUpdatesAndDeletes) {
    // A rewritten query copies the table and condition as written and drops the SET list and
    // closing semicolons. Words inside brackets or quotes do not count as clauses: the subquery
    // keeps its ORDER BY and LIMIT, while the same words at the top level give nullopt. The
    // condition is not checked, so `DELETE FROM t WHERE` passes its bare WHERE on.
    const CountCase cases[] = {
        {kPostgres, "UPDATE t SET a = 1 WHERE id > 5;", "SELECT COUNT(*) FROM t WHERE id > 5"},
        {kPostgres, "  UPDATE t SET a = 1 WHERE id > 5 ; ;  ",
         "SELECT COUNT(*) FROM t WHERE id > 5"},
        {kPostgres, "delete from \"S\".\"T\"", "SELECT COUNT(*) FROM \"S\".\"T\""},
        {kPostgres, "UPDATE t AS x SET a = 1 WHERE x.id = 2",
         "SELECT COUNT(*) FROM t AS x WHERE x.id = 2"},
        {kPostgres, "UPDATE t SET a = (SELECT b FROM u WHERE u.id = t.id)",
         "SELECT COUNT(*) FROM t"},
        {kPostgres, "DELETE FROM t WHERE id IN (SELECT id FROM u ORDER BY id LIMIT 5)",
         "SELECT COUNT(*) FROM t WHERE id IN (SELECT id FROM u ORDER BY id LIMIT 5)"},
        {kPostgres, "DELETE FROM t WHERE note = 'order by; limit'",
         "SELECT COUNT(*) FROM t WHERE note = 'order by; limit'"},
        {kPostgres, "DELETE FROM orders WHERE topic = 1",
         "SELECT COUNT(*) FROM orders WHERE topic = 1"},
        {kPostgres, "DELETE FROM t WHERE", "SELECT COUNT(*) FROM t WHERE"},
        {kSqlServer, "DELETE FROM [dbo].[t] WHERE [id] = 1",
         "SELECT COUNT(*) FROM [dbo].[t] WHERE [id] = 1"},
        {kPostgres, "UPDATE t SET a = 1 FROM u WHERE t.id = u.id", std::nullopt},
        {kMySql, "UPDATE t1, t2 SET t1.a = t2.a", std::nullopt},
        {kMySql, "UPDATE t1 JOIN t2 ON t1.id = t2.id SET t1.a = 1", std::nullopt},
        {kMySql, "UPDATE t AS a LEFT JOIN u ON a.id = u.id SET a.x = 1", std::nullopt},
        {kMySql, "UPDATE LOW_PRIORITY t SET a = 1", std::nullopt},
        {kSqlServer, "UPDATE TOP (10) t SET a = 1", std::nullopt},
        {kPostgres, "UPDATE OR REPLACE t SET a = 1", std::nullopt},
        {kPostgres, "DELETE FROM t USING u WHERE t.id = u.id", std::nullopt},
        {kPostgres, "DELETE FROM t RETURNING *", std::nullopt},
        {kPostgres, "delete from t where id = 1 Returning id", std::nullopt},
        {kMySql, "DELETE FROM t ORDER BY id LIMIT 5", std::nullopt},
        {kPostgres, "DELETE FROM t WHERE CURRENT OF c", std::nullopt},
        {kMySql, "DELETE t FROM t JOIN u ON t.id = u.id", std::nullopt},
        {kPostgres, "INSERT INTO t VALUES (1)", std::nullopt},
        {kPostgres, "WITH x AS (SELECT 1) DELETE FROM t", std::nullopt},
        {kPostgres, "(DELETE FROM t)", std::nullopt},
        {kPostgres, "UPDATE t", std::nullopt},
        {kPostgres, "UPDATE", std::nullopt},
        {kPostgres, "DELETE FROM WHERE x = 1", std::nullopt},
        {kPostgres, "", std::nullopt},
        // PostgreSQL reads a no-break space glued to a word as part of the name: the count
        // names the same table and column the statement does.
        {kPostgres, "DELETE FROM t\xC2\xA0", "SELECT COUNT(*) FROM t\xC2\xA0"},
        {kPostgres, "UPDATE t SET a = 1 WHERE id = b\xC2\xA0 ;\n",
         "SELECT COUNT(*) FROM t WHERE id = b\xC2\xA0"},
        // Only one statement: nothing after it may run with the count.
        {kMySql, "DELETE FROM t WHERE id = 1; DROP TABLE t", std::nullopt},
        {kMySql, "DELETE FROM t WHERE id = 1 /*!; DROP TABLE t */", std::nullopt},
        {kPostgres, "UPDATE t SET a = 1 WHERE id = 1;; SELECT 2", std::nullopt},
        {kMySql, "DELETE FROM t WHERE id = 1 -- ; DROP TABLE t",
         "SELECT COUNT(*) FROM t WHERE id = 1 -- ; DROP TABLE t"},
    };
    for (const CountCase& c : cases) {
        EXPECT_EQ(count_query(c.dialect, c.statement), c.query) << c.statement;
    }
}

// Drops the depth of each word, as the clause-end and single-word searches take bare words. The
// result holds views, so it must not outlive the text behind them; the string literal passed below
// lasts.
std::vector<std::string_view> split_words(std::string_view text) {
    std::vector<std::string_view> words;
    for (const sql_split::DepthWord& word : sql_split::words_with_depth(kPostgres, text))
        words.push_back(word.text);
    return words;
}

TEST(WordScans, MatchWholeWordsIgnoringCase) {
    const auto target = sql_split::words_with_depth(kPostgres, "t AS a LEFT JOIN u ON a.id = u.id");
    std::size_t cursor = 0;
    EXPECT_TRUE(find_blocking_word(target, cursor));
    EXPECT_EQ(cursor, 4u);
    // `orders`, `topic` and `ignored` only begin like words that may follow UPDATE, so none of
    // them blocks, and the cursor runs to the end.
    const auto plain = sql_split::words_with_depth(kPostgres, "orders topic AS ignored");
    cursor = 0;
    EXPECT_FALSE(find_blocking_word(plain, cursor));
    EXPECT_EQ(cursor, plain.size());

    const auto words = split_words("DELETE FROM t WHERE a = 1 Returning a");
    cursor = 1;
    EXPECT_TRUE(find_clause_end_word(words, cursor));
    EXPECT_EQ(cursor, 7u);

    WordRange range{2, words.size()};
    // WHERE is the word at index 3. The search starts at 2, returns that index and moves
    // range.begin one past it, to 4, ready for the next search.
    EXPECT_EQ(find_word(words, range, "where"), (std::pair<bool, std::size_t>{true, 3}));
    EXPECT_EQ(range.begin, 4u);
    WordRange empty{5, 5};
    EXPECT_EQ(find_word(words, empty, "a"), (std::pair<bool, std::size_t>{false, 5}));
    // A range whose begin lies past its end counts as empty: nothing is found and the end, 4,
    // comes back.
    WordRange past{6, 4};
    EXPECT_EQ(find_word(words, past, "a"), (std::pair<bool, std::size_t>{false, 4}));
    const std::vector<std::string_view> long_words = {"x", "a_rather_long_identifier",
                                                      "A_RATHER_LONG_IDENTIFIER"};
    WordRange all{0, 3};
    // Words 1 and 2 both match when case is ignored; the first one wins.
    EXPECT_EQ(find_word(long_words, all, "A_Rather_Long_Identifier").second, 1u);
}

}  // namespace
}  // namespace velmo::db::estimate
