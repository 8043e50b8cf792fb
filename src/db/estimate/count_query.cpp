/*
 * Turns a single UPDATE or DELETE into a SELECT COUNT(*) over the same target and WHERE part. The
 * text is trimmed, checked to be one statement and split into words with their bracket depth; the
 * outermost words mark where the target and the condition lie, and both are copied from the text
 * as written. Whatever could make the count differ from the rows touched ends in no query.
 */
#include "db/estimate/count_query.h"

#include <vector>

#include "db/estimate/word_scans.h"
#include "db/sql_split/keyword_match.h"
#include "db/sql_split/lexer.h"
#include "db/sql_split/read_only_check.h"
#include "db/sql_split/splitter.h"
#include "db/sql_split/white_space_trim.h"

namespace velmo::db::estimate {

namespace {

using sql_split::DepthWord;
using sql_split::is_keyword;

// The word must be a view into the same buffer as text, since the offset is the distance between
// their pointers.
std::size_t offset_of(std::string_view text, std::string_view word) {
    return static_cast<std::size_t>(word.data() - text.data());
}

// Trimmed as the server reads it: white space it takes as part of a name stays in the name.
std::string_view statement_body(std::uint8_t dialect, std::string_view statement) {
    std::string_view text = sql_split::trim_statement(dialect, statement);
    // Trimming after each removed semicolon uncovers the next one, so "DELETE FROM t ; ;" becomes
    // "DELETE FROM t".
    while (!text.empty() && text.back() == ';') {
        text.remove_suffix(1);
        text = sql_split::trim_statement(dialect, text);
    }
    return text;
}

}  // namespace

// A comma inside brackets or a quoted name counts too; such a target gets no estimate.
bool contains_comma(std::string_view text) {
    return text.find(',') != std::string_view::npos;
}

std::optional<std::string> count_query(std::uint8_t dialect, std::string_view statement) {
    const std::string_view text = statement_body(dialect, statement);
    // The count is built from the text after WHERE: anything after the statement (a second
    // statement, or one a MySQL versioned comment hides) would run with it.
    if (sql_split::split_statement_texts(dialect, text).size() != 1) return std::nullopt;
    if (sql_split::hides_statement_separator(dialect, guard::tokenize(dialect, text)))
        return std::nullopt;
    const std::vector<DepthWord> words = sql_split::words_with_depth(dialect, text);
    // The first word being at depth 0 also guarantees that top[0] exists below.
    if (words.empty() || words.front().depth != 0) return std::nullopt;
    std::vector<std::string_view> top;
    for (const DepthWord& word : words) {
        // Words in brackets are left out, so the WHERE of a subquery is not taken for the
        // statement's own.
        if (word.depth == 0) top.push_back(word.text);
    }

    std::size_t target_start = 0;
    std::size_t target_end = 0;
    std::optional<std::size_t> where;  // index into `top`
    if (is_keyword(top[0], "UPDATE")) {
        if (top.size() < 2) return std::nullopt;
        WordRange after_update{1, top.size()};
        const auto [has_set, set] = find_word(top, after_update, "SET");
        if (!has_set) return std::nullopt;
        WordRange after_set{set + 1, top.size()};
        const auto [has_where, where_at] = find_word(top, after_set, "WHERE");
        const std::size_t stop = has_where ? where_at : top.size();
        WordRange between{set + 1, stop};
        // A FROM between SET and WHERE brings in further tables, which a count over the target
        // alone would miss.
        if (find_word(top, between, "FROM").first) return std::nullopt;
        if (has_where) where = where_at;
        // In "UPDATE t SET a = 1 WHERE id = 5" the target is the text between UPDATE and SET, and
        // the query becomes "SELECT COUNT(*) FROM t WHERE id = 5".
        target_start = offset_of(text, top[0]) + top[0].size();
        target_end = offset_of(text, top[set]);
    } else if (is_keyword(top[0], "DELETE")) {
        if (top.size() < 2 || !is_keyword(top[1], "FROM")) return std::nullopt;
        WordRange after_from{2, top.size()};
        const auto [has_where, where_at] = find_word(top, after_from, "WHERE");
        if (has_where) where = where_at;
        target_start = offset_of(text, top[1]) + top[1].size();
        target_end = has_where ? offset_of(text, top[where_at]) : text.size();
    } else {
        return std::nullopt;
    }

    const std::string_view target =
        sql_split::trim_statement(dialect, text.substr(target_start, target_end - target_start));
    if (target.empty() || contains_comma(target)) return std::nullopt;
    const std::vector<DepthWord> target_words = sql_split::words_with_depth(dialect, target);
    std::size_t cursor = 0;
    if (find_blocking_word(target_words, cursor)) return std::nullopt;
    // Starts after the leading UPDATE or DELETE and covers the words behind WHERE as well, because
    // the WHERE part is copied to the end of the text.
    cursor = 1;
    if (find_clause_end_word(top, cursor)) return std::nullopt;

    std::string query = "SELECT COUNT(*) FROM ";
    query.append(target);
    if (where) {
        // WHERE CURRENT OF points at a cursor's row and is no condition a separate SELECT could
        // use.
        if (*where + 1 < top.size() && is_keyword(top[*where + 1], "CURRENT")) return std::nullopt;
        const std::size_t where_start = offset_of(text, top[*where]);
        query.push_back(' ');
        query.append(sql_split::trim_statement(dialect, text.substr(where_start)));
    }
    return query;
}

}  // namespace velmo::db::estimate
